// Property: the production encoder emits exactly the bytes of the plain
// reference transcription of the match finder, for any input, level and
// variant. The speed-ups of the production match finder must never change a
// single token choice. Bits 2-7 of the option byte shape the input
// (codec_shapes.h) towards what the match finder's shortcuts rely on.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec_shapes.h"
#include "fuzz_input.h"
#include "lzss.h"
#include "lzss_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vilm::fuzz::Input in{data, size};
    const uint8_t options = in.take();
    const int32_t level = options >> 1 & 1;
    const bool masked = options & 1;
    const std::vector<uint8_t> input = vilm::fuzz::shapeInput(options, in.data, in.size);
    const uint32_t n = static_cast<uint32_t>(input.size());

    std::vector<uint8_t> packed(n != 0 ? vilm::lzss::compressBound(n) : 1);
    uint32_t len = 0;
    vilm::lzss::encode(input.data(), n, packed.data(), &len, level,
                       masked ? vilm::lzss::Variant::masked : vilm::lzss::Variant::plain);
    const auto expected = vilm::reference::compress(input.data(), n, level, masked);
    if (len != expected.size() || std::memcmp(packed.data(), expected.data(), len) != 0) {
        std::abort();
    }
    return 0;
}
