// LZSS codec: known streams, the production codec against the plain
// reference transcription, and hostile streams.
#include "lzss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "corpus.h"
#include "lzss_reference.h"
#include "stream_decode.h"

using vilm::lzss::Variant;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes bytes(std::initializer_list<int> list) {
    Bytes out;
    for (int b : list) out.push_back(static_cast<uint8_t>(b));
    return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes encode(const Bytes& in, int32_t level, Variant variant) {
    // One spare byte past the bound catches an encoder that writes too far.
    const uint32_t n = static_cast<uint32_t>(in.size());
    Bytes out((n != 0 ? vilm::lzss::compressBound(n) : 1) + 1, 0xEE);
    uint32_t len = 0xDEADBEEF;
    vilm::lzss::encode(in.data(), n, out.data(), &len, level, variant);
    EXPECT_EQ(out.back(), 0xEE) << "encoder wrote past lzsscompressbound";
    out.resize(len);
    return out;
}

Bytes decode(const Bytes& stream, size_t size, Variant variant) {
    Bytes out(size + 1);
    const uint32_t n = vilm::lzss::decode(stream.data(), static_cast<uint32_t>(stream.size()),
                                          out.data(), static_cast<uint32_t>(size), variant);
    out.resize(n);
    return out;
}

// Removes the masks of a method-3 stream, written from the stream rules alone
// (independently of both encoders): the result must be the plain stream.
Bytes unmask(Bytes s) {
    static const uint16_t kMask[8] = {0x6A13, 0x0C9E, 0xB247, 0x0058,
                                      0x3DE1, 0x9A06, 0x51C9, 0x0472};
    size_t i = 0;
    while (i < s.size()) {
        const unsigned flags = s[i] ^= 0x5D;
        ++i;
        for (unsigned k = 0; k < 8 && i < s.size(); ++k) {
            if ((flags >> k & 1) == 0) {
                s[i++] ^= 0x5D;
            } else if (i + 1 < s.size()) {
                const uint16_t m = kMask[(flags >> (k + 3)) & 7];
                s[i++] ^= static_cast<uint8_t>(m);
                s[i++] ^= static_cast<uint8_t>(m >> 8);
            } else {
                i = s.size();
            }
        }
    }
    return s;
}

// Every match in a plain stream: (length, distance).
std::vector<std::pair<unsigned, unsigned>> matches(const Bytes& s) {
    std::vector<std::pair<unsigned, unsigned>> out;
    size_t i = 0;
    while (i < s.size()) {
        const unsigned flags = s[i++];
        for (unsigned k = 0; k < 8 && i < s.size(); ++k) {
            if (flags >> k & 1) {
                const unsigned w = s[i] | s[i + 1] << 8;
                out.emplace_back((w >> 12) + 2, w & 0xFFF);
                i += 2;
            } else {
                ++i;
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Known encoder output

struct KnownStream {
    const char* what;
    Bytes input;
    std::vector<int32_t> levels;
    Bytes expected;
};

TEST(LzssEncoder, KnownStreams) {
    const KnownStream cases[] = {
        {"empty input: only the zero flag byte is stored, length 0", {}, {0, 1}, {}},
        {"one byte: flag byte and literal", text("Z"), {0, 1}, bytes({0x00, 'Z'})},
        {"forty 'a': a run is never a distance-1 match longer than 1",
         Bytes(40, 0x61),
         {0, 1},
         bytes({0x7C, 0x61, 0x61, 0x02, 0x00, 0x04, 0x20, 0x08, 0x60, 0x10, 0xE0, 0x08, 0x60})},
        {"one hundred zeros: four 17-byte matches at distance 17, second group",
         Bytes(100, 0x00),
         {0, 1},
         bytes({0xFC, 0x00, 0x00, 0x02, 0x00, 0x04, 0x20, 0x08, 0x60, 0x10,
                0xE0, 0x11, 0xF0, 0x11, 0xF0, 0x03, 0x11, 0xF0, 0x11, 0xF0})},
        {"c c c b a c a c c b a, greedy",
         text("cccbacaccba"),
         {0, -3},
         bytes({0xC0, 0x63, 0x63, 0x63, 0x62, 0x61, 0x63, 0x02, 0x00, 0x06, 0x10})},
        {"c c c b a c a c c b a, look-ahead turns position 6 into a literal",
         text("cccbacaccba"),
         {1, 5},
         bytes({0x80, 0x63, 0x63, 0x63, 0x62, 0x61, 0x63, 0x61, 0x06, 0x20})},
    };
    for (const auto& c : cases) {
        for (int32_t level : c.levels) {
            EXPECT_EQ(encode(c.input, level, Variant::plain), c.expected)
                << c.what << ", level " << level;
            EXPECT_EQ(unmask(encode(c.input, level, Variant::masked)), c.expected)
                << c.what << ", level " << level << ", masked";
        }
    }
}

TEST(LzssEncoder, EmptyInputStillStoresTheFlagByte) {
    for (Variant v : {Variant::plain, Variant::masked}) {
        uint8_t out[2] = {0xEE, 0xEE};
        uint32_t len = 77;
        vilm::lzss::encode(nullptr, 0, out, &len, 0, v);
        EXPECT_EQ(len, 0u);
        EXPECT_EQ(out[0], v == Variant::plain ? 0x00 : 0x5D);
        EXPECT_EQ(out[1], 0xEE);
    }
}

TEST(LzssEncoder, MissingMatchStateWritesOnlyALengthOfZero) {
    const Bytes in = text("some input that would compress compress compress");
    Bytes out(vilm::lzss::compressBound(static_cast<uint32_t>(in.size())), 0xCC);
    uint32_t len = 1234;
    vilm::lzss::encodeWith(nullptr, in.data(), static_cast<uint32_t>(in.size()), out.data(), &len,
                           1, Variant::masked);
    EXPECT_EQ(len, 0u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xCC; }));
}

TEST(LzssEncoder, AReusedMatchStateGivesTheStreamOfAFreshOne) {
    // What one call leaves in the state must never be a candidate in the
    // next: longer inputs before shorter ones, the same bytes again, and
    // shapes whose chains are long.
    using vilm::corpus::Kind;
    const Bytes textBytes = vilm::corpus::make(Kind::text, 70000);
    const std::vector<Bytes> inputs = {
        textBytes,
        Bytes(textBytes.begin(), textBytes.begin() + 100),
        textBytes,
        vilm::corpus::make(Kind::runs, 9000),
        Bytes(5000, 'a'),
        vilm::corpus::make(Kind::ab, 3000),
        {},
        text("x"),
        Bytes(textBytes.begin() + 3, textBytes.begin() + 20000),
    };
    std::unique_ptr<vilm::lzss::MatchState, void (*)(vilm::lzss::MatchState*)> state(
        vilm::lzss::newMatchState(), vilm::lzss::deleteMatchState);
    ASSERT_NE(state, nullptr);
    for (int32_t level : {0, 1}) {
        for (Variant v : {Variant::plain, Variant::masked}) {
            for (size_t i = 0; i < inputs.size(); ++i) {
                const Bytes& in = inputs[i];
                const uint32_t n = static_cast<uint32_t>(in.size());
                Bytes out(n != 0 ? vilm::lzss::compressBound(n) : 1);
                uint32_t len = 0;
                vilm::lzss::encodeWith(state.get(), in.data(), n, out.data(), &len, level, v);
                out.resize(len);
                EXPECT_EQ(out, encode(in, level, v)) << "input " << i << ", level " << level;
            }
        }
    }
}

TEST(LzssEncoder, WindowEndsAt4095Bytes) {
    // A block repeated at period 4095 is found again; at period 4096 it lies
    // one byte beyond the window and the repeat costs as much as the original.
    const Bytes block = vilm::corpus::make(vilm::corpus::Kind::random, 4096);
    for (size_t period : {4095u, 4096u}) {
        Bytes in(block.begin(), block.begin() + static_cast<long>(period));
        in.insert(in.end(), in.begin(), in.end());
        const Bytes out = encode(in, 1, Variant::plain);
        unsigned longest = 0, farthest = 0;
        for (auto [len, dist] : matches(out)) {
            EXPECT_GE(dist, len) << "a match may not reach the position being encoded";
            longest = std::max(longest, len);
            farthest = std::max(farthest, dist);
        }
        EXPECT_LE(farthest, 4095u);
        if (period == 4095) {
            EXPECT_EQ(longest, 17u);
            EXPECT_EQ(farthest, 4095u);
            EXPECT_LT(out.size(), period + period / 4);
        } else {
            EXPECT_LT(longest, 17u);
            EXPECT_GT(out.size(), 2 * period);
        }
    }
}

TEST(LzssEncoder, CompressBound) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 1u << 29},  // the subtraction wraps
        {1, 2},
        {8, 9},
        {9, 11},
        {4096, 4608},
        {477218589u, 477218589u + 59652324u},  // last exact value
        {477218590u, 2},                       // the product has wrapped
    };
    for (auto [n, bound] : cases) EXPECT_EQ(vilm::lzss::compressBound(n), bound) << n;
}

// ---------------------------------------------------------------------------
// Production encoder against the reference match finder

struct Sample {
    std::string what;
    Bytes data;
};

std::vector<Sample> samples() {
    using vilm::corpus::Kind;
    std::vector<Sample> out;
    // Sizes around the window and around group boundaries (all-literal input
    // fills groups of exactly eight tokens).
    for (size_t n : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 18u, 4095u, 4096u, 4097u, 8193u}) {
        for (Kind k : {Kind::random, Kind::zeros, Kind::ab, Kind::text}) {
            out.push_back({std::string(vilm::corpus::name(k)) + "/" + std::to_string(n),
                           vilm::corpus::make(k, n)});
        }
    }
    for (Kind k : vilm::corpus::allKinds()) {
        out.push_back(
            {std::string(vilm::corpus::name(k)) + "/large", vilm::corpus::make(k, 40000)});
    }
    return out;
}

TEST(LzssEncoder, MatchesReferenceByteForByte) {
    for (const auto& s : samples()) {
        const uint32_t n = static_cast<uint32_t>(s.data.size());
        for (int32_t level : {-3, 0, 1, 5}) {
            for (Variant v : {Variant::plain, Variant::masked}) {
                const bool masked = v == Variant::masked;
                const Bytes expected =
                    vilm::reference::compress(s.data.data(), n, std::clamp(level, 0, 1), masked);
                const Bytes got = encode(s.data, level, v);
                ASSERT_EQ(got, expected) << s.what << " level " << level << (masked ? " xor" : "");
                EXPECT_LE(got.size(), n + (n + 7) / 8);
                EXPECT_EQ(decode(got, n, v), s.data) << s.what << " level " << level;
                if (masked) {
                    EXPECT_EQ(unmask(got), encode(s.data, level, Variant::plain)) << s.what;
                }
            }
        }
    }
}

// Inputs shaped after the production match finder's shortcuts: runs (a run
// around the position answers without any index), keys of 3, 4 and 8 bytes
// (small alphabets make their chains long), the window's edge (periods near
// 4095, runs longer than the window, whose positions are entered lazily), and
// every size near the end of the input where the longer keys stop existing.
std::vector<Sample> shapedSamples() {
    using vilm::corpus::Kind;
    std::vector<Sample> out;
    std::mt19937 rng(2024);
    auto random = [&](size_t n) {
        Bytes b(n);
        for (auto& x : b) x = static_cast<uint8_t>(rng());
        return b;
    };
    // Runs of every length from 1 to 40 and near 4095, between other bytes
    // and after earlier runs of other lengths.
    for (size_t len = 1; len <= 40; ++len) {
        Bytes b = text("xyz");
        for (size_t earlier : {len + 1, len - 1, size_t{17}, size_t{3}}) {
            b.insert(b.end(), earlier, 'r');
            b.push_back('q');
        }
        b.insert(b.end(), len, 'r');
        b.insert(b.end(), {'q', 'r', 'r', 's'});
        out.push_back({"runs of " + std::to_string(len), b});
    }
    for (size_t len : {4093u, 4094u, 4095u, 4096u, 4097u, 9000u}) {
        Bytes b = random(50);
        b.insert(b.end(), len, 0);
        const Bytes tail = random(40);
        b.insert(b.end(), tail.begin(), tail.end());
        b.insert(b.end(), b.begin(), b.begin() + 60);  // reaches back across the run
        b.insert(b.end(), 30, 0);
        out.push_back({"run of " + std::to_string(len), b});
    }
    // Two- and three-letter alphabets, and random runs of them.
    for (unsigned letters : {2u, 3u}) {
        Bytes b(12000), r;
        for (auto& x : b) x = static_cast<uint8_t>('a' + rng() % letters);
        out.push_back({std::to_string(letters) + " letters", b});
        while (r.size() < 30000)
            r.insert(r.end(), 1 + rng() % 24, static_cast<uint8_t>('a' + rng() % letters));
        out.push_back({std::to_string(letters) + "-letter runs", r});
    }
    // Periods near the window size and near the longest match.
    for (size_t period : {4093u, 4094u, 4095u, 4096u, 4097u, 15u, 16u, 17u, 18u, 19u}) {
        const Bytes block = random(period);
        Bytes b;
        while (b.size() < 3 * period + 100) b.insert(b.end(), block.begin(), block.end());
        out.push_back({"period " + std::to_string(period), b});
    }
    // Compressible and incompressible stretches in turn.
    {
        Bytes b;
        const Bytes prose = vilm::corpus::make(Kind::text, 6000);
        for (size_t len : {100u, 5000u, 17u, 4095u, 300u, 4200u, 1u, 2000u}) {
            b.insert(b.end(), prose.begin(),
                     prose.begin() + static_cast<long>(std::min<size_t>(len, prose.size())));
            const Bytes noise = random(len);
            b.insert(b.end(), noise.begin(), noise.end());
        }
        out.push_back({"alternating", b});
    }
    // Every size up to 40 (the keys of 3, 4 and 8 bytes and the bulk entering
    // of 16-byte positions end there), of runs, two letters and text.
    for (size_t n = 0; n <= 40; ++n) {
        for (Kind k : {Kind::zeros, Kind::ab, Kind::text}) {
            out.push_back({std::string(vilm::corpus::name(k)) + "/" + std::to_string(n),
                           vilm::corpus::make(k, n)});
        }
        Bytes b = vilm::corpus::make(Kind::ab, 5000);
        b.resize(4096 + n);
        out.push_back({"ab/4096+" + std::to_string(n), b});
    }
    return out;
}

TEST(LzssEncoder, MatchesReferenceOnShapedInputs) {
    for (const auto& s : shapedSamples()) {
        const uint32_t n = static_cast<uint32_t>(s.data.size());
        for (int32_t level : {0, 1}) {
            for (Variant v : {Variant::plain, Variant::masked}) {
                const bool masked = v == Variant::masked;
                const Bytes expected = vilm::reference::compress(s.data.data(), n, level, masked);
                ASSERT_EQ(encode(s.data, level, v), expected)
                    << s.what << " level " << level << (masked ? " xor" : "");
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Decoder

struct KnownDecode {
    const char* what;
    Bytes stream;
    uint32_t outLen;
    uint32_t result;
    std::string buffer;  // expected bytes at the start of the output buffer
};

TEST(LzssDecoder, KnownStreams) {
    const std::string a18(18, 'a');
    const KnownDecode cases[] = {
        {"empty input", {}, 0, 0, ""},
        {"a lone flag byte", bytes({0x00}), 0, 0, ""},
        {"three literals", bytes({0x00, 'a', 'b', 'c'}), 0, 3, "abc"},
        {"overlapping match repeats the last byte", bytes({0x02, 'a', 0x01, 0xF0}), 0, 18, a18},
        {"match word cut by the end of input", bytes({0x02, 'a', 0x01}), 0, 1, "a"},
        {"limit inside a match: copied, not counted", bytes({0x08, 'a', 'b', 'c', 0x03, 0x20}), 5,
         3, "abcab"},
        {"limit on a token boundary", bytes({0x08, 'a', 'b', 'c', 0x03, 0x20}), 3, 3, "abc"},
        {"limit 0 means no limit", bytes({0x08, 'a', 'b', 'c', 0x03, 0x20}), 0, 7, "abcabca"},
        {"a full output does not read the next group",
         bytes({0x00, '1', '2', '3', '4', '5', '6', '7', '8', 0x00, '9'}), 8, 8, "12345678"},
        {"second group follows the eighth token",
         bytes({0x00, '1', '2', '3', '4', '5', '6', '7', '8', 0x00, '9'}), 0, 9, "123456789"},
        {"distance 0 ends the stream", bytes({0x02, 'a', 0x00, 0x30, 'b'}), 0, 1, "a"},
        {"a match reaching before the output ends the stream", bytes({0x02, 'a', 0x02, 0x00, 'b'}),
         0, 1, "a"},
        {"a first token that is a match ends the stream", bytes({0x01, 0x01, 0x00}), 0, 0, ""},
    };
    for (const auto& c : cases) {
        Bytes out(32, '.');
        const uint32_t n =
            vilm::lzss::decode(c.stream.data(), static_cast<uint32_t>(c.stream.size()), out.data(),
                               c.outLen, Variant::plain);
        EXPECT_EQ(n, c.result) << c.what;
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(c.buffer.size())),
                  c.buffer)
            << c.what;
        if (c.outLen != 0) {
            EXPECT_EQ(out[c.outLen], '.') << c.what << ": wrote past OutLen";
        }
    }
}

TEST(LzssDecoder, MaskedMatchesLateInAGroupUseTableEntryZero) {
    // Tokens pos..7 are matches, so the flag bits above each of them are set;
    // still, from position 5 on the index only sees bits beyond bit 7, which
    // count as 0, and every word is masked with entry 0 (0x6A13).
    for (unsigned pos = 5; pos < 8; ++pos) {
        const uint8_t flags = static_cast<uint8_t>(0xFFu << pos);
        Bytes plain = {flags}, masked = {static_cast<uint8_t>(flags ^ 0x5D)};
        for (unsigned i = 0; i < pos; ++i) {
            plain.push_back(static_cast<uint8_t>('A' + i));
            masked.push_back(static_cast<uint8_t>(('A' + i) ^ 0x5D));
        }
        for (unsigned i = pos; i < 8; ++i) {  // distance 1, length 3
            plain.insert(plain.end(), {0x01, 0x10});
            masked.insert(masked.end(), {0x01 ^ 0x13, 0x10 ^ 0x6A});
        }
        const size_t size = pos + 3 * (8 - pos);
        const Bytes expected = decode(plain, size, Variant::plain);
        ASSERT_EQ(expected.size(), size);
        EXPECT_EQ(decode(masked, size, Variant::masked), expected) << "position " << pos;
    }
}

TEST(LzssDecoder, WritesNothingPastTheOutput) {
    // Whole groups are decoded in wide moves; without a limit (OutLen 0) the
    // caller's buffer may end right at the last byte, and with a limit at
    // OutLen, so neither may see a byte written past it.
    using vilm::corpus::Kind;
    for (Kind k : {Kind::random, Kind::text, Kind::runs, Kind::ab}) {
        const Bytes source = vilm::corpus::make(k, 700);
        for (size_t n = 0; n <= source.size(); n += n < 300 ? 1 : 37) {
            const Bytes in(source.begin(), source.begin() + static_cast<long>(n));
            for (Variant v : {Variant::plain, Variant::masked}) {
                const Bytes stream = encode(in, static_cast<int32_t>(n % 2), v);
                for (uint32_t limit :
                     {0u, static_cast<uint32_t>(n), static_cast<uint32_t>(n / 2)}) {
                    const size_t room = limit != 0 ? limit : n;
                    Bytes out(room + 64, 0xA5);
                    const uint32_t got = vilm::lzss::decode(
                        stream.data(), static_cast<uint32_t>(stream.size()), out.data(), limit, v);
                    ASSERT_EQ(got, limit != 0 && limit < n ? std::min<uint32_t>(got, limit) : n)
                        << vilm::corpus::name(k) << " size " << n << " limit " << limit;
                    EXPECT_TRUE(
                        std::equal(out.begin(), out.begin() + static_cast<long>(got), in.begin()));
                    EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(room), out.end(),
                                            [](uint8_t x) { return x == 0xA5; }))
                        << vilm::corpus::name(k) << " size " << n << " limit " << limit;
                }
            }
        }
    }
}

TEST(LzssDecoder, AgreesWithReferenceOnArbitraryStreams) {
    // Random bytes and damaged real streams, at various output limits: same
    // count, same buffer (cut matches included), nothing past the limit.
    std::mt19937 rng(12345);
    const Bytes source = vilm::corpus::make(vilm::corpus::Kind::text, 3000);
    for (int round = 0; round < 400; ++round) {
        const Variant v = round % 2 ? Variant::masked : Variant::plain;
        Bytes stream;
        if (round % 4 < 2) {
            stream.resize(rng() % 200);
            for (auto& b : stream) b = static_cast<uint8_t>(rng());
        } else {
            stream = encode(source, round % 3 == 0, v);
            for (int flips = 1 + static_cast<int>(rng() % 4); flips > 0; --flips) {
                stream[rng() % stream.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            }
            stream.resize(rng() % (stream.size() + 1));
        }
        const uint32_t limit = round % 5 == 0 ? 0 : static_cast<uint32_t>(rng() % 4000 + 1);
        const size_t room = 17 * stream.size() + 64;
        Bytes a(room, 0x55), b(room, 0x55);
        const uint32_t na = vilm::lzss::decode(stream.data(), static_cast<uint32_t>(stream.size()),
                                               a.data(), limit, v);
        const uint32_t nb =
            vilm::reference::decompress(stream.data(), static_cast<uint32_t>(stream.size()),
                                        b.data(), limit, v == Variant::masked);
        ASSERT_EQ(na, nb) << "round " << round;
        ASSERT_EQ(a, b) << "round " << round;
        if (limit != 0 && limit < room) {
            EXPECT_TRUE(
                std::all_of(a.begin() + limit, a.end(), [](uint8_t x) { return x == 0x55; }));
        }
    }
}

}  // namespace

namespace {

// Streams for the piecewise decoder: real ones (matches that reach across
// any cut, runs that overlap themselves) and random bytes (malformed
// matches, cut words), in both variants.
struct StreamCase {
    std::string what;
    Bytes stream;
    uint32_t size;  // what the stream decodes to, whole and without a limit
    Variant variant;
};

std::vector<StreamCase> streamCases() {
    using vilm::corpus::Kind;
    std::vector<StreamCase> cases;
    for (Variant v : {Variant::plain, Variant::masked}) {
        for (Kind k : {Kind::text, Kind::runs, Kind::random, Kind::zeros}) {
            // Around the window: 4095, 4096 and twice that, and past it.
            for (size_t n : {1u, 17u, 4095u, 4096u, 8190u, 20000u}) {
                const Bytes in = vilm::corpus::make(k, n);
                cases.push_back({std::string(vilm::corpus::name(k)) + " " + std::to_string(n),
                                 encode(in, static_cast<int32_t>(n % 2), v),
                                 static_cast<uint32_t>(n), v});
            }
        }
        std::mt19937 rng(v == Variant::plain ? 7 : 8);
        for (int i = 0; i < 6; ++i) {
            Bytes noise(rng() % 3000);
            for (auto& b : noise) b = static_cast<uint8_t>(rng());
            const uint32_t whole =
                vilm::lzss::decode(noise.data(), static_cast<uint32_t>(noise.size()),
                                   Bytes(17 * noise.size() + 1).data(), 0, v);
            cases.push_back({"random bytes " + std::to_string(i), noise, whole, v});
        }
    }
    return cases;
}

}  // namespace

TEST(LzssStreamDecoder, MatchesWholeDecodingWhereverThePiecesEnd) {
    // Input pieces from one byte (every word and group straddles) to more
    // than the stream; output rooms from one byte (every match waits) to
    // more than the window. Limits: the size, short of it (a match cut at
    // the limit ends the stream) and beyond it (the stream decodes short).
    const std::pair<size_t, uint32_t> pieces[] = {
        {1, 1}, {2, 17}, {3, 4095}, {17, 4096}, {18, 4097}, {4096, 100}, {1 << 20, 1 << 20}};
    for (const StreamCase& c : streamCases()) {
        for (uint32_t limit : {c.size, c.size / 2 + 1, c.size + 1}) {
            Bytes whole(std::max<uint32_t>(limit, 1));
            const uint32_t n =
                vilm::lzss::decode(c.stream.data(), static_cast<uint32_t>(c.stream.size()),
                                   whole.data(), limit, c.variant);
            whole.resize(n);
            for (const auto& [in, out] : pieces) {
                const Bytes got = vilm::testing::decodeInPieces(
                    c.stream, limit, c.variant, [in = in] { return in; },
                    [out = out] { return out; });
                ASSERT_EQ(got, whole) << c.what << ", limit " << limit << ", pieces " << in
                                      << " in, " << out << " out";
            }
        }
    }
}

TEST(LzssStreamDecoder, RefusesAWindowThatBreaksTheRule) {
    const Bytes stream =
        encode(vilm::corpus::make(vilm::corpus::Kind::text, 10000), 0, Variant::plain);
    vilm::lzss::StreamDecoder d(Variant::plain, 10000);
    Bytes out(4095 + 5000);
    uint32_t used = 99;
    // Nothing produced yet: a window of one byte would be bytes before the
    // stream began.
    EXPECT_EQ(d.decode(stream.data(), 10, &used, out.data(), 1, 100), 0u);
    EXPECT_EQ(used, 0u);
    const uint32_t first =
        d.decode(stream.data(), static_cast<uint32_t>(stream.size()), &used, out.data(), 0, 5000);
    ASSERT_GE(first, 4095u);
    // Past 4095 bytes the window must be the whole reach, and no larger
    // than what was produced; the start must lie inside the buffer.
    EXPECT_EQ(d.decode(stream.data() + used, 1, &used, out.data(), 4094, 4095 + 100), 0u);
    EXPECT_EQ(d.decode(stream.data(), 1, &used, out.data(), first + 1, first + 100), 0u);
    EXPECT_EQ(d.decode(stream.data(), 1, &used, out.data(), 4095, 4094), 0u);
    EXPECT_EQ(d.produced(), first);
}
