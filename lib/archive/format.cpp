/*
 * Reads an archive's directory from its end. readtrailer takes the last nine bytes,
 * istrailermasked decides whether offset and count are stored XOR 0x2B, and PakDirectory::open
 * applies that and bounds the walk. next() then hands out records one by one through fetch's
 * read-ahead buffer, stopping for good at the first record that would cross the trailer.
 */
#include "format.h"

#include <algorithm>
#include <cstring>

namespace vilm {
namespace {

// Little-endian whatever the host: bytes 01 00 00 00 give 1.
uint32_t le32(const uint8_t* p) noexcept {
    return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

bool readAt(os::File& file, int64_t offset, void* buf, size_t n) noexcept {
    size_t got = 0;
    return file.seek(offset) && file.read(buf, n, &got);
}

}  // namespace

bool readtrailer(os::File& file, PakTrailer& trailer) noexcept {
    const int64_t size = file.size();
    uint8_t raw[kTrailerSize];
    if (size < kTrailerSize || !readAt(file, size - kTrailerSize, raw, sizeof raw)) return false;
    trailer.directoryOffset = le32(raw);
    trailer.count = le32(raw + 4);
    trailer.version = raw[8];
    return true;
}

// Skips the name-length byte at p and reads the 13 bytes of method and the three sizes.
bool probefirstrecord(os::File& file, uint32_t p) noexcept {
    uint8_t raw[kRecordFixedSize - 1];  // method byte and the three fields
    if (!readAt(file, int64_t{p} + 1, raw, sizeof raw)) return false;
    const uint8_t method = raw[0];
    const uint32_t offset = le32(raw + 1);
    const uint32_t stored = le32(raw + 5);
    const uint32_t unpacked = le32(raw + 9);
    switch (method) {
        case kMethodDirectory:
            return offset == 0 && stored == 0 && unpacked == 0;
        case kMethodStored:
            return offset == 0 && stored == unpacked;
        case kMethodLzss:
        case kMethodLzssXor:
            return offset == 0;
        default:
            return false;
    }
}

bool istrailermasked(os::File& file) noexcept {
    PakTrailer t;
    if (!readtrailer(file, t) || t.version != kPakVersion) return false;
    // All in wrapping 32-bit arithmetic, as the archives' writers computed it.
    const uint32_t last = static_cast<uint32_t>(file.size()) - kTrailerSize;
    const uint32_t plainEnd = t.directoryOffset + t.count * kRecordFixedSize;
    const uint32_t maskedEnd =
        (t.directoryOffset ^ kTrailerMask) + (t.count ^ kTrailerMask) * kRecordFixedSize;
    if (plainEnd > last) return maskedEnd <= last;
    if (maskedEnd > last) return false;
    // Both readings fit: an archive's first record always has data offset 0.
    if (t.count == 0) return false;
    // A plausible record at the plain offset wins, so the masked reading is chosen only when the
    // plain spot fails the probe and the masked spot passes.
    if (probefirstrecord(file, t.directoryOffset)) return false;
    return probefirstrecord(file, t.directoryOffset ^ kTrailerMask);
}

bool PakDirectory::open(os::File& file) noexcept {
    // A pointer is kept, so the file must stay open for as long as next() is called.
    file_ = &file;
    fileSize_ = file.size();
    if (!readtrailer(file, trailer_) || trailer_.version != kPakVersion) return false;
    if (istrailermasked(file)) {
        trailer_.directoryOffset ^= kTrailerMask;
        trailer_.count ^= kTrailerMask;
    }
    position_ = trailer_.directoryOffset;
    // Every record must end at or before the trailer's first byte.
    regionEnd_ = fileSize_ - kTrailerSize;
    // An empty buffer makes the first fetch always read.
    bufferStart_ = 0;
    bufferLength_ = 0;
    index_ = 0;
    stopped_ = false;
    return true;
}

bool PakDirectory::fetch(int64_t offset, void* out, size_t n) noexcept {
    // A hit needs all n bytes inside the buffered span; otherwise the buffer restarts at offset.
    if (offset < bufferStart_ || offset + int64_t(n) > bufferStart_ + int64_t(bufferLength_)) {
        // Callers stay inside the region, so the refill never reaches the trailer.
        const size_t want =
            static_cast<size_t>(std::min<int64_t>(int64_t{sizeof buffer_}, regionEnd_ - offset));
        size_t got = 0;
        file_->seek(offset) && file_->read(buffer_, want, &got);
        bufferStart_ = offset;
        bufferLength_ = got;
        if (got < n) return false;
    }
    std::memcpy(out, buffer_ + (offset - bufferStart_), n);
    return true;
}

PakDirectory::Next PakDirectory::next(PakRecord& record) noexcept {
    // index_ grows before the read, so after damage index() names the failed record; stopped_
    // keeps the walk ended.
    if (stopped_ || index_ >= trailer_.count) return Next::end;
    ++index_;
    uint8_t raw[kRecordFixedSize];
    if (position_ + kRecordFixedSize > regionEnd_ || !fetch(position_, raw, sizeof raw)) {
        stopped_ = true;
        return Next::damaged;
    }
    record.nameLength = raw[0];
    record.method = raw[1];
    record.offset = le32(raw + 2);
    record.storedSize = le32(raw + 6);
    record.unpackedSize = le32(raw + 10);
    // 14 fixed bytes, N name bytes and the terminator: N = 5 gives 20.
    const int64_t size = int64_t{kRecordFixedSize} + record.nameLength + 1;
    if (position_ + size > regionEnd_ ||
        !fetch(position_ + kRecordFixedSize, record.name, record.nameLength + 1u)) {
        stopped_ = true;
        return Next::damaged;
    }
    // The stored terminator byte is overwritten, so a nonzero byte there never joins the name.
    record.name[record.nameLength] = 0;
    position_ += size;
    return Next::record;
}

}  // namespace vilm
