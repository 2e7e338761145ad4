// Directory reading: the masked-trailer rule and the bounds of the walk,
// on archives held in memory behind the OS seam's File interface.
#include "format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "memory_fs.h"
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

}  // namespace
