// LZSS encoder.
//
// The stream it writes is fixed byte for byte by the match finder's rules, so
// every speed-up here must keep the exact choices of the plain match finder
// (kept beside the tests as the reference). Its answer at position p with
// compare limit c (2 <= c <= 17) is fully described by:
//  - the candidates are all positions q in [p - 4095, p - 1] (every earlier
//    position has been entered by the time a search can find anything) whose
//    two bytes equal p's;
//  - a candidate scores min(common prefix of q and p, p - q, c): a match
//    never reaches the position being encoded;
//  - the highest score wins, and of equal scores the nearest candidate (the
//    walk runs from the most recent position and only a strictly longer
//    match replaces the best; 17 ends it, which is the nearest 17 again).
// Any finder that returns the highest score and the nearest candidate holding
// it gives the same stream. This one does so in three ways:
//
// 1. Runs. When in[p - c .. p + c) is one byte repeated, the answer is
//    (c, c): a candidate nearer than c scores at most its distance, below c,
//    and the one at distance c compares c equal bytes. No index is read.
// 2. Longer keys. Besides the exact two-byte chains there are hashed chains
//    keyed on the first 8, 4 and 3 bytes of each position, each candidate
//    checked against the whole key (bucket neighbours are skipped). Every
//    candidate scoring K or more shares p's first K bytes, so it is on the
//    K-byte chain, in the same recency order as on the two-byte chain. Walked
//    first (K = 8, then 4, then 3), a chain that yields a score of K or more
//    therefore yields the two-byte walk's answer. When it yields less, no
//    candidate anywhere scores K or more, so the next shorter key is walked
//    with the limit lowered to K - 1, which changes no score that can still
//    win. Last comes the two-byte chain with limit 2, where the first
//    candidate at distance 2 or more ends the walk. Each walk stops at a
//    score equal to its limit, so the longest walks are those that prove no
//    longer key exists; the 3- and 8-byte keys keep those short on text
//    (common letter pairs) and on small alphabets. A key needs its K bytes
//    inside the input; a candidate scoring K lies before p, so it has them.
// 3. Lazy entering. Positions are entered only when a chain is about to be
//    read, and of a long stretch only the last 4095, the only ones a search
//    can still reach. Chains hold positions rather than ring slots and end
//    where their next position falls out of the window, so a position that
//    was never entered is simply absent from every chain, and the chains
//    read at p hold exactly the positions in [p - 4095, p - 1]. That also
//    stands in for the unlinking of the doubly linked chains, which visit
//    exactly these positions in the same order.
//
// Level 1's look-ahead probe at p walks the two-byte chain of p + 1 but
// compares q + 1 .. with p + 1 .., distances still counted from p. A node q
// scores n >= 2 only if in[q] = in[p + 1] (its key), in[q + 1] = in[p + 1]
// and in[q + 2] = in[p + 2] (compared), so only when in[p + 1] = in[p + 2]
// can it score at all, and a node scoring n has in[q .. q + n + 1) equal to
// S = in[p + 1], in[p + 1], in[p + 2], .., in[p + n]. The probe only asks
// whether some node scores more than `beat` (>= 3); those nodes all lie on
// the K-byte chain of the key S[0 .. K) for any K <= beat + 2, so the 8-byte
// chain is walked when beat >= 6 and the 4-byte one otherwise, with the same
// run shortcut (a run around p + 1 gives the node at distance beat + 1).
//
// Parses in pieces. By the rules above, the token at p is a function of
// in[p - 4095 .. p + 32) and of nothing the encoder did before: the
// candidates are the window's positions, whatever order they were entered
// in, and lazy entering makes the chains read at p hold exactly those
// (entering stops 4095 back, and each walk stops at the window's edge, so
// older nodes a long run has left in the chains are never reached). The
// level-1 probe reads the same chains. What the encoder knows of the end of
// the input (how far a match may run, which keys are complete) matters only
// within 25 bytes of it. So an Encoder started at any `from` with an empty
// index, the last 4095 bytes before `from` as history and kLookAhead bytes
// after the last position it decides, gives every token exactly as the
// one-pass encoder would at that position. The parse is therefore a function
// next(p) = p + length(token at p): once two parses stand on the same
// position they coincide from there on. A piece parsed from its own start
// is joined to the true parse, which enters it up to 16 bytes later, by
// reparsing from the true entry until it lands on one of the piece's token
// starts; on most data that takes a few tokens. Runs and periodic data, where
// every token is 17 bytes long, can keep the two out of step (token starts
// differing mod 17) to the end of the piece; the reparse is then the whole
// piece, still exact, and cheap there (the run shortcut, short walks).
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "lzss.h"

namespace vilm::lzss {

namespace {
// Hashed chains of the K-byte keys: head by hash bucket, older link by
// position mod 4096. Bucket neighbours share chains, so every node's key is
// checked.
template <unsigned Bits>
struct Chains {
    int32_t head[1u << Bits];
    int32_t older[kWindow];
};

}  // namespace

// Positions are stored plus `base`, which every encoder call moves past the
// positions of the call before, so what an earlier call left in the heads
// reads as a negative position (no candidate) without clearing 330 KiB per
// call: a tree of small files is mostly such calls. The heads are cleared
// when `base` would leave the positive int32 range, and on first use.
struct MatchState {
    static constexpr uint32_t kUnused = 0xFFFFFFFFu;
    int32_t head[65536];      // two-byte key -> most recent position + base, or older
    int32_t older[kWindow];   // position mod 4096 -> next older position (+ base) with its key
    Chains<12> tri;           // keys of 3 bytes
    Chains<12> quad;          // keys of 4 bytes
    Chains<13> oct;           // keys of 8 bytes
    uint32_t base = kUnused;  // of the current call; kUnused: heads never cleared
    uint32_t nextBase = 0;    // past every position the current call can store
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

inline uint64_t load64(const uint8_t* p) noexcept {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// The first K bytes of a position (K = 3, 4 or 8) as one word, in the
// machine's byte order; only equality and the hash are ever used.
using Key = uint64_t;

template <unsigned K>
inline Key keyOf(const uint8_t* p) noexcept {
    if constexpr (K == 3) return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    if constexpr (K == 4) return load32(p);
    if constexpr (K == 8) return load64(p);
}

template <unsigned Bits>
inline unsigned bucket(Key k) noexcept {
    return static_cast<unsigned>((k * 0x9E3779B97F4A7C15ull) >> (64 - Bits));
}

// Number of equal leading bytes of a and b, at most m (m <= 17). `end` bounds
// b; a always lies before b, so the same bound covers it.
inline uint32_t commonPrefix(const uint8_t* a, const uint8_t* b, uint32_t m,
                             const uint8_t* end) noexcept {
    uint32_t n = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (end - b >= 16) {
        uint64_t x = load64(a), y = load64(b);
        if (x != y) return std::min<uint32_t>(__builtin_ctzll(x ^ y) >> 3, m);
        if (m <= 8) return m;
        x = load64(a + 8);
        y = load64(b + 8);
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

// True when the n bytes at p all equal x.
inline bool allEqual(const uint8_t* p, uint32_t n, uint8_t x) noexcept {
    for (uint32_t i = 0; i < n; ++i) {
        if (p[i] != x) return false;
    }
    return true;
}

class Encoder {
  public:
    // A parse that starts at `from`: the positions before it are the
    // history, entered (the last 4095 of them) when a chain is first read.
    Encoder(MatchState& st, const uint8_t* in, uint32_t inLen, uint32_t from = 0)
        : st_(st), in_(in), end_(in + inLen), inLen_(inLen), pending_(from) {
        constexpr uint32_t kMaxStored = 0x7FFFFFFFu;
        if (st_.base == MatchState::kUnused || st_.nextBase > kMaxStored - inLen_) {
            std::fill(std::begin(st_.head), std::end(st_.head), -1);
            std::fill(std::begin(st_.tri.head), std::end(st_.tri.head), -1);
            std::fill(std::begin(st_.quad.head), std::end(st_.quad.head), -1);
            std::fill(std::begin(st_.oct.head), std::end(st_.oct.head), -1);
            st_.nextBase = 0;
        }
        st_.base = st_.nextBase;
        st_.nextBase = st_.base + inLen_;
        base_ = static_cast<int32_t>(st_.base);
    }

    // The token at p (p < inLen), entering what it covers.
    Token next(uint32_t p, bool lookAhead) noexcept {
        uint32_t d = 1;
        uint32_t len = longest(p, std::min<uint32_t>(kMaxMatch, inLen_ - p), d);
        if (len >= kMinMatch && len < kMaxMatch && lookAhead && probeBeats(p, len + 1)) {
            len = 0;  // a longer match starts one byte later: a literal now
        }
        if (len < kMinMatch) {
            if (p + 2 < inLen_) enterUpTo(p + 1);
            return 0;
        }
        // Every position of the match is entered, but a last one whose key
        // would need the final byte's successor.
        enterUpTo((p + len >= inLen_ - 1) ? p + len - 1 : p + len);
        return static_cast<Token>(d | ((len - kMinMatch) << 12));
    }

    // Positions [.., end) are to be entered; they are, once a chain is read.
    void enterUpTo(uint32_t end) noexcept { pending_ = end; }

    // Longest match at p with compare limit c (at most 17). Returns its length
    // (0 when below 2) and sets distance.
    uint32_t longest(uint32_t p, uint32_t c, uint32_t& distance) noexcept {
        distance = 1;
        if (c < kMinMatch) return 0;
        const uint8_t x = in_[p];
        if (p >= c && in_[p - 1] == x && in_[p + c - 1] == x && allEqual(in_ + p - c, 2 * c, x)) {
            distance = c;
            return c;
        }
        catchUp();
        // No pair candidate inside the window (the common case in
        // incompressible data): no longer key has one either.
        const int32_t newest = st_.head[keyAt(in_, p)] - base_;
        if (newest < 0 || p - static_cast<uint32_t>(newest) > kMaxDistance) return 0;
        uint32_t found;
        if (c >= 8) {
            found = walk<8>(st_.oct, keyOf<8>(in_ + p), p, c, distance);
            if (found >= 8) return found;
            c = 7;
        }
        if (c >= 4) {
            found = walk<4>(st_.quad, keyOf<4>(in_ + p), p, c, distance);
            if (found >= 4) return found;
            c = 3;
        }
        if (c >= 3) {
            found = walk<3>(st_.tri, keyOf<3>(in_ + p), p, c, distance);
            if (found >= 3) return found;
            c = 2;
        }
        // The first candidate at distance 2 or more.
        return walkPairs(p, c, distance);
    }

    // Level-1 look-ahead: does the probe at p + 1 score more than `beat`
    // (beat >= 3)? Only whether it does matters, so it stops as soon as it
    // does.
    bool probeBeats(uint32_t p, uint32_t beat) noexcept {
        const uint32_t lim = std::min<uint32_t>(kMaxMatch, inLen_ - p - 1);
        if (lim <= beat) return false;  // also covers a key that would run past the input
        const uint8_t* cur = in_ + p + 1;
        const uint8_t x = cur[0];
        if (x != cur[1]) return false;
        // The node at distance beat + 1 in a run around p + 1.
        if (p > beat && allEqual(in_ + p - beat - 1, 2 * beat + 3, x)) return true;
        catchUp();
        // The key S = x, in[p + 1], in[p + 2], .. is p's own key with its
        // first byte replaced; beat + 2 <= lim + 1 bytes of it lie in the input.
        if (beat + 2 >= 8) return probeWalk<8>(st_.oct, p, beat, lim);
        return probeWalk<4>(st_.quad, p, beat, lim);
    }

  private:
    void catchUp() noexcept {
        uint32_t q = std::max(entered_, pending_ > kMaxDistance ? pending_ - kMaxDistance : 0u);
        // Positions with a full 8-byte key, then the few near the end.
        const uint32_t bulk = std::min(pending_, inLen_ >= 8 ? inLen_ - 7 : 0u);
        for (; q < bulk; ++q) {
            enterPair(q);
            enterKey<3>(st_.tri, q);
            enterKey<4>(st_.quad, q);
            enterKey<8>(st_.oct, q);
        }
        for (; q < pending_; ++q) {
            enterPair(q);
            if (inLen_ - q >= 3) enterKey<3>(st_.tri, q);
            if (inLen_ - q >= 4) enterKey<4>(st_.quad, q);
        }
        entered_ = std::max(entered_, pending_);
    }

    void enterPair(uint32_t q) noexcept {
        int32_t& head = st_.head[keyAt(in_, q)];
        st_.older[q % kWindow] = head;
        head = static_cast<int32_t>(q) + base_;
    }

    template <unsigned K, unsigned Bits>
    void enterKey(Chains<Bits>& ch, uint32_t q) noexcept {
        int32_t& head = ch.head[bucket<Bits>(keyOf<K>(in_ + q))];
        ch.older[q % kWindow] = head;
        head = static_cast<int32_t>(q) + base_;
    }

    // The two-byte chain (c <= 3 here, or any c): every candidate, most
    // recent first.
    uint32_t walkPairs(uint32_t p, uint32_t c, uint32_t& distance) const noexcept {
        const uint8_t* cur = in_ + p;
        uint32_t best = 0;
        distance = 1;
        for (int32_t q = st_.head[keyAt(in_, p)] - base_; q >= 0;
             q = st_.older[q % kWindow] - base_) {
            const uint32_t d = p - static_cast<uint32_t>(q);
            if (d > kMaxDistance) break;
            const uint32_t m = std::min(d, c);
            // Only a longer match can win, so a candidate must at least agree
            // on the byte just past the best length so far.
            if (m <= best || in_[q + best] != cur[best]) continue;
            const uint32_t n = commonPrefix(in_ + q, cur, m, end_);
            if (n > best) {
                best = n;
                distance = d;
                if (best == c) break;  // nothing later can be longer
            }
        }
        return best;
    }

    // The K-byte chain (c >= K): the same walk over the candidates that share
    // p's first K bytes, skipping bucket neighbours.
    template <unsigned K, unsigned Bits>
    uint32_t walk(const Chains<Bits>& ch, Key key, uint32_t p, uint32_t c,
                  uint32_t& distance) const noexcept {
        const uint8_t* cur = in_ + p;
        uint32_t best = 0;
        distance = 1;
        for (int32_t q = ch.head[bucket<Bits>(key)] - base_; q >= 0;
             q = ch.older[q % kWindow] - base_) {
            const uint32_t d = p - static_cast<uint32_t>(q);
            if (d > kMaxDistance) break;
            const uint32_t m = std::min(d, c);
            if (m <= best || in_[q + best] != cur[best] || keyOf<K>(in_ + q) != key) continue;
            // The key's K bytes are equal already.
            const uint32_t n = m <= K ? m : K + commonPrefix(in_ + q + K, cur + K, m - K, end_);
            if (n > best) {
                best = n;
                distance = d;
                if (best == c) break;
            }
        }
        return best;
    }

    // The probe's walk over the K-byte chain of S (K <= beat + 2): a node
    // scores the common prefix of q + 1 and p + 1, at least K - 1 once its
    // key is S's.
    template <unsigned K, unsigned Bits>
    bool probeWalk(const Chains<Bits>& ch, uint32_t p, uint32_t beat, uint32_t lim) const noexcept {
        const Key want = (keyOf<K>(in_ + p) & ~Key{0xFF}) | in_[p + 1];
        const uint8_t* cur = in_ + p + 1;
        for (int32_t q = ch.head[bucket<Bits>(want)] - base_; q >= 0;
             q = ch.older[q % kWindow] - base_) {
            const uint32_t d = p - static_cast<uint32_t>(q);
            if (d > kMaxDistance) break;
            const uint32_t m = std::min(d, lim);
            if (m <= beat || in_[q + 1 + beat] != cur[beat] || keyOf<K>(in_ + q) != want) continue;
            if (m <= K - 1) return true;
            if (K - 1 + commonPrefix(in_ + q + K, cur + K - 1, m - (K - 1), end_) > beat)
                return true;
        }
        return false;
    }

    MatchState& st_;
    const uint8_t* in_;
    const uint8_t* end_;
    uint32_t inLen_;
    int32_t base_;          // added to every position stored in the chains
    uint32_t entered_ = 0;  // positions below this are in the chains (or out of reach)
    uint32_t pending_ = 0;  // positions below this are to be entered
};

// The groups of the stream as tokens come: flag byte, tokens, and (masked)
// the words masked once the group's flags are all known. A group is closed
// as soon as it holds eight tokens; only the open one may still change.
template <bool Masked>
struct Groups : GroupState {
    static constexpr uint8_t byteMask = Masked ? kByteMask : 0;

    void literal(uint8_t* out, uint8_t b) noexcept {
        open(out);
        out[o++] = static_cast<uint8_t>(b ^ byteMask);
        added(out);
    }
    void match(uint8_t* out, Token t) noexcept {
        open(out);
        flags |= 1u << count;
        if (Masked) wordAt[count] = o;
        out[o++] = static_cast<uint8_t>(t);
        out[o++] = static_cast<uint8_t>(t >> 8);
        added(out);
    }
    void close(uint8_t* out) noexcept {
        if (Masked) {
            // The set flag bits are the group's matches.
            for (unsigned rest = flags; rest != 0; rest &= rest - 1) {
                const unsigned j = static_cast<unsigned>(__builtin_ctz(rest));
                uint8_t* w = out + wordAt[j];
                const uint16_t mask = kWordMask[(flags >> (j + 3)) & 7u];
                w[0] ^= static_cast<uint8_t>(mask);
                w[1] ^= static_cast<uint8_t>(mask >> 8);
            }
        }
        out[fpos] = static_cast<uint8_t>(flags ^ byteMask);
        count = 0;
    }
    void open(uint8_t*) noexcept {
        if (count == 0) {
            fpos = o++;
            flags = 0;
        }
    }
    void added(uint8_t* out) noexcept {
        if (++count == 8) close(out);
    }
};

template <bool Masked>
void encodeImpl(MatchState& state, const uint8_t* in, uint32_t inLen, uint8_t* out,
                uint32_t* outLen, bool lookAhead) noexcept {
    Encoder enc(state, in, inLen);
    Groups<Masked> g;
    // An empty input still stores the empty flag byte.
    if (inLen == 0) out[0] = Groups<Masked>::byteMask;
    uint32_t p = 0;
    while (p < inLen) {
        const Token t = enc.next(p, lookAhead);
        if (t == 0) {
            g.literal(out, in[p]);
            p += 1;
        } else {
            g.match(out, t);
            p += tokenLength(t);
        }
    }
    if (g.count != 0) g.close(out);
    *outLen = g.o;
}

template <bool Masked>
void putImpl(Groups<Masked>& g, const Token* tokens, uint32_t n, const uint8_t* in,
             uint8_t* out) noexcept {
    for (uint32_t i = 0; i < n; ++i) {
        const Token t = tokens[i];
        if (t == 0) {
            g.literal(out, *in);
            in += 1;
        } else {
            g.match(out, t);
            in += tokenLength(t);
        }
    }
}

}  // namespace

uint32_t parse(MatchState* state, const uint8_t* in, uint32_t inLen, uint32_t from, uint32_t to,
               int32_t level, Token* tokens, uint32_t* end) noexcept {
    uint32_t n = 0;
    uint32_t p = from;
    if (p < to) {
        Encoder enc(*state, in, inLen, from);
        const bool lookAhead = level >= 1;
        do {
            const Token t = enc.next(p, lookAhead);
            tokens[n++] = t;
            p += tokenLength(t);
        } while (p < to);
    }
    *end = p;
    return n;
}

uint32_t join(MatchState* state, const uint8_t* in, uint32_t inLen, uint32_t from, uint32_t to,
              uint32_t at, int32_t level, const Token* theirs, uint32_t theirCount, Token* ours,
              uint32_t* resume, uint32_t* end) noexcept {
    // Their token starts, walked alongside: theirPos is the start of
    // theirs[i] (their end once i == theirCount).
    uint32_t i = 0;
    uint32_t theirPos = from;
    auto catchUpTo = [&](uint32_t p) {
        while (i < theirCount && theirPos < p) theirPos += tokenLength(theirs[i++]);
    };
    catchUpTo(at);
    uint32_t n = 0;
    uint32_t p = at;
    if (p < to && !(i < theirCount && theirPos == p)) {
        Encoder enc(*state, in, inLen, at);
        const bool lookAhead = level >= 1;
        do {
            const Token t = enc.next(p, lookAhead);
            ours[n++] = t;
            p += tokenLength(t);
            catchUpTo(p);
        } while (p < to && !(i < theirCount && theirPos == p));
    }
    if (p >= to) {
        // Never met inside the piece: ours is the whole parse of it.
        *resume = theirCount;
        *end = p;
        return n;
    }
    *resume = i;
    // Their end: the position after their last token.
    while (i < theirCount) theirPos += tokenLength(theirs[i++]);
    *end = theirPos;
    return n;
}

namespace {
// Runs f on the group state as the variant's Groups and keeps what it did.
template <typename F>
void withGroups(bool masked, GroupState& state, F f) noexcept {
    if (masked) {
        Groups<true> g;
        static_cast<GroupState&>(g) = state;
        f(g);
        state = g;
    } else {
        Groups<false> g;
        static_cast<GroupState&>(g) = state;
        f(g);
        state = g;
    }
}
}  // namespace

void Emitter::put(const Token* tokens, uint32_t n, const uint8_t* in, uint8_t* out) noexcept {
    withGroups(masked_, state_, [&](auto& g) { putImpl(g, tokens, n, in, out); });
}

void Emitter::finish(uint8_t* out) noexcept {
    if (state_.count != 0) withGroups(masked_, state_, [&](auto& g) { g.close(out); });
}

void Emitter::drop(uint32_t n) noexcept {
    state_.o -= n;
    state_.fpos -= n;
    for (unsigned j = 0; j < state_.count; ++j) state_.wordAt[j] -= n;
    dropped_ += n;
}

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
