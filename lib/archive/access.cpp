#include "access.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include "format.h"
#include "names.h"

namespace vilm {
namespace {

bool widen(const char* text, os::Path& out) noexcept {
    try {
        return text != nullptr && os::ansiToWide(text, kNameCapacity, out);
    } catch (...) {
        return false;
    }
}

int32_t enumerate(const char16_t* archive, bool ansi, EntryVisitor& visitor) {
    if (archive == nullptr) return 0;
    Archive pak;
    if (pak.open(archive) != Archive::Status::ok) return 0;
    int32_t result = 1;
    EntryRecord entry;
    for (const Entry& e : pak.entries()) {
        entry.type = e.method;
        entry.offset = static_cast<int32_t>(e.offset);
        entry.compressedSize = static_cast<int32_t>(e.storedSize);
        entry.size = static_cast<int32_t>(e.unpackedSize);
        // A name that does not convert is handed out empty rather than as
        // whatever the failed conversion left behind; the entry is still listed.
        if (ansi) {
            char16_t wide[kNameCapacity];
            if (gb18030convert(CONV_GB_TO_WIDE, pak.storedNameZ(e), -1, wide, kNameCapacity) == 0) {
                wide[0] = u'\0';
            }
            os::wideToAnsi(wide, entry.name.ansi, kNameCapacity);
        } else if (gb18030convert(CONV_GB_TO_WIDE, pak.storedNameZ(e), -1, entry.name.wide,
                                  kNameCapacity) == 0) {
            entry.name.wide[0] = u'\0';
        }
        result = visitor.visit(entry);
    }
    // A damaged directory: every record before the damage was visited, and
    // the 0 tells the caller that the list is incomplete.
    return pak.complete() ? result : 0;
}

// The answer of a size query, which a host allocates by: the unpacked size
// only when extraction would unpack the entry (check()), never a claim that
// the file cannot back; 0 for a directory, whose record may claim anything.
int32_t sizeToAllocate(const Archive& pak, const Entry& e) noexcept {
    if (e.method == kMethodDirectory || pak.check(e) != Problem::none || e.overlaps) return 0;
    if (e.unpackedSize > static_cast<uint32_t>(INT32_MAX)) return 0;
    return static_cast<int32_t>(e.unpackedSize);
}

}  // namespace

int32_t getfilefrompak(void* buffer, uint32_t bufLen, const char16_t* archive,
                       const char* name) noexcept {
    if ((buffer == nullptr && bufLen != 0) || archive == nullptr || name == nullptr) return 0;
    try {
        Archive pak;
        if (pak.open(archive) != Archive::Status::ok) return 0;
        // A damaged directory ends the search as it ends every walk: only the
        // records before the damage are there to be found.
        const Entry* e = pak.find(name);
        if (e == nullptr) return 0;
        if (bufLen == 0) return sizeToAllocate(pak, *e);
        if (bufLen < e->unpackedSize) return 0;
        return pak.readRaw(*e, buffer, bufLen);
    } catch (...) {
        return 0;  // no memory for the lookup index
    }
}

int32_t getfilefrompakW(void* buffer, uint32_t bufLen, const char16_t* archive,
                        const char16_t* name) noexcept {
    if (name == nullptr) return 0;
    char gb[kNameCapacity];
    if (gb18030convert(CONV_WIDE_TO_GB, name, -1, gb, kNameCapacity) == 0) return 0;
    return getfilefrompak(buffer, bufLen, archive, gb);
}

int32_t getfilefrompakA(void* buffer, uint32_t bufLen, const char* archive,
                        const char* name) noexcept {
    os::Path path;
    os::Path wideName;
    if (!widen(archive, path) || !widen(name, wideName)) return 0;
    return getfilefrompakW(buffer, bufLen, path.c_str(), wideName.c_str());
}

int32_t getfilefrompakoffset(void* buffer, uint32_t bufLen, const char16_t* archive,
                             uint32_t offset, uint32_t storedSize, int32_t method) noexcept {
    if (buffer == nullptr || archive == nullptr) return 0;
    if (method != kMethodStored && method != kMethodLzss && method != kMethodLzssXor) return 0;
    std::unique_ptr<os::File> file;
    try {
        file = os::fileSystem().openRead(archive);
    } catch (...) {
        return 0;  // the path's copy could not be allocated
    }
    if (!file) return 0;
    const int64_t size = file->size();
    if (size < kTrailerSize) return 0;
    // In 64 bits: a 32-bit sum would wrap, and an offset near 4 GiB plus a
    // small size would pass as a range near the start of the file.
    if (uint64_t{offset} + storedSize > static_cast<uint64_t>(size - kTrailerSize)) return 0;
    uint8_t version = 0;
    size_t got = 0;
    if (!file->seek(size - 1) || !file->read(&version, 1, &got) || version != kPakVersion) {
        return 0;
    }
    return readpakentry(*file, buffer, bufLen, offset, storedSize, method);
}

int32_t getfilefrompakoffsetA(void* buffer, uint32_t bufLen, const char* archive, uint32_t offset,
                              uint32_t storedSize, int32_t method) noexcept {
    os::Path path;
    if (!widen(archive, path)) return 0;
    return getfilefrompakoffset(buffer, bufLen, path.c_str(), offset, storedSize, method);
}

int32_t enumpakentries(const char16_t* archive, EntryVisitor& visitor) {
    return enumerate(archive, false, visitor);
}

int32_t enumpakentriesA(const char* archive, EntryVisitor& visitor) {
    os::Path path;
    if (!widen(archive, path)) return 0;
    return enumerate(path.c_str(), true, visitor);
}

}  // namespace vilm
