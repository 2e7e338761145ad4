// LZSS decoder. One pass over the input, no allocation, no state between
// calls.
#include <algorithm>
#include <cstring>

#include "lzss.h"

namespace vilm::lzss {

const uint16_t kWordMask[8] = {0x6A13, 0x0C9E, 0xB247, 0x0058, 0x3DE1, 0x9A06, 0x51C9, 0x0472};

namespace {

inline uint64_t load64(const uint8_t* p) noexcept {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store64(uint8_t* p, uint64_t v) noexcept { std::memcpy(p, &v, 8); }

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

// The same for a whole match (2..17 bytes) in fixed-size moves that write
// exactly out[0 .. length): moves that overlap each other write the same
// bytes twice. Without overlap between source and destination (distance >=
// length, all the encoder ever emits) any split works; with 8 <= distance <
// length, every 8-byte move reads only bytes written before it.
inline void copyShortMatch(uint8_t* dst, uint32_t distance, uint32_t length) noexcept {
    const uint8_t* src = dst - distance;
    if (distance >= length) {
        if (length >= 8) {
            store64(dst, load64(src));
            if (length > 16) store64(dst + 8, load64(src + 8));
            store64(dst + length - 8, load64(src + length - 8));
        } else if (length >= 4) {
            uint32_t a, b;
            std::memcpy(&a, src, 4);
            std::memcpy(&b, src + length - 4, 4);
            std::memcpy(dst, &a, 4);
            std::memcpy(dst + length - 4, &b, 4);
        } else {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[length - 1] = src[length - 1];
        }
    } else if (distance >= 8) {
        store64(dst, load64(src));
        if (length > 16) store64(dst + 8, load64(src + 8));
        store64(dst + length - 8, load64(src + length - 8));
    } else {
        for (uint32_t j = 0; j < length; ++j) dst[j] = src[j];
    }
}

// Copies n (0..8) literals, unmasking them, in moves that write exactly
// dst[0 .. n) and read exactly src[0 .. n).
template <bool Masked>
inline void copyLiterals(uint8_t* dst, const uint8_t* src, unsigned n) noexcept {
    constexpr uint32_t mask = Masked ? 0x5D5D5D5Du : 0;
    if (n >= 4) {
        uint32_t a, b;
        std::memcpy(&a, src, 4);
        std::memcpy(&b, src + n - 4, 4);
        a ^= mask;
        b ^= mask;
        std::memcpy(dst, &a, 4);
        std::memcpy(dst + n - 4, &b, 4);
    } else if (n >= 2) {
        uint16_t a, b;
        std::memcpy(&a, src, 2);
        std::memcpy(&b, src + n - 2, 2);
        a = static_cast<uint16_t>(a ^ mask);
        b = static_cast<uint16_t>(b ^ mask);
        std::memcpy(dst, &a, 2);
        std::memcpy(dst + n - 2, &b, 2);
    } else if (n == 1) {
        dst[0] = static_cast<uint8_t>(src[0] ^ mask);
    }
}

// Decodes whole groups while one cannot reach either end: a group reads at
// most 17 bytes and writes at most 8 x 17, so no token of it needs the
// checks of the careful path, and more input follows it. Each byte is
// written exactly once (overlapping moves aside), so out[end] is never
// reached. `history` counts the stream's bytes before out[0] (a window kept
// by the caller): a match may reach back over op + history bytes.
// Returns false at a malformed match, with ip and op at its word.
template <bool Masked>
inline bool decodeGroups(const uint8_t* in, uint32_t inLen, uint32_t& ipRef, uint8_t* out,
                         uint32_t end, uint32_t& opRef, uint32_t history) noexcept {
    constexpr uint8_t byteMask = Masked ? kByteMask : 0;
    uint32_t ip = ipRef;
    uint32_t op = opRef;
    bool good = true;
    while (inLen - ip > 17 && end - op >= 8 * kMaxMatch) {
        const unsigned flags = (in[ip++] ^ byteMask) & 0xFFu;
        if (flags == 0) {
            store64(out + op, load64(in + ip) ^ (Masked ? 0x5D5D5D5D5D5D5D5Dull : 0));
            ip += 8;
            op += 8;
            continue;
        }
        // Literals in runs up to the next match, each run in at most two
        // moves that end exactly at its last byte.
        for (unsigned k = 0;;) {
            const unsigned rest = flags >> k;
            const unsigned n = rest == 0 ? 8 - k : static_cast<unsigned>(__builtin_ctz(rest));
            copyLiterals<Masked>(out + op, in + ip, n);
            ip += n;
            op += n;
            k += n;
            if (k >= 8) break;
            unsigned word = in[ip] | (unsigned{in[ip + 1]} << 8);
            if (Masked) word ^= kWordMask[(flags >> k >> 3) & 7u];
            const uint32_t length = (word >> 12) + kMinMatch;
            const uint32_t distance = word & 0x0FFFu;
            if (distance == 0 || distance > op + history) {
                good = false;
                break;
            }
            copyShortMatch(out + op, distance, length);
            ip += 2;
            op += length;
            if (++k == 8) break;
        }
        if (!good) break;
    }
    ipRef = ip;
    opRef = op;
    return good;
}

template <bool Masked>
uint32_t decodeImpl(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t outLen) noexcept {
    const uint32_t limit = outLen != 0 ? outLen : 0xFFFFFFFFu;
    if (inLen == 0) return 0;
    constexpr uint8_t byteMask = Masked ? kByteMask : 0;

    uint32_t ip = 0;
    uint32_t op = 0;
    if (!decodeGroups<Masked>(in, inLen, ip, out, limit, op, 0)) return op;

    for (;;) {
        // The limit is tested before every token, the group's first included,
        // so a full output never consumes the next flag byte.
        if (op >= limit) return op;
        const unsigned flags = (in[ip++] ^ byteMask) & 0xFFu;
        if (ip >= inLen) return op;  // a flag byte with nothing behind it

        for (unsigned k = 0; k < 8; ++k) {
            if (k != 0 && op >= limit) return op;
            if ((flags >> k & 1u) == 0) {
                out[op++] = static_cast<uint8_t>(in[ip++] ^ byteMask);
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

StreamDecoder::StreamDecoder(Variant variant, uint32_t limit) noexcept
    : limit_(limit), masked_(variant == Variant::masked) {}

uint32_t StreamDecoder::decode(const uint8_t* in, uint32_t inLen, uint32_t* consumed, uint8_t* out,
                               uint32_t start, uint32_t capacity) noexcept {
    *consumed = 0;
    if (start > capacity || start > produced_ || start < std::min(produced_, kMaxDistance)) {
        return 0;
    }
    if (ended()) return 0;
    return masked_ ? run<true>(in, inLen, consumed, out, start, capacity)
                   : run<false>(in, inLen, consumed, out, start, capacity);
}

// The careful path token by token, as decode()'s, where the group may have
// begun in an earlier piece and a token may find its input or its room
// missing; whole groups in between go through decodeGroups().
template <bool Masked>
uint32_t StreamDecoder::run(const uint8_t* in, uint32_t inLen, uint32_t* consumed, uint8_t* out,
                            uint32_t start, uint32_t capacity) noexcept {
    constexpr uint8_t byteMask = Masked ? kByteMask : 0;
    // Within the window's rule every distance up to kMaxDistance stays inside
    // out[0 ..] once the stream holds that many bytes; before that the
    // window is the whole stream and `history` is 0.
    const uint32_t history = produced_ - start;
    // The output ends at the buffer's end (a token waits there for the next
    // piece) or at the limit (the stream ends there), whichever comes first.
    const uint64_t limitEnd = uint64_t{start} + (limit_ - produced_);
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(capacity, limitEnd));
    uint32_t ip = 0;
    uint32_t op = start;
    for (;;) {
        if (token_ == 8) {
            if (!decodeGroups<Masked>(in, inLen, ip, out, end, op, history)) {
                ended_ = true;
                break;
            }
            if (op >= limitEnd || ip == inLen) break;
            flags_ = (in[ip++] ^ byteMask) & 0xFFu;
            token_ = 0;
        }
        if (op >= limitEnd) break;
        if ((flags_ >> token_ & 1u) == 0) {
            if (ip == inLen || op == capacity) break;
            out[op++] = static_cast<uint8_t>(in[ip++] ^ byteMask);
        } else {
            unsigned word;
            uint32_t take;
            if (haveLow_) {
                if (ip == inLen) break;
                word = low_ | (unsigned{in[ip]} << 8);
                take = 1;
            } else {
                if (inLen - ip < 2) {
                    if (ip < inLen) {
                        low_ = in[ip++];
                        haveLow_ = true;
                    }
                    break;
                }
                word = in[ip] | (unsigned{in[ip + 1]} << 8);
                take = 2;
            }
            if (Masked) word ^= kWordMask[(flags_ >> token_ >> 3) & 7u];
            const uint32_t length = (word >> 12) + kMinMatch;
            const uint32_t distance = word & 0x0FFFu;
            if (distance == 0 || distance > op + history || length > limitEnd - op) {
                ended_ = true;
                break;
            }
            if (length > capacity - op) break;  // waits, whole, for the next output piece
            copyMatch(out + op, distance, length);
            ip += take;
            op += length;
            haveLow_ = false;
        }
        ++token_;
    }
    produced_ += op - start;
    *consumed = ip;
    return op - start;
}

}  // namespace vilm::lzss
