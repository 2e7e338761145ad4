// The portable routines of the window programs' shared modules: command-line
// splitting and the start-up state, text from system buffers, the growing
// query of the program's path, the version-block reader and the error table.
// They run natively and, in the Windows build, under Wine as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mApp.h"
#include "mFSO.h"
#include "version_block.h"

namespace {

using namespace vilm::mApp;
using vilm::testing::buildVersionBlock;
using vilm::testing::fixedVersion;
using vilm::testing::utf16Bytes;
using vilm::testing::versionBranch;
using vilm::testing::versionBytes;
using vilm::testing::VersionNode;
using vilm::testing::versionText;

// ---- command line ----

TEST(CommandLine, SplitArgsTokens) {
    const struct {
        std::u16string line;
        std::vector<std::u16string> tokens;
    } cases[] = {
        // A quoted path with spaces: one token, quotes removed.
        {uR"(C:\t\kzpakgui.exe "D:\my files\a.pak")",
         {uR"(C:\t\kzpakgui.exe)", uR"(D:\my files\a.pak)"}},
        {uR"("C:\my tools\kzpakgui.exe" a.pak)", {uR"(C:\my tools\kzpakgui.exe)", u"a.pak"}},
        // The program token alone, as typed.
        {u"kzpakgui", {u"kzpakgui"}},
        {u"  kzpakgui.exe   ", {u"kzpakgui.exe"}},
        // TABs separate like blanks, alone or in runs with blanks.
        {u"k.exe\ta.pak\t \tb.pak", {u"k.exe", u"a.pak", u"b.pak"}},
        {u"\tk.exe\t", {u"k.exe"}},
        // Quotes inside tokens: a blank between quotes does not split, and
        // every quote is dropped wherever it stands.
        {u"k a\"b c\"d e", {u"k", u"ab cd", u"e"}},
        {u"k a\"\"b", {u"k", u"ab"}},
        {u"k \"\" x", {u"k", u"", u"x"}},
        {u"k \"open to the end", {u"k", u"open to the end"}},
        // A TAB between quotes has become a blank before the split.
        {u"k \"a\tb\"", {u"k", u"a b"}},
        // Nothing but blanks or TABs, or nothing at all: the program's path.
        {u"", {uR"(C:\t\app.exe)"}},
        {u"   ", {uR"(C:\t\app.exe)"}},
        {u"\t\t", {uR"(C:\t\app.exe)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitArgs(c.line, uR"(C:\t\app.exe)"), c.tokens)
            << testing::PrintToString(c.line);
}

TEST(CommandLine, PositionsOfBlanksAndUnquotedDelimiters) {
    EXPECT_EQ(SkipBlanks(0, u"  ab"), 2u);
    EXPECT_EQ(SkipBlanks(3, u"ab  "), std::u16string::npos);
    EXPECT_EQ(SkipBlanks(9, u"ab"), std::u16string::npos);
    EXPECT_EQ(SkipBlanks(0, u"\tx"), 0u);  // only U+0020 is a blank
    EXPECT_EQ(InStrUnquoted(0, u"\"a b\" c", u' '), 5u);
    EXPECT_EQ(InStrUnquoted(0, u"\"a b c", u' '), std::u16string::npos);
    // The walk starts outside quotes wherever it starts.
    EXPECT_EQ(InStrUnquoted(2, u"\"a b\" c", u' '), 2u);
}

// What the start-up state holds for a program path and a command line.
TEST(CommandLine, StartUpState) {
    const struct {
        std::u16string path, line;
        std::u16string exeName, dir, cmdArgs;
        std::vector<std::u16string> argv;
    } cases[] = {
        // CmdArgs keeps the argument's quotes; ArgV drops them.
        {uR"(C:\t\kzpakgui.exe)",
         uR"(C:\t\kzpakgui.exe "D:\my files\a.pak")",
         u"kzpakgui.exe",
         uR"(C:\t\)",
         uR"("D:\my files\a.pak")",
         {uR"(C:\t\kzpakgui.exe)", uR"(D:\my files\a.pak)"}},
        // A quoted program token with a blank: CmdArgs starts after it,
        // trimmed, inner blanks kept.
        {uR"(C:\my tools\k.exe)",
         uR"(  "C:\my tools\k.exe"   -d   x.pak  )",
         u"k.exe",
         uR"(C:\my tools\)",
         u"-d   x.pak",
         {uR"(C:\my tools\k.exe)", u"-d", u"x.pak"}},
        // The program token alone, as typed: no arguments.
        {uR"(C:\t\k.exe)", u"k", u"k.exe", uR"(C:\t\)", u"", {u"k"}},
        {uR"(C:\t\k.exe)", u"k   ", u"k.exe", uR"(C:\t\)", u"", {u"k"}},
        // An empty command line stands for the program's path.
        {uR"(C:\t\k.exe)", u"", u"k.exe", uR"(C:\t\)", u"", {uR"(C:\t\k.exe)"}},
        // A path without a folder; an unknown path.
        {u"k.exe", u"k.exe a", u"k.exe", u"", u"a", {u"k.exe", u"a"}},
        {u"", u"k.exe", u"", u"", u"", {u"k.exe"}},
        // The system's buffer is cut at its first NUL.
        {std::u16string(u"C:\\k.exe\0junk", 13), u"k", u"k.exe", uR"(C:\)", u"", {u"k"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        AppInitFrom(c.path, c.line);
        EXPECT_EQ(App().AppPath, c.path.substr(0, c.path.find(u'\0')));
        EXPECT_EQ(App().AppExeName, c.exeName);
        EXPECT_EQ(AppDirectory(), c.dir);
        EXPECT_EQ(App().CmdArgs, c.cmdArgs);
        EXPECT_EQ(App().ArgV, c.argv);
        EXPECT_EQ(ArgCount(), static_cast<int32_t>(c.argv.size()));
    }
}

TEST(CommandLine, GetArgOutsideTheArrayRaisesTheSubscriptError) {
    AppInitFrom(uR"(C:\t\kzpakgui.exe)", uR"(kzpakgui "D:\my files\a.pak")");
    EXPECT_EQ(GetArg(0), u"kzpakgui");
    EXPECT_EQ(GetArg(1), uR"(D:\my files\a.pak)");
    for (const int32_t i : {-1, 2, INT32_MAX}) {
        try {
            GetArg(i);
            ADD_FAILURE() << "no error for index " << i;
        } catch (const vilm::AppError& e) {
            EXPECT_EQ(e.number, 9) << i;
        }
    }
}

// ---- text from system buffers ----

TEST(SystemText, StrFromBytesCutsAtTheFirstAlignedZeroPair) {
    const struct {
        std::vector<uint8_t> bytes;
        std::u16string text;
    } cases[] = {
        {{}, u""},
        {{'a', 0, 'b', 0}, u"ab"},                          // no terminator: all of it
        {{'a', 0, 0, 0, 'b', 0}, u"a"},                     // aligned pair: cut
        {{0x00, 0x4E, 0x00, 0x01, 0, 0}, u"\u4E00\u0100"},  // zero bytes, but not a pair
        {{'a', 0, 0}, u"a"},                                // odd last byte: no unit
        {{0, 0, 'a', 0}, u""},
        {{0x2D, 0xD8, 0x00, 0xDC}, u"\U0001B400"},  // surrogate pair kept as two units
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrFromBytes(c.bytes.data(), c.bytes.size()), c.text)
            << testing::PrintToString(c.bytes);
}

TEST(SystemText, TrimAtNullAndStrFromPtr) {
    EXPECT_EQ(TrimAtNull(std::u16string(u"ab\0c", 4)), u"ab");
    EXPECT_EQ(TrimAtNull(u"abc"), u"abc");
    EXPECT_EQ(StrFromPtr(u"path"), u"path");
    EXPECT_EQ(StrFromPtr(nullptr), u"");
    const uint8_t word[] = {0x34, 0xF2};
    EXPECT_EQ(PeekWord(word), 0xF234u);  // little-endian, unsigned, widened
}

// A query that answers like the system's module-file-name query of an old
// Windows (and of Wine): a cut answer fills the buffer with no terminator and
// returns the buffer's size.
struct FakeModuleName {
    std::u16string path;
    std::vector<uint32_t> asked;
    uint32_t operator()(char16_t* buffer, uint32_t capacity) {
        asked.push_back(capacity);
        const size_t n = std::min<size_t>(path.size(), capacity);
        std::copy_n(path.begin(), n, buffer);
        if (n < capacity) buffer[n] = 0;
        return static_cast<uint32_t>(n);
    }
};

TEST(SystemText, TheProgramPathIsReadWholeHoweverLong) {
    for (const size_t length : {1u, 1023u, 1024u, 1025u, 5000u, 32767u}) {
        FakeModuleName fake;
        for (size_t i = 0; i < length; ++i) fake.path += char16_t(u'a' + i % 26);
        std::u16string out;
        ASSERT_TRUE(QueryGrowing(std::ref(fake), out)) << length;
        EXPECT_EQ(out, fake.path);
        EXPECT_EQ(fake.asked.front(), 1024u);
    }
}

TEST(SystemText, AProgramPathThatCannotBeReadIsReported) {
    std::u16string out = u"stale";
    EXPECT_FALSE(QueryGrowing([](char16_t*, uint32_t) { return 0u; }, out));
    EXPECT_EQ(out, u"");
    // A query that never fits gives up rather than growing without end.
    FakeModuleName endless{std::u16string(70000, u'x'), {}};
    EXPECT_FALSE(QueryGrowing(std::ref(endless), out));
    EXPECT_EQ(out, u"");
    EXPECT_EQ(endless.asked.back(), 65536u);
}

// ---- version blocks ----

constexpr uint32_t kMS = 0x0001000A, kLS = 0x00000071;  // 1.10 / 0.113

// The strings of a version resource, keyed `table`, with a translation of
// `language` and `codePage` (both optional).
VersionNode versionInfo(const std::vector<uint8_t>& fixed, std::vector<VersionNode> tables,
                        const std::vector<uint8_t>& translation) {
    VersionNode root = versionBytes(u"VS_VERSION_INFO", fixed);
    root.children.push_back(versionBranch(u"StringFileInfo", std::move(tables)));
    if (!translation.empty())
        root.children.push_back(
            versionBranch(u"VarFileInfo", {versionBytes(u"Translation", translation)}));
    return root;
}

const std::u16string kKzpakDescription = u"KZPAK \u6253\u5305\u89E3\u5305\u7A0B\u5E8F";

// kzpak's own strings, in the table and with the translation its resource
// script writes: a lower-case key, language neutral, Unicode.
VersionNode kzpakStrings() {
    return versionBranch(
        u"000004b0",
        {versionText(u"CompanyName", u"The vilmpak authors"),
         versionText(u"FileDescription", kKzpakDescription),
         versionText(u"FileVersion", u"1.10.0.113"), versionText(u"InternalName", u"kzpak"),
         versionText(u"LegalCopyright", u"Copyright (C) the vilmpak authors"),
         versionText(u"OriginalFilename", u"kzpak.exe"),
         versionText(u"ProductName", kKzpakDescription),
         versionText(u"ProductVersion", u"1.10.0.113")});
}

const std::vector<uint8_t> kNeutralUnicode = {0x00, 0x00, 0xB0, 0x04};

FILEVERINFO read(const std::vector<uint8_t>& block) {
    return ReadVersionBlock(block.data(), block.size());
}

TEST(VersionBlock, AllFieldsOfTheProgramsResource) {
    VersionNode strings = kzpakStrings();
    for (const char16_t* name : {u"Comments", u"LegalTrademarks", u"PrivateBuild", u"SpecialBuild"})
        strings.children.push_back(versionText(name, std::u16string(1, name[0])));
    const auto block = buildVersionBlock(
        versionInfo(fixedVersion(kMS, kLS, 0x00020003, 0x00040005), {strings}, kNeutralUnicode));
    const FILEVERINFO v = read(block);
    EXPECT_EQ(v.FileVer, u"1.10.0.113");
    EXPECT_EQ(v.ProductVer, u"2.3.4.5");
    EXPECT_EQ(
        (std::vector<int32_t>{v.FileMajor, v.FileMinor, v.FileBuild, v.FileRevision, v.ProductMajor,
                              v.ProductMinor, v.ProductBuild, v.ProductRevision}),
        (std::vector<int32_t>{1, 10, 0, 113, 2, 3, 4, 5}));
    EXPECT_EQ(v.CompanyName, u"The vilmpak authors");
    EXPECT_EQ(v.FileDescription, kKzpakDescription);
    EXPECT_EQ(v.FileVersion, u"1.10.0.113");
    EXPECT_EQ(v.InternalName, u"kzpak");
    EXPECT_EQ(v.LegalCopyright, u"Copyright (C) the vilmpak authors");
    EXPECT_EQ(v.OriginalFilename, u"kzpak.exe");
    EXPECT_EQ(v.ProductName, kKzpakDescription);
    EXPECT_EQ(v.ProductVersion, u"1.10.0.113");
    EXPECT_EQ(v.Comments, u"C");
    EXPECT_EQ(v.LegalTrademarks, u"L");
    EXPECT_EQ(v.PrivateBuild, u"P");
    EXPECT_EQ(v.SpecialBuild, u"S");
    // Names the resource does not have stay empty.
    EXPECT_EQ(read(buildVersionBlock(versionInfo(fixedVersion(kMS, kLS, kMS, kLS), {kzpakStrings()},
                                                 kNeutralUnicode)))
                  .Comments,
              u"");
}

TEST(VersionBlock, NumbersAreUnsigned16BitParts) {
    const auto block = buildVersionBlock(
        versionInfo(fixedVersion(0xFFFF0000, 0x8000FFFF, 0, 0), {}, kNeutralUnicode));
    const FILEVERINFO v = read(block);
    EXPECT_EQ(v.FileVer, u"65535.0.32768.65535");
    EXPECT_EQ(v.FileMajor, 65535);
    EXPECT_EQ(v.FileBuild, 32768);
    EXPECT_EQ(v.ProductVer, u"0.0.0.0");
}

// The first translation names the string table: language then code page.
TEST(VersionBlock, TheTranslationPicksTheTable) {
    auto table = [](const std::u16string& key, const std::u16string& name) {
        return versionBranch(key, {versionText(u"ProductName", name)});
    };
    const struct {
        std::vector<uint8_t> translation;
        std::u16string product;
    } cases[] = {
        // Language 0804, code page 04B0 -> 080404B0, not its halves swapped.
        {{0x04, 0x08, 0xB0, 0x04, 0x09, 0x04, 0xB0, 0x04}, u"chinese"},
        // Only the first translation counts.
        {{0x09, 0x04, 0xB0, 0x04, 0x04, 0x08, 0xB0, 0x04}, u"english"},
        // No translation value at all: table 00000000.
        {{}, u"neutral"},
        // A translation value too short to hold one pair: the same.
        {{0x04, 0x08}, u"neutral"},
    };
    for (const auto& c : cases) {
        const auto block = buildVersionBlock(
            versionInfo(fixedVersion(kMS, kLS, kMS, kLS),
                        {table(u"04B00804", u"swapped"), table(u"080404B0", u"chinese"),
                         table(u"040904b0", u"english"), table(u"00000000", u"neutral")},
                        c.translation));
        EXPECT_EQ(read(block).ProductName, c.product) << testing::PrintToString(c.translation);
    }
}

TEST(VersionBlock, WithoutAFixedBlockTheNumbersAreEmpty) {
    const auto block = buildVersionBlock(versionInfo({}, {kzpakStrings()}, kNeutralUnicode));
    const FILEVERINFO v = read(block);
    EXPECT_EQ(v.FileVer, u"");
    EXPECT_EQ(v.FileRevision, 0);
    EXPECT_EQ(v.InternalName, u"kzpak");
}

// A block that ends early, at any byte, with a root length that says so:
// nothing beyond it is read, and every field is either what the whole block
// holds or empty.
TEST(VersionBlock, ACutBlockYieldsWhatItHolds) {
    const auto whole = buildVersionBlock(
        versionInfo(fixedVersion(kMS, kLS, kMS, kLS), {kzpakStrings()}, kNeutralUnicode));
    const FILEVERINFO full = read(whole);
    for (size_t n = 0; n < whole.size(); ++n) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n));
        if (n >= 2) cut[0] = static_cast<uint8_t>(n), cut[1] = static_cast<uint8_t>(n >> 8);
        const FILEVERINFO v = ReadVersionBlock(cut.data(), cut.size());
        for (const auto& [got, want] : {std::pair{v.FileVer, full.FileVer},
                                        {v.ProductVer, full.ProductVer},
                                        {v.CompanyName, full.CompanyName},
                                        {v.ProductVersion, full.ProductVersion}})
            EXPECT_TRUE(got.empty() || got == want) << n;
        if (n >= 0x28 + 52) {
            EXPECT_EQ(v.FileVer, u"1.10.0.113") << n;
        }
    }
    // A buffer shorter than the root's own length is refused whole.
    std::vector<uint8_t> cut(whole.begin(), whole.end() - 1);
    EXPECT_EQ(ReadVersionBlock(cut.data(), cut.size()).FileVer, u"");
}

// Lengths a hostile file may hold: they end the walk, never the program.
TEST(VersionBlock, MalformedNodesEndTheWalk) {
    auto withStrings = [](std::vector<VersionNode> strings) {
        return buildVersionBlock(versionInfo(fixedVersion(kMS, kLS, kMS, kLS),
                                             {versionBranch(u"000004b0", std::move(strings))},
                                             kNeutralUnicode));
    };
    // A value length beyond its node: the text stops at the node's end.
    VersionNode longer = versionText(u"Comments", u"abc");
    longer.valueLength = 0xFFFF;
    EXPECT_EQ(read(withStrings({longer})).Comments, u"abc");

    // A node of length 0 would never advance the walk: it ends it.
    auto block = withStrings({versionText(u"Comments", u"x"), versionText(u"CompanyName", u"y")});
    const std::vector<uint8_t> key = utf16Bytes(u"CompanyName", true);
    auto at = std::search(block.begin(), block.end(), key.begin(), key.end()) - 6;
    at[0] = at[1] = 0;
    FILEVERINFO v = read(block);
    EXPECT_EQ(v.Comments, u"x");
    EXPECT_EQ(v.CompanyName, u"");
    EXPECT_EQ(v.FileVer, u"1.10.0.113");

    // A key without its terminator inside the node.
    block = withStrings({versionText(u"Comments", u"x")});
    const std::vector<uint8_t> comments = utf16Bytes(u"Comments", false);
    at = std::search(block.begin(), block.end(), comments.begin(), comments.end()) - 6;
    at[0] = 6 + 4;  // the node ends in the middle of its key
    EXPECT_EQ(read(block).Comments, u"");
}

// ---- error numbers ----

TEST(ErrorNumbers, WindowsCodesMapToTheRaisedNumbers) {
    const std::pair<uint32_t, int32_t> cases[] = {
        {2, 53},  {3, 76},      {4, 67},    {5, 70},          {32, 70}, {33, 70},
        {14, 7},  {29, 57},     {30, 57},   {38, 62},         {39, 61}, {112, 61},
        {80, 58}, {183, 58},    {87, 5},    {123, 52},        {0, 0},   {1, 1},
        {6, 6},   {1234, 1234}, {206, 206}, {0xFFFFFFFF, -1},
    };
    for (const auto& [code, number] : cases)
        EXPECT_EQ(vilm::mFSO::MapApiError(code), number) << code;
}

}  // namespace
