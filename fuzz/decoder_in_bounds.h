// The property both decoder targets check: on arbitrary input, the decoder
// reads nothing outside the stream, writes nothing outside [OutBuf, OutBuf +
// OutLen), never reads before OutBuf, and its result never exceeds the
// limit. Both buffers are heap blocks of exactly their size, so
// AddressSanitizer sees any overstep. The count and every byte of the buffer
// (cut matches included) must also be the plain reference decoder's.
#pragma once

#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "lzss.h"
#include "lzss_reference.h"

namespace vilm::fuzz {

inline int decoderStaysInBounds(const uint8_t* data, size_t size, lzss::Variant variant) {
    Input in{data, size};
    const unsigned hi = in.take();
    const uint32_t outLen = ((hi << 8) | in.take()) & 0x1FFF;  // 0 = no limit
    if (in.size > 4096) return 0;
    const std::vector<uint8_t> stream(in.data, in.data + in.size);
    // Without a limit the caller must have room for the whole output; a token
    // of one or two bytes yields at most 17, so 17 per input byte suffices.
    std::vector<uint8_t> out(outLen != 0 ? outLen : 17 * stream.size() + 1);
    const uint32_t n = lzss::decode(stream.data(), static_cast<uint32_t>(stream.size()), out.data(),
                                    outLen, variant);
    if (n > out.size()) std::abort();
    std::vector<uint8_t> expected(out.size());
    const uint32_t m =
        reference::decompress(stream.data(), static_cast<uint32_t>(stream.size()), expected.data(),
                              outLen, variant == lzss::Variant::masked);
    if (m != n || expected != out) std::abort();
    return 0;
}

}  // namespace vilm::fuzz
