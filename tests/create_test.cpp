// Archive creation, checked byte for byte against archives assembled
// independently from the format (pak_builder) and the reference encoder.
#include "console_create.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <thread>

#include "corpus.h"
#include "extract.h"
#include "forwarding_fs.h"
#include "lzss_reference.h"
#include "names.h"
#include "pak_builder.h"
#include "question.h"
#include "scratch.h"

namespace fs = std::filesystem;
using namespace vilm::testing;

namespace {

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

class Creation : public ScratchTest {
  protected:
    Creation() : ScratchTest("vilm_create_") {}
    void SetUp() override {
        ScratchTest::SetUp();
        vilm::setcopyrightinfo("OW531");
        vilm::loadQuestionStrings(u"test");
    }
    // Packs root_/name with encodepakdir and returns the archive's bytes.
    Bytes pack(const std::string& name, int32_t method, int32_t level,
               vilm::CreateReport* report = nullptr) {
        // The name is read as UTF-8, so tests can give non-ASCII folder names as std::string.
        const fs::path dir = root_ / fs::u8path(name);
        fs::remove(root_ / "out.pak");
        vilm::encodepakdir((root_ / "out.pak").u16string(), dir.u16string(), method, level, report);
        return readFile(root_ / "out.pak");
    }
};

// What a file becomes in the archive: the reference encoder's stream, or the
// stored bytes when that does not shrink the file and the level is not 0.
PakEntry expectedFile(const std::string& gbName, const Bytes& content, int32_t method,
                      int32_t level) {
    // The reference encoder takes only levels 0 and 1. Level 5 encodes as 1, and -1 as 0. The
    // stored fallback below still looks at the level as given, so -1 can store while 0 never does.
    const auto stream =
        vilm::reference::compress(content.data(), static_cast<uint32_t>(content.size()),
                                  std::clamp(level, 0, 1), method == 3);
    PakEntry e;
    e.name = gbName;
    e.unpacked = static_cast<uint32_t>(content.size());
    if (stream.size() >= content.size() && level != 0) {
        e.method = 0;
        e.data = content;
    } else {
        e.method = static_cast<uint8_t>(method);
        e.data = stream;
    }
    return e;
}

TEST_F(Creation, TheSmallestExampleIs107Bytes) {
    fs::create_directories(root_ / "music" / "sub");
    writeFile(root_ / "music" / "a.bin", Bytes(100, 0));
    const Bytes expected = {
        0xFC, 0x00, 0x00, 0x02, 0x00, 0x04, 0x20, 0x08, 0x60, 0x10, 0xE0, 0x11, 0xF0,
        0x11, 0xF0, 0x03, 0x11, 0xF0, 0x11, 0xF0,        // a.bin, 20 bytes
        'O',  'W',  '5',  '3',  '1',  'q',  0x00, 0x06,  // copyright block
        0x05, 0x02, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0,    'm',  'u',  's',  'i',  'c',  0,  // music
        0x0B, 0x01, 0,    0,    0,    0,    20,   0,    0,    0,    100,  0,    0,
        0,    'm',  'u',  's',  'i',  'c',  '/',  'a',  '.',  'b',  'i',  'n',  0,  // music/a.bin
        0x09, 0x02, 20,   0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0,    'm',  'u',  's',  'i',  'c',  '/',  's',  'u',  'b',  0,  // music/sub
        28,   0,    0,    0,    3,    0,    0,    0,    18};            // trailer
    ASSERT_EQ(expected.size(), 107u);
    // 100 zero bytes shrink to 20 at either level, so both levels give the same archive.
    for (int32_t level : {0, 1}) EXPECT_EQ(pack("music", 1, level), expected) << level;
}

TEST_F(Creation, ArchivesMatchTheFormatByteForByte) {
    // Case, "-" against "/", two- and four-byte GB18030 names, compressible
    // and incompressible data, empty files.
    const fs::path t = root_ / "tree";
    fs::create_directories(t / "sub");
    fs::create_directories(t / "sub-x");
    fs::create_directories(t / fs::u8path("\xE4\xB8\xAD\xE6\x96\x87"));  // 中文
    const Bytes text = vilm::corpus::make(vilm::corpus::Kind::text, 3000);
    const Bytes noise = vilm::corpus::make(vilm::corpus::Kind::random, 700);
    writeFile(t / "B.bin", text);
    writeFile(t / "a.bin", noise);
    writeFile(t / "empty", {});
    writeFile(t / "sub" / "b.bin", Bytes(100, 0));
    writeFile(t / "sub-x" / "c.bin", bytesOf("cccbacaccba"));
    writeFile(t / fs::u8path("\xE4\xB8\xAD\xE6\x96\x87") / fs::u8path("\xF0\xA0\x80\x80.txt"),
              bytesOf("four-byte name"));

    // The GB18030 forms of the two non-ASCII names created above: two bytes per character for the
    // folder, four bytes for the file's name.
    const std::string zh = "\xD6\xD0\xCE\xC4";
    const std::string ext4 = "\x95\x32\x82\x36";
    for (int32_t method : {1, 3}) {
        // Level 5 and level -1 show how levels other than 0 and 1 behave.
        for (int32_t level : {0, 1, 5, -1}) {
            // Code-unit order: "B" < "a", "sub-x" < "sub/", and U+4E2D after ASCII.
            const std::vector<PakEntry> entries = {
                directory("tree"),
                expectedFile("tree/B.bin", text, method, level),
                expectedFile("tree/a.bin", noise, method, level),
                expectedFile("tree/empty", {}, method, level),
                directory("tree/sub"),
                directory("tree/sub-x"),
                expectedFile("tree/sub-x/c.bin", bytesOf("cccbacaccba"), method, level),
                expectedFile("tree/sub/b.bin", Bytes(100, 0), method, level),
                directory("tree/" + zh),
                expectedFile("tree/" + zh + "/" + ext4 + ".txt", bytesOf("four-byte name"), method,
                             level),
            };
            vilm::CreateReport report;
            EXPECT_EQ(pack("tree", method, level, &report), buildPak(entries))
                << "method " << method << " level " << level;
            EXPECT_TRUE(report.archiveWritten);
            EXPECT_EQ(report.failures, 0u);
        }
    }
}

TEST_F(Creation, StoredFallbackAndEmptyFiles) {
    fs::create_directories(root_ / "d");
    writeFile(root_ / "d" / "noise", vilm::corpus::make(vilm::corpus::Kind::random, 500));
    writeFile(root_ / "d" / "zero", {});
    struct Case {
        int32_t level;
        uint8_t noiseMethod;
        uint8_t emptyMethod;
    };
    // Level 0 always writes the stream, even a longer one; any other level,
    // -1 included, falls back to storing.
    for (const Case c : {Case{0, 1, 1}, Case{1, 0, 0}, Case{-1, 0, 0}, Case{5, 0, 0}}) {
        const Bytes pak = pack("d", 1, c.level);
        // There must be enough bytes for the trailer and two records before the indexing below.
        ASSERT_GT(pak.size(), 60u);
        // Records start after data (noise) and the 8-byte copyright block.
        const uint32_t dirOffset = pak[pak.size() - 9] | pak[pak.size() - 8] << 8 |
                                   pak[pak.size() - 7] << 16 | pak[pak.size() - 6] << 24;
        // A record is 14 fixed bytes, then the name and its NUL, so the record of "d" takes 14 + 1
        // + 1 = 16 bytes.
        const size_t noiseRecord = dirOffset + 15 + 1;  // after the record of "d"
        // The byte after the name length is the method.
        EXPECT_EQ(pak[noiseRecord + 1], c.noiseMethod) << c.level;
        // sizeof counts the NUL, so "d/noise" adds 8 to the 14 fixed bytes.
        const size_t zeroRecord = noiseRecord + 14 + sizeof("d/noise");
        EXPECT_EQ(pak[zeroRecord + 1], c.emptyMethod) << c.level;
        // Bytes 6 to 13 of a record are its packed and unpacked sizes.
        EXPECT_EQ(Bytes(pak.begin() + static_cast<long>(zeroRecord) + 6,
                        pak.begin() + static_cast<long>(zeroRecord) + 14),
                  Bytes(8, 0))
            << "an empty file has both sizes 0";
    }
}

TEST_F(Creation, CopyrightTextUpTo249Bytes) {
    fs::create_directories(root_ / "d");
    const std::string text249(249, 'c');
    // The return value is the number of bytes taken: 249 for the longest accepted text.
    EXPECT_EQ(vilm::setcopyrightinfo(text249.c_str()), 249);
    Bytes pak = pack("d", 1, 0);
    // Empty tree: the block starts the file and ends with the byte 250.
    EXPECT_EQ(std::string(pak.begin(), pak.begin() + 249), text249);
    EXPECT_EQ(pak[249], 'q');
    EXPECT_EQ(pak[250], 0);
    EXPECT_EQ(pak[251], 250);

    const std::string text250(250, 'x');
    // A 250-byte text is refused with 0. The empty text below also returns 0, but it is taken: the
    // block becomes 'q', 0, 1.
    EXPECT_EQ(vilm::setcopyrightinfo(text250.c_str()), 0);
    EXPECT_EQ(pack("d", 1, 0), pak) << "a refused text leaves the previous one";
    EXPECT_EQ(vilm::setcopyrightinfo(""), 0);
    pak = pack("d", 1, 0);
    EXPECT_EQ(Bytes(pak.begin(), pak.begin() + 3), (Bytes{'q', 0, 1}));
}

TEST_F(Creation, AnUnreadableSourceKeepsThePreviousArchive) {
    // An archive of the root alone would replace a good archive with an
    // empty one: nothing is written instead.
    writeFile(root_ / "out.pak", bytesOf("previous archive"));
    vilm::CreateReport report;
    vilm::encodepakdir((root_ / "out.pak").u16string(), (root_ / "missing").u16string(), 1, 0,
                       &report);
    EXPECT_FALSE(report.archiveWritten);
    // The missing source counts as one failure, and no archive of the bare root is written.
    EXPECT_EQ(report.failures, 1u);
    EXPECT_EQ(readFile(root_ / "out.pak"), bytesOf("previous archive"));
    EXPECT_EQ(temporaries(), std::vector<std::string>());
}

// A folder whose listing fails, as an unreadable one does for a user that
// is not root.
class UnlistableFolder : public ForwardingFileSystem {
  public:
    UnlistableFolder(vilm::os::FileSystem& inner, std::u16string suffix)
        : ForwardingFileSystem(inner), suffix_(std::move(suffix)) {}
    // Only the folder ending in the suffix fails to list. Everything else forwards to the real
    // file system.
    bool listDirectory(const vilm::os::Path& p, std::vector<Entry>& e) override {
        if (p.size() >= suffix_.size() &&
            p.compare(p.size() - suffix_.size(), suffix_.size(), suffix_) == 0) {
            return false;
        }
        return inner_.listDirectory(p, e);
    }

  private:
    std::u16string suffix_;
};

TEST_F(Creation, AnUnreadableSubfolderIsReportedAndTheRestPacked) {
    fs::create_directories(root_ / "d" / "locked");
    writeFile(root_ / "d" / "locked" / "secret", bytesOf("s"));
    writeFile(root_ / "d" / "open", bytesOf("o"));
    UnlistableFolder unlistable(vilm::os::fileSystem(), u"/locked");
    FileSystemSwap swap(unlistable);
    vilm::CreateReport report;
    // The unlistable folder keeps its own record but none of its content, and the run counts one
    // failure.
    EXPECT_EQ(pack("d", 1, 0, &report), buildPak({directory("d"), directory("d/locked"),
                                                  expectedFile("d/open", bytesOf("o"), 1, 0)}));
    EXPECT_TRUE(report.archiveWritten);
    EXPECT_EQ(report.failures, 1u);
}

TEST_F(Creation, NamesThatAreNotUtf8AreLeftOut) {
    if (fs::path::preferred_separator != '/') GTEST_SKIP() << "file names are UTF-16 here";
    fs::create_directories(root_ / "d");
    // 0xFF and 0xFE never occur in UTF-8, so this name cannot be converted.
    writeFile(root_ / "d" / std::string("bad\xFF\xFEname"), bytesOf("x"));
    writeFile(root_ / "d" / "good", bytesOf("y"));
    vilm::CreateReport report;
    EXPECT_EQ(pack("d", 1, 0, &report),
              buildPak({directory("d"), expectedFile("d/good", bytesOf("y"), 1, 0)}));
    EXPECT_EQ(report.failures, 1u);
}

// Fails to open or to read one named file, as when it vanishes or its disk
// fails between the walk and its turn.
class BrokenFile : public ForwardingFileSystem {
  public:
    BrokenFile(vilm::os::FileSystem& inner, std::u16string suffix, bool openFails)
        : ForwardingFileSystem(inner), suffix_(std::move(suffix)), openFails_(openFails) {}
    std::unique_ptr<vilm::os::File> openRead(const vilm::os::Path& p) noexcept override {
        // The file is opened on the real system first, even when the wrapper then reports a failed
        // open.
        auto f = inner_.openRead(p);
        if (p.size() < suffix_.size() ||
            p.compare(p.size() - suffix_.size(), suffix_.size(), suffix_) != 0) {
            return f;
        }
        if (openFails_) return nullptr;
        struct ShortRead final : vilm::os::File {
            std::unique_ptr<vilm::os::File> inner;
            bool read(void* b, size_t n, size_t* got) noexcept override {
                // Hands back half of what was asked and still reports failure, as a read error
                // partway through does.
                inner->read(b, n / 2, got);
                return false;
            }
            bool write(const void*, size_t) noexcept override { return false; }
            bool seek(int64_t o) noexcept override { return inner->seek(o); }
            int64_t size() noexcept override { return inner->size(); }
        };
        auto s = std::make_unique<ShortRead>();
        s->inner = std::move(f);
        return s;
    }

  private:
    std::u16string suffix_;
    bool openFails_;
};

TEST_F(Creation, UnreadableFilesAreLeftOutAndTheNumberIsReused) {
    fs::create_directories(root_ / "d");
    writeFile(root_ / "d" / "a", bytesOf("aaaa"));
    writeFile(root_ / "d" / "b", bytesOf("bbbb"));
    writeFile(root_ / "d" / "c", bytesOf("cccc"));
    const Bytes expected = buildPak({directory("d"), expectedFile("d/a", bytesOf("aaaa"), 1, 0),
                                     expectedFile("d/c", bytesOf("cccc"), 1, 0)});
    // Both a failed open and a failed read leave b out. They give the same archive, with a and c
    // only.
    for (bool openFails : {true, false}) {
        BrokenFile broken(vilm::os::fileSystem(), u"/b", openFails);
        FileSystemSwap swap(broken);
        vilm::CreateReport report;
        EXPECT_EQ(pack("d", 1, 0, &report), expected);
        EXPECT_TRUE(report.archiveWritten);
        EXPECT_EQ(report.failures, 1u) << "an entry left out fails the run";
    }
}

TEST_F(Creation, AFailedWriteKeepsThePreviousArchive) {
    fs::create_directories(root_ / "d");
    writeFile(root_ / "d" / "a", bytesOf("data"));
    writeFile(root_ / "out.pak", bytesOf("previous archive"));
    FullDisk full(vilm::os::fileSystem());
    vilm::CreateReport report;
    {
        FileSystemSwap swap(full);
        vilm::encodepakdir((root_ / "out.pak").u16string(), (root_ / "d").u16string(), 1, 0,
                           &report);
    }
    EXPECT_FALSE(report.archiveWritten);
    EXPECT_GE(report.failures, 1u);
    EXPECT_EQ(readFile(root_ / "out.pak"), bytesOf("previous archive"));
    EXPECT_EQ(temporaries(), std::vector<std::string>()) << "the temporary file is cleaned up";
}

bool answer = false;
// A plain function cannot capture, so each case sets the answer it wants in the global above
// before the call.
bool answerWith(const std::u16string&, const std::u16string&) { return answer; }

TEST_F(Creation, OverwriteQuestionAndTrailingSeparators) {
    fs::create_directories(root_ / "music");
    writeFile(root_ / "music" / "a", bytesOf("a"));
    const vilm::os::Path dir = (root_ / "music").u16string();
    const Bytes fresh = buildPak({directory("music"), expectedFile("music/a", bytesOf("a"), 1, 0)});
    // The previous handler is kept and put back at the end of the test.
    vilm::os::QuestionHandler previous = vilm::os::setQuestionHandler(answerWith);

    struct Case {
        const char* what;
        vilm::os::Path typed;
        bool existing;
        bool yes;
        vilm::PackOutcome outcome;
        bool replaced;
    };
    const Case cases[] = {
        {"no archive yet: no question", dir, false, false, vilm::PackOutcome::written, true},
        {"trailing slash packs beside the folder", dir + u"/", false, false,
         vilm::PackOutcome::written, true},
        {"several trailing separators", dir + u"//\\", false, false, vilm::PackOutcome::written,
         true},
        {"existing archive, answer No", dir, true, false, vilm::PackOutcome::declined, false},
        {"existing archive, answer Yes", dir, true, true, vilm::PackOutcome::written, true},
    };
    for (const auto& c : cases) {
        // Each case starts with no archive, or with the "old" one when `existing` is set.
        fs::remove(root_ / "music.pak");
        if (c.existing) writeFile(root_ / "music.pak", bytesOf("old"));
        answer = c.yes;
        EXPECT_EQ(vilm::packdirectory(c.typed, 1, 0), c.outcome) << c.what;
        EXPECT_EQ(readFile(root_ / "music.pak"), c.replaced ? fresh : bytesOf("old")) << c.what;
        // Whatever separators end the typed path, the archive lands beside the folder as
        // music.pak, never inside it.
        EXPECT_FALSE(fs::exists(root_ / "music" / ".pak")) << c.what;
        EXPECT_FALSE(fs::exists(root_ / "music" / "music.pak")) << c.what;
    }

    // A folder of the archive's name also counts as existing.
    fs::remove(root_ / "music.pak");
    // A folder with the archive's name is treated as an existing archive: the question is asked,
    // and No declines.
    fs::create_directories(root_ / "music.pak");
    answer = false;
    EXPECT_EQ(vilm::packdirectory(dir, 1, 0), vilm::PackOutcome::declined);
    vilm::os::setQuestionHandler(previous);
}

TEST_F(Creation, NamesThatDoNotFitAreReportedAndLeftOut) {
    // Two GB18030 bytes per character but one UTF-16 unit, so the name
    // outgrows the record's 255 bytes long before any path limit:
    // "d/" + 80 characters + "/" + 50 characters = 263 bytes.
    std::string zh80, zh50;
    for (int i = 0; i < 80; ++i) zh80 += "\xE4\xB8\xAD";  // 中 in UTF-8
    for (int i = 0; i < 50; ++i) zh50 += "\xE4\xB8\xAD";
    const fs::path deep = root_ / "d" / fs::u8path(zh80);
    fs::create_directories(deep);
    writeFile(deep / fs::u8path(zh50), bytesOf("x"));
    writeFile(deep / "ok", bytesOf("y"));
    vilm::CreateReport report;
    const Bytes pak = pack("d", 1, 0, &report);
    // The folder's name, "d/" plus 160 bytes, is 162 bytes and fits, and so does its "/ok" at 165
    // bytes. The 50-character file makes 162 + 1 + 100 = 263 bytes and is the one failure.
    EXPECT_EQ(report.failures, 1u);
    std::string gb80;
    for (int i = 0; i < 80; ++i) gb80 += "\xD6\xD0";  // 中 in GB18030
    EXPECT_EQ(pak, buildPak({directory("d"), directory("d/" + gb80),
                             expectedFile("d/" + gb80 + "/ok", bytesOf("y"), 1, 0)}));
}

TEST_F(Creation, DirectoryLinksBackIntoTheTreeAreNotFollowed) {
    fs::create_directories(root_ / "d" / "sub");
    writeFile(root_ / "d" / "sub" / "f", bytesOf("f"));
    std::error_code ec;
    // The link points back at d itself, so following it would walk the tree without end.
    fs::create_directory_symlink(root_ / "d", root_ / "d" / "sub" / "loop", ec);
    if (ec) GTEST_SKIP() << "no directory links here: " << ec.message();
    // A link to a file; it is packed by its target's content.
    fs::create_symlink(root_ / "d" / "sub" / "f", root_ / "d" / "link", ec);
    vilm::CreateReport report;
    const Bytes pak = pack("d", 1, 0, &report);
    // The loop link is the one failure. Its record stays, with nothing under it.
    EXPECT_EQ(report.failures, 1u);
    // The file link is packed by content; the loop's own record stays, empty.
    EXPECT_EQ(pak, buildPak({directory("d"), expectedFile("d/link", bytesOf("f"), 1, 0),
                             directory("d/sub"), expectedFile("d/sub/f", bytesOf("f"), 1, 0),
                             directory("d/sub/loop")}));
}

TEST_F(Creation, DotsPackTheFolderUnderItsOwnNameBesideIt) {
    fs::create_directories(root_ / "music" / "sub");
    writeFile(root_ / "music" / "a", bytesOf("a"));
    const Bytes fresh = buildPak(
        {directory("music"), expectedFile("music/a", bytesOf("a"), 1, 0), directory("music/sub")});
    const vilm::os::Path dir = (root_ / "music").u16string();
    // Each spelling resolves to the music folder itself. The archive is named music.pak beside it,
    // and every record starts with "music".
    for (const vilm::os::Path& typed :
         {dir + u"/.", dir + u"/./", dir + u"/sub/..", dir + u"/sub/../", dir + u"/sub/./.."}) {
        fs::remove(root_ / "music.pak");
        EXPECT_EQ(vilm::packdirectory(typed, 1, 0), vilm::PackOutcome::written);
        EXPECT_EQ(readFile(root_ / "music.pak"), fresh);
        // Never "..pak" inside the folder nor "...pak" in a subfolder.
        for (const auto& e : fs::recursive_directory_iterator(root_ / "music")) {
            EXPECT_NE(e.path().extension(), ".pak") << e.path();
        }
    }
    // An archive named by the caller gets the folder's name inside as well.
    fs::remove(root_ / "music.pak");
    vilm::CreateReport report;
    // With the archive named by the caller, the records are still named after the resolved folder,
    // not after ".." or ".".
    vilm::encodepakdir((root_ / "out.pak").u16string(), dir + u"/sub/..", 1, 0, &report);
    EXPECT_TRUE(report.archiveWritten);
    EXPECT_EQ(readFile(root_ / "out.pak"), fresh);
}

TEST_F(Creation, NamesThatReadersRefuseAreLeftOut) {
    if (fs::path::preferred_separator != '/') GTEST_SKIP() << "no such file names here";
    // On Linux a '\' is part of a file name; every reader takes it for a
    // separator, and "..\x" for a way out of the output folder.
    fs::create_directories(root_ / "d");
    // On this system the backslash is an ordinary name character, so this is one file in d.
    writeFile(root_ / "d" / "..\\x", bytesOf("x"));
    writeFile(root_ / "d" / "ok", bytesOf("y"));
    vilm::CreateReport report;
    EXPECT_EQ(pack("d", 1, 0, &report),
              buildPak({directory("d"), expectedFile("d/ok", bytesOf("y"), 1, 0)}));
    EXPECT_TRUE(report.archiveWritten);
    EXPECT_EQ(report.failures, 1u);
}

TEST_F(Creation, OnlyFilesAndFoldersArePacked) {
#if defined(_WIN32)
    GTEST_SKIP() << "no FIFOs here";
#else
    // Opening a FIFO for reading waits for a writer that never comes.
    fs::create_directories(root_ / "d");
    // A FIFO and a link to a device are each one failure. They are left out without being opened
    // for reading.
    ASSERT_EQ(::mkfifo((root_ / "d" / "fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", root_ / "d" / "device");
    writeFile(root_ / "d" / "ok", bytesOf("y"));
    vilm::CreateReport report;
    EXPECT_EQ(pack("d", 1, 0, &report),
              buildPak({directory("d"), expectedFile("d/ok", bytesOf("y"), 1, 0)}));
    EXPECT_TRUE(report.archiveWritten);
    EXPECT_EQ(report.failures, 2u);
#endif
}

// A file that says it is larger than an archive can hold, and counts what
// is read of it.
class HugeFile : public ForwardingFileSystem {
  public:
    using ForwardingFileSystem::ForwardingFileSystem;
    std::unique_ptr<vilm::os::File> openRead(const vilm::os::Path& p) noexcept override {
        auto f = inner_.openRead(p);
        // Only paths ending in "/big" get the huge file; others pass through unchanged.
        if (!f || p.size() < 4 || p.compare(p.size() - 4, 4, u"/big") != 0) return f;
        struct Huge final : vilm::os::File {
            size_t* reads;
            // Every read is counted and fails, so any attempt to read shows in `reads`.
            bool read(void*, size_t, size_t* got) noexcept override {
                ++*reads;
                *got = 0;
                return false;
            }
            bool write(const void*, size_t) noexcept override { return false; }
            bool seek(int64_t) noexcept override { return true; }
            // 1 << 31 is 2147483648 bytes, whatever the real file holds.
            int64_t size() noexcept override { return int64_t{1} << 31; }
        };
        auto huge = std::make_unique<Huge>();
        huge->reads = &reads;
        return huge;
    }
    size_t reads = 0;
};

TEST_F(Creation, AFileLargerThanAnArchiveIsLeftOutUnread) {
    fs::create_directories(root_ / "d");
    // The real content is short; the size comes only from the wrapper.
    writeFile(root_ / "d" / "big", bytesOf("2 GiB, it says"));
    writeFile(root_ / "d" / "ok", bytesOf("y"));
    HugeFile huge(vilm::os::fileSystem());
    FileSystemSwap swap(huge);
    struct Problems final : vilm::Reporter {
        std::vector<vilm::Problem> seen;
        void entryFinished(const vilm::EntryEvent& e) override {
            if (e.problem != vilm::Problem::none) seen.push_back(e.problem);
        }
    } problems;
    vilm::CreateReport report;
    vilm::encodepakdir((root_ / "out.pak").u16string(), (root_ / "d").u16string(), 1, 0, problems,
                       &report);
    EXPECT_TRUE(report.archiveWritten);
    EXPECT_EQ(problems.seen, std::vector<vilm::Problem>{vilm::Problem::fileTooLarge});
    EXPECT_EQ(huge.reads, 0u) << "nothing is read of a file that cannot be packed";
    EXPECT_EQ(readFile(root_ / "out.pak"),
              buildPak({directory("d"), expectedFile("d/ok", bytesOf("y"), 1, 0)}));
}

TEST_F(Creation, TemporariesAreExclusiveAndLeaveNothingBehind) {
    const vilm::os::Path target = (root_ / "out.pak").u16string();
    writeFile(root_ / "out.pak", bytesOf("old"));
    // Two temporaries for one target must not share a file.
    auto first = vilm::os::fileSystem().createTemporary(target);
    auto second = vilm::os::fileSystem().createTemporary(target);
    ASSERT_TRUE(first && second) << "two writers of one target each get their own";
    ASSERT_TRUE(first->write("one", 3));
    ASSERT_TRUE(second->write("second", 6));
    // replaceTarget refuses while the file is still open; flush and close come first.
    EXPECT_FALSE(first->replaceTarget()) << "not before it is closed";
    EXPECT_TRUE(first->flush());
    EXPECT_TRUE(first->close());
    EXPECT_TRUE(first->replaceTarget());
    EXPECT_EQ(readFile(root_ / "out.pak"), bytesOf("one"));
    second.reset();  // given up: removed
    first.reset();
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(root_))
        left.push_back(e.path().filename().string());
    // Only out.pak is left: the given-up temporary and the used one leave no file behind.
    EXPECT_EQ(left, std::vector<std::string>{"out.pak"});
}

TEST_F(Creation, AnArchiveThatCannotBeFlushedKeepsThePreviousOne) {
    fs::create_directories(root_ / "d");
    writeFile(root_ / "d" / "a", bytesOf("data"));
    writeFile(root_ / "out.pak", bytesOf("previous archive"));
    // Only the flush fails, so the data is written but the archive cannot be finished.
    LosingFiles lost(vilm::os::fileSystem(), LosingFiles::Fails::flush);
    vilm::CreateReport report;
    {
        FileSystemSwap swap(lost);
        vilm::encodepakdir((root_ / "out.pak").u16string(), (root_ / "d").u16string(), 1, 0,
                           &report);
    }
    EXPECT_FALSE(report.archiveWritten);
    EXPECT_EQ(readFile(root_ / "out.pak"), bytesOf("previous archive"));
    EXPECT_EQ(temporaries(), std::vector<std::string>());
}

// Holds the first listing of a tree until the test lets it go, so a second
// creation can be started while the first is running.
class HeldListing : public ForwardingFileSystem {
  public:
    using ForwardingFileSystem::ForwardingFileSystem;
    bool listDirectory(const vilm::os::Path& p, std::vector<Entry>& e) override {
        std::unique_lock<std::mutex> lock(mutex_);
        // Only the first listing waits. It marks itself entered, wakes the test thread, and blocks
        // until release. Later listings go straight through.
        if (!entered_) {
            entered_ = true;
            changed_.notify_all();
            // The predicate keeps a spurious wakeup from letting the listing go early. It also
            // covers release() having run before this wait.
            changed_.wait(lock, [this] { return released_; });
        }
        // Unlocked before forwarding, so the real listing runs without holding the mutex.
        lock.unlock();
        return inner_.listDirectory(p, e);
    }
    void waitUntilEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void release() {
        const std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

TEST_F(Creation, ASecondCreationAtTheSameTimeIsTurnedAway) {
    fs::create_directories(root_ / "d");
    writeFile(root_ / "d" / "a", bytesOf("data"));
    HeldListing held(vilm::os::fileSystem());
    FileSystemSwap swap(held);
    vilm::CreateReport first;
    std::thread running([&] {
        vilm::SilentReporter silent;
        vilm::encodepakdir((root_ / "first.pak").u16string(), (root_ / "d").u16string(), 1, 0,
                           silent, &first);
    });
    // Waits until the first creation is inside its listing, so the second one is certainly started
    // while the first runs.
    held.waitUntilEntered();
    struct Faults final : vilm::Reporter {
        std::vector<vilm::ArchiveProblem> seen;
        void archiveFailed(const vilm::ArchiveEvent& e) override { seen.push_back(e.problem); }
    } faults;
    vilm::CreateReport second;
    vilm::encodepakdir((root_ / "second.pak").u16string(), (root_ / "d").u16string(), 1, 0, faults,
                       &second);
    // The pack command is turned away before it asks about the old archive.
    writeFile(root_ / "d.pak", bytesOf("old"));
    bool asked = false;
    // The pack command must fail as busy before it calls the overwrite question, so `asked` stays
    // false.
    EXPECT_EQ(vilm::packdirectory((root_ / "d").u16string(), 1, 0,
                                  [&](const vilm::os::Path&) { return asked = true; }, faults),
              vilm::PackOutcome::failed);
    EXPECT_FALSE(asked);
    // Released only after both turned-away calls; join before that would wait forever on the held
    // listing.
    held.release();
    running.join();
    // One busy event comes from encodepakdir and one from packdirectory.
    EXPECT_EQ(faults.seen, std::vector<vilm::ArchiveProblem>(2, vilm::ArchiveProblem::busy));
    EXPECT_EQ(readFile(root_ / "d.pak"), bytesOf("old"));
    EXPECT_FALSE(second.archiveWritten);
    EXPECT_FALSE(fs::exists(root_ / "second.pak"));
    EXPECT_TRUE(first.archiveWritten) << "the first goes on";
    EXPECT_EQ(first.failures, 0u);
    EXPECT_EQ(readFile(root_ / "first.pak"),
              buildPak({directory("d"), expectedFile("d/a", bytesOf("data"), 1, 0)}));
}

TEST_F(Creation, AnExceptionThatLeavesACreationLeavesNoTemporary) {
    fs::create_directories(root_ / "d");
    writeFile(root_ / "d" / "a", bytesOf("data"));
    writeFile(root_ / "d" / "b", bytesOf("more"));
    writeFile(root_ / "out.pak", bytesOf("previous archive"));
    struct Throwing final : vilm::Reporter {
        void entryStarted(const vilm::EntryEvent& e) override {
            // std::bad_alloc leaves the creation from inside a reporter call, partway through the
            // entries.
            if (e.index == 3) throw std::bad_alloc();
        }
    } throwing;
    EXPECT_THROW(vilm::encodepakdir((root_ / "out.pak").u16string(), (root_ / "d").u16string(), 1,
                                    0, throwing),
                 std::bad_alloc);
    EXPECT_EQ(readFile(root_ / "out.pak"), bytesOf("previous archive"));
    EXPECT_EQ(temporaries(), std::vector<std::string>());
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(root_))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    // Nothing but the source folder and the untouched old archive remains in the scratch folder.
    EXPECT_EQ(left, (std::vector<std::string>{"d", "out.pak"}));
    // The creation state is free again.
    vilm::CreateReport report;
    // A later creation is not turned away as busy, so the thrown exception left the creation state
    // released.
    vilm::encodepakdir((root_ / "out.pak").u16string(), (root_ / "d").u16string(), 1, 0, &report);
    EXPECT_TRUE(report.archiveWritten);
}

// One path limit on every platform: creation leaves out a file whose path
// (the folder packed from, then the entry's name) is longer than extraction
// takes, so an archive made here unpacks into the same folder entire.
TEST_F(Creation, PathsExtractionWouldRefuseAreLeftOut) {
    // Windows refuses such a path itself; the one limit matters where the
    // system would take longer ones.
    if (fs::path::preferred_separator != '/') GTEST_SKIP() << "the system's own limit is 259";
    const std::u16string prefix = root_.u16string() + u"/";
    const std::string folder = "d/" + std::string(100, 'a');
    ASSERT_LT(prefix.size() + folder.size() + 2, size_t{vilm::kMaxPathUnits});
    // The longest file name for which prefix, folder, "/" and name together are exactly
    // kMaxPathUnits units. A name one longer passes the limit.
    const size_t fit = vilm::kMaxPathUnits - prefix.size() - folder.size() - 1;
    // No file system takes a single name over 255 units, so a scratch folder this short cannot
    // hold the test's file.
    if (fit + 1 > 255) GTEST_SKIP() << "scratch folder too short for one component";
    fs::create_directories(root_ / folder);
    writeFile(root_ / folder / std::string(fit, 'f'), bytesOf("x"));
    // One unit over the limit: this is the one failure, and it is left out of the archive.
    writeFile(root_ / folder / std::string(fit + 1, 'g'), bytesOf("y"));
    vilm::CreateReport report;
    const Bytes pak = pack("d", 1, 0, &report);
    EXPECT_EQ(report.failures, 1u);
    EXPECT_EQ(pak,
              buildPak({directory("d"), directory(folder),
                        expectedFile(folder + "/" + std::string(fit, 'f'), bytesOf("x"), 1, 0)}));
    // Starts at a value no run gives, so the check sees that decodepakfileinto wrote it.
    uint32_t failures = 99;
    vilm::SilentReporter quiet;
    // Unpacking into the folder packed from takes every entry the archive holds, with no failures.
    EXPECT_EQ(vilm::decodepakfileinto((root_ / "out.pak").u16string(), prefix, quiet, &failures),
              vilm::kExtractDone);
    EXPECT_EQ(failures, 0u);
}

}  // namespace
