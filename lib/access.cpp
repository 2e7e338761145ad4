#include "access.h"

#include <algorithm>
#include <memory>
#include <new>

#include "format.h"
#include "lzss.h"
#include "names.h"

namespace vilm {
namespace {

uint8_t foldAscii(uint8_t c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + ('a' - 'A')) : c;
}

// Byte-wise, only A-Z folded: GB18030 sequences are not decoded, so a trail
// byte that happens to be an ASCII letter folds as well. The stored name ends
// at its first zero byte, as a C string.
bool sameName(const uint8_t* stored, const char* wanted) noexcept {
    for (;; ++stored, ++wanted) {
        const uint8_t a = foldAscii(*stored);
        const uint8_t b = foldAscii(static_cast<uint8_t>(*wanted));
        if (a != b) return false;
        if (a == 0) return true;
    }
}

bool widen(const char* text, os::Path& out) noexcept {
    try {
        return text != nullptr && os::ansiToWide(text, kNameCapacity, out);
    } catch (...) {
        return false;
    }
}

std::unique_ptr<os::File> openArchive(const char16_t* path) noexcept {
    try {
        return os::fileSystem().openRead(path);
    } catch (...) {
        return nullptr;  // the path's copy could not be allocated
    }
}

int32_t enumerate(const char16_t* archive, bool ansi, EntryVisitor& visitor) {
    if (archive == nullptr) return 0;
    const auto file = openArchive(archive);
    if (!file) return 0;
    PakDirectory dir;
    if (!dir.open(*file)) return 0;
    int32_t result = 1;
    PakRecord rec;
    EntryRecord entry;
    for (;;) {
        const PakDirectory::Next next = dir.next(rec);
        if (next == PakDirectory::Next::end) return result;
        if (next == PakDirectory::Next::damaged) return 0;
        entry.type = rec.method;
        entry.offset = static_cast<int32_t>(rec.offset);
        entry.compressedSize = static_cast<int32_t>(rec.storedSize);
        entry.size = static_cast<int32_t>(rec.unpackedSize);
        // A name that does not convert is handed out empty rather than as
        // whatever the failed conversion left behind; the entry is still listed.
        if (ansi) {
            char16_t wide[kNameCapacity];
            if (gb18030convert(CONV_GB_TO_WIDE, rec.name, -1, wide, kNameCapacity) == 0) {
                wide[0] = u'\0';
            }
            os::wideToAnsi(wide, entry.name.ansi, kNameCapacity);
        } else if (gb18030convert(CONV_GB_TO_WIDE, rec.name, -1, entry.name.wide, kNameCapacity) ==
                   0) {
            entry.name.wide[0] = u'\0';
        }
        result = visitor.visit(entry);
    }
}

}  // namespace

int32_t readpakentry(os::File& archive, void* buffer, uint32_t bufLen, uint32_t offset,
                     uint32_t storedSize, int32_t method) noexcept {
    if (bufLen == 0) return 0;
    size_t got = 0;
    switch (method) {
        case kMethodStored:
            if (!archive.seek(offset)) return 0;
            archive.read(buffer, std::min(bufLen, storedSize), &got);
            return static_cast<int32_t>(got);
        case kMethodLzss:
        case kMethodLzssXor: {
            // The temporary holds only the stored bytes that exist, however
            // large a damaged record says the stream is.
            const int64_t fileSize = archive.size();
            if (fileSize <= int64_t{offset}) return 0;
            const uint32_t n =
                static_cast<uint32_t>(std::min<int64_t>(storedSize, fileSize - int64_t{offset}));
            const std::unique_ptr<uint8_t[]> stored(new (std::nothrow) uint8_t[n]);
            if (!stored || !archive.seek(offset)) return 0;
            archive.read(stored.get(), n, &got);
            const auto variant =
                method == kMethodLzssXor ? lzss::Variant::masked : lzss::Variant::plain;
            return static_cast<int32_t>(lzss::decode(stored.get(), static_cast<uint32_t>(got),
                                                     static_cast<uint8_t*>(buffer), bufLen,
                                                     variant));
        }
        default:
            return 0;
    }
}

int32_t getfilefrompak(void* buffer, uint32_t bufLen, const char16_t* archive,
                       const char* name) noexcept {
    if ((buffer == nullptr && bufLen != 0) || archive == nullptr || name == nullptr) return 0;
    const auto file = openArchive(archive);
    if (!file) return 0;
    PakDirectory dir;
    if (!dir.open(*file)) return 0;
    PakRecord rec;
    // A damaged directory ends the search as it ends every walk.
    while (dir.next(rec) == PakDirectory::Next::record) {
        if (!sameName(rec.name, name)) continue;
        if (bufLen == 0) return static_cast<int32_t>(rec.unpackedSize);
        if (bufLen < rec.unpackedSize) return 0;
        return readpakentry(*file, buffer, bufLen, rec.offset, rec.storedSize, rec.method);
    }
    return 0;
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
    const auto file = openArchive(archive);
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
