// Exported single-entry reads and enumerations. The reads forward to the
// library's routines, which throw nothing; the enumerations adapt the two
// callback shapes to the library's visitor, copy each record into the public
// ENUMPAKFILE, and keep anything a host's callback throws inside.
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "access.h"
#include "export_guard.h"
#include "format.h"

// These checks pin the public record's layout: four 32-bit fields, then 260 UTF-16 units, which
// are 520 bytes.
static_assert(alignof(ENUMPAKFILE) == 4, "ENUMPAKFILE is a record of alignment 4");
static_assert(sizeof(ENUMPAKFILE) == 16 + 260 * 2, "ENUMPAKFILE: four 32-bit fields, 260 units");
static_assert(offsetof(ENUMPAKFILE, FileName) == 16, "FileName follows the four fields");
// Both builds can copy the name bytes verbatim because the two name fields are the same size.
static_assert(sizeof(ENUMPAKFILE::FileName) == sizeof(vilm::EntryRecord::name),
              "the A names share FileName's 520 bytes");

namespace {

// vilmpak_wchar and char16_t are assumed to share size and representation; only the pointer type
// changes.
const char16_t* utf16(const vilmpak_wchar* text) { return reinterpret_cast<const char16_t*>(text); }

// Calls the host's callback, of either shape, for each record. The record
// handed out is the adapter's own, overwritten for every entry.
template <typename Path, typename Callback>
class CallbackVisitor final : public vilm::EntryVisitor {
  public:
    CallbackVisitor(Path path, Callback callback, intptr_t param)
        : path_(path), callback_(callback), param_(param) {}

    // The fields are copied one by one, and the name is copied as raw bytes, so wide or narrow
    // names pass through unchanged. The callback's return value goes straight back to the
    // enumerator.
    int32_t visit(const vilm::EntryRecord& entry) override {
        record_.Type = entry.type;
        record_.Offset = entry.offset;
        record_.CompressedSize = entry.compressedSize;
        record_.Size = entry.size;
        std::memcpy(record_.FileName, &entry.name, sizeof record_.FileName);
        // The plain shape receives only the record and the parameter; the 2W and 2A shapes also
        // receive the archive name passed to the export.
        if constexpr (std::is_same_v<Callback, ENUMPAKFILEPROC>) {
            return callback_(&record_, param_);
        } else {
            return callback_(path_, &record_, param_);
        }
    }

  private:
    // Only the host's pointer is stored, and it is handed back to each callback.
    Path path_;
    Callback callback_;
    intptr_t param_;
    // Each entry reuses this one record, so a callback that wants to keep an entry must copy it
    // before returning.
    ENUMPAKFILE record_{};
};

template <typename Path, typename Callback, typename Enumerate>
int32_t enumerateWith(Path path, Callback callback, intptr_t param, Enumerate enumerate) {
    return vilm::exports::guarded(int32_t{0}, [&] {
        // A null callback returns 0 without touching the archive, and any exception also becomes
        // 0.
        if (callback == nullptr) return int32_t{0};
        CallbackVisitor<Path, Callback> visitor(path, callback, param);
        return enumerate(visitor);
    });
}

}  // namespace

extern "C" {

// This export mixes a wide archive name with a narrow wanted name.
int32_t VILMPAK_CALL GetFileFromPak(void* Buffer, uint32_t BufLen, const vilmpak_wchar* PakFileName,
                                    const char* FileWant) {
    return vilm::getfilefrompak(Buffer, BufLen, utf16(PakFileName), FileWant);
}

int32_t VILMPAK_CALL GetFileFromPakW(void* Buffer, uint32_t BufLen,
                                     const vilmpak_wchar* PakFileName,
                                     const vilmpak_wchar* FileWant) {
    return vilm::getfilefrompakW(Buffer, BufLen, utf16(PakFileName), utf16(FileWant));
}

int32_t VILMPAK_CALL GetFileFromPakA(void* Buffer, uint32_t BufLen, const char* PakFileName,
                                     const char* FileWant) {
    return vilm::getfilefrompakA(Buffer, BufLen, PakFileName, FileWant);
}

int32_t VILMPAK_CALL GetFileFromPakOffset2W(void* Buffer, uint32_t BufLen,
                                            const vilmpak_wchar* PakFileName, int32_t Offset,
                                            int32_t CompressedSize, int32_t Algo) {
    // The signed arguments are reinterpreted as unsigned: an Offset of -1 arrives as 0xFFFFFFFF.
    return vilm::getfilefrompakoffset(Buffer, BufLen, utf16(PakFileName),
                                      static_cast<uint32_t>(Offset),
                                      static_cast<uint32_t>(CompressedSize), Algo);
}

int32_t VILMPAK_CALL GetFileFromPakOffset2A(void* Buffer, uint32_t BufLen, const char* PakFileName,
                                            int32_t Offset, int32_t CompressedSize, int32_t Algo) {
    return vilm::getfilefrompakoffsetA(Buffer, BufLen, PakFileName, static_cast<uint32_t>(Offset),
                                       static_cast<uint32_t>(CompressedSize), Algo);
}

int32_t VILMPAK_CALL GetFileFromPakOffsetW(void* Buffer, uint32_t BufLen,
                                           const vilmpak_wchar* PakFileName, int32_t Offset,
                                           int32_t CompressedSize) {
    // The exports without a "2" fix the method to LZSS.
    return GetFileFromPakOffset2W(Buffer, BufLen, PakFileName, Offset, CompressedSize,
                                  vilm::kMethodLzss);
}

int32_t VILMPAK_CALL GetFileFromPakOffsetA(void* Buffer, uint32_t BufLen, const char* PakFileName,
                                           int32_t Offset, int32_t CompressedSize) {
    return GetFileFromPakOffset2A(Buffer, BufLen, PakFileName, Offset, CompressedSize,
                                  vilm::kMethodLzss);
}

int32_t VILMPAK_CALL EnumFileFromPakW(const vilmpak_wchar* PakFileName, ENUMPAKFILEPROC lpEnumFunc,
                                      intptr_t Param) {
    return enumerateWith(PakFileName, lpEnumFunc, Param, [&](vilm::EntryVisitor& visitor) {
        return vilm::enumpakentries(utf16(PakFileName), visitor);
    });
}

int32_t VILMPAK_CALL EnumFileFromPakA(const char* PakFileName, ENUMPAKFILEPROC lpEnumFunc,
                                      intptr_t Param) {
    return enumerateWith(PakFileName, lpEnumFunc, Param, [&](vilm::EntryVisitor& visitor) {
        return vilm::enumpakentriesA(PakFileName, visitor);
    });
}

int32_t VILMPAK_CALL EnumFileFromPak2W(const vilmpak_wchar* PakFileName,
                                       ENUMPAKFILEPROC2W lpEnumFunc, intptr_t Param) {
    // This is the same enumeration as EnumFileFromPakW; only the callback shape differs.
    return enumerateWith(PakFileName, lpEnumFunc, Param, [&](vilm::EntryVisitor& visitor) {
        return vilm::enumpakentries(utf16(PakFileName), visitor);
    });
}

int32_t VILMPAK_CALL EnumFileFromPak2A(const char* PakFileName, ENUMPAKFILEPROC2A lpEnumFunc,
                                       intptr_t Param) {
    return enumerateWith(PakFileName, lpEnumFunc, Param, [&](vilm::EntryVisitor& visitor) {
        return vilm::enumpakentriesA(PakFileName, visitor);
    });
}

}  // extern "C"
