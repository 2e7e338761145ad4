// Creation on several workers, large files in pieces: the archive is the one
// a single worker writes, byte for byte, and the one the format and the
// whole-file encoder give; faults while workers run leave the old archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "corpus.h"
#include "create.h"
#include "forwarding_fs.h"
#include "lzss.h"
#include "pak_builder.h"
#include "report.h"
#include "scratch.h"

namespace fs = std::filesystem;
using namespace vilm::testing;

namespace {

constexpr uint32_t kPiece = 20000;  // small pieces: files of a few pieces stay small

// Restores the default spread when a test ends.
class Spread {
  public:
    Spread(unsigned workers, uint32_t pieceSize) { vilm::setParallelism({workers, pieceSize}); }
    ~Spread() { vilm::setParallelism({}); }
};

class ParallelCreation : public ScratchTest {
  protected:
    ParallelCreation() : ScratchTest("vilm_parcreate_") {}
    void SetUp() override {
        ScratchTest::SetUp();
        vilm::setcopyrightinfo("OW531");
    }
    void TearDown() override {
        // Puts back the default spread before the scratch folder goes. Otherwise a test that
        // packed with several workers would leave its worker count and piece size to the tests
        // after it.
        vilm::setParallelism({});
        ScratchTest::TearDown();
    }
    // Packs root_/name with `workers` workers and returns the archive.
    Bytes pack(const std::string& name, int32_t method, int32_t level, unsigned workers,
               vilm::Reporter& reporter, vilm::CreateReport* report = nullptr) {
        // The spread is set on every call, so one test can compare several worker counts on one
        // tree. The old out.pak is removed first, so a run that writes nothing cannot be mistaken
        // for an earlier run's archive.
        vilm::setParallelism({workers, kPiece});
        fs::remove(root_ / "out.pak");
        vilm::encodepakdir((root_ / "out.pak").u16string(), (root_ / name).u16string(), method,
                           level, reporter, report);
        return readFile(root_ / "out.pak");
    }
    Bytes pack(const std::string& name, int32_t method, int32_t level, unsigned workers,
               vilm::CreateReport* report = nullptr) {
        // For tests that only look at the bytes and the report, not at the events.
        vilm::SilentReporter silent;
        return pack(name, method, level, workers, silent, report);
    }
};

// What a file becomes: the whole-file encoder's stream, or the stored bytes
// when that does not shrink it and the level is not 0.
PakEntry expectedFile(const std::string& name, const Bytes& content, int32_t method,
                      int32_t level) {
    const uint32_t n = static_cast<uint32_t>(content.size());
    // The encoder writes into a buffer of n + n / 8 + 2 bytes and reports in len how many it used.
    // For a 20000-byte file the buffer is 22502 bytes.
    Bytes stream(n + n / 8 + 2);
    uint32_t len = 0;
    vilm::lzss::encode(content.data(), n, stream.data(), &len, level,
                       method == 3 ? vilm::lzss::Variant::masked : vilm::lzss::Variant::plain);
    stream.resize(len);
    PakEntry e;
    e.name = name;
    e.unpacked = n;
    // Stored when the stream is not shorter, except at level 0. A 500-byte noise file whose stream
    // comes out at 560 bytes is stored with method 0 at level 1, but kept as the 560-byte stream
    // with the requested method at level 0.
    if (len >= n && level != 0) {
        e.method = 0;
        e.data = content;
    } else {
        e.method = static_cast<uint8_t>(method);
        e.data = stream;
    }
    return e;
}

Bytes noise(size_t n, unsigned seed) {
    // Seeded, so the same seed gives the same bytes on every run, and the expected archive and the
    // packed tree are built from equal content.
    std::mt19937 rng(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(rng());
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One noise block of `period` bytes repeated. With period 4095, out[4095] equals out[0], so
// matches sit just around that distance.
Bytes periodic(size_t period, size_t n, unsigned seed) {
    const Bytes block = noise(period, seed);
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = block[i % period];
    return out;
}

struct File {
    std::string name;
    Bytes data;
};

// Files whose sizes straddle the piece and the window, and shapes that keep
// a piece's own parse out of step with the true one (runs, periods near the
// window) or that make the stored fallback close.
std::vector<File> tree() {
    using vilm::corpus::Kind;
    // Every text file is a prefix of this one text, so they share content across files.
    const Bytes text = vilm::corpus::make(Kind::text, 6 * kPiece);
    std::vector<File> files;
    // One byte below, at and above a piece; exactly two pieces; two pieces plus 4095; and a piece
    // plus the encoder's window.
    for (uint32_t size : {kPiece - 1, kPiece, kPiece + 1, 2 * kPiece, 2 * kPiece + 4095,
                          kPiece + vilm::lzss::kWindow}) {
        files.push_back({"text" + std::to_string(size), Bytes(text.begin(), text.begin() + size)});
    }
    // A run of 60007 'r' bytes starting at 333 crosses the piece boundaries at 20000 and 40000,
    // with noise on both sides.
    files.push_back({"run", cat({noise(333, 1), Bytes(3 * kPiece + 7, 'r'), noise(100, 2)})});
    files.push_back({"period4095", periodic(4095, 3 * kPiece + 11, 3)});
    files.push_back({"period4097", periodic(4097, 2 * kPiece + 5, 4)});
    files.push_back({"noise", noise(2 * kPiece + 3, 5)});
    files.push_back({"ab", [] {
                         Bytes b = noise(3 * kPiece, 6);
                         // c & 1 keeps only the low bit, so every byte is 'a' or 'b'. That is a
                         // two-letter stream with many short matches.
                         for (auto& c : b) c = 'a' + (c & 1);
                         return b;
                     }()});
    for (int i = 0; i < 40; ++i) {
        // Names 100 to 139 all have three digits, so name order equals number order. Files with i
        // not a multiple of 3 take i * 37 bytes of text from offset i * 50; the others take i * 11
        // noise bytes, which is none for i = 0.
        files.push_back({"small/" + std::to_string(100 + i),
                         i % 3 ? Bytes(text.begin() + i * 50, text.begin() + i * 50 + i * 37)
                               : noise(static_cast<size_t>(i) * 11, 10 + i)});
    }
    files.push_back({"small/empty", {}});
    return files;
}

TEST_F(ParallelCreation, AnyNumberOfWorkersWritesTheSameArchive) {
    const std::vector<File> files = tree();
    fs::create_directories(root_ / "t" / "small");
    for (const auto& f : files) writeFile(root_ / "t" / f.name, f.data);
    for (int32_t method : {1, 3}) {
        for (int32_t level : {0, 1}) {
            // Name order: "ab" < "noise" < "period..." < "run" < "small" < "text...".
            std::vector<File> sorted = files;
            std::sort(sorted.begin(), sorted.end(),
                      [](const File& a, const File& b) { return a.name < b.name; });
            // Records go in name order, and the folder t comes first. The record of t/small goes
            // just before the first file under it; sorted by name, "small/..." falls between "run"
            // and "text...".
            std::vector<PakEntry> entries = {directory("t")};
            bool smallDone = false;
            for (const auto& f : sorted) {
                // rfind with start 0 only matches at the start, so this is a prefix test.
                if (f.name.rfind("small/", 0) == 0 && !smallDone) {
                    entries.push_back(directory("t/small"));
                    smallDone = true;
                }
                entries.push_back(expectedFile("t/" + f.name, f.data, method, level));
            }
            const Bytes expected = buildPak(entries);
            // All worker counts must give the very same bytes as the whole-file encoder does, not
            // just an archive that unpacks the same.
            for (unsigned workers : {1u, 2u, 5u}) {
                vilm::CreateReport report;
                EXPECT_EQ(pack("t", method, level, workers, &report), expected)
                    << "method " << method << " level " << level << ", " << workers << " workers";
                EXPECT_TRUE(report.archiveWritten);
                EXPECT_EQ(report.failures, 0u);
            }
        }
    }
}

TEST_F(ParallelCreation, TheSmallestExampleIsTheSameOnAnyNumberOfWorkers) {
    fs::create_directories(root_ / "music" / "sub");
    // Packed at level 0, so expectedFile keeps the stream whatever its size. This gives the same
    // 107 bytes that create_test lists one by one.
    writeFile(root_ / "music" / "a.bin", Bytes(100, 0));
    const Bytes expected =
        buildPak({directory("music"), expectedFile("music/a.bin", Bytes(100, 0), 1, 0),
                  directory("music/sub")});
    ASSERT_EQ(expected.size(), 107u);
    // Eight workers for a tree with a single file must still give the one-worker archive.
    for (unsigned workers : {1u, 2u, 8u}) EXPECT_EQ(pack("music", 1, 0, workers), expected);
}

TEST_F(ParallelCreation, TheStoredFallbackIsDecidedOnTheWholeFile) {
    // Compressible first, incompressible after: the stream outgrows the file
    // only pieces later. The other way round it never does.
    struct Case {
        const char* what;
        Bytes data;
        uint8_t method;  // at level 1
    };
    // Just over one piece of zeros. The first piece alone shrinks to far less than its size.
    const Bytes zeros(kPiece + 500, 0);
    // The expected method of each case is the whole-file one. The first shrinks at first, but nine
    // pieces of noise make the stream at least as long as the file, so it is stored. The second
    // grows through three pieces of noise, then a piece of zeros brings it back below the size, so
    // it keeps method 1.
    const Case cases[] = {
        {"shrinks, then grows past the size", cat({zeros, noise(9 * kPiece, 7)}), 0},
        {"grows, then shrinks below the size", cat({noise(3 * kPiece, 8), Bytes(kPiece, 0)}), 1},
        {"grows from the start", noise(3 * kPiece + 1, 9), 0},
    };
    for (const auto& c : cases) {
        fs::remove_all(root_ / "d");
        fs::create_directories(root_ / "d");
        writeFile(root_ / "d" / "f", c.data);
        // g comes after f by name, so its data goes where f's given-up stream was written.
        writeFile(root_ / "d" / "g", Bytes(5000, 'g'));  // written over the given-up stream
        const PakEntry f = expectedFile("d/f", c.data, 1, 1);
        // Makes sure each case really has the shape its description claims, before workers are
        // compared.
        ASSERT_EQ(f.method, c.method) << c.what;
        const Bytes expected =
            buildPak({directory("d"), f, expectedFile("d/g", Bytes(5000, 'g'), 1, 1)});
        for (unsigned workers : {1u, 3u}) {
            EXPECT_EQ(pack("d", 1, 1, workers), expected) << c.what << ", " << workers;
        }
    }
}

// Reads of one named file fail from a file position on, as when its disk
// fails while a large file is read.
class FailingFrom : public ForwardingFileSystem {
  public:
    FailingFrom(vilm::os::FileSystem& inner, std::u16string suffix, int64_t from)
        : ForwardingFileSystem(inner), suffix_(std::move(suffix)), from_(from) {}
    // Other paths, and opens that fail, pass through unchanged.
    std::unique_ptr<vilm::os::File> openRead(const vilm::os::Path& p) noexcept override {
        auto f = inner_.openRead(p);
        if (!f || p.size() < suffix_.size() ||
            p.compare(p.size() - suffix_.size(), suffix_.size(), suffix_) != 0) {
            return f;
        }
        struct Failing final : vilm::os::File {
            std::unique_ptr<vilm::os::File> inner;
            int64_t from = 0;
            int64_t at = 0;
            bool read(void* b, size_t n, size_t* got) noexcept override {
                // A read that would end past `from` fails as a whole, with nothing read. With from
                // = 40100, a 20000-byte read at 20000 ends at 40000 and succeeds; the next one at
                // 40000 would end at 60000 and fails.
                if (at + static_cast<int64_t>(n) > from) return *got = 0, false;
                at += static_cast<int64_t>(n);
                return inner->read(b, n, got);
            }
            bool write(const void*, size_t) noexcept override { return false; }
            // A seek moves the counted position, so reads after it are measured from the new
            // offset.
            bool seek(int64_t o) noexcept override { return at = o, inner->seek(o); }
            int64_t size() noexcept override { return inner->size(); }
        };
        auto failing = std::make_unique<Failing>();
        failing->inner = std::move(f);
        failing->from = from_;
        return failing;
    }

  private:
    std::u16string suffix_;
    int64_t from_;
};

TEST_F(ParallelCreation, AFileThatFailsHalfWayIsLeftOutAndTheRestWritten) {
    // The failing file's stream is partly written when its read fails: the
    // next entry's data goes over it, and where it was the last data the
    // archive is cut to its end.
    fs::create_directories(root_ / "d");
    // a is 100000 bytes and b is its first 60000. Both run past 2 * kPiece + 100, so either one
    // fails partway.
    const Bytes text = vilm::corpus::make(vilm::corpus::Kind::text, 5 * kPiece);
    writeFile(root_ / "d" / "a", text);
    writeFile(root_ / "d" / "b", Bytes(text.begin(), text.begin() + 3 * kPiece));
    for (const char* failing : {"/a", "/b"}) {
        // The archive holds only the file that did not fail, encoded as it would be alone.
        const Bytes expected =
            failing[1] == 'a'
                ? buildPak(
                      {directory("d"),
                       expectedFile("d/b", Bytes(text.begin(), text.begin() + 3 * kPiece), 1, 1)})
                : buildPak({directory("d"), expectedFile("d/a", text, 1, 1)});
        for (unsigned workers : {1u, 3u}) {
            // The two characters "/a" or "/b" become the suffix that fails.
            FailingFrom broken(vilm::os::fileSystem(), std::u16string(failing, failing + 2),
                               2 * kPiece + 100);
            FileSystemSwap swap(broken);
            struct Problems final : vilm::Reporter {
                std::vector<vilm::Problem> seen;
                void entryFinished(const vilm::EntryEvent& e) override {
                    if (e.problem != vilm::Problem::none) seen.push_back(e.problem);
                }
            } problems;
            vilm::CreateReport report;
            EXPECT_EQ(pack("d", 1, 1, workers, problems, &report), expected)
                << failing << ", " << workers;
            EXPECT_TRUE(report.archiveWritten);
            // The failed file gives exactly one cannotRead, and no other entry reports a problem.
            EXPECT_EQ(problems.seen, std::vector<vilm::Problem>{vilm::Problem::cannotRead});
        }
    }
}

TEST_F(ParallelCreation, AFullDiskInTheMiddleOfALargeEntryKeepsThePreviousArchive) {
    fs::create_directories(root_ / "d");
    writeFile(root_ / "d" / "big", vilm::corpus::make(vilm::corpus::Kind::text, 8 * kPiece));
    writeFile(root_ / "d" / "next", Bytes(100, 'n'));
    for (unsigned workers : {1u, 4u}) {
        // The old archive is written again for each worker count, so each run is checked against
        // it.
        writeFile(root_ / "out.pak", {'o', 'l', 'd'});
        // Writes are given 2 * kPiece bytes of room, while the big file is 160000 bytes of text.
        FillingDisk filling(vilm::os::fileSystem(), 2 * kPiece);
        vilm::CreateReport report;
        {
            // The swap ends with the block, before the checks read the results.
            FileSystemSwap swap(filling);
            vilm::setParallelism({workers, kPiece});
            vilm::SilentReporter silent;
            vilm::encodepakdir((root_ / "out.pak").u16string(), (root_ / "d").u16string(), 1, 1,
                               silent, &report);
        }
        EXPECT_FALSE(report.archiveWritten);
        EXPECT_GE(report.failures, 1u);
        EXPECT_EQ(readFile(root_ / "out.pak"), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(temporaries(), std::vector<std::string>());
    }
}

TEST_F(ParallelCreation, AnExceptionWhileWorkersRunLeavesNoTemporary) {
    fs::create_directories(root_ / "d");
    const Bytes text = vilm::corpus::make(vilm::corpus::Kind::text, 6 * kPiece);
    // Six files of 120000 bytes, so workers are still busy when the reporter throws.
    for (int i = 0; i < 6; ++i) writeFile(root_ / "d" / std::to_string(i), text);
    writeFile(root_ / "out.pak", {'o', 'l', 'd'});
    struct Throwing final : vilm::Reporter {
        void entryStarted(const vilm::EntryEvent& e) override {
            if (e.index == 4) throw std::runtime_error("stop");
        }
    } throwing;
    // The spread is left set here; TearDown puts back the default.
    vilm::setParallelism({4, kPiece});
    EXPECT_THROW(vilm::encodepakdir((root_ / "out.pak").u16string(), (root_ / "d").u16string(), 1,
                                    1, throwing),
                 std::runtime_error);
    EXPECT_EQ(readFile(root_ / "out.pak"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(temporaries(), std::vector<std::string>());
}

}  // namespace
