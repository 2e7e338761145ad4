// The open archive: its directory read once, lookups by name, checked reads
// in pieces, and the events extraction and creation report.
#include "archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "corpus.h"
#include "create.h"
#include "extract.h"
#include "forwarding_fs.h"
#include "memory_fs.h"
#include "pak_builder.h"
#include "scratch.h"

namespace fs = std::filesystem;
using namespace vilm::testing;
using vilm::Archive;
using vilm::Problem;

namespace {

// Hands the bytes to open() inside a MemoryFile, so every test here reads its archive from memory
// and never from disk, and returns the status that open() gives back.
Archive::Status openBytes(Archive& pak, const Bytes& bytes) {
    return pak.open(std::make_unique<MemoryFile>(bytes));
}

// Copies each byte into one char with no decoding. The builders take content as a string, and read
// results are compared against it.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Collects what a sink receives, and how many pieces it came in.
struct Collect final : vilm::Sink {
    Bytes bytes;
    int pieces = 0;
    // When set, write() refuses every piece without storing it. This shows how read() reports a
    // sink that fails.
    bool refuse = false;
    // Appends the piece and counts it, so pieces counts only accepted calls. That lets tests check
    // how many pieces read() delivered.
    bool write(const uint8_t* data, size_t n) override {
        if (refuse) return false;
        bytes.insert(bytes.end(), data, data + n);
        ++pieces;
        return true;
    }
};

// Three records: a directory, "alpha" stored, then an LZSS entry. Alpha's data fills bytes 0 to 4,
// so b's data starts at offset 5.
TEST(ArchiveOpen, ReadsTrailerAndWholeDirectoryOnce) {
    const Bytes bytes = buildPak({directory("data"), storedFile("data/a.txt", "alpha"),
                                  lzssFile("data/b.txt", "bravo", true)});
    Archive pak;
    ASSERT_EQ(openBytes(pak, bytes), Archive::Status::ok);
    ASSERT_EQ(pak.entries().size(), 3u);
    EXPECT_TRUE(pak.complete());
    EXPECT_EQ(pak.declaredCount(), 3u);
    EXPECT_EQ(pak.fileSize(), static_cast<int64_t>(bytes.size()));
    const vilm::Entry& b = pak.entries()[2];
    EXPECT_EQ(pak.storedName(b), "data/b.txt");
    EXPECT_EQ(b.method, 3);
    EXPECT_EQ(b.offset, 5u);  // after alpha's 5 stored bytes
    EXPECT_EQ(b.unpackedSize, 5u);
    // indexOf counts from one: the record at position 2 of entries() is number 3.
    EXPECT_EQ(pak.indexOf(b), 3u);
    std::u16string name;
    EXPECT_TRUE(pak.name(b, name));
    EXPECT_EQ(name, u"data/b.txt");
}

// Each refusal comes before anything is kept. A null file or a missing path gives cannotOpen.
// Three bytes, or a trailer built with 17 as its fourth option, give badVersion.
TEST(ArchiveOpen, RefusesWhatIsNoArchive) {
    Archive pak;
    EXPECT_EQ(pak.open(std::unique_ptr<vilm::os::File>()), Archive::Status::cannotOpen);
    EXPECT_EQ(pak.open(u"no such archive here.pak"), Archive::Status::cannotOpen);
    EXPECT_EQ(openBytes(pak, Bytes{1, 2, 3}), Archive::Status::badVersion);
    EXPECT_EQ(openBytes(pak, buildPak({directory("d")}, {false, -1, -1, 17})),
              Archive::Status::badVersion);
    // After all these failed opens, the archive holds no entries and no file.
    EXPECT_TRUE(pak.entries().empty());
    EXPECT_EQ(pak.file(), nullptr);
}

TEST(ArchiveOpen, KeepsTheRecordsBeforeADamagedOne) {
    // The trailer claims 2^32 - 16 records; only the three real ones fit in
    // the directory region, and nothing is allocated for the rest.
    Archive pak;
    ASSERT_EQ(
        openBytes(pak, buildPak({directory("d"), storedFile("d/a", "a"), storedFile("d/b", "b")},
                                {false, 0xFFFFFFF0})),
        Archive::Status::ok);
    EXPECT_FALSE(pak.complete());
    EXPECT_EQ(pak.entries().size(), 3u);
    // damagedIndex numbers the first unreadable record from one, like indexOf: three records were
    // read, so record 4 is the damaged one. declaredCount still reports the trailer's claim.
    EXPECT_EQ(pak.damagedIndex(), 4u);
    EXPECT_EQ(pak.declaredCount(), 0xFFFFFFF0u);
}

// The first option of the build marks the trailer as masked. The lookup below also shows that find
// ignores ASCII case: "d/a.TXT" finds "d/A.txt".
TEST(ArchiveOpen, ReadsAMaskedTrailer) {
    Archive pak;
    ASSERT_EQ(openBytes(pak, buildPak({directory("d"), storedFile("d/A.txt", "x")}, {true})),
              Archive::Status::ok);
    ASSERT_EQ(pak.entries().size(), 2u);
    EXPECT_NE(pak.find("d/a.TXT"), nullptr);
}

TEST(ArchiveFind, FollowsTheLibrarysCaseRule) {
    // Building the name with an explicit length of 8 keeps the zero byte and "tail" in the stored
    // name. find compares only up to that zero, so "d/z" matches this entry, number 4.
    PakEntry zeroInside = storedFile(std::string("d/z\0tail", 8), "z");
    const Bytes bytes = buildPak({directory("d"), storedFile("d/Same.bin", "first"),
                                  storedFile("d/same.bin", "second"),
                                  storedFile("d/\xB0\xA1.txt", "gb"),  // 啊: lead B0, trail A1
                                  zeroInside});
    Archive pak;
    ASSERT_EQ(openBytes(pak, bytes), Archive::Status::ok);
    struct Case {
        const char* what;
        std::string wanted;
        int entry;  // index into entries(), -1 for none
    };
    // "d/Same.bin" and "d/same.bin" differ only in ASCII case, so every spelling of either returns
    // entry 1, the earlier one in directory order.
    const Case cases[] = {
        {"exact", "d/Same.bin", 1},
        {"other ASCII case: the first in directory order", "D/SAME.BIN", 1},
        {"the second spelling still finds the first", "d/same.bin", 1},
        {"a directory", "D", 0},
        {"backslash is not slash", "d\\Same.bin", -1},
        {"a prefix is not a match", "d/Same", -1},
        {"GB18030 bytes compared as stored", "d/\xB0\xA1.txt", 3},
        {"a name ends at its first zero byte", "d/z", 4},
        {"nothing of that name", "d/missing", -1},
        {"the empty name", "", -1},
    };
    for (const Case& c : cases) {
        const vilm::Entry* e = pak.find(c.wanted.c_str());
        if (c.entry < 0) {
            EXPECT_EQ(e, nullptr) << c.what;
        } else {
            EXPECT_EQ(e, &pak.entries()[static_cast<size_t>(c.entry)]) << c.what;
        }
    }
    // A null name finds nothing, just as the empty name does.
    EXPECT_EQ(pak.find(nullptr), nullptr);
}

// check judges each record from its header fields alone. An LZSS entry may unpack to at most eight
// bytes per packed byte. With 4 packed bytes, 32 passes and 33 is damaged. A stored entry whose
// two sizes differ (3 against 4) is a sizeMismatch. An offset far past the file's end is damaged,
// and method 7 is unsupported.
TEST(ArchiveCheck, RefusesImpossibleEntriesBeforeReadingThem) {
    PakEntry stretched = lzssFile("d/big", "abc", false);
    stretched.unpacked = 8 * static_cast<uint32_t>(stretched.data.size()) + 1;
    PakEntry justPossible = lzssFile("d/eight", "abc", false);
    justPossible.unpacked = 8 * static_cast<uint32_t>(justPossible.data.size());
    PakEntry sizesDiffer = storedFile("d/differ", "abc");
    sizesDiffer.unpacked = 4;
    PakEntry pastEnd = storedFile("d/past", "abc");
    pastEnd.offset = 0x7FFFFFF0;
    PakEntry method7 = storedFile("d/m7", "abc");
    method7.method = 7;
    const Bytes bytes = buildPak({directory("d"), storedFile("d/fine", "fine"), stretched,
                                  justPossible, sizesDiffer, pastEnd, method7});
    Archive pak;
    ASSERT_EQ(openBytes(pak, bytes), Archive::Status::ok);
    // Listed in record order: directory, fine, stretched, justPossible, sizesDiffer, pastEnd,
    // method7.
    const Problem expected[] = {
        Problem::none,         Problem::none,    Problem::damaged,          Problem::none,
        Problem::sizeMismatch, Problem::damaged, Problem::unsupportedMethod};
    ASSERT_EQ(pak.entries().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(pak.check(pak.entries()[i]), expected[i]) << pak.storedName(pak.entries()[i]);
    }
}

TEST(ArchiveRead, HandsOverEntriesInPieces) {
    const Bytes big = vilm::corpus::make(vilm::corpus::Kind::text, 200000);
    PakEntry bigStored = storedFile("d/big", text(big));
    PakEntry shortStream = lzssFile("d/short", "abcdef", false);
    shortStream.unpacked = 7;  // the stream yields only 6
    const Bytes bytes = buildPak({directory("d"), bigStored, lzssFile("d/lz", "lzss lzss", true),
                                  shortStream, storedFile("d/empty", "")});
    Archive pak;
    ASSERT_EQ(openBytes(pak, bytes), Archive::Status::ok);
    const auto& e = pak.entries();

    Collect dir;
    // A directory reads as success and hands the sink no bytes.
    EXPECT_EQ(pak.read(e[0], dir), Problem::none);
    EXPECT_TRUE(dir.bytes.empty());

    Collect stored;
    EXPECT_EQ(pak.read(e[1], stored), Problem::none);
    EXPECT_EQ(stored.bytes, big);
    // 200000 bytes are more than one 64 KiB sink piece, so the data must arrive as several writes.
    EXPECT_GT(stored.pieces, 1) << "a large stored entry is not read whole";

    Collect lz;
    EXPECT_EQ(pak.read(e[2], lz), Problem::none);
    EXPECT_EQ(text(lz.bytes), "lzss lzss");

    Collect cut;
    // The record promises 7 bytes but the stream ends after 6, so the read reports damage rather
    // than a short success.
    EXPECT_EQ(pak.read(e[3], cut), Problem::damaged);

    Collect empty;
    EXPECT_EQ(pak.read(e[4], empty), Problem::none);
    EXPECT_TRUE(empty.bytes.empty());

    Collect refusing;
    refusing.refuse = true;
    // A sink that returns false turns the read into cannotWrite, not damaged.
    EXPECT_EQ(pak.read(e[2], refusing), Problem::cannotWrite);
}

TEST(ArchiveRead, EntriesAroundTheSinksPieceArriveWhole) {
    // A Sink gets pieces of 64 KiB: sizes around one and two of them, and a
    // window past the first, for each method.
    constexpr size_t kSinkPiece = 1 << 16;
    for (const size_t size :
         {kSinkPiece - 1, kSinkPiece, kSinkPiece + 1, kSinkPiece + 4095, 2 * kSinkPiece + 1}) {
        const Bytes content = vilm::corpus::make(vilm::corpus::Kind::text, size);
        const Bytes bytes =
            buildPak({storedFile("s", text(content)), lzssFile("p", text(content), false),
                      lzssFile("m", text(content), true)});
        Archive pak;
        ASSERT_EQ(openBytes(pak, bytes), Archive::Status::ok);
        for (const vilm::Entry& e : pak.entries()) {
            Collect got;
            EXPECT_EQ(pak.read(e, got), Problem::none) << size;
            EXPECT_TRUE(got.bytes == content) << pak.storedName(e) << " " << size;
            // Expected pieces is size rounded up to whole 64 KiB pieces: 65535 and 65536 give 1,
            // 65537 and 69631 give 2, 131073 gives 3. The same count holds for the stored entry
            // and both LZSS forms.
            EXPECT_EQ(got.pieces, static_cast<int>((size + kSinkPiece - 1) / kSinkPiece))
                << pak.storedName(e) << " " << size;
        }
    }
}

// Records every event, one line each.
struct Recorder final : vilm::Reporter {
    std::vector<std::string> lines;
    vilm::Totals totals;
    // Keeps ASCII units and turns every other UTF-16 unit into '?', which is enough for the names
    // used in these tests.
    static std::string narrow(std::u16string_view s) {
        std::string out;
        for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
        return out;
    }
    void start(vilm::Operation op, uint32_t count) override {
        lines.push_back((op == vilm::Operation::create ? "start create " : "start extract ") +
                        std::to_string(count));
    }
    void entryStarted(const vilm::EntryEvent& e) override {
        lines.push_back("begin " + std::to_string(e.index) + "/" + std::to_string(e.count) + " " +
                        narrow(e.name));
    }
    void entryFinished(const vilm::EntryEvent& e) override {
        // Indexed by the outcome's numeric value, so this order must match the enumeration: done,
        // skipped, failed.
        static const char* outcome[] = {"done", "skipped", "failed"};
        lines.push_back(std::string("end ") + outcome[static_cast<int>(e.outcome)] + " " +
                        std::to_string(static_cast<int>(e.problem)) + " " + narrow(e.name));
    }
    // Logs the problem's numeric value and the record number it concerns.
    void archiveFailed(const vilm::ArchiveEvent& e) override {
        lines.push_back("archive " + std::to_string(static_cast<int>(e.problem)) + " " +
                        std::to_string(e.index));
    }
    // Keeps the totals for the tests to check after the run.
    void finish(const vilm::Totals& t) override {
        totals = t;
        lines.push_back("finish");
    }
};

class ReportedWork : public ScratchTest {
  protected:
    ReportedWork() : ScratchTest("vilm_report_") {}
};

// The problem's numeric value as text, in the form entryFinished logs it.
std::string n(Problem p) { return std::to_string(static_cast<int>(p)); }

// The trailer declares five records but four exist. Every real record is reported in turn.
// "../evil" is skipped as unsafe, and "d/bad" (1000 bytes claimed from a three-byte stream) fails
// as damaged. Record 5 then comes back as an archive fault before finish.
TEST_F(ReportedWork, ExtractionReportsEveryEntryAndTheDamage) {
    PakEntry damaged = lzssFile("d/bad", "xyz", false);
    damaged.unpacked = 1000;
    const Bytes bytes =
        buildPak({directory("d"), storedFile("d/ok", "fine"), storedFile("../evil", "x"), damaged},
                 {false, 5});  // one record more than there is
    writeFile(root_ / "t.pak", bytes);
    Recorder r;
    uint32_t failures = 0;
    // Extraction still returns kExtractDone. Per-entry trouble is counted through failures and the
    // reporter, not the status.
    EXPECT_EQ(vilm::decodepakfileinto((root_ / "t.pak").u16string(), (root_ / "").u16string(), r,
                                      &failures),
              vilm::kExtractDone);
    const std::vector<std::string> expected = {
        "start extract 5",
        "begin 1/5 d",
        "end done 0 d",
        "begin 2/5 d/ok",
        "end done 0 d/ok",
        "begin 3/5 ../evil",
        "end skipped " + n(Problem::unsafeName) + " ../evil",
        "begin 4/5 d/bad",
        "end failed " + n(Problem::damaged) + " d/bad",
        "archive " + std::to_string(static_cast<int>(vilm::ArchiveProblem::directoryDamaged)) +
            " 5",
        "finish",
    };
    EXPECT_EQ(r.lines, expected);
    // Three failures: one skipped entry, one failed entry and one archive fault. The directory "d"
    // and "d/ok" are the two done.
    EXPECT_EQ(failures, 3u);
    EXPECT_EQ(r.totals.done, 2u);
    EXPECT_EQ(r.totals.skipped, 1u);
    EXPECT_EQ(r.totals.failed, 1u);
    EXPECT_EQ(r.totals.archiveFaults, 1u);
    EXPECT_EQ(readFile(root_ / "d" / "ok"), (Bytes{'f', 'i', 'n', 'e'}));
    EXPECT_FALSE(fs::exists(root_ / "d" / "bad"));
}

// An archive that cannot be opened produces no start event. There is only an archive event with
// problem 0 at record 0, then finish.
TEST_F(ReportedWork, ExtractionReportsAnArchiveItCannotRead) {
    Recorder r;
    EXPECT_EQ(vilm::decodepakfileinto((root_ / "missing.pak").u16string(), u"", r),
              vilm::kExtractCannotOpen);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"archive 0 0", "finish"}));
}

// Every close fails, so both extracted files count as failed and neither is left on disk. The
// directory they belong in is still made.
TEST_F(ReportedWork, AFailedCloseIsAFailedFile) {
    writeFile(root_ / "t.pak", buildPak({directory("d"), storedFile("d/s", "stored"),
                                         lzssFile("d/l", "lzss", false)}));
    LosingFiles lost(vilm::os::fileSystem(), LosingFiles::Fails::close);
    Recorder r;
    {
        FileSystemSwap swap(lost);
        vilm::decodepakfileinto((root_ / "t.pak").u16string(), (root_ / "").u16string(), r);
    }
    EXPECT_EQ(r.totals.failed, 2u);
    EXPECT_TRUE(fs::is_directory(root_ / "d"));
    EXPECT_FALSE(fs::exists(root_ / "d" / "s")) << "no file whose content is not what was written";
    EXPECT_FALSE(fs::exists(root_ / "d" / "l"));

    // The same for the archive itself: the old one stays.
    fs::create_directories(root_ / "src");
    writeFile(root_ / "src" / "f", Bytes{1, 2, 3});
    writeFile(root_ / "src.pak", Bytes{9});
    vilm::CreateReport report;
    {
        FileSystemSwap swap(lost);
        vilm::encodepakdir((root_ / "src.pak").u16string(), (root_ / "src").u16string(), 1, 0, r,
                           &report);
    }
    // When closing the new archive fails, creation reports nothing written. The earlier src.pak
    // keeps its one byte, and no temporary file stays behind.
    EXPECT_FALSE(report.archiveWritten);
    EXPECT_EQ(readFile(root_ / "src.pak"), Bytes{9});
    EXPECT_EQ(temporaries(), std::vector<std::string>());
}

// The walk finds five paths and announces 5. "m/gone" fails to open, and its number 3 is given to
// "m/sub", so the archive holds four records numbered 1 to 4.
TEST_F(ReportedWork, CreationNumbersRecordsAndReportsWhatIsLeftOut) {
    fs::create_directories(root_ / "m" / "sub");
    writeFile(root_ / "m" / "a", Bytes{1});
    writeFile(root_ / "m" / "gone", Bytes{2});
    writeFile(root_ / "m" / "sub" / "b", Bytes{3});
    // "gone" is found by the walk but cannot be opened when its turn comes.
    struct Vanishing final : ForwardingFileSystem {
        using ForwardingFileSystem::ForwardingFileSystem;
        // Refuses to open any path ending in "gone" and forwards every other path unchanged.
        std::unique_ptr<vilm::os::File> openRead(const vilm::os::Path& p) noexcept override {
            // The length check comes first because compare with a start position past the string's
            // end would throw.
            if (p.size() >= 4 && p.compare(p.size() - 4, 4, u"gone") == 0) return nullptr;
            return inner_.openRead(p);
        }
    } vanishing(vilm::os::fileSystem());
    Recorder r;
    vilm::CreateReport report;
    {
        FileSystemSwap swap(vanishing);
        vilm::encodepakdir((root_ / "m.pak").u16string(), (root_ / "m").u16string(), 1, 0, r,
                           &report);
    }
    const std::vector<std::string> expected = {
        "start create 5",
        "begin 1/5 m",
        "end done 0 m",
        "begin 2/5 m/a",
        "end done 0 m/a",
        "begin 3/5 m/gone",
        "end failed " + n(Problem::cannotOpen) + " m/gone",
        "begin 3/5 m/sub",  // the number given back is taken again
        "end done 0 m/sub",
        "begin 4/5 m/sub/b",
        "end done 0 m/sub/b",
        "finish",
    };
    EXPECT_EQ(r.lines, expected);
    EXPECT_TRUE(report.archiveWritten);
    EXPECT_EQ(report.failures, 1u);
    Archive pak;
    ASSERT_EQ(pak.open((root_ / "m.pak").u16string()), Archive::Status::ok);
    // Only the four entries that opened were written; "m/gone" is left out.
    EXPECT_EQ(pak.entries().size(), 4u);
}

}  // namespace
