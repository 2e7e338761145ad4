// Exported encoder and creation operations: the full build only.
#include "export_guard.h"
#include "lzss.h"


using vilm::lzss::Variant;

namespace {
void compress(const void* in, uint32_t inLen, void* out, uint32_t* outLen, int32_t level,
              Variant variant) noexcept {
    vilm::lzss::encode(static_cast<const uint8_t*>(in), inLen, static_cast<uint8_t*>(out), outLen,
                       level, variant);
}
}  // namespace

extern "C" {

uint32_t VILMPAK_CALL lzsscompressbound(uint32_t SrcLen) {
    return vilm::lzss::compressBound(SrcLen);
}

void VILMPAK_CALL lzsscompress2(const void* InBuf, uint32_t InLen, void* OutBuf,
                                               uint32_t* OutLen, int32_t CompressLevel) {
    compress(InBuf, InLen, OutBuf, OutLen, CompressLevel, Variant::plain);
}

void VILMPAK_CALL lzsscompress2_xor(const void* InBuf, uint32_t InLen,
                                                   void* OutBuf, uint32_t* OutLen,
                                                   int32_t CompressLevel) {
    compress(InBuf, InLen, OutBuf, OutLen, CompressLevel, Variant::masked);
}

void VILMPAK_CALL lzsscompress(const void* InBuf, uint32_t InLen, void* OutBuf,
                                              uint32_t* OutLen) {
    compress(InBuf, InLen, OutBuf, OutLen, 0, Variant::plain);
}

void VILMPAK_CALL lzsscompress_xor(const void* InBuf, uint32_t InLen, void* OutBuf,
                                                  uint32_t* OutLen) {
    compress(InBuf, InLen, OutBuf, OutLen, 0, Variant::masked);
}

}  // extern "C"
