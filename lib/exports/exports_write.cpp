// Exported encoder and creation operations: the full build only.
#include "console_create.h"
#include "export_guard.h"
#include "lzss.h"
#include "names.h"

using vilm::lzss::Variant;

namespace {
// All four compression exports go through this, differing only in level and variant.
void compress(const void* in, uint32_t inLen, void* out, uint32_t* outLen, int32_t level,
              Variant variant) noexcept {
    vilm::lzss::encode(static_cast<const uint8_t*>(in), inLen, static_cast<uint8_t*>(out), outLen,
                       level, variant);
}
// The result is always 0 with method 1: the pack outcome and failures are printed but not
// returned.
int32_t pack(const vilm::os::Path& directory, int32_t level) noexcept {
    return vilm::exports::guarded(int32_t{0}, [&] {
        vilm::packdirectory(directory, 1, level);
        return int32_t{0};
    });
}

int32_t packAnsi(const char* directory, int32_t level) noexcept {
    return vilm::exports::guarded(int32_t{0}, [&] {
        vilm::os::Path path;
        // A null or unconvertible name is reported and nothing is packed.
        if (directory == nullptr || !vilm::os::ansiToWide(directory, vilm::kNameCapacity, path)) {
            vilm::os::printErr(u"Error: the directory name does not convert!\n");
            return int32_t{0};
        }
        return pack(path, level);
    });
}

const char16_t* utf16(const vilmpak_wchar* s) { return reinterpret_cast<const char16_t*>(s); }

}  // namespace

extern "C" {

int32_t VILMPAK_CALL encodepakfile2W(const vilmpak_wchar* FileName, int32_t CompLevel) {
    // A null name returns 0 without printing anything.
    return FileName != nullptr ? pack(utf16(FileName), CompLevel) : 0;
}

int32_t VILMPAK_CALL encodepakfile2A(const char* FileName, int32_t CompLevel) {
    return packAnsi(FileName, CompLevel);
}

int32_t VILMPAK_CALL encodepakfileW(const vilmpak_wchar* FileName) {
    // The exports without a "2" pack at level 1.
    return encodepakfile2W(FileName, 1);
}

int32_t VILMPAK_CALL encodepakfile(const char* FileName) { return packAnsi(FileName, 1); }

int32_t VILMPAK_CALL setcopyrightinfo(const char* CopyrightInfo) {
    return vilm::setcopyrightinfo(CopyrightInfo);
}

uint32_t VILMPAK_CALL lzsscompressbound(uint32_t SrcLen) {
    return vilm::lzss::compressBound(SrcLen);
}

void VILMPAK_CALL lzsscompress2(const void* InBuf, uint32_t InLen, void* OutBuf, uint32_t* OutLen,
                                int32_t CompressLevel) {
    compress(InBuf, InLen, OutBuf, OutLen, CompressLevel, Variant::plain);
}

void VILMPAK_CALL lzsscompress2_xor(const void* InBuf, uint32_t InLen, void* OutBuf,
                                    uint32_t* OutLen, int32_t CompressLevel) {
    compress(InBuf, InLen, OutBuf, OutLen, CompressLevel, Variant::masked);
}

void VILMPAK_CALL lzsscompress(const void* InBuf, uint32_t InLen, void* OutBuf, uint32_t* OutLen) {
    // Level 0 is fixed for both exports without a "2".
    compress(InBuf, InLen, OutBuf, OutLen, 0, Variant::plain);
}

void VILMPAK_CALL lzsscompress_xor(const void* InBuf, uint32_t InLen, void* OutBuf,
                                   uint32_t* OutLen) {
    compress(InBuf, InLen, OutBuf, OutLen, 0, Variant::masked);
}

}  // extern "C"
