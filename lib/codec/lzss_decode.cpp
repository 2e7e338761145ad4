// LZSS decoder. One pass over the input, no allocation, no state between
// calls.
#include <cstring>

#include "lzss.h"

namespace vilm::lzss {

const uint16_t kWordMask[8] = {0x6A13, 0x0C9E, 0xB247, 0x0058, 0x3DE1, 0x9A06, 0x51C9, 0x0472};

namespace {

// Copies a match inside the output. The source may overlap the bytes being
// produced (distance < length repeats the last `distance` bytes), so that case
// must run byte by byte in ascending order.
inline void copyMatch(uint8_t* dst, uint32_t distance, uint32_t length) noexcept {
    const uint8_t* src = dst - distance;
    if (distance >= length) {
        std::memcpy(dst, src, length);
    } else {
        for (uint32_t j = 0; j < length; ++j) dst[j] = src[j];
    }
}

template <bool Masked>
uint32_t decodeImpl(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t outLen) noexcept {
    const uint32_t limit = outLen != 0 ? outLen : 0xFFFFFFFFu;
    if (inLen == 0) return 0;

    uint32_t ip = 0;
    uint32_t op = 0;
    for (;;) {
        // The limit is tested before every token, the group's first included,
        // so a full output never consumes the next flag byte.
        if (op >= limit) return op;
        const unsigned flags = (in[ip++] ^ (Masked ? kByteMask : 0)) & 0xFFu;
        if (ip >= inLen) return op;  // a flag byte with nothing behind it

        for (unsigned k = 0; k < 8; ++k) {
            if (k != 0 && op >= limit) return op;
            if ((flags >> k & 1u) == 0) {
                out[op++] = static_cast<uint8_t>(in[ip++] ^ (Masked ? kByteMask : 0));
            } else {
                if (inLen - ip < 2) return op;  // match word cut by the end of input
                unsigned word = in[ip] | (unsigned{in[ip + 1]} << 8);
                if (Masked) word ^= kWordMask[(flags >> k >> 3) & 7u];
                const uint32_t length = (word >> 12) + kMinMatch;
                const uint32_t distance = word & 0x0FFFu;
                // Hostile streams: a match may not read before out[0] nor
                // copy the byte it is about to write.
                if (distance == 0 || distance > op) return op;
                if (length > limit - op) {
                    copyMatch(out + op, distance, limit - op);
                    return op;  // the cut match is in the buffer, not in the count
                }
                copyMatch(out + op, distance, length);
                ip += 2;
                op += length;
            }
            if (ip >= inLen) return op;
        }
    }
}

}  // namespace

uint32_t decode(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t outLen,
                Variant variant) noexcept {
    return variant == Variant::masked ? decodeImpl<true>(in, inLen, out, outLen)
                                      : decodeImpl<false>(in, inLen, out, outLen);
}

}  // namespace vilm::lzss
