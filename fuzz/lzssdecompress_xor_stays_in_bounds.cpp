// lzssdecompress_xor on arbitrary input stays inside its buffers (the masked stream).
#include "decoder_in_bounds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return vilm::fuzz::decoderStaysInBounds(data, size, vilm::lzss::Variant::masked);
}
