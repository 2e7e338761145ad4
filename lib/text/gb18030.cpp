#include "gb18030.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>

namespace vilm::gb18030 {
namespace {

// A stretch of the four-byte area below U+10000 where consecutive sequences map
// to consecutive code points. Both fields fit 16 bits: the area has 39420
// sequences.
struct FourByteRun {
    uint16_t linear;  // position of the run's first sequence, 81 30 81 30 being 0
    uint16_t codePoint;
};

#include "gb18030_table.inc"

constexpr int kTrailsPerLead = 190;
constexpr uint32_t kBmpFourByteCount = 39420;           // 81 30 81 30 .. 84 31 A4 39
constexpr uint32_t kSupplementaryLinearStart = 189000;  // 90 30 81 30 = U+10000
constexpr uint32_t kSupplementaryCount = 0x100000;
constexpr int32_t kMaxResult = std::numeric_limits<int32_t>::max();

static_assert(std::size(kTwoByteToUnicode) == 126 * kTrailsPerLead, "two-byte table shape");

// Position of a two-byte trail among 40..7E, 80..FE, or -1.
int trailIndex(uint8_t b) {
    if (b >= 0x40 && b <= 0x7E) return b - 0x40;
    if (b >= 0x80 && b <= 0xFE) return b - 0x41;
    return -1;
}

uint8_t trailByte(int index) {
    return static_cast<uint8_t>(index < 0x3F ? index + 0x40 : index + 0x41);
}

// Two-byte sequence of each BMP code point, 0 when it has none. Built on first
// use from the decoding table rather than generated, which would double the
// checked-in table; the function-local static makes the build thread-safe.
struct TwoByteReverse {
    uint16_t sequence[0x10000] = {};

    TwoByteReverse() noexcept {
        for (int i = 0; i < static_cast<int>(std::size(kTwoByteToUnicode)); ++i) {
            const int lead = 0x81 + i / kTrailsPerLead;
            sequence[kTwoByteToUnicode[i]] =
                static_cast<uint16_t>(lead << 8 | trailByte(i % kTrailsPerLead));
        }
    }
};

const TwoByteReverse& twoByteReverse() noexcept {
    static const TwoByteReverse table;
    return table;
}

char16_t bmpFromLinear(uint32_t linear) {
    const FourByteRun* run =
        std::upper_bound(std::begin(kFourByteRuns), std::end(kFourByteRuns), linear,
                         [](uint32_t value, const FourByteRun& r) { return value < r.linear; });
    --run;  // the first run starts at 0, so one always precedes
    return static_cast<char16_t>(run->codePoint + (linear - run->linear));
}

// Only for code points without a one- or two-byte form; those are exactly the
// ones the runs cover.
uint32_t linearFromBmp(char16_t cp) {
    const FourByteRun* run =
        std::upper_bound(std::begin(kFourByteRuns), std::end(kFourByteRuns), cp,
                         [](char16_t value, const FourByteRun& r) { return value < r.codePoint; });
    --run;  // the first run starts at U+0080, below every code point passed here
    return run->linear + (cp - run->codePoint);
}

uint32_t fourByteLinear(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
    return ((static_cast<uint32_t>(b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 +
           (b4 - 0x30);
}

int32_t putFourByte(uint32_t linear, uint8_t* bytes) {
    bytes[3] = static_cast<uint8_t>(0x30 + linear % 10);
    linear /= 10;
    bytes[2] = static_cast<uint8_t>(0x81 + linear % 126);
    linear /= 126;
    bytes[1] = static_cast<uint8_t>(0x30 + linear % 10);
    bytes[0] = static_cast<uint8_t>(0x81 + linear / 10);
    return 4;
}

// Resolves srcLen, turning -1 into the length up to and including the zero.
// Returns -1 when the arguments are unusable.
template <typename Unit>
int32_t sourceLength(const Unit* src, int32_t srcLen, const void* dst, int32_t dstCap) {
    if (src == nullptr || dstCap < 0 || (dst == nullptr && dstCap != 0)) return -1;
    if (srcLen > 0) return srcLen;
    if (srcLen != -1) return -1;
    // The limit keeps the count representable; a string that long is a bug.
    for (int32_t n = 0; n < kMaxResult; ++n) {
        if (src[n] == 0) return n + 1;
    }
    return -1;
}

}  // namespace

int32_t decode(const uint8_t* src, int32_t srcLen, char16_t* dst, int32_t dstCap) noexcept {
    const int32_t len = sourceLength(src, srcLen, dst, dstCap);
    if (len < 0) return 0;

    // The output never has more units than the input has bytes, so 'out' stays
    // within int32_t.
    int32_t out = 0;
    int32_t i = 0;
    while (i < len) {
        const uint8_t b1 = src[i];
        uint32_t cp;
        if (b1 < 0x80) {
            cp = b1;
            i += 1;
        } else {
            if (b1 == 0x80 || b1 == 0xFF || len - i < 2) return 0;
            const uint8_t b2 = src[i + 1];
            const int trail = trailIndex(b2);
            if (trail >= 0) {
                cp = kTwoByteToUnicode[(b1 - 0x81) * kTrailsPerLead + trail];
                i += 2;
            } else {
                if (b2 < 0x30 || b2 > 0x39 || len - i < 3) return 0;
                const uint8_t b3 = src[i + 2];
                if (b3 < 0x81 || b3 > 0xFE || len - i < 4) return 0;
                const uint8_t b4 = src[i + 3];
                if (b4 < 0x30 || b4 > 0x39) return 0;
                const uint32_t linear = fourByteLinear(b1, b2, b3, b4);
                if (linear < kBmpFourByteCount) {
                    cp = bmpFromLinear(linear);
                } else if (linear - kSupplementaryLinearStart < kSupplementaryCount) {
                    cp = 0x10000 + (linear - kSupplementaryLinearStart);
                } else {
                    return 0;
                }
                i += 4;
            }
        }

        const int32_t units = cp > 0xFFFF ? 2 : 1;
        if (dstCap != 0) {
            if (dstCap - out < units) return 0;
            if (units == 1) {
                dst[out] = static_cast<char16_t>(cp);
            } else {
                const uint32_t v = cp - 0x10000;
                dst[out] = static_cast<char16_t>(0xD800 + (v >> 10));
                dst[out + 1] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
            }
        }
        out += units;
    }
    return out;
}

int32_t encode(const char16_t* src, int32_t srcLen, uint8_t* dst, int32_t dstCap) noexcept {
    const int32_t len = sourceLength(src, srcLen, dst, dstCap);
    if (len < 0) return 0;

    const TwoByteReverse& reverse = twoByteReverse();
    int32_t out = 0;
    int32_t i = 0;
    while (i < len) {
        const char16_t u = src[i];
        uint8_t bytes[4];
        int32_t count;
        if (u < 0x80) {
            bytes[0] = static_cast<uint8_t>(u);
            count = 1;
            i += 1;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            if (u >= 0xDC00 || len - i < 2) return 0;
            const char16_t low = src[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) return 0;
            const uint32_t offset = (static_cast<uint32_t>(u - 0xD800) << 10) + (low - 0xDC00);
            count = putFourByte(kSupplementaryLinearStart + offset, bytes);
            i += 2;
        } else if (const uint16_t seq = reverse.sequence[u]; seq != 0) {
            bytes[0] = static_cast<uint8_t>(seq >> 8);
            bytes[1] = static_cast<uint8_t>(seq & 0xFF);
            count = 2;
            i += 1;
        } else {
            count = putFourByte(linearFromBmp(u), bytes);
            i += 1;
        }

        if (kMaxResult - out < count) return 0;
        if (dstCap != 0) {
            if (dstCap - out < count) return 0;
            std::copy(bytes, bytes + count, dst + out);
        }
        out += count;
    }
    return out;
}

}  // namespace vilm::gb18030
