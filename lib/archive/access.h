// Single-entry access and enumeration: reading one entry into a caller's
// buffer, by name or by a known data range, and walking the directory with a
// visitor that sees one record per entry.
//
// Every operation opens the archive, does its work and closes it before it
// returns; nothing is cached, so all of them are re-entrant and a visitor may
// call any of them (the enumeration included) on the same archive. Every
// failure is the result 0, which is also the result of reading an empty
// entry. Whatever a record, offset or size claims, reads stay inside the
// archive file and inside the caller's buffer, and no temporary is larger
// than the stored data that really lies in the file.
//
// The functions take the exports' arguments one for one (pointers may be
// null), so the export layer only forwards.
#pragma once

#include <cstdint>

#include "archive.h"
#include "names.h"
#include "os.h"

namespace vilm {

// Looks up the first record, in directory order, whose name equals `name`
// (zero-terminated GB18030 bytes) with only the ASCII letters compared
// case-insensitively. Bytes are not decoded, so a GB18030 trail byte in the
// range of an ASCII letter folds like that letter.
// Returns, for bufLen 0, the unpacked size the record states (nothing is
// read, `buffer` may be null) when extraction would unpack the entry, and 0
// for a directory and for every entry extraction refuses by its method,
// sizes or data range (Archive::check()), so a host that allocates by the
// answer never allocates from a bare claim; otherwise readpakentry()'s count
// when bufLen holds at least the unpacked size. 0 when `buffer` is null with bufLen not
// 0, `archive` or `name` is null, the archive cannot be opened or has no
// trailer of version 18, no record before the end of the directory (or its
// first damaged record) has the name, or bufLen is smaller than the unpacked
// size; `buffer` is then untouched.
int32_t getfilefrompak(void* buffer, uint32_t bufLen, const char16_t* archive,
                       const char* name) noexcept;

// getfilefrompak() with a UTF-16 name, converted to GB18030 in 260 bytes; a
// name that does not convert or fit finds nothing.
int32_t getfilefrompakW(void* buffer, uint32_t bufLen, const char16_t* archive,
                        const char16_t* name) noexcept;

// getfilefrompakW() with ANSI path and name (UTF-8 on POSIX), each widened
// into 260 UTF-16 units; text that does not convert or fit gives 0.
int32_t getfilefrompakA(void* buffer, uint32_t bufLen, const char* archive,
                        const char* name) noexcept;

// Reads [offset, offset + storedSize) of the archive with readpakentry().
// Checks, in this order, each failing with 0: `buffer` and `archive` not
// null and `method` 0, 1 or 3 (the archive is not opened otherwise); the
// archive opens; the file holds at least a trailer and the range ends at or
// before its last 9 bytes (computed without 32-bit wrap-around, so no offset
// and size sum their way back into the file); the file's last byte is 18.
// The trailer's fields are not used, masked or not.
int32_t getfilefrompakoffset(void* buffer, uint32_t bufLen, const char16_t* archive,
                             uint32_t offset, uint32_t storedSize, int32_t method) noexcept;

// getfilefrompakoffset() with an ANSI path widened into 260 UTF-16 units.
int32_t getfilefrompakoffsetA(void* buffer, uint32_t bufLen, const char* archive, uint32_t offset,
                              uint32_t storedSize, int32_t method) noexcept;

// One directory record as the enumeration hands it out: the layout of the
// public ENUMPAKFILE. The sizes and offset are the record's, as stored.
struct EntryRecord {
    int32_t type = 0;  // method code, 0..255
    int32_t offset = 0;
    int32_t compressedSize = 0;
    int32_t size = 0;
    // The name, zero-terminated: UTF-16 for enumpakentries(), ANSI bytes (at
    // most 260 including the terminator) for enumpakentriesA(). Empty when
    // the stored name does not convert or does not fit.
    union {
        char16_t wide[kNameCapacity];
        char ansi[kNameCapacity * 2];
    } name{};
};

class EntryVisitor {
  public:
    // Called once per record, in directory order. The record belongs to the
    // enumeration and is overwritten for the next one.
    virtual int32_t visit(const EntryRecord& record) = 0;

  protected:
    ~EntryVisitor() = default;
};

// Walks the directory of `archive` and calls the visitor for every record;
// a visitor's result never ends the walk.
// Returns the last visit's result, 1 when the archive has no entries, and 0
// when `archive` is null, the archive cannot be opened or has no trailer of
// version 18, or the directory is damaged (a record runs past the directory
// region or cannot be read): every record before the damage has then been
// visited, and the 0 tells the caller that the list is incomplete.
// Exceptions thrown by the visitor pass through, with the archive closed.
int32_t enumpakentries(const char16_t* archive, EntryVisitor& visitor);

// enumpakentries() with an ANSI path (widened into 260 UTF-16 units; one
// that does not convert or fit gives 0) and ANSI names.
int32_t enumpakentriesA(const char* archive, EntryVisitor& visitor);

}  // namespace vilm
