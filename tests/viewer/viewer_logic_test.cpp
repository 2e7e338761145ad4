// The viewer's portable parts: the grid model and its listing, the status
// texts, the three unpack routes with the checks every entry passes first,
// the dialog text shaping and the wheel arithmetic. The window itself is
// tested under Wine (fmain_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app_error.h"
#include "grid.h"
#include "mAPI.h"
#include "mComDlg.h"
#include "mMain.h"
#include "mMouseWheel.h"
#include "pak_builder.h"
#include "scratch.h"
#include "texts.h"
#include "utf.h"
#include "viewer_files.h"

namespace fs = std::filesystem;

namespace {

using namespace vilm::viewer;
using vilm::testing::buildPak;
using vilm::testing::directory;
using vilm::testing::lzssFile;
using vilm::testing::PakEntry;
using vilm::testing::storedFile;

// Converts a path to the UTF-16 form that the viewer's functions take and return.
std::u16string u16(const fs::path& p) { return p.u16string(); }

// The sample archives of tests/data.
fs::path sample(const std::string& name) { return vilm::testing::sampleArchive(name); }
// Turns UTF-16 text into UTF-8 so that it can be streamed into a gtest failure message after `<<`.
std::string u8(const std::u16string& s) {
    std::string out;
    vilm::utf::toUtf8(s, out);
    return out;
}

// ---------------------------------------------------------------------------
// Texts and numbers

TEST(ViewerTexts, StatusLinesAsTheUserReadsThem) {
    // The count is always written into the text, zero included.
    EXPECT_EQ(listDoneText(3), u"列表完成,共有 3 个文件");
    EXPECT_EQ(listDoneText(0), u"列表完成,共有 0 个文件");
    EXPECT_EQ(listErrorText(0), u"列表错误,返回值 0");
    EXPECT_EQ(unpackRowText(1, 3, u"d/x.bin"), u"正在解压第 1 个文件,共有 3 个文件:\nd/x.bin");
    EXPECT_EQ(unpackEntryText(u"d"), u"正在解压文件:\nd");
    // With no failures only the bare completion text is shown; a nonzero count is appended after a
    // comma.
    EXPECT_EQ(unpackDoneText(0), u"解压完成");
    EXPECT_EQ(unpackDoneText(2), u"解压完成,2 个文件失败");
    // The most negative int32 has no positive int32 counterpart, yet it must still print in full.
    EXPECT_EQ(decimal32(-2147483647 - 1), u"-2147483648");
    EXPECT_EQ(decimal32(0), u"0");
}

// Leading spaces are skipped, one sign is taken, and reading stops at the first non-digit. No
// digits at all gives 0. The 23-digit input yields 999999999999999999, so only the first 18 digits
// count.
TEST(ViewerTexts, TextToNumberReadsLeadingDecimal) {
    const struct {
        std::u16string text;
        int64_t value;
    } cases[] = {
        {u"", 0},
        {u"2", 2},
        {u" 42", 42},
        {u"-7", -7},
        {u"+5", 5},
        {u"12ab", 12},
        {u"abc", 0},
        {u"-2147483648", -2147483648LL},
        {u"0009", 9},
        {u"-", 0},
        {u"99999999999999999999999", 999999999999999999LL},
    };
    // The UTF-8 form of the input names the failing case.
    for (const auto& c : cases) EXPECT_EQ(textToNumber(c.text), c.value) << u8(c.text);
}

// ---------------------------------------------------------------------------
// The grid and the listing

class ViewerFiles : public vilm::testing::ScratchTest {
  protected:
    // Each test of this fixture works below root_, the scratch folder that ScratchTest provides
    // under this prefix.
    ViewerFiles() : ScratchTest("vilm_viewer_") {}

    // Builds a pak from `entries` under root_/archives and returns its path as UTF-16. Parent
    // folders are created first, so a name with a folder part such as "missing-dir/none.pak" can
    // be written.
    std::u16string archive(const std::string& name, const std::vector<PakEntry>& entries) {
        const fs::path p = root_ / "archives" / name;
        fs::create_directories(p.parent_path());
        writeFile(p, buildPak(entries));
        return u16(p);
    }
    // Collects one column of every listed row. Row 0 holds the headers and is skipped.
    static std::vector<std::u16string> column(const Grid& grid, int col) {
        std::vector<std::u16string> out;
        for (int32_t row = 1; row < grid.rowCount(); ++row) out.push_back(grid.cellText(row, col));
        return out;
    }
    // cmList_Click without the window.
    static std::u16string list(Grid& grid, const std::u16string& path) {
        // Clearing first is what makes a second listing replace rows instead of adding to them.
        // finishListing turns enumerateInto's result into the status text.
        grid.clear();
        return finishListing(grid, enumerateInto(grid, path));
    }
};

// With nothing listed, a grid already has two rows: the header row and one empty row.
TEST_F(ViewerFiles, GridStartsWithTheHeaderAndOneEmptyRow) {
    Grid grid;
    EXPECT_EQ(grid.rowCount(), 2);
    const std::u16string headers[] = {u"文件名", u"类", u"文件偏移", u"压缩后大小", u"文件大小"};
    for (int col = 0; col < kColumns; ++col) {
        EXPECT_EQ(grid.cellText(0, col), headers[col]);
        EXPECT_EQ(grid.cellText(1, col), u"");
    }
    const int widths[] = {4000, 200, 1000, 1000, 1000};
    const int alignments[] = {1, 7, 7, 7, 7};
    for (int col = 0; col < kColumns; ++col) {
        EXPECT_EQ(kGridColumns[col].widthTwips, widths[col]);
        EXPECT_EQ(kGridColumns[col].alignment, alignments[col]);
    }
    // A row or column past the end reads as empty text, not as a failure.
    EXPECT_EQ(grid.cellText(2, 0), u"");
    EXPECT_EQ(grid.cellText(1, 5), u"");
}

// The type column reads 2 for the directory, 0 for stored and 1 for lzss. e.txt lies at offset 5
// because the 5 stored bytes of d/x.bin come before it. Column 4 holds the unpacked size.
TEST_F(ViewerFiles, ListingTwiceGivesTheSameRows) {
    const std::u16string path = archive(
        "three.pak",
        {directory("d"), storedFile("d/x.bin", "hello"), lzssFile("e.txt", "some text", false)});
    Grid grid;
    EXPECT_EQ(list(grid, path), u"列表完成,共有 3 个文件");
    const std::vector<std::u16string> names = {u"d", u"d/x.bin", u"e.txt"};
    EXPECT_EQ(column(grid, 0), names);
    EXPECT_EQ(column(grid, 1), (std::vector<std::u16string>{u"2", u"0", u"1"}));
    EXPECT_EQ(column(grid, 2), (std::vector<std::u16string>{u"0", u"0", u"5"}));
    EXPECT_EQ(column(grid, 4), (std::vector<std::u16string>{u"0", u"5", u"9"}));
    EXPECT_EQ(list(grid, path), u"列表完成,共有 3 个文件");
    EXPECT_EQ(column(grid, 0), names);
    // Four rows after the second listing, the header plus three, shows the rows were replaced, not
    // doubled.
    EXPECT_EQ(grid.rowCount(), 4);
}

// Each case starts from a grid with a left-over row. Whatever the outcome, the grid must end as
// the header plus one empty row. The second path adds "x" to a file that was written, so it names
// a file that does not exist.
TEST_F(ViewerFiles, EmptyMissingAndWrongArchivesLeaveOneEmptyRow) {
    const struct {
        std::u16string path;
        std::u16string status;
    } cases[] = {
        {archive("empty.pak", {}), u"列表完成,共有 0 个文件"},
        {archive("missing-dir/none.pak", {}) + u"x", u"列表错误,返回值 0"},
        {u"", u"列表错误,返回值 0"},
        {u16(sample("version17.pak")), u"列表错误,返回值 0"},
    };
    for (const auto& c : cases) {
        Grid grid;
        grid.addRow(u"left over", 0, 0, 0, 1);
        EXPECT_EQ(list(grid, c.path), c.status) << u8(c.path);
        EXPECT_EQ(grid.rowCount(), 2);
        EXPECT_EQ(grid.cellText(1, 0), u"");
    }
}

// The records read before the damage stay listed, but the status is still the error text.
TEST_F(ViewerFiles, ADamagedDirectoryIsAListErrorWithTheRecordsBeforeIt) {
    Grid grid;
    EXPECT_EQ(list(grid, u16(sample("truncated_dir.pak"))), u"列表错误,返回值 0");
    // The header row plus the two whole records makes a row count of 3.
    EXPECT_EQ(grid.rowCount(), 3);  // the two whole records
}

// After clear the added row sits behind the empty row. Removing row 1 moves it up to row 1, where
// its cells can be read.
TEST(ViewerGrid, NumbersAreSignedAndNamesKeepTheirTabs) {
    Grid grid;
    grid.clear();
    grid.addRow(u"a\tb", 1, -1, 0x7FFFFFFF, -2147483647 - 1);
    grid.removeRow(1);
    EXPECT_EQ(grid.cellText(1, 0), u"a\tb");
    EXPECT_EQ(grid.cellText(1, 1), u"1");
    EXPECT_EQ(grid.cellText(1, 2), u"-1");
    EXPECT_EQ(grid.cellText(1, 3), u"2147483647");
    EXPECT_EQ(grid.cellText(1, 4), u"-2147483648");
}

// Sorting by name ignores ASCII case. Sorting a size column compares numbers, not text. Repeating
// a sort never reverses it.
TEST(ViewerGrid, HeaderClicksSortAscendingOnly) {
    Grid grid;
    grid.clear();
    grid.removeRow(1);
    grid.addRow(u"Bee", 0, 30, 10, 10);
    grid.addRow(u"apple", 1, 20, 9, 9);
    grid.addRow(u"Cat", 2, 10, 0, 0);
    grid.addRow(u"ant", 0, 40, 100, 100);
    const auto names = [&] {
        std::vector<std::u16string> out;
        for (int32_t r = 1; r < grid.rowCount(); ++r) out.push_back(grid.cellText(r, 0));
        return out;
    };
    grid.sortByColumn(0);
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"ant", u"apple", u"Bee", u"Cat"}));
    grid.sortByColumn(4);  // numerically: 9 before 10
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"Cat", u"apple", u"Bee", u"ant"}));
    grid.sortByColumn(4);  // again ascending, not reversed
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"Cat", u"apple", u"Bee", u"ant"}));
    // Sorting is stable. After the column-4 sort the order was Cat(2), apple(1), Bee(0), ant(0),
    // so the two type-0 rows stay as Bee then ant.
    grid.sortByColumn(1);  // equal types keep their order
    EXPECT_EQ(names(), (std::vector<std::u16string>{u"Bee", u"ant", u"apple", u"Cat"}));
    EXPECT_EQ(Grid::sortCodeFor(0), 5);
    EXPECT_EQ(Grid::sortCodeFor(3), 3);
}

// ---------------------------------------------------------------------------
// Unpacking

// The current directory of methods 2 and 3, as a folder of the test. Paths
// are joined to it as the system joins a relative path, so a name that
// escaped would land outside it: the test records every path asked for.
class FolderDisk final : public Disk {
  public:
    // The root folder exists from construction on, so relative paths always have somewhere to
    // land.
    explicit FolderDisk(fs::path root) : root_(std::move(root)) { fs::create_directories(root_); }

    // Records the path, then creates each prefix that ends at a '/' or '\\' or at the end: "d/e"
    // makes "d" and then "d/e". A prefix that could not be created and is not already a folder
    // throws AppError(76). Starting at 1 keeps a leading separator from giving an empty prefix.
    void makePath(const std::u16string& path) override {
        asked.insert(path);
        std::error_code ec;
        for (size_t i = 1; i <= path.size(); ++i) {
            if (i == path.size() || path[i] == u'/' || path[i] == u'\\') {
                const fs::path p = at(path.substr(0, i));
                if (!fs::create_directory(p, ec) && !fs::is_directory(p)) throw vilm::AppError(76);
            }
        }
    }
    // The path and bytes are recorded before anything is checked, so failed writes appear in
    // `writes` too. It returns 3 without creating anything when the parent folder is missing. This
    // is how a file whose folder comes later in the run is counted as a failure.
    uint32_t writeBytes(const std::u16string& path, const uint8_t* data, size_t n) override {
        asked.insert(path);
        writes.emplace_back(path, std::string(reinterpret_cast<const char*>(data), n));
        const fs::path p = at(path);
        if (!fs::is_directory(p.parent_path())) return 3;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
        return 0;
    }
    // Backslashes become '/', so both separators make subfolders on any host. Joining with
    // operator/ would still let an absolute or ".." name leave root_, which is why the tests check
    // `asked`.
    fs::path at(const std::u16string& path) const {
        std::u16string s = path;
        for (char16_t& c : s) c = c == u'\\' ? u'/' : c;
        return root_ / fs::path(s);
    }

    // Every path passed to makePath or writeBytes, each kept once.
    std::set<std::u16string> asked;
    // One pair per writeBytes call, in call order, successful or not.
    std::vector<std::pair<std::u16string, std::string>> writes;  // in order

  private:
    fs::path root_;
};

// Every file below `folder`, relative, with its content.
std::map<std::string, std::string> tree(const fs::path& folder) {
    return vilm::testing::folderTree(folder);
}

// A progress callback that always lets the run continue; returning false ends a run.
const Progress kGoOn = [](const std::u16string&) { return true; };

// Method 2 over a listing of `listed`, reading from `path`.
uint32_t method2(Grid& grid, const std::u16string& path, FolderDisk& disk) {
    // unpackRows walks the grid's rows. The lambda stands for reading the path box, so it can name
    // an archive other than the one that was listed.
    Unpacker unpacker(disk, true);
    unpackRows(
        grid, [&] { return path; }, unpacker, kGoOn);
    return unpacker.failures();
}

// Method 3 walks the archive's entries directly, with no grid involved.
uint32_t method3(const std::u16string& path, FolderDisk& disk) {
    Unpacker unpacker(disk, true);
    unpackEntries(path, unpacker, kGoOn);
    return unpacker.failures();
}

// Methods 2 and 3 write the folder and the non-empty files, but not the empty z.txt. Method 1
// writes beside the archive and reports kOk.
TEST_F(ViewerFiles, TheThreeMethodsWriteTheSameTree) {
    const std::vector<PakEntry> entries = {directory("d"), lzssFile("d/x.bin", "abcabcabc", true),
                                           storedFile("d/y.txt", "plain"), storedFile("z.txt", "")};
    const std::u16string path = archive("tree.pak", entries);
    Grid grid;
    list(grid, path);
    FolderDisk two(root_ / "two"), three(root_ / "three");
    EXPECT_EQ(method2(grid, path, two), 0u);
    EXPECT_EQ(method3(path, three), 0u);
    EXPECT_EQ(unpackWhole(path), std::u16string(kOk));
    std::map<std::string, std::string> expected = {
        {"d/", ""}, {"d/x.bin", "abcabcabc"}, {"d/y.txt", "plain"}};
    EXPECT_EQ(tree(root_ / "two"), expected);
    EXPECT_EQ(tree(root_ / "three"), expected);
    // Method 1 writes beside the archive, and writes the empty file too.
    const vilm::testing::Bytes bytes = buildPak(entries);
    expected["z.txt"] = "";
    expected["tree.pak"] = std::string(bytes.begin(), bytes.end());
    EXPECT_EQ(tree(root_ / "archives"), expected);
}

// Each sample is copied into the scratch folder first, so that anything method 1 writes beside it
// stays out of tests/data.
TEST_F(ViewerFiles, Method1SaysFailWhenAnyEntryWasNotExtracted) {
    for (const char* name : {"sizes_differ.pak", "method7.pak", "traversal.pak", "huge_size.pak",
                             "past_end.pak", "version17.pak"}) {
        const fs::path copy = root_ / "m1" / name;
        fs::create_directories(copy.parent_path());
        fs::copy_file(sample(name), copy);
        EXPECT_EQ(unpackWhole(u16(copy)), std::u16string(kFail)) << name;
    }
    EXPECT_EQ(unpackWhole(u""), std::u16string(kFail));
    EXPECT_EQ(unpackWhole(u16(root_ / "none.pak")), std::u16string(kFail));
}

// Ascending by type puts the directory (type 2) after both files. d/x.bin is therefore written
// before d exists: writeBytes refuses it, and that is the one failure. top.txt is written, and d
// is created afterwards.
TEST_F(ViewerFiles, Method2AfterSortingByTypeSkipsFilesWhoseFolderIsNotThereYet) {
    const std::u16string path = archive(
        "tree.pak", {directory("d"), storedFile("d/x.bin", "x"), storedFile("top.txt", "t")});
    Grid grid;
    list(grid, path);
    grid.sortByColumn(1);
    FolderDisk disk(root_ / "out");
    EXPECT_EQ(method2(grid, path, disk), 1u);
    EXPECT_EQ(tree(root_ / "out"),
              (std::map<std::string, std::string>{{"d/", ""}, {"top.txt", "t"}}));
}

TEST_F(ViewerFiles, Method2LooksTheListedNamesUpInTheArchiveThePathBoxNamesNow) {
    const std::u16string a =
        archive("a.pak", {storedFile("same.txt", "from a"), storedFile("only-a.txt", "a"),
                          storedFile("longer.txt", "short")});
    const std::u16string b = archive(
        "b.pak", {storedFile("SAME.TXT", "from b"), storedFile("longer.txt", "much longer")});
    Grid grid;
    list(grid, a);
    FolderDisk disk(root_ / "out");
    // only-a.txt is missing in b; b's longer.txt does not fit the listed size.
    EXPECT_EQ(method2(grid, b, disk), 2u);
    EXPECT_EQ(tree(root_ / "out"), (std::map<std::string, std::string>{{"same.txt", "from b"}}));
}

// An entry smaller than the listed size is still accepted: the 3 bytes of b's f.txt are written as
// they are, not padded to the listed 10.
TEST_F(ViewerFiles, Method2WritesTheEntryNotAFilePaddedToTheListedSize) {
    const std::u16string a = archive("a.pak", {storedFile("f.txt", "0123456789")});
    const std::u16string b = archive("b.pak", {storedFile("f.txt", "abc")});
    Grid grid;
    list(grid, a);
    FolderDisk disk(root_ / "out");
    EXPECT_EQ(method2(grid, b, disk), 0u);
    EXPECT_EQ(tree(root_ / "out"), (std::map<std::string, std::string>{{"f.txt", "abc"}}));
}

// Method 2 finds each listed name by case-blind lookup and gets the first match both times. Method
// 3 reads each entry's own byte range.
TEST_F(ViewerFiles, NamesDifferingInCaseOnlyByNameGiveTheFirstByRangeEach) {
    const std::u16string path =
        archive("case.pak", {storedFile("A.txt", "upper"), storedFile("a.txt", "lower")});
    Grid grid;
    list(grid, path);
    FolderDisk two(root_ / "two"), three(root_ / "three");
    method2(grid, path, two);
    method3(path, three);
    // By name both rows fetch the first entry; by range each its own.
    using Writes = std::vector<std::pair<std::u16string, std::string>>;
    EXPECT_EQ(two.writes, (Writes{{u"A.txt", "upper"}, {u"a.txt", "upper"}}));
    EXPECT_EQ(three.writes, (Writes{{u"A.txt", "upper"}, {u"a.txt", "lower"}}));
}

// Hostile archives: methods 2 and 3 ask for no path outside the current
// directory, take no buffer for an impossible size, and count each entry they
// refuse; the good entries between are still written.
TEST_F(ViewerFiles, HostileArchivesWriteNothingOutsideAndCountTheirFailures) {
    // Both methods must report the same number of refused entries for each sample.
    const struct {
        const char* name;
        uint32_t failures;  // entries refused or not written
    } cases[] = {
        {"traversal.pak", 12}, {"win_names.pak", 12}, {"sizes_differ.pak", 2},
        {"method7.pak", 2},    {"huge_size.pak", 2},  {"short_stream.pak", 3},
        {"past_end.pak", 3},   {"bad_name.pak", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string path = u16(sample(c.name));
        Grid grid;
        list(grid, path);
        FolderDisk two(root_ / "two" / c.name), three(root_ / "three" / c.name);
        const uint32_t f2 = method2(grid, path, two), f3 = method3(path, three);
        EXPECT_EQ(f2, c.failures);
        EXPECT_EQ(f3, c.failures);
        for (const FolderDisk* disk : {&two, &three}) {
            for (const std::u16string& asked : disk->asked) {
                // Every path either method asked the disk for must pass the library's own
                // entry-name check.
                EXPECT_TRUE(vilm::isSafeEntryName(asked, true)) << u8(asked);
            }
        }
        // Both methods must leave identical trees.
        EXPECT_EQ(tree(root_ / "two" / c.name), tree(root_ / "three" / c.name));
    }
    // At least some good entries were written somewhere.
    EXPECT_TRUE(tree(root_ / "two").size() > 0);
    // Nothing beside the output folders.
    for (const auto& e : fs::directory_iterator(root_)) {
        EXPECT_TRUE(e.path().filename() == "two" || e.path().filename() == "three") << e.path();
    }
}

// An empty entry is neither written nor counted as a failure. The start-up grid's empty row does
// not count as a failed lookup.
TEST_F(ViewerFiles, EmptyEntriesAreSkippedWithoutCountingAndTheEmptyRowIsNoEntry) {
    const std::u16string path = archive("e.pak", {storedFile("empty.bin", "")});
    Grid unlisted;  // the start-up grid: one empty row
    FolderDisk disk(root_ / "out");
    EXPECT_EQ(method2(unlisted, path, disk), 0u);
    EXPECT_EQ(method3(path, disk), 0u);
    EXPECT_TRUE(tree(root_ / "out").empty());
}

// Progress runs before each row is written: the status for row 2 appears, yet "2" is never
// written. After the callback relists a one-entry archive, the row is checked against the grid's
// current size and the run ends.
TEST_F(ViewerFiles, Method2NeverReadsRowsTheGridNoLongerHas) {
    const std::u16string big = archive("big.pak", {storedFile("1", "1"), storedFile("2", "2"),
                                                   storedFile("3", "3"), storedFile("4", "4")});
    const std::u16string small = archive("small.pak", {storedFile("9", "9")});
    Grid grid;
    list(grid, big);
    FolderDisk disk(root_ / "out");
    Unpacker unpacker(disk, true);
    std::vector<std::u16string> statuses;
    // While row 2 is shown the user lists a one-entry archive.
    unpackRows(
        grid, [&] { return big; }, unpacker,
        [&](const std::u16string& status) {
            statuses.push_back(status);
            if (statuses.size() == 2) list(grid, small);
            return true;
        });
    EXPECT_EQ(statuses, (std::vector<std::u16string>{u"正在解压第 1 个文件,共有 4 个文件:\n1",
                                                     u"正在解压第 2 个文件,共有 4 个文件:\n2"}));
    EXPECT_EQ(tree(root_ / "out"), (std::map<std::string, std::string>{{"1", "1"}}));
}

// closeAtSecond returns true on its first call and false on its second. Both routes stop before
// writing the second entry, so only "1" is written.
TEST_F(ViewerFiles, ARunEndsWhenTheWindowCloses) {
    const std::u16string path =
        archive("p.pak", {storedFile("1", "1"), storedFile("2", "2"), storedFile("3", "3")});
    Grid grid;
    list(grid, path);
    FolderDisk two(root_ / "two"), three(root_ / "three");
    int shown = 0;
    const Progress closeAtSecond = [&](const std::u16string&) { return ++shown < 2; };
    Unpacker u2(two, true), u3(three, true);
    unpackRows(
        grid, [&] { return path; }, u2, closeAtSecond);
    shown = 0;
    unpackEntries(path, u3, closeAtSecond);
    const std::map<std::string, std::string> first = {{"1", "1"}};
    EXPECT_EQ(tree(root_ / "two"), first);
    EXPECT_EQ(tree(root_ / "three"), first);
}

// ---------------------------------------------------------------------------
// Dialog text and wheel arithmetic

TEST(ViewerComDlg, FilterBufferAndFlags) {
    // Each '|' becomes a NUL and a double NUL ends the buffer. "PAK 文件" is 6 characters, then NUL
    // (7), "*.pak" (12) and two NULs, which gives the length of 14.
    EXPECT_EQ(vilm::mComDlg::ConvertFilter(u"PAK 文件|*.pak"),
              std::u16string(u"PAK 文件\0*.pak\0\0", 14));
    EXPECT_EQ(vilm::mComDlg::ConvertFilter(u"A|*.a|B|*.b"),
              std::u16string(u"A\0*.a\0B\0*.b\0\0", 13));
    // The text is followed by a NUL and then padded with spaces up to `n` characters. Text that
    // already fills `n` gets the NUL beyond it: "abcd" with 4 gives 5 characters.
    EXPECT_EQ(vilm::mComDlg::FileBuffer(u"ab", 5), std::u16string(u"ab\0  ", 5));
    EXPECT_EQ(vilm::mComDlg::FileBuffer(u"", 3), std::u16string(u"\0  ", 3));
    EXPECT_EQ(vilm::mComDlg::FileBuffer(u"abcd", 4), std::u16string(u"abcd\0", 5));
    // Modes 1 to 3 each add their own bits to `extra`; modes 0 and 4 return `extra` unchanged. For
    // example, {1, 4} gives 0x81000 with bit 4 set.
    const struct {
        int32_t mode;
        uint32_t extra, flags;
    } flags[] = {{1, 0, 0x81000}, {2, 0, 0x80000}, {3, 0, 0x81200},
                 {0, 0, 0},       {4, 2, 2},       {1, 0x4, 0x81004}};
    for (const auto& f : flags) EXPECT_EQ(vilm::mComDlg::DialogFlags(f.mode, f.extra), f.flags);
}

// In mode 3, a folder followed by NUL-separated names gives folder\name for each name, with no
// second backslash after "C:\\". A single path followed by NUL gives just that path. A buffer with
// no NUL is returned whole. Mode 2 stops at the first NUL.
TEST(ViewerComDlg, MultiSelectAnswersSplitIntoPaths) {
    using vilm::mComDlg::SplitResult;
    const struct {
        std::u16string buffer;
        int32_t mode;
        std::vector<std::u16string> paths;
    } cases[] = {
        {std::u16string(u"C:\\d\\a.pak\0   ", 14), 1, {u"C:\\d\\a.pak"}},
        {std::u16string(u"C:\\d\\a.pak\0\0  ", 14), 3, {u"C:\\d\\a.pak"}},
        {std::u16string(u"C:\\d\\a.pak\0 ", 12), 3, {u"C:\\d\\a.pak"}},
        {std::u16string(u"C:\\d\0a.pak\0b.pak\0\0 ", 19), 3, {u"C:\\d\\a.pak", u"C:\\d\\b.pak"}},
        {std::u16string(u"C:\\\0a.pak\0b.pak\0\0", 17), 3, {u"C:\\a.pak", u"C:\\b.pak"}},
        {std::u16string(u"save.pak\0x", 10), 2, {u"save.pak"}},
        {u"no terminator", 1, {u"no terminator"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitResult(c.buffer, c.mode), c.paths) << c.mode;
}

// Each started notch of 120 scrolls the system's lines: -60 counts as one notch and 121 as two,
// giving 6. A negative delta gives code 1 and a positive one code 0. Zero or negative lines scroll
// nothing, and the code is then not checked. 32768/120 is a little over 273, so 274 lines.
TEST(ViewerMouseWheel, NotchesScrollTheSystemsLinesEach) {
    using vilm::mMouseWheel::WheelScroll;
    const struct {
        int32_t delta, lines, count, code;
    } cases[] = {
        {-120, 3, 3, 1}, {-60, 3, 3, 1},  {-240, 3, 6, 1},  {120, 3, 3, 0},      {121, 3, 6, 0},
        {0, 3, 0, 0},    {-120, 0, 0, 0}, {-120, -1, 0, 0}, {-32768, 1, 274, 1},
    };
    for (const auto& c : cases) {
        const auto s = WheelScroll(c.delta, c.lines);
        EXPECT_EQ(s.count, c.count) << c.delta << " " << c.lines;
        if (c.count) {
            EXPECT_EQ(s.code, c.code) << c.delta;
        }
    }
    // Both halves are read as signed 16-bit values: 0xFF88 gives -120 and 0xFFFF gives -1.
    EXPECT_EQ(vilm::mAPI::HiWord(0xFF880000u), -120);
    EXPECT_EQ(vilm::mAPI::HiWord(0x00780000u), 120);
    EXPECT_EQ(vilm::mAPI::LoWord(0x0000FFFFu), -1);
    EXPECT_EQ(vilm::mAPI::LoWord(0xFFFF0005u), 5);
}

}  // namespace
