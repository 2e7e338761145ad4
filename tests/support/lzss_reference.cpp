/*
 * Encodes and decodes an LZSS stream of groups of up to eight tokens, each group after a flag byte
 * whose bit t is set when token t is a two-byte match word and clear for a literal byte.
 * MatchFinder keeps, per two-byte key, a chain of the last 4096 entered positions in ring slots
 * linked both ways, so the oldest can be unlinked as the window slides. compress asks search for
 * the longest match at each position, at level 1 also probes one byte further, and enters each
 * consumed position. Masked mode XORs literals, flag bytes and match words; decompress undoes it
 * and stops at output capacity or bad input.
 */
#include "lzss_reference.h"

#include <algorithm>
#include <cstdint>

namespace vilm::reference {
namespace {

// XOR masks for match words, indexed by three flag bits.
const uint16_t kWordMask[8] = {0x6A13, 0x0C9E, 0xB247, 0x0058, 0x3DE1, 0x9A06, 0x51C9, 0x0472};

struct MatchFinder {
    // One head per two-byte key value, holding the slot of the newest position with that key, or
    // -1.
    std::vector<int32_t> head = std::vector<int32_t>(65536, -1);
    std::vector<int32_t> newer = std::vector<int32_t>(4096, -1);
    std::vector<int32_t> older = std::vector<int32_t>(4096, -1);
    int32_t ring = 0;
    const uint8_t* in;
    uint32_t inLen;

    // Reads q + 1, so a position is entered only while q + 1 is inside the input.
    unsigned key(uint32_t q) const { return in[q] + 256u * in[q + 1]; }

    // Slot equals q mod 4096 because positions are entered in order. Entering 5000 first unlinks
    // 904 from slot 904; that oldest node is its chain's tail, and with no newer node it was also
    // the head, so the chain empties.
    void enter(uint32_t q) {
        const int32_t slot = ring;
        if (q >= 4096) {
            const uint32_t old = q - 4096;
            if (newer[slot] == -1) {
                head[key(old)] = -1;
            } else {
                older[newer[slot]] = -1;
                newer[slot] = -1;
            }
        }
        const int32_t h = head[key(q)];
        if (h != -1) newer[h] = slot;
        older[slot] = h;
        newer[slot] = -1;
        head[key(q)] = slot;
        ring = (ring + 1) % 4096;
    }

    // Position of the node in `slot` as seen from p: chains hold positions
    // p - 4096 .. p - 1, and position q sits in slot q mod 4096.
    static uint32_t positionOf(int32_t slot, uint32_t p) {
        // For p = 5000, slot 900 gives 4096 + 900 = 4996; slot 950 gives 5046, which is not before
        // p, so it becomes 950.
        uint32_t q = (p & ~4095u) + static_cast<uint32_t>(slot);
        if (q >= p) q -= 4096;
        return q;
    }

    // Walks newest to oldest; the compare limit min(d, c) keeps the source before p. A strict >
    // keeps the nearer distance on ties, and 17 stops early.
    uint32_t search(uint32_t p, uint32_t c, uint32_t& bestD) const {
        uint32_t best = 0;
        bestD = 1;
        // With under two bytes left, key(p) would read past the input.
        if (c < 2) return 0;
        for (int32_t s = head[key(p)]; s != -1; s = older[s]) {
            const uint32_t q = positionOf(s, p);
            const uint32_t d = p - q;
            // Position p - 4096 stays linked until enter(p) unlinks it, and its distance does not
            // fit twelve bits; all older nodes are further away.
            if (d == 4096) break;
            uint32_t n = 0;
            while (n < std::min(d, c) && in[p - d + n] == in[p + n]) ++n;
            if (n == 17) {
                bestD = d;
                return 17;
            }
            if (n > best) {
                best = n;
                bestD = d;
            }
        }
        return best;
    }

    uint32_t probe(uint32_t p) const {
        // The probe's key needs the byte at p + 2. When it is past the input
        // the probe's compare limit is at most 1, so it could never win.
        if (p + 2 >= inLen) return 0;
        uint32_t best = 0;
        const uint32_t lim = std::min<uint32_t>(17, inLen - p - 1);
        for (int32_t s = head[key(p + 1)]; s != -1; s = older[s]) {
            const uint32_t q = positionOf(s, p);
            const uint32_t d = p - q;
            if (d == 4096) break;
            uint32_t n = 0;
            while (n < std::min(d, lim) && in[p + 1 - d + n] == in[p + 1 + n]) ++n;
            if (n == 17) return 17;
            if (n > best) best = n;
        }
        return best;
    }
};

}  // namespace

std::vector<uint8_t> compress(const uint8_t* in, uint32_t inLen, int32_t level, bool masked) {
    // Levels clamp to 0 or 1.
    if (level > 1) level = 1;
    if (level < 0) level = 0;
    // Worst case, all literals: eight cost nine bytes.
    std::vector<uint8_t> out(inLen + inLen / 8 + 2);
    MatchFinder mf;
    mf.in = in;
    mf.inLen = inLen;

    uint32_t p = 0, o = 0, t = 0, fpos = 0;
    unsigned F = 0;
    size_t wordAt[8];  // output position of each token's match word, or kNone
    constexpr size_t kNone = SIZE_MAX;
    // Each mask picks its index from the flag bits of the next three tokens, so words can only be
    // masked once the group's flag byte is complete.
    auto storeFlags = [&] {
        if (masked) {
            for (unsigned j = 0; j < t && j < 8; ++j) {
                if (wordAt[j] == kNone) continue;
                unsigned w = out[wordAt[j]] + 256u * out[wordAt[j] + 1];
                w ^= kWordMask[(F >> (j + 3)) & 7];
                out[wordAt[j]] = w & 0xFF;
                out[wordAt[j] + 1] = static_cast<uint8_t>(w >> 8);
            }
        }
        out[fpos] = static_cast<uint8_t>(masked ? F ^ 0x5D : F);
    };

    while (p < inLen) {
        if (t % 8 == 0) {
            storeFlags();
            fpos = o;
            o += 1;
            F = 0;
            t = 0;
        }
        uint32_t d = 1;
        uint32_t L = mf.search(p, std::min<uint32_t>(17, inLen - p), d);
        bool match;
        if (level == 0) {
            match = L >= 2;
        } else if (L < 2) {
            match = false;
        } else if (L <= 16) {
            // A literal is emitted when the match at p + 1 is at least two longer: L = 3 yields to
            // a probe of 5 but not 4.
            match = !(mf.probe(p) > L + 1);
        } else {
            match = true;
        }
        if (!match) {
            out[o] = masked ? in[p] ^ 0x5D : in[p];
            o += 1;
            wordAt[t] = kNone;
            if (p + 2 < inLen) mf.enter(p);
            p += 1;
        } else {
            F |= 1u << t;
            wordAt[t] = o;
            out[o] = d & 0xFF;
            // Low byte: distance bits 0-7; high byte: distance bits 8-11 and L - 2 on top. d =
            // 0x123, L = 5 gives 0x23, 0x31.
            out[o + 1] = static_cast<uint8_t>((d >> 8) | ((L - 2) << 4));
            o += 2;
            for (uint32_t q = p; q <= p + L - 1; ++q) {
                // Skips the last position when its key would read past the input.
                if (q == p + L - 1 && p + L >= inLen - 1) break;
                mf.enter(q);
            }
            p += L;
        }
        t += 1;
    }
    storeFlags();
    out.resize(o);
    return out;
}

uint32_t decompress(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t outLen, bool masked) {
    // Zero capacity means no limit.
    const uint32_t limit = outLen == 0 ? 0xFFFFFFFFu : outLen;
    if (inLen == 0) return 0;
    uint32_t ip = 0, op = 0, k = 0;
    unsigned F = 0;
    for (;;) {
        if (op >= limit) break;
        if (k == 0) {
            F = masked ? in[ip] ^ 0x5D : in[ip];
            ip += 1;
            // A flag byte with nothing after it ends decoding.
            if (ip >= inLen) break;
        }
        if (((F >> k) & 1) == 0) {
            out[op] = masked ? in[ip] ^ 0x5D : in[ip];
            ip += 1;
            op += 1;
        } else {
            if (ip + 2 > inLen) break;
            unsigned W = in[ip] + 256u * in[ip + 1];
            if (masked) W ^= kWordMask[((F >> k) >> 3) & 7];
            const uint32_t L = (W >> 12) + 2;
            const uint32_t D = W & 0x0FFF;
            // Zero would copy the byte being written; more than op reads before the output.
            if (D == 0 || D > op) break;  // would read before the output or its own byte
            if (L > limit - op) {
                for (uint32_t j = 0; j < limit - op; ++j) out[op + j] = out[op - D + j];
                break;
            }
            // Byte by byte so overlap repeats: D = 1, L = 5 copies the last byte five times.
            for (uint32_t j = 0; j < L; ++j) out[op + j] = out[op - D + j];
            ip += 2;
            op += L;
        }
        k = (k + 1) % 8;
        if (ip >= inLen) break;
    }
    return op;
}

}  // namespace vilm::reference
