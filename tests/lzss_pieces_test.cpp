// Encoding in pieces: pieces parsed each from its own start, joined in order
// and written through the Emitter must give encode()'s stream byte for byte,
// on inputs built to keep a piece's own parse out of step with the true one.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "corpus.h"
#include "lzss.h"

namespace lzss = vilm::lzss;
using lzss::Token;
using lzss::Variant;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes encode(const Bytes& in, int32_t level, Variant variant) {
    const uint32_t n = static_cast<uint32_t>(in.size());
    Bytes out(n != 0 ? lzss::compressBound(n) : 1);
    uint32_t len = 0;
    lzss::encode(in.data(), n, out.data(), &len, level, variant);
    out.resize(len);
    return out;
}

struct Joins {
    unsigned met = 0;     // the true parse landed on one of the piece's tokens
    unsigned missed = 0;  // it never did: the piece was reparsed to its end
};

// Encodes `in` cut at `cuts` (increasing, inside the input) as a creation
// does: every piece is parsed from its own start in a buffer holding only
// its history and look-ahead, then joined and written in order through a
// small buffer emptied after every piece.
Bytes encodeInPieces(const Bytes& in, const std::vector<uint32_t>& cuts, int32_t level,
                     Variant variant, Joins& joins) {
    std::unique_ptr<lzss::MatchState, void (*)(lzss::MatchState*)> state(lzss::newMatchState(),
                                                                         lzss::deleteMatchState);
    const uint32_t n = static_cast<uint32_t>(in.size());
    std::vector<uint32_t> bounds = {0};
    bounds.insert(bounds.end(), cuts.begin(), cuts.end());
    bounds.push_back(n);

    lzss::Emitter emitter(variant);
    Bytes stream;
    Bytes out;
    uint32_t at = 0;  // where the true parse enters the next piece
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
        const uint32_t start = bounds[k];
        const uint32_t stop = bounds[k + 1];
        // The piece's own buffer, copied so that nothing outside it is read.
        const uint32_t base = start > lzss::kMaxDistance ? start - lzss::kMaxDistance : 0;
        const uint32_t limit = std::min(n, stop + lzss::kLookAhead);
        const Bytes buf(in.begin() + base, in.begin() + limit);
        const uint32_t len = limit - base;
        std::vector<Token> theirs(stop - start + 1);
        uint32_t theirEnd = 0;
        const uint32_t count = lzss::parse(state.get(), buf.data(), len, start - base, stop - base,
                                           level, theirs.data(), &theirEnd);
        EXPECT_GE(theirEnd + base, stop);
        EXPECT_LT(theirEnd + base, stop + lzss::kMaxMatch);

        std::vector<Token> ours(stop - start + 1);
        uint32_t resume = 0;
        uint32_t end = 0;
        const uint32_t own =
            lzss::join(state.get(), buf.data(), len, start - base, stop - base, at - base, level,
                       theirs.data(), count, ours.data(), &resume, &end);
        if (at < stop) ++(resume < count ? joins.met : joins.missed);

        const uint32_t need = emitter.size() + lzss::emitBound(own + count - resume);
        if (out.size() < need) out.resize(need);
        emitter.put(ours.data(), own, buf.data() + (at - base), out.data());
        uint32_t p = at - base;
        for (uint32_t i = 0; i < own; ++i) p += lzss::tokenLength(ours[i]);
        emitter.put(theirs.data() + resume, count - resume, buf.data() + p, out.data());
        // Only the settled bytes leave; the open group stays at the front.
        const uint32_t settled = emitter.settled();
        stream.insert(stream.end(), out.begin(), out.begin() + settled);
        std::copy(out.begin() + settled, out.begin() + emitter.size(), out.begin());
        emitter.drop(settled);
        at = end + base;
    }
    EXPECT_EQ(at, n);
    if (out.size() < emitter.size() + 1) out.resize(emitter.size() + 1);
    emitter.finish(out.data());
    stream.insert(stream.end(), out.begin(), out.begin() + emitter.size());
    EXPECT_EQ(emitter.total(), stream.size());
    return stream;
}

Bytes run(uint8_t byte, size_t n) { return Bytes(n, byte); }

Bytes random(size_t n, unsigned seed, unsigned alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>('a' + rng() % alphabet);
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// `block` repeated up to n bytes.
Bytes periodic(const Bytes& block, size_t n) {
    Bytes out;
    while (out.size() < n) out.insert(out.end(), block.begin(), block.end());
    out.resize(n);
    return out;
}

struct Shape {
    std::string what;
    Bytes data;
};

std::vector<Shape> shapes() {
    using vilm::corpus::Kind;
    std::vector<Shape> out;
    // Runs: every token 17 bytes long, so a piece's parse keeps its own
    // phase mod 17 to the run's end.
    for (size_t len : {16u, 17u, 18u, 34u, 35u, 4094u, 4095u, 4096u, 4112u, 30000u}) {
        out.push_back({"run " + std::to_string(len),
                       cat({random(300, 1), run('z', len), random(300, 2), run('z', len)})});
    }
    out.push_back({"zeros", run(0, 40000)});
    for (unsigned alphabet : {2u, 3u}) {
        out.push_back(
            {"alphabet " + std::to_string(alphabet), random(30000, 3 + alphabet, alphabet)});
    }
    // Periods near the window: matches of 17 all the way, found only at the
    // window's edge (or, from 4096 on, not at all).
    for (size_t period : {5u, 17u, 4094u, 4095u, 4096u, 4097u}) {
        out.push_back({"period " + std::to_string(period),
                       periodic(random(period, 10 + static_cast<unsigned>(period)), 30000)});
    }
    Bytes mixed;
    for (unsigned i = 0; i < 8; ++i) {
        const Bytes part =
            i % 2 ? random(3000 + 100 * i, 20 + i) : vilm::corpus::make(Kind::text, 2500 + 300 * i);
        mixed.insert(mixed.end(), part.begin(), part.end());
    }
    out.push_back({"text and noise alternating", mixed});
    out.push_back({"text", vilm::corpus::make(Kind::text, 30000)});
    return out;
}

// Cuts every `step` bytes from `first` on.
std::vector<uint32_t> every(uint32_t first, uint32_t step, uint32_t n) {
    std::vector<uint32_t> cuts;
    for (uint32_t c = first; c < n; c += step) cuts.push_back(c);
    return cuts;
}

TEST(LzssPieces, JoinedPiecesAreTheWholeEncoding) {
    Joins joins;
    for (const auto& s : shapes()) {
        const uint32_t n = static_cast<uint32_t>(s.data.size());
        // Pieces shorter than a token, around 17, the window and its
        // multiples, and pieces out of phase with every period above.
        // Short pieces cover the first part of the input only: each costs
        // two index resets.
        std::vector<std::vector<uint32_t>> cutSets = {every(1, 1, std::min(n, 120u)),
                                                      every(5, 7, std::min(n, 700u)),
                                                      every(100, 100, std::min(n, 8000u))};
        for (uint32_t step : {16u, 17u, 18u}) {
            cutSets.push_back(every(step, step, std::min(n, 2000u)));
        }
        for (uint32_t step : {997u, 4094u, 4095u, 4096u, 4097u, 5003u}) {
            cutSets.push_back(every(step, step, n));
        }
        for (Variant v : {Variant::plain, Variant::masked}) {
            for (int32_t level : {0, 1}) {
                const Bytes whole = encode(s.data, level, v);
                for (const auto& cuts : cutSets) {
                    const Bytes pieced = encodeInPieces(s.data, cuts, level, v, joins);
                    ASSERT_EQ(pieced, whole)
                        << s.what << ", level " << level << (v == Variant::masked ? ", masked" : "")
                        << ", " << cuts.size() << " cuts from " << (cuts.empty() ? 0 : cuts[0]);
                }
            }
        }
    }
    // Both ways of joining were taken.
    EXPECT_GT(joins.met, 0u);
    EXPECT_GT(joins.missed, 0u);
}

TEST(LzssPieces, OneCutAtEveryOffsetOfARunAndAWindow) {
    // A run as long as the window after noise, cut once at every offset
    // around its start, its window-sized middle and its end.
    const Bytes in =
        cat({random(5000, 7), run('r', 9000), random(200, 8), periodic(random(4095, 9), 12000)});
    for (int32_t level : {0, 1}) {
        for (Variant v : {Variant::plain, Variant::masked}) {
            const Bytes whole = encode(in, level, v);
            Joins joins;
            for (uint32_t centre : {5000u, 5000u + 4095u, 14000u, 14200u + 4095u, 26000u}) {
                for (uint32_t cut = centre - 20; cut <= centre + 20; ++cut) {
                    ASSERT_EQ(encodeInPieces(in, {cut}, level, v, joins), whole)
                        << "cut at " << cut << ", level " << level;
                }
            }
        }
    }
}

TEST(LzssPieces, EmitterMatchesEncodeTokenByToken) {
    // One token per call, emptied after each: the open group's flag byte
    // and masks are finished across calls.
    const Bytes in = vilm::corpus::make(vilm::corpus::Kind::text, 5000);
    std::unique_ptr<lzss::MatchState, void (*)(lzss::MatchState*)> state(lzss::newMatchState(),
                                                                         lzss::deleteMatchState);
    const uint32_t n = static_cast<uint32_t>(in.size());
    for (Variant v : {Variant::plain, Variant::masked}) {
        std::vector<Token> tokens(n);
        uint32_t end = 0;
        const uint32_t count = lzss::parse(state.get(), in.data(), n, 0, n, 1, tokens.data(), &end);
        ASSERT_EQ(end, n);
        lzss::Emitter emitter(v);
        Bytes out(64);
        Bytes stream;
        uint32_t p = 0;
        for (uint32_t i = 0; i < count; ++i) {
            emitter.put(&tokens[i], 1, in.data() + p, out.data());
            p += lzss::tokenLength(tokens[i]);
            if (i % 3 == 0) {
                const uint32_t settled = emitter.settled();
                stream.insert(stream.end(), out.begin(), out.begin() + settled);
                std::copy(out.begin() + settled, out.begin() + emitter.size(), out.begin());
                emitter.drop(settled);
            }
        }
        emitter.finish(out.data());
        stream.insert(stream.end(), out.begin(), out.begin() + emitter.size());
        EXPECT_EQ(stream, encode(in, 1, v));
    }
}

}  // namespace
