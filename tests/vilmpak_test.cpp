// The pieces of vilmpak that decide what the user sees: which entries a
// pattern picks, how names and the directory are shown (table and JSON) and
// the progress line.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "archive.h"
#include "listing.h"
#include "memory_fs.h"
#include "output.h"
#include "pak_builder.h"
#include "pattern.h"
#include "progress.h"

using namespace vilm::testing;
using vilm::cli::Pattern;

namespace {

TEST(VilmpakPattern, MatchesAndSelectsByComponent) {
    struct Case {
        const char16_t* pattern;
        const char16_t* name;
        bool matches;  // the whole name
        bool selects;  // the name or a folder it lies in
    };
    const Case cases[] = {
        {u"music/a.bin", u"music/a.bin", true, true},
        {u"music", u"music/a.bin", false, true},  // a folder takes what lies in it
        {u"music/", u"music/sub/b.bin", false, true},
        {u"musi", u"music/a.bin", false, false},  // only whole components
        {u"music/a.bin", u"music", false, false},
        {u"*", u"music", true, true},
        {u"*", u"music/a.bin", false, true},  // '*' never crosses a separator
        {u"*.bin", u"music/a.bin", false, false},
        {u"*/*.bin", u"music/a.bin", true, true},
        {u"music/*", u"music/sub/b.bin", false, true},
        {u"m*c/?.bin", u"music/a.bin", true, true},
        {u"m*c/?.bin", u"music/ab.bin", false, false},
        {u"*a*b*", u"xaxxbx", true, true},  // '*' gives back what it took
        {u"*ab", u"aab", true, true},
        {u"a*", u"b", false, false},
        {u"**", u"", true, true},
        // '/' and '\' both separate, in the pattern and in the name.
        {u"music\\a.bin", u"music/a.bin", true, true},
        {u"music/a.bin", u"music\\a.bin", true, true},
        {u"?", u"/", false, false},
        // ASCII letters in any case, as the library looks names up.
        {u"MUSIC/A.BIN", u"music/a.bin", true, true},
        {u"[A-C].txt", u"b.txt", true, true},
        {u"\u00C4.txt", u"\u00E4.txt", false, false},  // only ASCII folds
        // Sets and ranges.
        {u"[ab].txt", u"b.txt", true, true},
        {u"[!ab].txt", u"b.txt", false, false},
        {u"[^ab].txt", u"c.txt", true, true},
        {u"[a-c][0-9]", u"b7", true, true},
        {u"[]x]", u"]", true, true},  // ']' first belongs to the set
        {u"[!]x]", u"y", true, true},
        {u"[*]", u"*", true, true},  // a wildcard inside a set is literal
        {u"[*]", u"a", false, false},
        {u"[ab", u"[ab", true, true},  // no closing bracket: a literal '['
        {u"[ab", u"a", false, false},
        // A character beyond U+FFFF is one character for '?'.
        {u"?.txt", u"\U00020000.txt", true, true},
        {u"\u4E2D?", u"\u4E2D\u6587", true, true},
        {u"[\u4E00-\u9FFF]*", u"\u4E2D\u6587", true, true},
        // Hostile names are matched as they stand.
        {u"*/../*", u"trav/../up.txt", true, true},
        {u"trav/ok.txt", u"trav//ok.txt", false, false},
    };
    for (const Case& c : cases) {
        const Pattern p(c.pattern);
        SCOPED_TRACE(::testing::Message() << "pattern " << vilm::cli::toUtf8(c.pattern) << ", name "
                                          << vilm::cli::toUtf8(c.name));
        EXPECT_EQ(p.matches(c.name), c.matches);
        EXPECT_EQ(p.selects(c.name), c.selects);
    }
}

// An archive in memory, opened as vilmpak opens one.
class VilmpakListing : public ::testing::Test {
  protected:
    void open(const std::vector<PakEntry>& entries) {
        ASSERT_EQ(pak_.open(std::make_unique<MemoryFile>(buildPak(entries))),
                  vilm::Archive::Status::ok);
    }
    vilm::Archive pak_;
};

const std::vector<PakEntry>& sample() {
    static const std::vector<PakEntry> entries = [] {
        PakEntry bad = storedFile("d/\x81\x20.txt", "x");
        PakEntry seven = storedFile("d/seven", "7");
        seven.method = 7;
        return std::vector<PakEntry>{
            directory("d"),
            lzssFile("d/a.bin", std::string(40, 'a'), false),  // literals: 45 stored bytes
            storedFile("d/\xD6\xD0\xCE\xC4.txt", "chinese"),   // GB18030 for U+4E2D U+6587
            storedFile("d/line\nfeed", ""),
            bad,
            seven,
        };
    }();
    return entries;
}

TEST_F(VilmpakListing, TableShowsEveryRecordAndTheTotal) {
    open(sample());
    EXPECT_EQ(vilm::cli::listingText(pak_),
              u"dir               0           0      -  d\n"
              u"lzss             45          40   113%  d/a.bin\n"
              u"stored            7           7   100%  d/\u4E2D\u6587.txt\n"
              u"stored            0           0      -  d/line\\nfeed\n"
              u"stored            1           1   100%  d/\\x81 .txt\n"
              u"?7                1           1   100%  d/seven\n"
              u"                 54          49   110%  6 entries\n");
}

TEST_F(VilmpakListing, JsonCarriesTheRecordsWithUtf8Names) {
    open(sample());
    const auto list = nlohmann::json::parse(vilm::cli::listingJson(pak_));
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 6u);
    const auto& a = list[1];
    EXPECT_EQ(a["index"], 2);
    EXPECT_EQ(a["name"], "d/a.bin");
    EXPECT_EQ(a["method"], 1);
    EXPECT_EQ(a["methodName"], "lzss");
    EXPECT_EQ(a["offset"], 0);
    EXPECT_EQ(a["storedSize"], 45);
    EXPECT_EQ(a["unpackedSize"], 40);
    EXPECT_EQ(list[2]["name"], "d/\xE4\xB8\xAD\xE6\x96\x87.txt");  // UTF-8
    EXPECT_EQ(list[2]["offset"], 45);
    EXPECT_EQ(list[3]["name"], "d/line\nfeed");  // JSON escapes it itself
    EXPECT_TRUE(list[4]["name"].is_null());      // no UTF-16 form
    EXPECT_EQ(list[5]["methodName"], "?7");
    for (const auto& item : list) EXPECT_EQ(item.size(), 7u);
    // One record a line, for scripts that read lines.
    const std::string text = vilm::cli::listingJson(pak_);
    EXPECT_EQ(text.substr(0, text.find('\n', 2)),
              "[\n  {\"index\":1,\"name\":\"d\",\"method\":2,\"methodName\":\"dir\",\"offset\":0,"
              "\"storedSize\":0,\"unpackedSize\":0},");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
}

TEST_F(VilmpakListing, EmptyArchive) {
    open({});
    EXPECT_EQ(vilm::cli::listingText(pak_), u"                  0           0      -  0 entries\n");
    EXPECT_EQ(vilm::cli::listingJson(pak_), "[]\n");
}

TEST(VilmpakProgress, ByteCounts) {
    const std::pair<uint64_t, std::u16string> cases[] = {
        {0, u"0 B"},
        {1023, u"1023 B"},
        {1024, u"1.0 KiB"},
        {1536, u"1.5 KiB"},
        {1048575, u"1024.0 KiB"},  // rounded up, still counted in KiB
        {1048576, u"1.0 MiB"},
        {uint64_t{5} << 40, u"5.0 TiB"},
        {uint64_t{5000} << 40, u"5000.0 TiB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(vilm::cli::byteText(bytes), text) << bytes;
}

TEST(VilmpakProgress, LineShowsEntriesBytesRateAndTimeLeft) {
    using vilm::cli::progressLine;
    const vilm::cli::ProgressCounts extracting{3, 12, 1 << 20, 4 << 20};
    // Rate and time left only once a second has passed.
    EXPECT_EQ(progressLine(extracting, 0.5, 80), u"3/12 entries  1.0 MiB of 4.0 MiB");
    EXPECT_EQ(progressLine(extracting, 2.0, 80),
              u"3/12 entries  1.0 MiB of 4.0 MiB  512.0 KiB/s  0:06 left");
    // Packing does not know its bytes in advance: time left by the entries.
    const vilm::cli::ProgressCounts packing{30, 40, 3 << 20, 0};
    EXPECT_EQ(progressLine(packing, 90.0, 80), u"30/40 entries  3.0 MiB  34.1 KiB/s  0:30 left");
    const vilm::cli::ProgressCounts slow{1, 1000, 1000, 1000000};
    EXPECT_EQ(progressLine(slow, 4.0, 80),
              u"1/1000 entries  1000 B of 976.6 KiB  250 B/s  1:06:36 left");
    // Never into the terminal's last column.
    EXPECT_EQ(progressLine(extracting, 2.0, 20), u"3/12 entries  1.0 M");
    // Nothing done yet: no estimate.
    EXPECT_EQ(progressLine({0, 5, 0, 100}, 3.0, 80), u"0/5 entries  0 B of 100 B  0 B/s");
}

}  // namespace
