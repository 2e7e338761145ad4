// Directory reading: the masked-trailer rule and the bounds of the walk,
// on archives held in memory behind the OS seam's File interface; and the
// check that keeps a system's name conversion to the codec's results.
#include "format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "memory_fs.h"
#include "names.h"
#include "pak_builder.h"

namespace {

using namespace vilm::testing;

struct Walk {
    bool opened = false;
    std::vector<std::string> names;
    bool damaged = false;
};

Walk walk(const Bytes& archive) {
    MemoryFile file(archive);
    vilm::PakDirectory dir;
    Walk w;
    w.opened = dir.open(file);
    if (!w.opened) return w;
    vilm::PakRecord rec;
    for (;;) {
        const auto next = dir.next(rec);
        if (next == vilm::PakDirectory::Next::end) break;
        if (next == vilm::PakDirectory::Next::damaged) {
            w.damaged = true;
            break;
        }
        w.names.emplace_back(reinterpret_cast<const char*>(rec.name));
    }
    return w;
}

const std::vector<PakEntry> kTree = {directory("data"), storedFile("data/a.txt", "alpha"),
                                     lzssFile("data/b.txt", "bravo", false)};

TEST(TrailerMask, DecidesAsTheArchivesRequire) {
    // A directory that fits only when unmasked; one whose masked reading also
    // fits but whose plain offset holds a plausible first record; count 0.
    struct Case {
        const char* what;
        Bytes archive;
        bool masked;
    };
    std::vector<PakEntry> manyFiles = {directory("d")};
    for (int i = 0; i < 40; ++i) manyFiles.push_back(storedFile("d/f" + std::to_string(i), "x"));
    const Case cases[] = {
        {"plain trailer of a written archive", buildPak(kTree), false},
        {"masked trailer whose plain reading does not fit", buildPak(kTree, {true}), true},
        {"plain, masked reading fits too, first record is plausible", buildPak(manyFiles, {false}),
         false},
        // Count 41 reads as 2 when not unmasked, and offset 48 as 27, in the
        // data: both readings fit, and only the probe of the first record
        // (method byte 'x' at 27, a folder record at 48) tells them apart.
        {"masked, plain reading fits too, only the masked one finds a first record",
         buildPak(manyFiles, {true}), true},
        {"plain count 0", buildPak({}, {}), false},
        {"wrong version", buildPak(kTree, {true, -1, -1, 17}), false},
    };
    for (const auto& c : cases) {
        MemoryFile file(c.archive);
        EXPECT_EQ(vilm::istrailermasked(file), c.masked) << c.what;
    }
}

TEST(DirectoryWalk, ReadsOnlyInsideTheDirectoryRegion) {
    const std::vector<std::string> all = {"data", "data/a.txt", "data/b.txt"};
    Bytes noTerminator = buildPak({directory("dir")});
    // Drop the name's zero byte: the record now runs into the trailer.
    noTerminator.erase(noTerminator.end() - 10);
    struct Case {
        const char* what;
        Bytes archive;
        bool opened;
        std::vector<std::string> names;
        bool damaged;
    };
    const Case cases[] = {
        {"plain", buildPak(kTree), true, all, false},
        {"masked trailer", buildPak(kTree, {true}), true, all, false},
        {"count 0", buildPak(kTree, {false, 0}), true, {}, false},
        {"huge count ends at the region's end", buildPak(kTree, {false, 0xFFFFFFF0}), true, all,
         true},
        {"count one too many", buildPak(kTree, {false, 4}), true, all, true},
        {"directory offset past the trailer", buildPak(kTree, {false, -1, 100000}), true, {}, true},
        {"name without its zero byte at the end", noTerminator, true, {}, true},
        {"version 17", buildPak(kTree, {false, -1, -1, 17}), false, {}, false},
        {"shorter than a trailer", Bytes{0, 0, 0, 0, 0, 0, 0, 18}, false, {}, false},
    };
    for (const auto& c : cases) {
        const Walk w = walk(c.archive);
        EXPECT_EQ(w.opened, c.opened) << c.what;
        EXPECT_EQ(w.names, c.names) << c.what;
        EXPECT_EQ(w.damaged, c.damaged) << c.what;
    }
}

TEST(DirectoryWalk, NameOf255BytesIsReadWhole) {
    const std::string longName = "d/" + std::string(253, 'n');
    const Walk w = walk(buildPak({directory("d"), storedFile(longName, "x")}));
    ASSERT_EQ(w.names.size(), 2u);
    EXPECT_EQ(w.names[1], longName);
}

// Windows converts names with its own GB18030 where it has one; its answer
// is kept only where it is exactly the codec's, so a substitution (U+FFFD
// for a bad byte, '?' for a lone surrogate) or another edition's mapping
// never gives a name the codec would not.
TEST(NameConversion, SystemAnswerStandsOnlyWhereItIsTheCodecs) {
    const char gb[] = "data/\xD6\xD0\x81\x30\x81\x30";  // "data/" U+4E2D U+0080
    const std::u16string wide = u"data/\u4E2D\u0080";
    const char16_t* w = wide.c_str();
    const uint8_t* g = reinterpret_cast<const uint8_t*>(gb);
    struct Case {
        const char* what;
        bool toWide;
        const void* source;
        int32_t sourceLength;
        std::u16string wideOut;  // for toWide
        std::string gbOut;       // otherwise
        bool stands;
    };
    const Case cases[] = {
        {"GB18030 to UTF-16, exact", true, g, -1, std::u16string(w, wide.size() + 1), "", true},
        {"counted source, no terminator", true, g, 11, wide, "", true},
        {"U+FFFD for a valid sequence", true, g, -1, std::u16string(u"data/\u4E2D\uFFFD", 8), "",
         false},
        {"terminator lost", true, g, -1, wide, "", false},
        {"bad byte replaced", true, "a\x80", -1, std::u16string(u"a\uFFFD", 3), "", false},
        {"UTF-16 to GB18030, exact", false, w, -1, u"", std::string(gb, sizeof gb), true},
        {"best fit for a character", false, w, -1, u"", std::string("data/\xD6\xD0?", 9), false},
        {"lone surrogate as '?'", false, u"a\xD800", -1, u"", std::string("a?", 3), false},
        {"another edition's bytes for U+E81E", false, u"\uE81E", -1, u"",
         std::string("\x82\x35\x90\x37", 5), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool stands =
            c.toWide ? vilm::systemResultStands(true, c.source, c.sourceLength, c.wideOut.data(),
                                                static_cast<int32_t>(c.wideOut.size()))
                     : vilm::systemResultStands(false, c.source, c.sourceLength, c.gbOut.data(),
                                                static_cast<int32_t>(c.gbOut.size()));
        EXPECT_EQ(stands, c.stands);
    }
    EXPECT_FALSE(vilm::systemResultStands(true, g, -1, w, 0));
}

}  // namespace
