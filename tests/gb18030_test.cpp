/*
 * Checks the vilm::gb18030 converters between GB18030 bytes and UTF-16 units: gb::decode turns
 * bytes into units and gb::encode turns units into bytes. Both take a source, a source length, a
 * destination and a capacity. Each returns the count of output units, which is also the count a
 * capacity of zero asks for, and 0 for any failure. The tests cover a table of known pairs,
 * malformed bytes, unpaired surrogates, short destinations, the length and null-argument
 * conventions, and exhaustive round trips of every one- and two-byte input, every four-byte
 * sequence and every code point. The helpers first ask for the size, then convert into exactly
 * that much room.
 */
#include "gb18030.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gb = vilm::gb18030;
using namespace std::string_view_literals;

namespace {

using Bytes = std::vector<uint8_t>;

using vilm::testing::hex;

// Lets a whole byte vector go to the shared hex helper, so failure messages show input bytes.
std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }

std::string hex(std::u16string_view s) {
    std::string out;
    // At most a space, four digits and the terminator, six chars, so eight is enough.
    char buf[8];
    for (size_t i = 0; i < s.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s%04X", i ? " " : "", static_cast<unsigned>(s[i]));
        out += buf;
    }
    return out;
}

// The converters receive copies in allocations of exactly the input's size, so
// that AddressSanitizer reports any read past srcLen or past the terminator.
template <typename T>
std::unique_ptr<T[]> exactCopy(const T* p, size_t n) {
    std::unique_ptr<T[]> copy(new T[n]);
    // The copy is skipped for n == 0 because data() of an empty vector may be null, and memcpy on
    // null is undefined even for zero bytes.
    if (n != 0) std::memcpy(copy.get(), p, n * sizeof(T));
    return copy;
}

// Converts all of 'in', first asking for the size. Returns false when either
// call fails or the two disagree.
bool decodeAll(const Bytes& in, std::u16string* out) {
    auto src = exactCopy(in.data(), in.size());
    const auto len = static_cast<int32_t>(in.size());
    // A size query: null destination and zero capacity. A result of 0 means failure, so an empty
    // input also makes this return false.
    const int32_t need = gb::decode(src.get(), len, nullptr, 0);
    if (need == 0) return false;
    out->assign(static_cast<size_t>(need), u'\0');
    // The second call gets exactly the reported size and must fill all of it; a smaller count
    // means the two passes disagree.
    return gb::decode(src.get(), len, out->data(), need) == need;
}

bool encodeAll(std::u16string_view in, Bytes* out) {
    auto src = exactCopy(in.data(), in.size());
    const auto len = static_cast<int32_t>(in.size());
    // Same two-pass scheme as decodeAll, in the encoding direction.
    const int32_t need = gb::encode(src.get(), len, nullptr, 0);
    if (need == 0) return false;
    out->assign(static_cast<size_t>(need), 0);
    return gb::encode(src.get(), len, out->data(), need) == need;
}

// Callers pass only scalar values up to 0x10FFFF with surrogates excluded. Above the BMP, cp -
// 0x10000 is split into its high and low ten bits. Example: U+1F600 gives 0xF600, so 0xF600 >> 10
// = 0x3D makes D83D and 0xF600 & 0x3FF = 0x200 makes DE00.
void appendUtf16(uint32_t cp, std::u16string* s) {
    if (cp < 0x10000) {
        s->push_back(static_cast<char16_t>(cp));
    } else {
        s->push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        s->push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
}

// Four-byte sequences in order, 81 30 81 30 being 0.
void appendFourByte(uint32_t linear, Bytes* b) {
    // The index is written in mixed radix 10, 126, 10, 126 from the last byte to the first.
    // Example: 39419 gives last byte 30+9=39, then 3941 % 126 = 35 gives A4, then 31 % 10 = 1
    // gives 31 and 31 / 10 = 3 gives 84, so 84 31 A4 39. The index must stay below
    // kAllFourByteCount, or the first byte passes FE.
    const uint8_t b4 = static_cast<uint8_t>(0x30 + linear % 10);
    linear /= 10;
    const uint8_t b3 = static_cast<uint8_t>(0x81 + linear % 126);
    linear /= 126;
    const uint8_t b2 = static_cast<uint8_t>(0x30 + linear % 10);
    const uint8_t b1 = static_cast<uint8_t>(0x81 + linear / 10);
    b->insert(b->end(), {b1, b2, b3, b4});
}

// 65536 BMP units minus 2048 surrogates, 128 one-byte and 23940 two-byte characters leaves 39420
// four-byte ones.
constexpr uint32_t kBmpFourByteCount = 39420;           // 81 30 81 30 .. 84 31 A4 39
// Through appendFourByte: 189000 % 10 = 0, 18900 % 126 = 0, 150 % 10 = 0 and 150 / 10 = 15, so 90
// 30 81 30.
constexpr uint32_t kSupplementaryLinearStart = 189000;  // 90 30 81 30
// 1,587,600 sequences: every first and third byte 81..FE, every second and fourth byte 30..39.
constexpr uint32_t kAllFourByteCount = 126 * 10 * 126 * 10;

// 63 values in 40..7E and 127 in 80..FE make 190 trail bytes. With 126 leads that gives the 23940
// two-byte characters counted below.
bool isTrail(int b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }

}  // namespace

TEST(Gb18030, KnownSequencesConvertBothWays) {
    struct Case {
        std::u16string_view text;
        Bytes bytes;
    };
    const Case cases[] = {
        {u"A", {0x41}},
        {u"\u0080", {0x81, 0x30, 0x81, 0x30}},  // first four-byte sequence
        {u"\u00A5", {0x81, 0x30, 0x84, 0x36}},
        {u"\u00E9", {0xA8, 0xA6}},
        {u"\u3000", {0xA1, 0xA1}},
        {u"\u4E2D", {0xD6, 0xD0}},
        {u"\u20AC", {0xA2, 0xE3}},
        {u"\uD7FF", {0x83, 0x36, 0xC7, 0x38}},
        {u"\uE000", {0xAA, 0xA1}},
        {u"\uE5E5", {0xA3, 0xA0}},
        {u"\uFFFF", {0x84, 0x31, 0xA4, 0x39}},  // last sequence of the BMP area
        // Sequences that newer editions give to other characters.
        {u"\uE81E", {0xFE, 0x59}},
        {u"\uE7C7", {0xA8, 0xBC}},
        {u"\uE78D", {0xA6, 0xD9}},
        {u"\uE816", {0xFE, 0x51}},
        {u"\u9FB4", {0x82, 0x35, 0x90, 0x37}},
        {u"\u1E3F", {0x81, 0x35, 0xF4, 0x37}},
        {u"\uFE10", {0x84, 0x31, 0x82, 0x36}},
        {u"\U00020087", {0x95, 0x32, 0x90, 0x31}},
        // Supplementary planes.
        {u"\U00010000", {0x90, 0x30, 0x81, 0x30}},
        {u"\U0001F600", {0x94, 0x39, 0xFC, 0x36}},
        {u"\U0010FFFF", {0xE3, 0x32, 0x9A, 0x35}},
        // A zero inside an explicit length is an ordinary character.
        {u"a\u4E2D\0\U0001F600\u20ACz"sv,
         {0x61, 0xD6, 0xD0, 0x00, 0x94, 0x39, 0xFC, 0x36, 0xA2, 0xE3, 0x7A}},
    };
    // An ASSERT that fails ends the whole test, not just this case; the trace shows which bytes
    // were being converted.
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.bytes));
        std::u16string text;
        ASSERT_TRUE(decodeAll(c.bytes, &text));
        EXPECT_EQ(hex(text), hex(c.text));
        Bytes bytes;
        ASSERT_TRUE(encodeAll(c.text, &bytes));
        EXPECT_EQ(hex(bytes), hex(c.bytes));
    }
}

TEST(Gb18030, DecodeRejectsMalformedInput) {
    struct Case {
        const char* why;
        Bytes bytes;
    };
    // Each case must fail outright, so the last case checks that valid characters before a cut
    // sequence yield no partial count.
    const Case cases[] = {
        {"80 alone", {0x80}},
        {"FF alone", {0xFF}},
        {"80 after ASCII", {0x41, 0x80, 0x42}},
        {"FF as a lead", {0xFF, 0xA1}},
        {"80 as a lead", {0x80, 0x40}},
        {"lead at the end", {0x41, 0x81}},
        // Followed by bytes that would complete a four-byte sequence.
        {"lead then ASCII below 30", {0x81, 0x20, 0x81, 0x30}},
        {"lead then 3A", {0x81, 0x3A, 0x81, 0x30}},
        {"lead then 3F", {0x81, 0x3F, 0x81, 0x30}},
        {"lead then 7F", {0x81, 0x7F}},
        {"lead then FF", {0x81, 0xFF}},
        {"lead then zero", {0x81, 0x00}},
        {"four-byte cut after two", {0x81, 0x30}},
        {"four-byte cut after three", {0x81, 0x30, 0x81}},
        {"four-byte third byte 80", {0x81, 0x30, 0x80, 0x30}},
        {"four-byte third byte FF", {0x81, 0x30, 0xFF, 0x30}},
        {"four-byte third byte ASCII", {0x81, 0x30, 0x41, 0x30}},
        {"four-byte last byte 2F", {0x81, 0x30, 0x81, 0x2F}},
        {"four-byte last byte 3A", {0x81, 0x30, 0x81, 0x3A}},
        {"just past U+FFFF", {0x84, 0x31, 0xA5, 0x30}},
        {"end of 84 leads", {0x84, 0x39, 0xFE, 0x39}},
        {"unassigned lead 85", {0x85, 0x30, 0x81, 0x30}},
        {"just before U+10000", {0x8F, 0x39, 0xFE, 0x39}},
        {"just past U+10FFFF", {0xE3, 0x32, 0x9A, 0x36}},
        {"last four-byte sequence", {0xFE, 0x39, 0xFE, 0x39}},
        {"valid text then a cut sequence", {0xD6, 0xD0, 0x90, 0x30, 0x81}},
    };
    char16_t out[8];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto src = exactCopy(c.bytes.data(), c.bytes.size());
        const auto len = static_cast<int32_t>(c.bytes.size());
        // The size query and the real conversion must both report failure.
        EXPECT_EQ(gb::decode(src.get(), len, nullptr, 0), 0);
        // Eight units is more than any case here could produce, so a failure cannot come from lack
        // of room.
        EXPECT_EQ(gb::decode(src.get(), len, out, 8), 0);
    }
}

TEST(Gb18030, EncodeRejectsUnpairedSurrogates) {
    struct Case {
        const char* why;
        std::u16string_view text;
    };
    const Case cases[] = {
        {"lone high", u"\xD800"sv},
        {"lone low", u"\xDC00"sv},
        {"high at the end", u"ab\xDBFF"sv},
        {"high then ASCII", u"\xD800x"sv},
        {"high then BMP", u"\xD800\u4E2D"sv},
        {"high then high then low", u"\xD800\xD800\xDC00"sv},
        {"low then high", u"\xDC00\xD800"sv},
        {"low then low", u"\xDC00\xDC00"sv},
        {"high then private use", u"\xD800\uE000"sv},
        {"high then U+FFFF", u"\xDBFF\uFFFF"sv},
        {"pair then low", u"\xD83D\xDE00\xDE00"sv},
        {"high then zero", u"\xD800\0"sv},
    };
    uint8_t out[16];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto src = exactCopy(c.text.data(), c.text.size());
        const auto len = static_cast<int32_t>(c.text.size());
        // As with decoding, both the size query and a conversion with ample room must return 0.
        EXPECT_EQ(gb::encode(src.get(), len, nullptr, 0), 0);
        EXPECT_EQ(gb::encode(src.get(), len, out, 16), 0);
    }
}

// A capacity below the full size must return 0 and write nothing at or past the capacity. Bytes
// inside the capacity may change even on failure, so only the tail is checked.
TEST(Gb18030, TooSmallDestinationFailsWithinCapacity) {
    const std::u16string_view texts[] = {u"abc", u"\u4E2D\u6587", u"a\u0080b",
                                         u"\U0001F600\u4E2Dx\U0010FFFF"};
    constexpr uint8_t kCanary = 0xCC;
    constexpr char16_t kCanary16 = 0xCCCC;
    for (std::u16string_view text : texts) {
        SCOPED_TRACE(hex(text));
        Bytes bytes;
        ASSERT_TRUE(encodeAll(text, &bytes));
        const auto bytesLen = static_cast<int32_t>(bytes.size());
        const auto textLen = static_cast<int32_t>(text.size());

        // Example: "abc" encodes to three bytes, so capacities 1 and 2 return 0 and capacity 3
        // returns 3.
        for (int32_t cap = 1; cap <= bytesLen; ++cap) {
            // Four canary slots past the largest output catch writes beyond the buffer as well as
            // beyond cap.
            Bytes out(bytes.size() + 4, kCanary);
            const int32_t r = gb::encode(text.data(), textLen, out.data(), cap);
            EXPECT_EQ(r, cap == bytesLen ? bytesLen : 0) << "cap " << cap;
            for (size_t i = static_cast<size_t>(cap); i < out.size(); ++i) {
                ASSERT_EQ(out[i], kCanary) << "cap " << cap << " wrote byte " << i;
            }
        }
        // The last text is 6 units, two surrogate pairs plus two single units, against 11 bytes,
        // so the two loops try different capacities.
        for (int32_t cap = 1; cap <= textLen; ++cap) {
            std::u16string out(text.size() + 4, kCanary16);
            const int32_t r = gb::decode(bytes.data(), bytesLen, out.data(), cap);
            EXPECT_EQ(r, cap == textLen ? textLen : 0) << "cap " << cap;
            for (size_t i = static_cast<size_t>(cap); i < out.size(); ++i) {
                ASSERT_EQ(out[i], kCanary16) << "cap " << cap << " wrote unit " << i;
            }
        }
    }
}

// The same arguments drive both directions: the input is ASCII, so it has as
// many bytes as UTF-16 units and both functions must give the same result.
TEST(Gb18030, LengthAndArgumentConventions) {
    constexpr int32_t kNeeded = 5;  // "ab\0cd" with the explicit length
    struct Case {
        const char* why;
        int32_t srcLen;
        int32_t dstCap;
        bool nullSrc;
        bool nullDst;
        int32_t result;
    };
    // With -1 the terminator is part of the result, so "ab\0" counts 3 and needs room for the zero
    // as well. A capacity of 0 is a size query even when a destination is given, while a null
    // destination with a positive capacity fails.
    const Case cases[] = {
        {"explicit length converts embedded zero", kNeeded, 16, false, false, kNeeded},
        {"-1 stops at and counts the zero", -1, 16, false, false, 3},
        {"-1 with exact room", -1, 3, false, false, 3},
        {"-1 with no room for the zero", -1, 2, false, false, 0},
        {"size query", kNeeded, 0, false, false, kNeeded},
        {"size query with -1", -1, 0, false, false, 3},
        {"size query without a destination", kNeeded, 0, false, true, kNeeded},
        {"prefix only", 2, 16, false, false, 2},
        {"zero length", 0, 16, false, false, 0},
        {"length -2", -2, 16, false, false, 0},
        {"most negative length", INT32_MIN, 16, false, false, 0},
        {"negative capacity", kNeeded, -1, false, false, 0},
        {"null source", kNeeded, 16, true, false, 0},
        {"null source with -1", -1, 16, true, false, 0},
        {"null destination with capacity", kNeeded, 16, false, true, 0},
    };
    const uint8_t bytes[kNeeded] = {'a', 'b', 0, 'c', 'd'};
    const char16_t units[kNeeded] = {u'a', u'b', 0, u'c', u'd'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        uint8_t out8[16];
        char16_t out16[16];
        std::memset(out8, 0xCC, sizeof out8);
        std::fill(std::begin(out16), std::end(out16), char16_t{0xCCCC});

        // The ASCII source has identical bytes and units, so one expected result serves both
        // directions.
        const int32_t r8 =
            gb::encode(c.nullSrc ? nullptr : units, c.srcLen, c.nullDst ? nullptr : out8, c.dstCap);
        const int32_t r16 = gb::decode(c.nullSrc ? nullptr : bytes, c.srcLen,
                                       c.nullDst ? nullptr : out16, c.dstCap);
        EXPECT_EQ(r8, c.result);
        EXPECT_EQ(r16, c.result);
        // A size query writes nothing, so no slot is compared against the source.
        const int32_t written = c.dstCap > 0 ? r8 : 0;
        for (int32_t i = 0; i < 16; ++i) {
            if (i < written) {
                EXPECT_EQ(out8[i], bytes[i]);
                EXPECT_EQ(out16[i], units[i]);
            } else if (c.dstCap == 0 || i >= c.dstCap) {
                EXPECT_EQ(out8[i], 0xCC) << "byte " << i;
                EXPECT_EQ(out16[i], 0xCCCC) << "unit " << i;
            }
        }
    }
}

// With -1 the functions must not look beyond the terminator: here what follows
// it would fail the call, and the allocation ends right after it.
TEST(Gb18030, TerminatedInputIsNotReadPastTheZero) {
    // The trailing 80 cannot stand alone, so only the call with length 4 may see it and fail. With
    // -1 the count is 2, one character plus the zero.
    const Bytes bytes = {0xD6, 0xD0, 0x00, 0x80};
    auto src8 = exactCopy(bytes.data(), bytes.size());
    EXPECT_EQ(gb::decode(src8.get(), -1, nullptr, 0), 2);
    EXPECT_EQ(gb::decode(src8.get(), 4, nullptr, 0), 0);

    // The lone low surrogate after the zero plays the same part for encode; with -1 the count is 3
    // bytes, D6 D0 00.
    const std::u16string_view text = u"\u4E2D\0\xDC00"sv;
    auto src16 = exactCopy(text.data(), text.size());
    EXPECT_EQ(gb::encode(src16.get(), -1, nullptr, 0), 3);
    EXPECT_EQ(gb::encode(src16.get(), 3, nullptr, 0), 0);

    // A sequence cut by the terminator fails rather than swallowing the zero.
    const Bytes cut[] = {{0x81, 0x00}, {0x81, 0x30, 0x00}, {0x81, 0x30, 0x81, 0x00}};
    // Each input is a lead, or the start of a four-byte sequence, whose next byte is the
    // terminator.
    for (const Bytes& b : cut) {
        SCOPED_TRACE(hex(b));
        auto src = exactCopy(b.data(), b.size());
        EXPECT_EQ(gb::decode(src.get(), -1, nullptr, 0), 0);
    }
}

// Every input of one or two bytes: what is accepted follows from the byte
// ranges alone, and whatever is accepted must encode back to the same bytes.
TEST(Gb18030, EveryOneAndTwoByteInputRoundTrips) {
    char16_t text[2];
    uint8_t back[4];
    for (int a = 0; a < 256; ++a) {
        const uint8_t one[1] = {static_cast<uint8_t>(a)};
        const int32_t n = gb::decode(one, 1, text, 2);
        // Every byte from 80 up fails alone, because the leads 81..FE need at least one more byte.
        if (a < 0x80) {
            ASSERT_EQ(n, 1) << hex(one, 1);
            ASSERT_EQ(text[0], a);
        } else {
            ASSERT_EQ(n, 0) << hex(one, 1);
        }
    }

    int twoByteCharacters = 0;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const uint8_t in[2] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
            const int32_t n = gb::decode(in, 2, text, 2);
            int32_t expected = 0;
            // Two ASCII bytes are two characters. A lead followed by 30..39 starts a four-byte
            // sequence cut at two bytes, so it expects 0 like any other pair.
            if (a < 0x80 && b < 0x80) expected = 2;
            if (a >= 0x81 && a <= 0xFE && isTrail(b)) expected = 1;
            ASSERT_EQ(n, expected) << hex(in, 2);
            if (n == 0) continue;
            if (n == 1) {
                ++twoByteCharacters;
                // Two-byte characters are never ASCII or surrogates.
                ASSERT_GE(text[0], 0x80) << hex(in, 2);
                ASSERT_TRUE(text[0] < 0xD800 || text[0] > 0xDFFF) << hex(in, 2);
            }
            // Both two-unit ASCII results and one-unit two-byte results must encode back to
            // exactly the two input bytes.
            ASSERT_EQ(gb::encode(text, n, back, 4), 2) << hex(in, 2);
            ASSERT_EQ(hex(back, 2), hex(in, 2));
        }
    }
    EXPECT_EQ(twoByteCharacters, 126 * 190);
}

// All four-byte sequences in one buffer: those in the two mapped areas decode to
// one character each and encode back to the same bytes; every other one fails.
TEST(Gb18030, EveryFourByteSequenceRoundTripsOrFails) {
    Bytes valid;
    // About 4.3 MB: 39420 BMP sequences plus 1,048,576 supplementary ones, four bytes each.
    valid.reserve((kBmpFourByteCount + 0x100000) * 4);
    for (uint32_t i = 0; i < kBmpFourByteCount; ++i) appendFourByte(i, &valid);
    for (uint32_t i = 0; i < 0x100000; ++i) appendFourByte(kSupplementaryLinearStart + i, &valid);

    std::u16string text;
    ASSERT_TRUE(decodeAll(valid, &text));
    // BMP sequences decode to one unit each and supplementary ones to surrogate pairs.
    ASSERT_EQ(text.size(), kBmpFourByteCount + 2 * 0x100000);
    for (uint32_t i = 0; i < kBmpFourByteCount; ++i) {
        ASSERT_TRUE(text[i] >= 0x80 && (text[i] < 0xD800 || text[i] > 0xDFFF))
            << hex(&valid[i * 4], 4);
    }
    // The supplementary planes follow the byte order, U+10000 first.
    std::u16string planes;
    for (uint32_t cp = 0x10000; cp <= 0x10FFFF; ++cp) appendUtf16(cp, &planes);
    ASSERT_TRUE(std::u16string_view(text).substr(kBmpFourByteCount) == planes);

    Bytes back;
    ASSERT_TRUE(encodeAll(text, &back));
    ASSERT_EQ(back.size(), valid.size());
    // FAIL() returns from the test, so only the first differing sequence is reported.
    for (size_t i = 0; i < valid.size(); i += 4) {
        if (std::memcmp(&back[i], &valid[i], 4) != 0) {
            FAIL() << hex(&valid[i], 4) << " came back as " << hex(&back[i], 4);
        }
    }

    Bytes one;
    char16_t out[2];
    for (uint32_t linear = kBmpFourByteCount; linear < kAllFourByteCount; ++linear) {
        // Jumps from 189000 to 1,237,576, past the supplementary area. That first value after the
        // jump is E3 32 9A 36, just past U+10FFFF.
        if (linear == kSupplementaryLinearStart) linear += 0x100000;
        one.clear();
        appendFourByte(linear, &one);
        if (gb::decode(one.data(), 4, out, 2) != 0) FAIL() << hex(one) << " decodes";
    }
}

TEST(Gb18030, EveryCodePointRoundTrips) {
    std::u16string all;
    for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogate code points are left out, since encode rejects them on their own.
        if (cp < 0xD800 || cp > 0xDFFF) appendUtf16(cp, &all);
    }
    Bytes bytes;
    ASSERT_TRUE(encodeAll(all, &bytes));
    // 128 one-byte, 23940 two-byte and the rest four-byte characters.
    EXPECT_EQ(bytes.size(), 128u + 2u * 23940 + 4u * (0x10000 - 0x800 - 128 - 23940 + 0x100000));
    std::u16string back;
    ASSERT_TRUE(decodeAll(bytes, &back));
    ASSERT_TRUE(back == all);
}
