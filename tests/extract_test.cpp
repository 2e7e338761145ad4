// Whole-archive extraction on the real file system, in a scratch folder:
// what lands on disk, what is refused, and that nothing lands outside.
#include "console_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "archive.h"
#include "corpus.h"
#include "forwarding_fs.h"
#include "lzss.h"
#include "names.h"
#include "os.h"
#include "pak_builder.h"
#include "scratch.h"

namespace fs = std::filesystem;
using namespace vilm::testing;

namespace {

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Extraction writes files in output pieces of this size (one buffer of the
// writing thread); the window of 4095 bytes is carried from one to the next.
constexpr size_t kPiece = 1 << 20;

// An LZSS entry whose stream holds real matches (the production encoder's,
// level 0), so that matches reach back across every cut between pieces.
PakEntry encodedFile(const std::string& name, const Bytes& content, bool masked) {
    PakEntry e;
    e.name = name;
    e.method = masked ? 3 : 1;
    e.unpacked = static_cast<uint32_t>(content.size());
    const uint32_t n = static_cast<uint32_t>(content.size());
    e.data.resize(n != 0 ? vilm::lzss::compressBound(n) : 1);
    uint32_t len = 0;
    vilm::lzss::encode(content.data(), n, e.data.data(), &len, 0,
                       masked ? vilm::lzss::Variant::masked : vilm::lzss::Variant::plain);
    e.data.resize(len);
    return e;
}

class Extraction : public ScratchTest {
  protected:
    Extraction() : ScratchTest("vilm_extract_") {}
    void SetUp() override {
        ScratchTest::SetUp();
        fs::create_directories(root_ / "box");
    }

    // Writes the archive into box/ and unpacks it there.
    int32_t unpack(const Bytes& archive, uint32_t* failures) {
        const fs::path pak = root_ / "box" / "test.pak";
        writeFile(pak, archive);
        return vilm::decodepakfileW(pak.u16string(), failures);
    }

    // Every file below the scratch root except the archive, with contents;
    // directories map to "<dir>".
    std::map<std::string, std::string> tree() const {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(root_)) {
            const std::string rel = fs::relative(e.path(), root_).generic_u8string();
            if (rel == "box" || rel == "box/test.pak") continue;
            if (e.is_directory()) {
                out[rel] = "<dir>";
            } else {
                std::ifstream in(e.path(), std::ios::binary);
                out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
            }
        }
        return out;
    }
};

TEST_F(Extraction, UnpacksEveryMethodBesideTheArchive) {
    // 中文 in GB18030 (two-byte) and U+20000 (four-byte).
    const std::string chinese = "\xD6\xD0\xCE\xC4";
    const std::string ext4 = "\x95\x32\x82\x36";
    const std::string longName = std::string(150, 'n');
    const Bytes archive = buildPak({
        directory("data"),
        storedFile("data/a.txt", "alpha"),
        lzssFile("data/b.txt", "bravo bravo", false),
        lzssFile("data/c.txt", "charlie", true),
        storedFile("data/empty", ""),
        lzssFile("data/empty.lz", "", false),
        directory("data/" + chinese),
        storedFile("data/" + chinese + "/" + ext4 + ".txt", "four"),
        storedFile("data/" + longName, "long"),
    });
    uint32_t failures = 99;
    ASSERT_EQ(unpack(archive, &failures), vilm::kExtractDone);
    EXPECT_EQ(failures, 0u);
    const std::string chineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";
    const std::string ext4Utf8 = "\xF0\xA0\x80\x80";
    const std::map<std::string, std::string> expected = {
        {"box/data", "<dir>"},
        {"box/data/a.txt", "alpha"},
        {"box/data/b.txt", "bravo bravo"},
        {"box/data/c.txt", "charlie"},
        {"box/data/empty", ""},
        {"box/data/empty.lz", ""},
        {"box/data/" + chineseUtf8, "<dir>"},
        {"box/data/" + chineseUtf8 + "/" + ext4Utf8 + ".txt", "four"},
        {"box/data/" + longName, "long"},
    };
    EXPECT_EQ(tree(), expected);

    // A second run replaces every file and keeps the folders, without asking.
    std::ofstream(root_ / "box/data/a.txt") << "changed";
    ASSERT_EQ(unpack(archive, &failures), vilm::kExtractDone);
    EXPECT_EQ(tree(), expected);
}

TEST_F(Extraction, RefusesEntriesOneByOneAndGoesOn) {
    struct Case {
        const char* what;
        PakEntry bad;
    };
    PakEntry sizesDiffer = storedFile("d/sizes", "abc");
    sizesDiffer.unpacked = 4;
    PakEntry method7 = storedFile("d/seven", "abc");
    method7.method = 7;
    PakEntry pastEnd = storedFile("d/past", "abc");
    pastEnd.offset = 1000;
    PakEntry hugeUnpacked = lzssFile("d/huge", "0123456789", false);
    hugeUnpacked.unpacked = 0x7FFFFFFF;
    PakEntry shortStream = lzssFile("d/short", "0123456789", true);
    shortStream.unpacked = 12;
    PakEntry badName = storedFile(std::string("d/\x81\x20", 4), "abc");
    // Points at d/0first's byte: records sharing one stream would make the
    // output grow with their number, not with the archive.
    PakEntry overlapping = storedFile("d/again", "1");
    overlapping.offset = 0;
    const Case cases[] = {
        {"stored sizes differ", sizesDiffer},
        {"method 7", method7},
        {"data past the end of the file", pastEnd},
        {"unpacked size beyond any stream's reach", hugeUnpacked},
        {"stream shorter than its unpacked size", shortStream},
        {"name that is not GB18030", badName},
        {"parent component", storedFile("d/../../escape", "x")},
        {"backslash parent", storedFile("..\\escape", "x")},
        {"absolute", storedFile("/tmp/escape", "x")},
        {"drive letter", storedFile("C:escape", "x")},
        {"UNC", storedFile("\\\\server\\share\\x", "x")},
        {"output path beyond 259 units", storedFile("d/" + std::string(253, 'n'), "x")},
        {"data that overlaps an earlier entry's", overlapping},
    };
    for (const auto& c : cases) {
        fs::remove_all(root_ / "box" / "d");
        uint32_t failures = 0;
        const Bytes archive = buildPak(
            {directory("d"), storedFile("d/0first", "1"), c.bad, storedFile("d/zlast", "2")});
        ASSERT_EQ(unpack(archive, &failures), vilm::kExtractDone) << c.what;
        EXPECT_EQ(failures, 1u) << c.what;
        const std::map<std::string, std::string> expected = {
            {"box/d", "<dir>"}, {"box/d/0first", "1"}, {"box/d/zlast", "2"}};
        EXPECT_EQ(tree(), expected) << c.what;
    }
}

TEST_F(Extraction, ArchiveLevelFailures) {
    uint32_t failures = 0;
    EXPECT_EQ(vilm::decodepakfileW((root_ / "missing.pak").u16string(), &failures),
              vilm::kExtractCannotOpen);
    EXPECT_EQ(unpack(buildPak({directory("d")}, {false, -1, -1, 17}), &failures),
              vilm::kExtractBadVersion);
    EXPECT_EQ(unpack(Bytes{1, 2, 3}, &failures), vilm::kExtractBadVersion);
    // A damaged directory is walked up to the damage, then reported once.
    EXPECT_EQ(unpack(buildPak({directory("d")}, {false, 0xFFFFFFF0}), &failures),
              vilm::kExtractDone);
    EXPECT_EQ(failures, 1u);
    EXPECT_EQ(tree(), (std::map<std::string, std::string>{{"box/d", "<dir>"}}));
}

TEST_F(Extraction, AFailedWriteIsReportedAndLeavesNoTruncatedFile) {
    FullDisk full(vilm::os::fileSystem());
    uint32_t failures = 0;
    int32_t result;
    {
        FileSystemSwap swap(full);
        result =
            unpack(buildPak({directory("d"), storedFile("d/a", "data"), storedFile("d/e", "")}),
                   &failures);
    }
    EXPECT_EQ(result, vilm::kExtractDone);
    EXPECT_EQ(failures, 1u);
    EXPECT_EQ(tree(), (std::map<std::string, std::string>{{"box/d", "<dir>"}, {"box/d/e", ""}}));
}

TEST_F(Extraction, StreamsEntriesOfEverySizeAroundItsPieces) {
    // Sizes around the output piece and the window: each cut between pieces
    // falls inside a match, a group or a run somewhere.
    const size_t sizes[] = {4095,   4096,       4097,          2 * 4095,      kPiece - 1,
                            kPiece, kPiece + 1, kPiece + 4095, 3 * kPiece + 7};
    std::vector<PakEntry> entries = {directory("d")};
    std::map<std::string, std::string> expected = {{"box/d", "<dir>"}};
    for (const size_t size : sizes) {
        const std::string n = std::to_string(size);
        const Bytes text = vilm::corpus::make(vilm::corpus::Kind::text, size);
        const Bytes runs = vilm::corpus::make(vilm::corpus::Kind::runs, size);
        entries.push_back(storedFile("d/stored" + n, std::string(text.begin(), text.end())));
        entries.push_back(encodedFile("d/plain" + n, text, false));
        entries.push_back(encodedFile("d/masked" + n, runs, true));
        expected["box/d/stored" + n] = expected["box/d/plain" + n] =
            std::string(text.begin(), text.end());
        expected["box/d/masked" + n] = std::string(runs.begin(), runs.end());
    }
    uint32_t failures = 99;
    ASSERT_EQ(unpack(buildPak(entries), &failures), vilm::kExtractDone);
    EXPECT_EQ(failures, 0u);
    const auto got = tree();
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [name, content] : expected) {
        ASSERT_EQ(got.count(name), 1u) << name;
        EXPECT_TRUE(got.at(name) == content) << name << " differs";
    }
}

// The temporary beside the output file has a longer name than the file:
// an output path as long as extraction takes (259 units, Windows' limit) is
// still written, and so is a name as long as a POSIX system takes.
TEST_F(Extraction, NamesAtTheSystemsLimitsAreWritten) {
    const fs::path pak = root_ / "box" / "test.pak";
    const size_t prefix = vilm::outputprefix(pak.u16string()).size();
    ASSERT_LT(prefix + 20, vilm::kMaxPathUnits);
    const std::string name(std::min<size_t>(250, vilm::kMaxPathUnits - prefix), 'n');
    uint32_t failures = 99;
    ASSERT_EQ(unpack(buildPak({lzssFile(name, "long", true)}), &failures), vilm::kExtractDone);
    EXPECT_EQ(failures, 0u);
    EXPECT_EQ(tree(), (std::map<std::string, std::string>{{"box/" + name, "long"}}));
}

// A stream that decodes short, or a disk that fills up, in the first piece
// of an entry or far into it: the entry fails, no file and no temporary is
// left, and a file that had the name keeps its content.
TEST_F(Extraction, AnEntryThatFailsMidwayLeavesTheNameAsItWas) {
    const Bytes big = vilm::corpus::make(vilm::corpus::Kind::text, 2 * kPiece + 100);
    const std::string bigText(big.begin(), big.end());
    PakEntry shortSmall = lzssFile("f", "0123456789", false);
    shortSmall.unpacked = 11;
    PakEntry shortBig = encodedFile("f", big, true);
    shortBig.unpacked += 1;
    PakEntry cutBig = encodedFile("f", big, false);
    cutBig.data.resize(cutBig.data.size() / 2);
    struct Case {
        const char* what;
        PakEntry entry;
        size_t diskBudget;  // bytes a file may take before writes fail; 0: no limit
        vilm::Problem problem;
    };
    const Case cases[] = {
        {"a small stream one byte short", shortSmall, 0, vilm::Problem::damaged},
        {"a large stream one byte short", shortBig, 0, vilm::Problem::damaged},
        {"a large stream cut in half", cutBig, 0, vilm::Problem::damaged},
        {"a full disk in the second piece of a stored entry", storedFile("f", bigText),
         kPiece + kPiece / 2, vilm::Problem::cannotWrite},
        {"a full disk in the third piece of an LZSS entry", encodedFile("f", big, false),
         2 * kPiece, vilm::Problem::cannotWrite},
        {"a full disk at the first byte", encodedFile("f", big, true), 1,
         vilm::Problem::cannotWrite},
    };
    for (const auto& c : cases) {
        for (const bool existing : {false, true}) {
            fs::remove_all(root_ / "box");
            fs::create_directories(root_ / "box");
            if (existing) writeFile(root_ / "box" / "f", bytesOf("old"));
            const fs::path pak = root_ / "box" / "test.pak";
            writeFile(pak, buildPak({c.entry, storedFile("after", "written")}));
            FillingDisk disk(vilm::os::fileSystem(), c.diskBudget);
            vilm::Archive archive;
            ASSERT_EQ(archive.open(pak.u16string()), vilm::Archive::Status::ok);
            vilm::os::Path path;
            vilm::Problem problem;
            {
                std::unique_ptr<FileSystemSwap> swap;
                if (c.diskBudget != 0) swap = std::make_unique<FileSystemSwap>(disk);
                problem = archive.extract(archive.entries()[0], u"f",
                                          (root_ / "box").u16string() + u"/", path);
            }
            EXPECT_EQ(problem, c.problem) << c.what;
            std::map<std::string, std::string> expected;
            if (existing) expected["box/f"] = "old";
            EXPECT_EQ(tree(), expected) << c.what << (existing ? ", over a file" : "");
            EXPECT_EQ(temporaries(), std::vector<std::string>{}) << c.what;
        }
    }
}

// Links in the output folder that lead out of it: nothing is written
// through them, they and what they point to stay as they were, and each
// entry that would have gone through one fails.
TEST_F(Extraction, NeverWritesThroughALinkInTheOutputFolder) {
    struct Case {
        const char* what;
        const char* link;    // below box/
        const char* target;  // what it points to, relative to the link's folder
        bool folder;         // a link to a folder
        std::vector<PakEntry> entries;
    };
    const Case cases[] = {
        {"a folder link on the way",
         "sub",
         "../outside",
         true,
         {storedFile("sub/x", "through"), lzssFile("sub/y", "through", false)}},
        {"a folder entry at a folder link",
         "sub",
         "../outside",
         true,
         {directory("sub"), storedFile("sub/x", "through")}},
        {"a file link at the name", "f", "../outside/target", false, {storedFile("f", "through")}},
        {"a dangling link at the name",
         "f",
         "../outside/none",
         false,
         {lzssFile("f", "through", true)}},
        {"a link deeper down",
         "d/sub",
         "../../outside",
         true,
         {directory("d/sub"), storedFile("d/sub/x", "through")}},
    };
    for (const auto& c : cases) {
        fs::remove_all(root_);
        fs::create_directories(root_ / "box" / "d");
        fs::create_directories(root_ / "outside");
        writeFile(root_ / "outside" / "target", bytesOf("kept"));
        std::error_code error;
        if (c.folder) {
            fs::create_directory_symlink(c.target, root_ / "box" / c.link, error);
        } else {
            fs::create_symlink(c.target, root_ / "box" / c.link, error);
        }
        if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
        if (!vilm::os::fileSystem().exists((root_ / "box" / c.link).u16string()) ||
            fs::path::preferred_separator != '/') {
            GTEST_SKIP() << "Windows shows links only as reparse points, which Wine lacks";
        }
        std::vector<PakEntry> entries = c.entries;
        entries.push_back(storedFile("after", "written"));
        uint32_t failures = 0;
        ASSERT_EQ(unpack(buildPak(entries), &failures), vilm::kExtractDone) << c.what;
        EXPECT_EQ(failures, c.entries.size()) << c.what;
        EXPECT_EQ(readFile(root_ / "box" / "after"), bytesOf("written")) << c.what;
        EXPECT_TRUE(fs::is_symlink(root_ / "box" / c.link)) << c.what;
        EXPECT_EQ(fs::read_symlink(root_ / "box" / c.link), fs::path(c.target)) << c.what;
        std::vector<std::string> outside;
        for (const auto& e : fs::recursive_directory_iterator(root_ / "outside")) {
            outside.push_back(e.path().filename().u8string());
        }
        EXPECT_EQ(outside, std::vector<std::string>{"target"}) << c.what;
        EXPECT_EQ(readFile(root_ / "outside" / "target"), bytesOf("kept")) << c.what;
    }
}

// A hard link in the output folder shares its file with a name outside:
// extraction replaces the name in the folder, and the file outside keeps
// its content.
TEST_F(Extraction, NeverWritesThroughAHardLinkInTheOutputFolder) {
    const Bytes big = vilm::corpus::make(vilm::corpus::Kind::text, kPiece + 5000);
    const std::pair<const char*, PakEntry> cases[] = {
        {"a stored entry", storedFile("f", "through")},
        {"a small LZSS entry", lzssFile("f", "through", true)},
        {"an LZSS entry of two pieces", encodedFile("f", big, false)},
    };
    for (const auto& [what, entry] : cases) {
        fs::remove_all(root_);
        fs::create_directories(root_ / "box");
        fs::create_directories(root_ / "outside");
        writeFile(root_ / "outside" / "target", bytesOf("kept"));
        std::error_code error;
        fs::create_hard_link(root_ / "outside" / "target", root_ / "box" / "f", error);
        if (error) GTEST_SKIP() << "no hard links here: " << error.message();
        uint32_t failures = 99;
        ASSERT_EQ(unpack(buildPak({entry}), &failures), vilm::kExtractDone) << what;
        EXPECT_EQ(failures, 0u) << what;
        EXPECT_EQ(readFile(root_ / "outside" / "target"), bytesOf("kept")) << what;
        const Bytes expected = entry.method == 1 ? big : bytesOf("through");
        EXPECT_TRUE(readFile(root_ / "box" / "f") == expected) << what;
    }
}

// An entry that names the archive being read, under its own name or another
// name of the same file, would cut it short and lose every later entry.
TEST_F(Extraction, NeverWritesOntoTheArchiveItself) {
    std::vector<std::string> names = {"test.pak", "alias.pak"};
    if (vilm::os::aliasingFileNames()) names.push_back("TEST.PAK");  // one file on Windows
    for (const std::string& name : names) {
        fs::remove(root_ / "box" / "alias.pak");
        fs::remove(root_ / "box" / "after");
        const Bytes archive =
            buildPak({storedFile(name, "overwritten"), storedFile("after", "written")});
        writeFile(root_ / "box" / "test.pak", archive);
        std::error_code error;
        fs::create_hard_link(root_ / "box" / "test.pak", root_ / "box" / "alias.pak", error);
        if (error && name == "alias.pak") continue;  // no hard links on this file system
        uint32_t failures = 0;
        EXPECT_EQ(vilm::decodepakfileW((root_ / "box" / "test.pak").u16string(), &failures),
                  vilm::kExtractDone)
            << name;
        EXPECT_EQ(failures, 1u) << name;
        EXPECT_EQ(readFile(root_ / "box" / "test.pak"), archive) << name;
        EXPECT_EQ(readFile(root_ / "box" / "after"), bytesOf("written")) << name;
    }
}

TEST_F(Extraction, AFolderThatCannotBeCreatedIsAFailedEntry) {
    const std::pair<const char*, std::vector<PakEntry>> cases[] = {
        {"a file of the folder's name", {storedFile("d", "file"), directory("d")}},
        {"a missing parent", {directory("m/sub")}},
    };
    for (const auto& [what, entries] : cases) {
        fs::remove_all(root_ / "box");
        fs::create_directories(root_ / "box");
        uint32_t failures = 0;
        ASSERT_EQ(unpack(buildPak(entries), &failures), vilm::kExtractDone) << what;
        EXPECT_EQ(failures, 1u) << what;
    }
}

TEST(OutputPrefix, CutsAfterTheLaterSeparator) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"D:\\games\\music.pak", u"D:\\games\\"},
        {u"music.pak", u""},
        {u"D:\\games/sub\\music.pak", u"D:\\games/sub\\"},
        {u"data/a\\b.pak", u"data/a\\"},
        {u"/abs/x.pak", u"/abs/"},
    };
    for (const auto& [path, prefix] : cases) EXPECT_EQ(vilm::outputprefix(path), prefix);
}

TEST(EntryNames, OnlyNamesThatStayInsideAreSafe) {
    struct Case {
        std::u16string name;
        bool safe;          // on every file system
        bool safeAliasing;  // on Windows file systems
    };
    const Case cases[] = {
        {u"data/a.bin", true, true},
        {u"a..b/c..", true, false},  // ".." inside a component is fine; a trailing dot aliases
        {u"data/..hidden", true, true},
        {u"", false, false},
        {u"..", false, false},
        {u"data/../../x", false, false},
        {u"data\\..\\..\\x", false, false},
        {u"./x", false, false},
        {u"/etc/passwd", false, false},
        {u"\\windows\\x", false, false},
        {u"\\\\server\\share\\x", false, false},
        {u"//server/share/x", false, false},
        {u"\\\\?\\C:\\x", false, false},
        {u"C:x", false, false},
        {u"c:\\x", false, false},
        {u"data/CON", true, false},
        {u"data/nul.txt", true, false},
        {u"data/com1", true, false},
        {u"data/COM10", true, true},
        {u"data/console", true, true},
        {u"data/x.txt:stream", true, false},
        {u"data/trailing ", true, false},
        {u"data/dot./x", true, false},
        {u"data/CONIN$", true, false},
        {u"data/conout$.log", true, false},
        {u"data/CONIN", true, true},
        {u"data/COM\u00B9", true, false},
        {u"data/com\u00B2.txt", true, false},
        {u"data/LPT\u00B3", true, false},
        {u"data/LPT\u2074", true, true},  // superscript four names no port
        {u"data/CON .txt", true, false},
        {u"data/nul  .tar.gz", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vilm::isSafeEntryName(c.name, false), c.safe)
            << testing::PrintToString(std::string(c.name.begin(), c.name.end()));
        EXPECT_EQ(vilm::isSafeEntryName(c.name, true), c.safeAliasing)
            << testing::PrintToString(std::string(c.name.begin(), c.name.end()));
    }
}

TEST(NameConversion, ConvertsBothWaysAndRefusesUnknownSelectors) {
    const char gb[] = "data/\xD6\xD0\xCE\xC4";
    char16_t wide[260];
    ASSERT_EQ(vilm::gb18030convert(vilm::CONV_GB_TO_WIDE, gb, -1, wide, 260), 8);
    EXPECT_EQ(std::u16string(wide), u"data/\u4E2D\u6587");
    uint8_t back[260];
    ASSERT_EQ(vilm::gb18030convert(vilm::CONV_WIDE_TO_GB, wide, -1, back, 260), 10);
    EXPECT_STREQ(reinterpret_cast<const char*>(back), gb);
    EXPECT_EQ(vilm::gb18030convert(vilm::CONV_GB_TO_WIDE, gb, -1, wide, 5), 0);  // too small
    EXPECT_EQ(vilm::gb18030convert(0x1234, gb, -1, wide, 260), 0);
}

}  // namespace
