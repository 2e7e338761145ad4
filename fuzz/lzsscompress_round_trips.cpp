// Property: for any input, level and variant, the encoder stays within
// lzsscompressbound and its stream decodes back to exactly the input. Bits
// 2-7 of the option byte also shape the input (codec_shapes.h).
// The match finder's state (about 300 KiB) is allocated once and reused:
// allocating and poisoning it anew was most of the time of a run, and the
// encoder sets up the state in full on every call either way.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codec_shapes.h"
#include "fuzz_input.h"
#include "lzss.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vilm::fuzz::Input in{data, size};
    const uint8_t options = in.take();
    const int32_t level = static_cast<int8_t>(options & 0xFE);  // clamped by the encoder
    const auto variant = options & 1 ? vilm::lzss::Variant::masked : vilm::lzss::Variant::plain;
    const std::vector<uint8_t> input = vilm::fuzz::shapeInput(options, in.data, in.size);
    const uint32_t n = static_cast<uint32_t>(input.size());

    std::vector<uint8_t> packed(n != 0 ? vilm::lzss::compressBound(n) : 1);
    static vilm::lzss::MatchState* const state = vilm::lzss::newMatchState();
    if (state == nullptr) std::abort();
    uint32_t len = 0;
    vilm::lzss::encodeWith(state, input.data(), n, packed.data(), &len, level, variant);
    if (len > packed.size() || (n == 0 && len != 0)) std::abort();

    std::vector<uint8_t> unpacked(n);
    const uint32_t got = vilm::lzss::decode(packed.data(), len, unpacked.data(), n, variant);
    if (got != n || (n != 0 && std::memcmp(unpacked.data(), input.data(), n) != 0)) std::abort();
    return 0;
}
