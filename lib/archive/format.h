// The archive's directory: trailer, records, and the masked-trailer rule.
//
// An archive has no header. Its last 9 bytes are the trailer (u32 directory
// offset, u32 entry count, u8 version 18, little-endian); the directory
// records lie between the directory offset and the trailer. Each record is 14
// fixed bytes (u8 name length N, u8 method, u32 data offset, u32 stored size,
// u32 unpacked size) followed by N name bytes in GB18030 and a zero byte.
//
// Every archive is treated as hostile here: a record is handed out only when
// it lies wholly inside the directory region, so a damaged directory ends the
// walk instead of sending the reader through garbage or through four billion
// failed reads.
#pragma once

#include <cstdint>

#include "os.h"

namespace vilm {

constexpr uint8_t kPakVersion = 18;
constexpr uint8_t kTrailerMask = 0x2B;
constexpr uint32_t kTrailerSize = 9;
constexpr uint32_t kRecordFixedSize = 14;
// A record's name length is one byte.
constexpr uint32_t kMaxNameBytes = 255;
// The copyright block is the text, this mark, a zero byte and the text's
// length + 1; copyright texts are shorter than kCopyrightCapacity bytes.
constexpr uint8_t kCopyrightMark = 'q';
constexpr uint32_t kCopyrightCapacity = 250;
// Readers position the file with signed 32-bit offsets, so a whole archive
// must stay below 2 GiB.
constexpr uint64_t kMaxArchiveSize = 0x7FFFFFFF;

enum PakMethod : uint8_t {
    kMethodStored = 0,
    kMethodLzss = 1,
    kMethodDirectory = 2,
    kMethodLzssXor = 3,
};

struct PakTrailer {
    uint32_t directoryOffset = 0;
    uint32_t count = 0;
    uint8_t version = 0;
};

struct PakRecord {
    uint8_t nameLength = 0;
    uint8_t method = 0;
    uint32_t offset = 0;
    uint32_t storedSize = 0;
    uint32_t unpackedSize = 0;
    // The name as stored, always zero-terminated here: a record whose stored
    // terminator is missing still ends at its N bytes.
    uint8_t name[256 + 1] = {};
};

// Reads the trailer as stored (no unmasking). False when the file is shorter
// than a trailer or cannot be read.
bool readtrailer(os::File& file, PakTrailer& trailer) noexcept;

// True when the record that would start at p looks like an archive's first
// record, whose data offset is always 0. False for bytes that cannot be read.
bool probefirstrecord(os::File& file, uint32_t p) noexcept;

// True when the trailer's offset and count are stored XOR 0x2B. Decides by
// which reading leaves room for the directory and, when both do, by which
// one points at a plausible first record. Moves the file position.
bool istrailermasked(os::File& file) noexcept;

// Walks the directory records of an open archive.
class PakDirectory {
  public:
    enum class Next { record, end, damaged };

    // Reads and unmasks the trailer. False means "version incorrect": the
    // version byte is not 18 or the file has no trailer.
    bool open(os::File& file) noexcept;

    uint32_t count() const noexcept { return trailer_.count; }
    int64_t fileSize() const noexcept { return fileSize_; }

    // Reads the next record. `end` after the last one; `damaged` when the
    // record would run past the directory region or cannot be read, which
    // ends the walk. index() is then the 1-based number of that record.
    Next next(PakRecord& record) noexcept;
    uint32_t index() const noexcept { return index_; }

  private:
    // Copies n bytes at `offset` of the directory region out of the
    // read-ahead buffer, refilling it from the file when needed: a directory
    // of many small records costs one read per few thousand bytes, not two
    // seeks and reads per record. False when the file cannot give them.
    bool fetch(int64_t offset, void* out, size_t n) noexcept;

    os::File* file_ = nullptr;
    PakTrailer trailer_;
    int64_t fileSize_ = 0;
    int64_t position_ = 0;
    int64_t regionEnd_ = 0;
    uint32_t index_ = 0;
    bool stopped_ = false;
    // Larger than any record (14 + 255 + 1 bytes).
    uint8_t buffer_[4096];
    int64_t bufferStart_ = 0;
    size_t bufferLength_ = 0;
};

}  // namespace vilm
