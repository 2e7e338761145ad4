// LZSS encoder.
//
// The stream it writes is fixed byte for byte by the match finder's rules, so
// every speed-up here must keep the exact choices of the plain match finder
// (kept beside the tests as the reference):
//  - chains are exact two-byte keys walked from the most recent position to
//    the oldest one inside the 4095-byte window;
//  - the longest match wins, and of equal lengths the nearer one;
//  - a match never reaches the position being encoded (length <= distance).
// Chains store positions rather than ring slots, so a chain ends where its
// next position falls out of the window; that visits exactly the positions
// that the doubly linked chains with explicit unlinking would visit, in the
// same order, without any unlinking work.
//
// A second index links every entered position to the earlier ones that share
// its first four bytes (hashed, each candidate checked). Any position that
// yields a match of four bytes or more starts with the same four bytes, so
// when the four-byte chain holds a match of at least four, it holds every
// match that long, in the same recency order, and its answer is the
// two-byte chain's answer after far fewer nodes. Only when it finds less than
// four is the two-byte chain walked, and then nothing longer than three can
// exist there. On inputs with few distinct byte pairs (two-letter alphabets,
// long runs) the two-byte chains hold a thousand nodes each; this is what
// keeps them fast.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "lzss.h"

namespace vilm::lzss {

namespace {
constexpr unsigned kQuadBits = 12;
constexpr uint32_t kQuadKey = 4;  // bytes of the second index's key
}  // namespace

struct MatchState {
    int32_t head[65536];                // two-byte key -> most recent position, or -1
    int32_t older[kWindow];             // position mod 4096 -> next older position with its key
    int32_t quadHead[1u << kQuadBits];  // hash of four bytes -> most recent position, or -1
    int32_t quadOlder[kWindow];         // position mod 4096 -> next older position in its bucket
};

MatchState* newMatchState() noexcept { return new (std::nothrow) MatchState; }
void deleteMatchState(MatchState* state) noexcept { delete state; }

namespace {

inline unsigned keyAt(const uint8_t* in, uint32_t pos) noexcept {
    return in[pos] | (unsigned{in[pos + 1]} << 8);
}

inline uint32_t load32(const uint8_t* p) noexcept {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline unsigned quadBucket(uint32_t quad) noexcept {
    return (quad * 2654435761u) >> (32 - kQuadBits);
}

// Number of equal leading bytes of a and b, at most m (m <= 17). `end` bounds
// b; a always lies before b, so the same bound covers it.
inline uint32_t commonPrefix(const uint8_t* a, const uint8_t* b, uint32_t m,
                             const uint8_t* end) noexcept {
    uint32_t n = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (end - b >= 16) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return std::min<uint32_t>(__builtin_ctzll(x ^ y) >> 3, m);
        if (m <= 8) return m;
        std::memcpy(&x, a + 8, 8);
        std::memcpy(&y, b + 8, 8);
        if (x != y) return std::min<uint32_t>(8 + (__builtin_ctzll(x ^ y) >> 3), m);
        if (m <= 16) return m;
        n = 16;
    }
#else
    (void)end;
#endif
    while (n < m && a[n] == b[n]) ++n;
    return n;
}

class Encoder {
  public:
    Encoder(MatchState& st, const uint8_t* in, uint32_t inLen) : st_(st), in_(in), inLen_(inLen) {
        std::fill(std::begin(st_.head), std::end(st_.head), -1);
        std::fill(std::begin(st_.quadHead), std::end(st_.quadHead), -1);
    }

    void enter(uint32_t q) noexcept {
        int32_t& head = st_.head[keyAt(in_, q)];
        st_.older[q % kWindow] = head;
        head = static_cast<int32_t>(q);
        if (inLen_ - q >= kQuadKey) {
            int32_t& quadHead = st_.quadHead[quadBucket(load32(in_ + q))];
            st_.quadOlder[q % kWindow] = quadHead;
            quadHead = static_cast<int32_t>(q);
        }
    }

    // Longest match at p with compare limit c (at most 17). Returns its length
    // (0 when below 2) and sets distance.
    uint32_t longest(uint32_t p, uint32_t c, uint32_t& distance) const noexcept {
        distance = 1;
        // No pair candidate inside the window (the common case in
        // incompressible data): the four-byte chain has none either.
        if (c < kMinMatch) return 0;
        const int32_t newest = st_.head[keyAt(in_, p)];
        if (newest < 0 || p - static_cast<uint32_t>(newest) > kMaxDistance) return 0;
        if (c >= kQuadKey) {
            const uint32_t found = walkQuads(p, c, distance);
            if (found >= kQuadKey) return found;
            // Nothing of four bytes or more exists: at most three is left.
            c = kQuadKey - 1;
        }
        return walkPairs(p, c, distance);
    }

    // Level-1 look-ahead: does the probe at p + 1 find more than `beat` bytes
    // (beat >= 3)? The probe walks the chain of the key at p + 1 but compares
    // the bytes after each chain position, q + 1 .. against p + 1 .., with
    // the distance still counted from p. A node q therefore counts at all
    // only if in[q + 1] equals both in[p + 1] (compared) and in[p + 2] (its
    // key); and it counts four or more only if in[q .. q + 3] reads
    // in[p + 1], in[p + 1], in[p + 2], in[p + 3], which is the four-byte
    // chain to walk. Only whether it beats `beat` matters, so it stops as
    // soon as it does.
    bool probeBeats(uint32_t p, uint32_t beat) const noexcept {
        const uint32_t lim = std::min<uint32_t>(kMaxMatch, inLen_ - p - 1);
        if (lim <= beat) return false;  // also covers a key that would run past the input
        const uint8_t* cur = in_ + p + 1;
        if (cur[0] != cur[1]) return false;
        const uint32_t want =
            cur[0] | (uint32_t{cur[0]} << 8) | (uint32_t{cur[1]} << 16) | (uint32_t{cur[2]} << 24);
        const uint8_t* end = in_ + inLen_;
        for (int32_t q = st_.quadHead[quadBucket(want)]; q >= 0; q = st_.quadOlder[q % kWindow]) {
            const uint32_t d = p - static_cast<uint32_t>(q);
            if (d > kMaxDistance) break;
            const uint32_t m = std::min(d, lim);
            if (m <= beat || load32(in_ + q) != want || in_[q + 1 + beat] != cur[beat]) continue;
            if (commonPrefix(in_ + q + 1, cur, m, end) > beat) return true;
        }
        return false;
    }

  private:
    // The two-byte chain: every candidate, most recent first.
    uint32_t walkPairs(uint32_t p, uint32_t c, uint32_t& distance) const noexcept {
        const uint8_t* cur = in_ + p;
        const uint8_t* end = in_ + inLen_;
        uint32_t best = 0;
        distance = 1;
        for (int32_t q = st_.head[keyAt(in_, p)]; q >= 0; q = st_.older[q % kWindow]) {
            const uint32_t d = p - static_cast<uint32_t>(q);
            if (d > kMaxDistance) break;
            const uint32_t m = std::min(d, c);
            // Only a longer match can win, so a candidate must at least agree
            // on the byte just past the best length so far.
            if (m <= best || in_[q + best] != cur[best]) continue;
            const uint32_t n = commonPrefix(in_ + q, cur, m, end);
            if (n > best) {
                best = n;
                distance = d;
                if (best == c) break;  // nothing later can be longer
            }
        }
        return best;
    }

    // The four-byte chain (c >= 4): the same walk over the candidates that
    // share p's first four bytes, skipping bucket neighbours.
    uint32_t walkQuads(uint32_t p, uint32_t c, uint32_t& distance) const noexcept {
        const uint8_t* cur = in_ + p;
        const uint8_t* end = in_ + inLen_;
        const uint32_t quad = load32(cur);
        uint32_t best = 0;
        distance = 1;
        for (int32_t q = st_.quadHead[quadBucket(quad)]; q >= 0; q = st_.quadOlder[q % kWindow]) {
            const uint32_t d = p - static_cast<uint32_t>(q);
            if (d > kMaxDistance) break;
            const uint32_t m = std::min(d, c);
            if (m <= best || load32(in_ + q) != quad || in_[q + best] != cur[best]) continue;
            const uint32_t n = commonPrefix(in_ + q, cur, m, end);
            if (n > best) {
                best = n;
                distance = d;
                if (best == c) break;
            }
        }
        return best;
    }

    MatchState& st_;
    const uint8_t* in_;
    uint32_t inLen_;
};

template <bool Masked>
void encodeImpl(MatchState& state, const uint8_t* in, uint32_t inLen, uint8_t* out,
                uint32_t* outLen, bool lookAhead) noexcept {
    Encoder enc(state, in, inLen);
    constexpr uint8_t byteMask = Masked ? kByteMask : 0;

    uint32_t o = 0;
    uint32_t fpos = 0;
    unsigned flags = 0;
    unsigned tokens = 0;
    int64_t wordAt[8];  // masked only: output position of each token's match word, or -1

    auto closeGroup = [&]() noexcept {
        if (Masked) {
            for (unsigned j = 0; j < tokens; ++j) {
                if (wordAt[j] < 0) continue;
                uint8_t* w = out + wordAt[j];
                const uint16_t mask = kWordMask[(flags >> (j + 3)) & 7u];
                w[0] ^= static_cast<uint8_t>(mask);
                w[1] ^= static_cast<uint8_t>(mask >> 8);
            }
        }
        out[fpos] = static_cast<uint8_t>(flags ^ byteMask);
    };

    uint32_t p = 0;
    while (p < inLen) {
        if (tokens % 8 == 0) {
            // At the very start this stores the empty flag byte at out[0],
            // which the first group then overwrites.
            closeGroup();
            fpos = o++;
            flags = 0;
            tokens = 0;
        }
        uint32_t d = 1;
        uint32_t len = enc.longest(p, std::min<uint32_t>(kMaxMatch, inLen - p), d);
        if (len >= kMinMatch && len < kMaxMatch && lookAhead && enc.probeBeats(p, len + 1)) {
            len = 0;  // a longer match starts one byte later: emit a literal now
        }
        if (len < kMinMatch) {
            out[o++] = static_cast<uint8_t>(in[p] ^ byteMask);
            if (Masked) wordAt[tokens] = -1;
            if (p + 2 < inLen) enc.enter(p);
            p += 1;
        } else {
            flags |= 1u << tokens;
            if (Masked) wordAt[tokens] = o;
            out[o++] = static_cast<uint8_t>(d);
            out[o++] = static_cast<uint8_t>((d >> 8) | ((len - kMinMatch) << 4));
            // Every position of the match is entered, but a last one whose key
            // would need the final byte's successor.
            const uint32_t last = (p + len >= inLen - 1) ? p + len - 1 : p + len;
            for (uint32_t q = p; q < last; ++q) enc.enter(q);
            p += len;
        }
        ++tokens;
    }
    closeGroup();
    *outLen = o;
}

}  // namespace

void encodeWith(MatchState* state, const uint8_t* in, uint32_t inLen, uint8_t* out,
                uint32_t* outLen, int32_t level, Variant variant) noexcept {
    if (state == nullptr) {
        *outLen = 0;
        return;
    }
    const bool lookAhead = level >= 1;
    if (variant == Variant::masked) {
        encodeImpl<true>(*state, in, inLen, out, outLen, lookAhead);
    } else {
        encodeImpl<false>(*state, in, inLen, out, outLen, lookAhead);
    }
}

void encode(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen, int32_t level,
            Variant variant) noexcept {
    MatchState* state = newMatchState();
    encodeWith(state, in, inLen, out, outLen, level, variant);
    deleteMatchState(state);
}

}  // namespace vilm::lzss
