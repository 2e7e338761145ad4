// Single-entry reads and enumeration on archives written to a scratch folder:
// what lands in the caller's buffer and what stays untouched, what is refused
// and whether the archive was opened for it, that every call closes what it
// opened, and that the hostile archives of tests/data are read only where
// they hold data.
#include "access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

#include "forwarding_fs.h"
#include "names.h"
#include "pak_builder.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace vilm::testing;
using vilm::EntryRecord;
using vilm::os::Path;

constexpr uint8_t kUntouched = 0xEE;

// 0x81 0x41 and 0x81 0x61 are two different GB18030 characters whose trail
// bytes are 'A' and 'a'.
const std::string kGbUpperTrail = "\x81\x41";
const std::string kGbLowerTrail = "\x81\x61";

std::vector<PakEntry> sampleTree() {
    // 'a', then a match of 17 repeating it: 18 bytes from 4.
    PakEntry run{"data/run.lz", 1, {0x02, 'a', 0x01, 0xF0}, 18};
    PakEntry seven = storedFile("data/seven", "xyz");
    seven.method = 7;
    return {
        directory("data"),
        storedFile("data/a.bin", "alpha"),
        // Equal to the one before but for ASCII case: a lookup never gets here.
        storedFile("data/A.BIN", "upper"),
        lzssFile("data/b.txt", "bravo bravo", false),
        lzssFile("data/c.txt", "charlie", true),
        run,
        storedFile("data/empty", ""),
        // A flag byte 0 and three literals: also a valid LZSS stream of "abc".
        storedFile("data/raw", std::string("\0abc", 4)),
        storedFile("data/" + kGbUpperTrail + ".txt", "gb"),
        seven,
    };
}

// Data offsets as the builder lays the data out: back to back, in order.
std::vector<uint32_t> dataOffsets(const std::vector<PakEntry>& entries) {
    std::vector<uint32_t> offsets;
    uint32_t at = 0;
    for (const auto& e : entries) {
        offsets.push_back(at);
        at += static_cast<uint32_t>(e.data.size());
    }
    return offsets;
}

Path wide(const std::string& gb) {
    char16_t buf[vilm::kNameCapacity];
    if (vilm::gb18030convert(vilm::CONV_GB_TO_WIDE, gb.c_str(), -1, buf, 260) == 0) return u"?";
    return buf;
}

bool isAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

// `start`, then untouched bytes up to `size`.
Bytes expectBuffer(const std::string& start, size_t size) {
    Bytes out(start.begin(), start.end());
    out.resize(std::max(size, out.size()), kUntouched);
    return out;
}

// Counts the archives opened through the OS seam and the handles still open,
// so a test can tell "refused without opening" from "opened, then refused",
// and see that every call closes what it opened.
class CountingFiles final : public ForwardingFileSystem {
  public:
    using ForwardingFileSystem::ForwardingFileSystem;

    std::unique_ptr<vilm::os::File> openRead(const Path& p) noexcept override {
        ++opened;
        auto inner = inner_.openRead(p);
        if (!inner) return nullptr;
        return std::make_unique<Counted>(std::move(inner), open);
    }

    int opened = 0;  // calls of openRead
    int open = 0;    // handles not yet closed

  private:
    struct Counted final : vilm::os::File {
        Counted(std::unique_ptr<vilm::os::File> f, int& n) : inner(std::move(f)), count(n) {
            ++count;
        }
        ~Counted() override { --count; }
        bool read(void* buf, size_t n, size_t* got) noexcept override {
            return inner->read(buf, n, got);
        }
        bool write(const void* buf, size_t n) noexcept override { return inner->write(buf, n); }
        bool seek(int64_t offset) noexcept override { return inner->seek(offset); }
        int64_t size() noexcept override { return inner->size(); }
        std::unique_ptr<vilm::os::File> inner;
        int& count;
    };
};

template <typename F>
class Visitor final : public vilm::EntryVisitor {
  public:
    explicit Visitor(F f) : f_(std::move(f)) {}
    int32_t visit(const EntryRecord& record) override { return f_(record); }

  private:
    F f_;
};

// A record as a callback sees it, with the name in the form it was asked for.
struct Seen {
    int32_t type, offset, compressedSize, size;
    Path name;         // UTF-16 form
    std::string ansi;  // ANSI form
    bool operator==(const Seen& o) const {
        return type == o.type && offset == o.offset && compressedSize == o.compressedSize &&
               size == o.size && name == o.name && ansi == o.ansi;
    }
};

void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{" << s.type << ", " << s.offset << ", " << s.compressedSize << ", " << s.size << ", "
        << ::testing::PrintToString(std::string(s.name.begin(), s.name.end())) << ", "
        << ::testing::PrintToString(s.ansi) << "}";
}

Seen seen(const EntryRecord& r, bool ansi) {
    return Seen{r.type,
                r.offset,
                r.compressedSize,
                r.size,
                ansi ? Path() : Path(r.name.wide),
                ansi ? std::string(r.name.ansi) : std::string()};
}

// The records enumpakentries() (or the A form) should hand out for `entries`.
std::vector<Seen> expectedListing(const std::vector<PakEntry>& entries, bool ansi) {
    const auto offsets = dataOffsets(entries);
    std::vector<Seen> out;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        Seen s{e.method,
               static_cast<int32_t>(offsets[i]),
               static_cast<int32_t>(e.data.size()),
               static_cast<int32_t>(e.unpacked),
               {},
               {}};
        if (ansi) {
            char buf[vilm::kNameCapacity];
            vilm::os::wideToAnsi(wide(e.name).c_str(), buf, sizeof buf);
            s.ansi = buf;
        } else {
            s.name = wide(e.name);
        }
        out.push_back(s);
    }
    return out;
}

class Access : public ScratchTest {
  protected:
    Access() : ScratchTest("vilm_access_") {}

    struct Archive {
        Path wide;
        std::string ansi;
        uint32_t size = 0;
    };

    void SetUp() override {
        ScratchTest::SetUp();
        swap_ = std::make_unique<FileSystemSwap>(files_);
    }
    void TearDown() override {
        swap_.reset();
        ScratchTest::TearDown();
    }

    Archive write(const Bytes& bytes, const std::string& name = "test.pak") {
        const fs::path path = root_ / name;
        writeFile(path, bytes);
        return Archive{path.u16string(), path.string(), static_cast<uint32_t>(bytes.size())};
    }

    // Resets the counters before a call that is to be checked on its own.
    void count() { files_.opened = files_.open = 0; }

    CountingFiles files_{vilm::os::fileSystem()};
    std::unique_ptr<FileSystemSwap> swap_;
};

template <typename F>
int32_t enumerate(const Path& archive, F f) {
    Visitor<F> visitor(std::move(f));
    return vilm::enumpakentries(archive.c_str(), visitor);
}

template <typename F>
int32_t enumerateA(const std::string& archive, F f) {
    Visitor<F> visitor(std::move(f));
    return vilm::enumpakentriesA(archive.c_str(), visitor);
}

TEST_F(Access, LookupByName) {
    struct Case {
        const char* what;
        std::string name;  // GB18030
        uint32_t bufLen;
        int32_t result;
        std::string buffer;  // what the buffer starts with afterwards
        bool nullBuffer = false;
    };
    const std::string run(18, 'a');
    const Case cases[] = {
        {"size query without a buffer", "data/a.bin", 0, 5, "", true},
        {"size query leaves the buffer alone", "data/run.lz", 0, 18, ""},
        {"size query of a directory", "data", 0, 0, ""},
        {"size query of an unsupported method", "data/seven", 0, 0, ""},
        {"stored, exact buffer", "data/a.bin", 5, 5, "alpha"},
        {"stored, one byte short", "data/a.bin", 4, 0, ""},
        {"LZSS with a match, exact buffer", "data/run.lz", 18, 18, run},
        {"LZSS, one byte short", "data/run.lz", 17, 0, ""},
        {"LZSS, larger buffer", "data/b.txt", 64, 11, "bravo bravo"},
        {"LZSS with XOR", "data/c.txt", 7, 7, "charlie"},
        {"ASCII case folded", "DATA/A.BIN", 5, 5, "alpha"},
        {"first of two names equal but for case", "data/A.BIN", 5, 5, "alpha"},
        {"GB18030 trail byte folds like the letter", "data/" + kGbLowerTrail + ".TXT", 2, 2, "gb"},
        {"backslash is no slash", "data\\a.bin", 5, 0, ""},
        {"prefix of a name", "data/a", 5, 0, ""},
        {"name with more after it", "data/a.bin2", 5, 0, ""},
        {"no such name", "data/zzz", 5, 0, ""},
        {"directory read", "data", 8, 0, ""},
        {"empty file", "data/empty", 1, 0, ""},
        {"unsupported method", "data/seven", 3, 0, ""},
        {"null buffer with a length", "data/a.bin", 5, 0, "", true},
    };
    for (bool masked : {false, true}) {
        const Archive archive = write(buildPak(sampleTree(), {masked}));
        for (const auto& c : cases) {
            enum Form { gb, utf16, ansi };
            for (Form form : {gb, utf16, ansi}) {
                // The ANSI code page of a Windows test machine need not have
                // the GB18030 characters.
                if (form == ansi && !isAscii(c.name)) continue;
                SCOPED_TRACE(::testing::Message()
                             << c.what << ", form " << form << (masked ? ", masked trailer" : ""));
                Bytes buf(c.bufLen != 0 ? c.bufLen : 8, kUntouched);
                void* const b = c.nullBuffer ? nullptr : buf.data();
                count();
                int32_t result = -1;
                switch (form) {
                    case gb:
                        result =
                            vilm::getfilefrompak(b, c.bufLen, archive.wide.c_str(), c.name.c_str());
                        break;
                    case utf16:
                        result = vilm::getfilefrompakW(b, c.bufLen, archive.wide.c_str(),
                                                       wide(c.name).c_str());
                        break;
                    case ansi:
                        result = vilm::getfilefrompakA(b, c.bufLen, archive.ansi.c_str(),
                                                       c.name.c_str());
                        break;
                }
                EXPECT_EQ(result, c.result);
                EXPECT_EQ(buf, expectBuffer(c.buffer, buf.size()));
                EXPECT_EQ(files_.opened, c.nullBuffer && c.bufLen != 0 ? 0 : 1);
                EXPECT_EQ(files_.open, 0);
            }
        }
    }
}

TEST_F(Access, LookupRefusesMissingArguments) {
    const Archive archive = write(buildPak(sampleTree()));
    uint8_t buf[8];
    const std::string longName(vilm::kNameCapacity, 'n');  // 260 units: no room for the zero
    const char16_t loneSurrogate[] = {u'd', 0xD800, 0};
    count();
    EXPECT_EQ(vilm::getfilefrompak(buf, 8, nullptr, "data/a.bin"), 0);
    EXPECT_EQ(vilm::getfilefrompak(buf, 8, archive.wide.c_str(), nullptr), 0);
    EXPECT_EQ(vilm::getfilefrompakW(buf, 8, nullptr, u"data/a.bin"), 0);
    EXPECT_EQ(vilm::getfilefrompakW(buf, 8, archive.wide.c_str(), nullptr), 0);
    EXPECT_EQ(vilm::getfilefrompakW(buf, 8, archive.wide.c_str(), loneSurrogate), 0);
    EXPECT_EQ(vilm::getfilefrompakA(buf, 8, nullptr, "data/a.bin"), 0);
    EXPECT_EQ(vilm::getfilefrompakA(buf, 8, archive.ansi.c_str(), nullptr), 0);
    EXPECT_EQ(vilm::getfilefrompakA(buf, 8, archive.ansi.c_str(), longName.c_str()), 0);
    EXPECT_EQ(files_.opened, 0);
}

TEST_F(Access, ReadByOffset) {
    const auto entries = sampleTree();
    const auto at = dataOffsets(entries);
    struct Case {
        const char* what;
        uint32_t offset, size;
        int32_t algo;
        uint32_t bufLen;
        int32_t result;
        std::string buffer;
        bool opens = true;
    };
    for (bool masked : {false, true}) {
        const Bytes pak = buildPak(entries, {masked});
        const Archive archive = write(pak);
        const uint32_t dataEnd = archive.size - 9;  // a range must end here or before
        const std::string area(pak.begin(), pak.begin() + dataEnd);
        const Case cases[] = {
            {"stored", at[1], 5, 0, 5, 5, "alpha"},
            {"stored into a smaller buffer", at[1], 5, 0, 3, 3, "alp"},
            {"stored, BufLen 0", at[1], 5, 0, 0, 0, ""},
            {"LZSS", at[3], static_cast<uint32_t>(entries[3].data.size()), 1, 11, 11,
             "bravo bravo"},
            {"LZSS with XOR", at[4], static_cast<uint32_t>(entries[4].data.size()), 3, 7, 7,
             "charlie"},
            // The literal fits, the match is cut: its bytes are written as far
            // as the buffer goes but not counted.
            {"LZSS match cut by the buffer", at[5], 4, 1, 5, 1, "aaaaa"},
            {"a stored entry read as LZSS", at[7], 4, 1, 8, 3, "abc"},
            {"the same entry as stored", at[7], 4, 0, 8, 4, std::string("\0abc", 4)},
            // 0 would let the decoder write the whole entry into a buffer the
            // library cannot measure.
            {"LZSS, BufLen 0 refused", at[5], 4, 1, 0, 0, ""},
            {"LZSS with XOR, BufLen 0 refused", at[4], 8, 3, 0, 0, ""},
            {"the whole area before the trailer", 0, dataEnd, 0, dataEnd,
             static_cast<int32_t>(dataEnd), area},
            {"one byte into the trailer", 1, dataEnd, 0, dataEnd, 0, ""},
            {"size one byte too large", 0, dataEnd + 1, 0, dataEnd + 1, 0, ""},
            // In 32 bits the sum would wrap to at[3] - 1 and pass.
            {"size wrapping around 32 bits", at[3], 0xFFFFFFFF, 0, 8, 0, ""},
            {"offset beyond 2 GiB", 0x80000000, 1, 0, 8, 0, ""},
            {"Algo 2", at[1], 5, 2, 8, 0, "", false},
            {"Algo 4", at[1], 5, 4, 8, 0, "", false},
            {"Algo -1", at[1], 5, -1, 8, 0, "", false},
        };
        for (const auto& c : cases) {
            for (bool ansi : {false, true}) {
                SCOPED_TRACE(::testing::Message() << c.what << (ansi ? ", ANSI path" : "")
                                                  << (masked ? ", masked trailer" : ""));
                Bytes buf(c.bufLen != 0 ? c.bufLen : 32, kUntouched);
                count();
                const int32_t result =
                    ansi ? vilm::getfilefrompakoffsetA(buf.data(), c.bufLen, archive.ansi.c_str(),
                                                       c.offset, c.size, c.algo)
                         : vilm::getfilefrompakoffset(buf.data(), c.bufLen, archive.wide.c_str(),
                                                      c.offset, c.size, c.algo);
                EXPECT_EQ(result, c.result);
                EXPECT_EQ(buf, expectBuffer(c.buffer, buf.size()));
                EXPECT_EQ(files_.opened, c.opens ? 1 : 0);
                EXPECT_EQ(files_.open, 0);
            }
        }
    }
    uint8_t buf[8];
    const Archive archive = write(buildPak(entries));
    count();
    EXPECT_EQ(vilm::getfilefrompakoffset(nullptr, 8, archive.wide.c_str(), at[1], 5, 0), 0);
    EXPECT_EQ(vilm::getfilefrompakoffset(buf, 8, nullptr, at[1], 5, 0), 0);
    EXPECT_EQ(vilm::getfilefrompakoffsetA(buf, 8, nullptr, at[1], 5, 0), 0);
    EXPECT_EQ(files_.opened, 0);
}

TEST_F(Access, EnumerationListsEveryRecord) {
    const auto entries = sampleTree();
    for (bool masked : {false, true}) {
        const Archive archive = write(buildPak(entries, {masked}));
        for (bool ansi : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << (ansi ? "ANSI" : "UTF-16") << (masked ? ", masked trailer" : ""));
            std::vector<Seen> listing;
            // Every callback but the last returns 0: the last one's value is
            // the result, and no value ends the walk early.
            const auto visit = [&](const EntryRecord& r) {
                listing.push_back(seen(r, ansi));
                return listing.size() == entries.size() ? 7 : 0;
            };
            count();
            const int32_t result =
                ansi ? enumerateA(archive.ansi, visit) : enumerate(archive.wide, visit);
            EXPECT_EQ(result, 7);
            EXPECT_EQ(listing, expectedListing(entries, ansi));
            EXPECT_EQ(files_.opened, 1);
            EXPECT_EQ(files_.open, 0);
        }
    }
}

TEST_F(Access, EnumerationEndsWhereTheArchiveDoes) {
    const auto entries = sampleTree();
    const std::vector<Seen> all = expectedListing(entries, false);
    std::vector<PakEntry> badName = {directory("d"), storedFile("d/\x81\x20", "x"),
                                     storedFile("d/z", "y")};
    std::vector<Seen> badNameListing = expectedListing(badName, false);
    badNameListing[1].name.clear();  // handed out empty, the entry still listed
    Bytes noTerminator = buildPak({directory("dir")});
    noTerminator.erase(noTerminator.end() - 10);  // the name runs into the trailer
    struct Case {
        const char* what;
        Bytes archive;
        int32_t result;
        std::vector<Seen> listing;
    };
    const Case cases[] = {
        {"no entries", buildPak({}), 1, {}},
        {"no entries, masked trailer", buildPak({}, {true}), 1, {}},
        {"entry count far beyond the directory", buildPak(entries, {false, 0xFFFFFFF0}), 0, all},
        {"entry count one too many", buildPak(entries, {false, 11}), 0, all},
        {"directory offset past the trailer", buildPak(entries, {false, -1, 100000}), 0, {}},
        {"name without its zero byte", noTerminator, 0, {}},
        {"name that is not GB18030", buildPak(badName), 5, badNameListing},
        {"version 17", buildPak(entries, {false, -1, -1, 17}), 0, {}},
        {"shorter than a trailer", Bytes{0, 0, 0, 0, 0, 0, 0, 18}, 0, {}},
        {"empty file", Bytes{}, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Archive archive = write(c.archive);
        std::vector<Seen> listing;
        count();
        EXPECT_EQ(enumerate(archive.wide,
                            [&](const EntryRecord& r) {
                                listing.push_back(seen(r, false));
                                return 5;
                            }),
                  c.result);
        EXPECT_EQ(listing, c.listing);
        EXPECT_EQ(files_.open, 0);
    }
    int calls = 0;
    const auto visit = [&](const EntryRecord&) { return ++calls; };
    count();
    EXPECT_EQ(enumerate(u"", visit), 0);
    EXPECT_EQ(enumerate((root_ / "missing.pak").u16string(), visit), 0);
    EXPECT_EQ(enumerateA((root_ / "missing.pak").string(), visit), 0);
    EXPECT_EQ(files_.opened, 3);
    Visitor<decltype(visit)> visitor(visit);
    EXPECT_EQ(vilm::enumpakentries(nullptr, visitor), 0);
    EXPECT_EQ(vilm::enumpakentriesA(nullptr, visitor), 0);
    EXPECT_EQ(files_.opened, 3);
    EXPECT_EQ(calls, 0);
}

TEST_F(Access, ArchiveLevelFailuresFailEveryRead) {
    const auto entries = sampleTree();
    const uint32_t at1 = dataOffsets(entries)[1];
    struct Case {
        const char* what;
        Bytes archive;  // empty: the file does not exist
        bool exists;
    };
    const Case cases[] = {
        {"missing", {}, false},
        {"version 17", buildPak(entries, {false, -1, -1, 17}), true},
        {"masked trailer, version 17", buildPak(entries, {true, -1, -1, 17}), true},
        {"shorter than a trailer", Bytes{0, 0, 0, 0, 0, 0, 0, 18}, true},
        {"empty file", Bytes{}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Archive archive = c.exists ? write(c.archive, "level.pak")
                                         : Archive{(root_ / "missing.pak").u16string(),
                                                   (root_ / "missing.pak").string()};
        Bytes buf(64, kUntouched);
        const auto wptr = archive.wide.c_str();
        count();
        EXPECT_EQ(vilm::getfilefrompak(nullptr, 0, wptr, "data/a.bin"), 0);
        EXPECT_EQ(vilm::getfilefrompak(buf.data(), 64, wptr, "data/a.bin"), 0);
        EXPECT_EQ(vilm::getfilefrompakW(buf.data(), 64, wptr, u"data/a.bin"), 0);
        EXPECT_EQ(vilm::getfilefrompakA(buf.data(), 64, archive.ansi.c_str(), "data/a.bin"), 0);
        for (int32_t algo : {0, 1, 3}) {
            EXPECT_EQ(vilm::getfilefrompakoffset(buf.data(), 64, wptr, at1, 5, algo), 0);
        }
        EXPECT_EQ(vilm::getfilefrompakoffsetA(buf.data(), 64, archive.ansi.c_str(), at1, 5, 0), 0);
        int calls = 0;
        const auto visit = [&](const EntryRecord&) { return ++calls; };
        EXPECT_EQ(enumerate(archive.wide, visit), 0);
        EXPECT_EQ(enumerateA(archive.ansi, visit), 0);
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(buf, Bytes(64, kUntouched));
        EXPECT_EQ(files_.opened, 10);
        EXPECT_EQ(files_.open, 0);
    }
}

TEST_F(Access, CallbacksMayReadTheArchiveTheyEnumerate) {
    const auto entries = sampleTree();
    const Archive archive = write(buildPak(entries, {true}));
    int visits = 0;
    int inner = 0;
    int checked = 0;
    const int32_t result = enumerate(archive.wide, [&](const EntryRecord& r) {
        ++visits;
        EXPECT_EQ(files_.open, 1);  // the enumeration's own handle only
        const Path name(r.name.wide);
        const uint32_t size = static_cast<uint32_t>(r.size);
        if (r.type == 0 || r.type == 1 || r.type == 3) {
            // What the viewer does: by name and by the listed data range,
            // each into a buffer of the listed size.
            EXPECT_EQ(vilm::getfilefrompakW(nullptr, 0, archive.wide.c_str(), name.c_str()),
                      r.size);
            Bytes byName(std::max(size, 1u), kUntouched);
            Bytes byOffset(std::max(size, 1u), kUntouched);
            const int32_t n =
                vilm::getfilefrompakW(byName.data(), size, archive.wide.c_str(), name.c_str());
            const int32_t m = vilm::getfilefrompakoffset(
                byOffset.data(), size, archive.wide.c_str(), static_cast<uint32_t>(r.offset),
                static_cast<uint32_t>(r.compressedSize), r.type);
            if (name != u"data/A.BIN") {  // found as data/a.bin by name
                EXPECT_EQ(n, m) << std::string(name.begin(), name.end());
                EXPECT_EQ(byName, byOffset) << std::string(name.begin(), name.end());
            }
            ++checked;
        }
        if (visits == 1) {
            // The enumeration itself, nested; its own callbacks see two handles.
            EXPECT_EQ(enumerate(archive.wide,
                                [&](const EntryRecord&) {
                                    EXPECT_EQ(files_.open, 2);
                                    return ++inner;
                                }),
                      static_cast<int32_t>(entries.size()));
        }
        return visits;
    });
    EXPECT_EQ(result, static_cast<int32_t>(entries.size()));
    EXPECT_EQ(inner, static_cast<int>(entries.size()));
    EXPECT_EQ(checked, 8);  // all but the directory and method 7
    EXPECT_EQ(files_.open, 0);
}

// Stored entries whose records the file cannot back: d/past's data lies
// beyond the end of the file, d/long's sizes differ, and d/cut's data runs
// on past its own bytes to the end of the file.
std::vector<PakEntry> damagedStoredEntries() {
    PakEntry pastEnd = storedFile("d/past", "abc");
    pastEnd.offset = 0xFFFFFFF0;
    PakEntry storedLonger = storedFile("d/long", "abcdef");
    storedLonger.unpacked = 3;
    PakEntry cutOff = storedFile("d/cut", "abc");
    cutOff.stored = 1000;
    cutOff.unpacked = 1000;
    return {pastEnd, storedLonger, cutOff};
}

TEST_F(Access, ReadsStayInsideTheArchiveAndTheBuffer) {
    // Records claiming more than the file holds: a read delivers what is
    // there, counts it, and never writes past the buffer it is given.
    PakEntry hugeStream = lzssFile("d/huge", "0123456789", false);
    // The stream's temporary holds only what the file has: 4 GiB could not
    // even be had in a 32-bit process.
    hugeStream.stored = 0xFFFFFFF0;
    std::vector<PakEntry> entries = {directory("d"), hugeStream};
    for (const auto& e : damagedStoredEntries()) entries.push_back(e);
    const Bytes pak = buildPak(entries);
    const Archive archive = write(pak);
    // d/cut's data runs on into the copyright block, the directory and the
    // trailer, up to the end of the file.
    const std::string rest(pak.begin() + dataOffsets(entries)[4], pak.end());
    struct Case {
        const char* name;
        uint32_t bufLen;
        int32_t result;
        std::string buffer;
    };
    const Case cases[] = {
        {"d/huge", 10, 10, "0123456789"},
        {"d/past", 3, 0, ""},
        {"d/long", 3, 3, "abc"},
        {"d/cut", 1000, static_cast<int32_t>(rest.size()), rest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buf(c.bufLen, kUntouched);
        EXPECT_EQ(vilm::getfilefrompak(buf.data(), c.bufLen, archive.wide.c_str(), c.name),
                  c.result);
        EXPECT_EQ(buf, expectBuffer(c.buffer, buf.size()));
    }
}

// The ANSI enumeration hands a name out exactly or empty: never a best-fit
// look-alike, which for full-width dots and slashes would be a "../" that
// passed no name check, nor the default character in place of one.
TEST_F(Access, AnsiNamesAreExactOrEmpty) {
    // GB18030 of U+FF0E U+FF0E U+FF0F (full-width "../"), then an ASCII name.
    const std::string fullWidth = "d/\xA3\xAE\xA3\xAE\xA3\xAFx";
    const std::string symbols = "d/\xA1\xEA\xA2\xE3";  // U+FFE1 (pound) and the euro sign
    const Archive archive = write(buildPak({directory("d"), storedFile(fullWidth, "x"),
                                            storedFile(symbols, "y"), storedFile("d/plain", "z")}));
    std::vector<std::string> names;
    enumerateA(archive.ansi, [&](const EntryRecord& r) {
        names.emplace_back(r.name.ansi);
        return 1;
    });
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "d");
    EXPECT_EQ(names[3], "d/plain");
    for (size_t i : {1, 2}) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(names[i].find(".."), std::string::npos);
        if (names[i].empty()) continue;  // no exact form in this code page
        Path back;
        ASSERT_TRUE(vilm::os::ansiToWide(names[i].c_str(), vilm::kNameCapacity, back));
        EXPECT_EQ(back, wide(i == 1 ? fullWidth : symbols));
    }
}

// A host allocates by the size query's answer, so the query answers 0 for
// every entry extraction refuses by its method, sizes or data range, not
// the record's claim: a 4 GiB claim would be -1, a damaged one 2 GiB.
TEST_F(Access, SizeQueryIsZeroForEveryEntryExtractionRefuses) {
    PakEntry hugeClaim = lzssFile("d/huge", "0123456789", false);
    hugeClaim.unpacked = 0xFFFFFFFF;
    PakEntry overExpanded = lzssFile("d/expand", "ab", false);
    overExpanded.unpacked = 0x7FFFFFFF;
    PakEntry streamPastEnd = lzssFile("d/stream", "abc", true);
    streamPastEnd.stored = 0x10000;
    PakEntry claimingFolder = directory("d/folder");
    claimingFolder.unpacked = 0x40000000;
    PakEntry seven = storedFile("d/seven", "xyz");
    seven.method = 7;
    std::vector<PakEntry> entries = {directory("d"), hugeClaim, overExpanded};
    for (const auto& e : damagedStoredEntries()) entries.push_back(e);
    for (const auto& e : {streamPastEnd, claimingFolder, seven, storedFile("d/good", "good"),
                          lzssFile("d/packed", "packed packed", true)}) {
        entries.push_back(e);
    }
    const Archive archive = write(buildPak(entries));
    const std::pair<const char*, int32_t> cases[] = {
        {"d/huge", 0},   {"d/expand", 0}, {"d/past", 0},  {"d/long", 0}, {"d/cut", 0},
        {"d/stream", 0}, {"d/folder", 0}, {"d/seven", 0}, {"d/good", 4}, {"d/packed", 13},
    };
    for (const auto& [name, size] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(vilm::getfilefrompak(nullptr, 0, archive.wide.c_str(), name), size);
    }
}

// Every operation over every archive of tests/data, which hold the damage
// that real archives carry: none may crash, read outside its buffer or the
// archive, or leave the archive open. Run under the sanitizers in the asan
// build.
TEST_F(Access, EveryOperationSurvivesTheSampleArchives) {
    const fs::path folder = fs::path(__FILE__).parent_path() / "data";
    std::vector<fs::path> paks;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().extension() == ".pak") paks.push_back(e.path());
    }
    std::sort(paks.begin(), paks.end());
    ASSERT_GE(paks.size(), 10u) << folder;
    // What the enumeration returns where it is not the last callback's 2.
    const std::map<std::string, int32_t> kResults = {
        {"count0.pak", 1},        {"version17.pak", 0},  {"short.pak", 0},         {"empty.pak", 0},
        {"truncated_dir.pak", 0}, {"huge_count.pak", 0}, {"no_terminator.pak", 0},
    };
    // Buffers are taken at the listed sizes, but never larger than this:
    // damaged records claim up to 4 GiB.
    constexpr uint32_t kCap = 1 << 20;
    for (const auto& pak : paks) {
        SCOPED_TRACE(pak.filename().string());
        const Path path = pak.u16string();
        const std::string ansi = pak.string();
        const bool intact = pak.filename() == "good.pak" || pak.filename() == "masked.pak";
        int records = 0;
        const auto visit = [&](const EntryRecord& r) {
            ++records;
            const Path name(r.name.wide);
            const uint32_t size = static_cast<uint32_t>(r.size);
            const uint32_t stored = static_cast<uint32_t>(r.compressedSize);
            const uint32_t offset = static_cast<uint32_t>(r.offset);
            const int32_t claimed = vilm::getfilefrompakW(nullptr, 0, path.c_str(), name.c_str());
            const uint32_t lengths[] = {std::min(size, kCap), std::min(size, kCap) - 1,
                                        std::min(stored, kCap), 1};
            for (uint32_t len : lengths) {
                if (len == 0 || len == 0xFFFFFFFF) continue;
                Bytes buf(len, kUntouched);
                const int32_t n =
                    vilm::getfilefrompakW(buf.data(), len, path.c_str(), name.c_str());
                EXPECT_LE(static_cast<uint32_t>(n), len);
                if (intact && len == size) {
                    EXPECT_EQ(n, claimed);
                }
                for (int32_t algo : {-1, 0, 1, 2, 3, 7}) {
                    const int32_t m = vilm::getfilefrompakoffset(buf.data(), len, path.c_str(),
                                                                 offset, stored, algo);
                    EXPECT_LE(static_cast<uint32_t>(m), len);
                    if (intact && algo == r.type && len == size) {
                        EXPECT_EQ(m, r.size);
                    }
                }
            }
            uint8_t none[16];
            EXPECT_EQ(vilm::getfilefrompakoffset(none, 0, path.c_str(), offset, stored, r.type), 0);
            EXPECT_EQ(files_.open, 1);
            return 2;
        };
        count();
        const auto known = kResults.find(pak.filename().string());
        EXPECT_EQ(enumerate(path, visit), known != kResults.end() ? known->second : 2);
        int ansiRecords = 0;
        enumerateA(ansi, [&](const EntryRecord& r) {
            ++ansiRecords;
            EXPECT_LT(std::char_traits<char>::length(r.name.ansi), vilm::kNameCapacity);
            return 0;
        });
        EXPECT_EQ(ansiRecords, records);
        EXPECT_EQ(files_.open, 0);
    }
}

}  // namespace
