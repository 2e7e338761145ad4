// mMain: the viewer's work behind its buttons, apart from the window. The
// listing callback AddPakItem that fills the grid, the three unpack routes
// (method 1: the whole archive in one call; method 2: row by row from the
// grid, each entry fetched by name; method 3: record by record from the
// enumeration, each entry fetched by its data range), and the checks every
// entry of methods 2 and 3 passes before anything is allocated or written.
//
// Portable: methods 2 and 3 create folders and files through Disk, which
// the window backs with mFSO (MakePath, WriteBytesToFile) and the native
// tests with a folder of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "access.h"
#include "archive.h"
#include "grid.h"

namespace vilm::viewer {

// ---------------------------------------------------------------------------
// Listing

// The enumeration callback of the listing: one grid row per directory
// record (the name up to its first NUL, type, offset, compressed size, size);
// always returns 1. It neither repaints nor lets events run.
class AddPakItem final : public EntryVisitor {
  public:
    explicit AddPakItem(Grid& grid) : grid_(grid) {}
    int32_t visit(const EntryRecord& rec) override;

  private:
    Grid& grid_;
};

// The enumeration of ListPak: every record of the archive at `path` appended
// to `grid` (path passed through unchanged, "" included).
// Returns the enumeration's result: 1 when the listing is whole, 0 when the
// archive cannot be opened, is not of version 18 or its directory is damaged
// (the records before the damage are in the grid then).
int32_t enumerateInto(Grid& grid, const std::u16string& path);

// Steps 4 and 5 of a listing, after the grid was cleared and filled: drops
// the empty row the clearing left when entries were added, and returns the
// status text ("列表完成,共有 N 个文件" for result 1, else
// "列表错误,返回值 R").
std::u16string finishListing(Grid& grid, int32_t result);

// ---------------------------------------------------------------------------
// Method 1

// Unpacks the archive at `path` beside itself, as the console unpacker does.
// Returns kOk when the archive was opened and every entry is on disk; kFail
// when it could not be opened, had the wrong version, or any entry was
// refused or not written.
const char16_t* unpackWhole(const std::u16string& path);

// ---------------------------------------------------------------------------
// Methods 2 and 3

// Where methods 2 and 3 put their output: paths relative to the current
// directory, exactly the stored names.
class Disk {
  public:
    // Creates every folder of `path`; throws AppError on a failure other
    // than "already exists".
    virtual void makePath(const std::u16string& path) = 0;
    // Replaces or creates the file `path` with n bytes; never leaves a
    // truncated file behind. Returns 0, or the system's error code.
    virtual uint32_t writeBytes(const std::u16string& path, const uint8_t* data, size_t n) = 0;

  protected:
    ~Disk() = default;
};

// Unpacks single entries for methods 2 and 3 and counts the entries that
// were not done. Before an entry is read it must pass, in this order:
//   its name is safe (isSafeEntryName, with the Windows aliasing shapes when
//   `aliasing`), so nothing is created outside the current directory;
//   the archive opens and holds the entry, whose sizes and data range the
//   archive can back (Archive::check: no LZSS entry claiming more than its
//   stored bytes expand to, no stored entry with two sizes, nothing past the
//   file);
//   the buffer for its bytes can be allocated.
// Only then is it read through the route's single-entry read, and it is
// written only when the read delivered every byte. An entry of size 0 is
// skipped without a read and without counting (it produces no file); a
// negative size (a top bit set) is a size no archive holds and counts.
class Unpacker {
  public:
    Unpacker(Disk& disk, bool aliasing) : disk_(disk), aliasing_(aliasing) {}

    // Method 2, one grid row: `name`, `typeText` and `sizeText` are the
    // row's cells 0, 1 and 4 as text; `archive` the path box's text now.
    // A type of 2 creates the folder `name`; otherwise the entry of that
    // name (the first in directory order, ASCII letters without case) is
    // fetched with getfilefrompakW into a buffer of its unpacked size and
    // written as `name`. A size in the row smaller than the entry's is too
    // small a buffer: nothing is read. A larger one still gives the entry's
    // own bytes, not a file padded to the row's size.
    void unpackRow(const std::u16string& archive, const std::u16string& name,
                   std::u16string_view typeText, std::u16string_view sizeText);

    // Method 3, one enumerated record of the archive `archive`: a type of 2
    // creates the folder, otherwise the record's data range is read with
    // getfilefrompakoffset into a buffer of the record's size and written
    // under the record's name.
    void unpackRecord(const std::u16string& archive, const EntryRecord& rec);

    // Entries not done so far: refused, unreadable, short, not written, or
    // a folder that could not be created.
    uint32_t failures() const { return failures_; }

  private:
    // The archive, opened once per path and run; null when it cannot be.
    Archive* archive(const std::u16string& path);
    void makeFolder(const std::u16string& name);
    // Checks, reads with `read` into a buffer of `size` bytes and writes.
    template <typename Read>
    void fetch(const std::u16string& name, const Entry& entry, uint32_t size, Read read);

    Disk& disk_;
    bool aliasing_;
    uint32_t failures_ = 0;
    Archive archive_;
    std::u16string archivePath_;
    bool archiveTried_ = false;
    bool archiveOpen_ = false;
};

// Shows a status text and lets the window's pending events run; false ends
// the run (the window is being closed).
using Progress = std::function<bool(const std::u16string& status)>;

// Method 2's run over the grid's data rows, n = the rows at the start. For
// row i: progress(unpackRowText(i, current rows - 1, name)); then, when the
// row still exists (events may have listed another archive meanwhile, and
// rows past the grid's current end are never read), unpacker.unpackRow with
// the row's cells as they are now and the archive path `inFile()` gives now.
void unpackRows(const Grid& grid, const std::function<std::u16string()>& inFile, Unpacker& unpacker,
                const Progress& progress);

// Method 3's run: enumerates the archive at `path` with the callback
// UnpakPakItem, which for each record calls progress(unpackEntryText(name))
// and then unpacker.unpackRecord(path, record) and returns 1. When progress
// returns false the enumeration is left at once (the archive is closed).
// The enumeration's result is not looked at.
void unpackEntries(const std::u16string& path, Unpacker& unpacker, const Progress& progress);

}  // namespace vilm::viewer
