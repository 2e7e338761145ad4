// UTF-8 <-> UTF-16 conversion at the OS boundary: strict in both directions;
// names made safe to print.
#include "utf.h"

#include "printable.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf, ValidTextRoundTrips) {
    const std::pair<std::string, std::u16string> cases[] = {
        {"", u""},
        {"plain/ascii.txt", u"plain/ascii.txt"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
        {"\xF0\x9F\x8E\xB5", u"\U0001F3B5"},  // supplementary plane: a surrogate pair
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
    };
    for (const auto& [utf8, utf16] : cases) {
        std::u16string wide;
        std::string narrow;
        ASSERT_TRUE(vilm::utf::toUtf16(utf8, wide)) << utf8;
        EXPECT_EQ(wide, utf16);
        ASSERT_TRUE(vilm::utf::toUtf8(utf16, narrow));
        EXPECT_EQ(narrow, utf8);
    }
}

TEST(Utf, MalformedUtf8IsRefused) {
    const char* cases[] = {
        "\x80",              // continuation byte first
        "\xC3",              // cut sequence
        "\xC0\xAF",          // overlong '/': must not sneak a separator in
        "\xE0\x80\xAF",      // overlong, three bytes
        "\xED\xA0\x80",      // encoded surrogate
        "\xF4\x90\x80\x80",  // beyond U+10FFFF
        "\xFF",
        "ok\xE4\xB8",
    };
    for (const char* c : cases) {
        std::u16string wide;
        EXPECT_FALSE(vilm::utf::toUtf16(c, wide)) << testing::PrintToString(c);
    }
}

TEST(Utf, UnpairedSurrogatesAreRefused) {
    const std::u16string cases[] = {std::u16string(1, u'\xD800'), std::u16string(1, u'\xDC00'),
                                    std::u16string({u'a', u'\xD83C', u'b'})};
    for (const auto& c : cases) {
        std::string narrow;
        EXPECT_FALSE(vilm::utf::toUtf8(c, narrow));
    }
}

// Names printed by every program: what could drive a terminal or fake a
// line of output is escaped, everything else shows as it is.
TEST(Printable, ControlCharactersInNamesAreEscaped) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"plain/\u4E2D\u6587.txt", u"plain/\u4E2D\u6587.txt"},
        {u"a\\b", u"a\\b"},  // a separator of hostile names, shown as it is
        {u"fake\nUnpacking file 1/1: x", u"fake\\nUnpacking file 1/1: x"},
        {u"\x1b[31mred", u"\\x1b[31mred"},
        {u"a\rb\tc", u"a\\rb\\tc"},
        {u"del\x7f c1\u009b", u"del\\x7f c1\\x9b"},
        {u"txt.\u202Eexe", u"txt.\\u202eexe"},  // right-to-left override
        {u"line\u2028sep", u"line\\u2028sep"},
        {std::u16string(u"nul\0x", 5), u"nul\\x00x"},
        {u"\U0001F3B5.mp3", u"\U0001F3B5.mp3"},  // a pair is one character
        {std::u16string(u"lone\xD800.", 6), u"lone\\ud800."},
        {std::u16string(u"\xDC00"
                        u"end",
                        4),
         u"\\udc00end"},
        {std::u16string(u"last\xD83C", 5), u"last\\ud83c"},
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(vilm::text::printable(name), shown);
    EXPECT_EQ(vilm::text::printableBytes("bad/\x81\x20\x1b.txt"), u"bad/\\x81 \\x1b.txt");
}

}  // namespace
