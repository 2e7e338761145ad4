// The native shared libraries as an outside host uses them: loaded with
// dlopen, functions found by their exported names.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "corpus.h"
#include "pak_builder.h"
#include "vilmpak.h"  // only its types: nothing here links the libraries

namespace {

using Decompress = int32_t (*)(const void*, uint32_t, void*, uint32_t);
using Compress2 = void (*)(const void*, uint32_t, void*, uint32_t*, int32_t);
using Compress = void (*)(const void*, uint32_t, void*, uint32_t*);
using Bound = uint32_t (*)(uint32_t);

// Owns one dlopen handle for the test's lifetime. RTLD_NOW resolves every symbol at load, so a
// library with an unresolved dependency fails here, where dlerror can report it, instead of at the
// first call.
class Library {
  public:
    // On failure handle_ stays null; the tests check loaded() and print dlerror() before any
    // lookup.
    explicit Library(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        // Only a handle that was actually opened is closed.
        if (handle_) dlclose(handle_);
    }
    bool loaded() const { return handle_ != nullptr; }
    template <typename F>
    F get(const char* name) const {
        // dlsym returns null for a name the library does not export, so the tests compare the
        // result with nullptr to check both presence and absence of exports.
        return reinterpret_cast<F>(dlsym(handle_, name));
    }

  private:
    void* handle_;
};

// Drives every compressor and its decoder with a compressible text corpus, and pins the library's
// size bound.
TEST(SharedLibrary, FullBuildRoundTripsThroughItsExports) {
    Library lib(VILMPAK_SO);
    ASSERT_TRUE(lib.loaded()) << dlerror();
    const auto bound = lib.get<Bound>("lzsscompressbound");
    ASSERT_NE(bound, nullptr);
    // The bound for 8 input bytes is expected to be 9, one byte above the input size.
    EXPECT_EQ(bound(8), 9u);

    const auto input = vilm::corpus::make(vilm::corpus::Kind::text, 5000);
    const uint32_t n = static_cast<uint32_t>(input.size());
    struct Pair {
        const char* compress;
        bool hasLevel;
        const char* decompress;
    };
    // Each compressor with the decoder that must reverse it: the _xor encoders pair with
    // lzssdecompress_xor, and the "2" variants take an extra level argument, passed as 1.
    const Pair pairs[] = {{"lzsscompress", false, "lzssdecompress"},
                          {"lzsscompress2", true, "lzssdecompress"},
                          {"lzsscompress_xor", false, "lzssdecompress_xor"},
                          {"lzsscompress2_xor", true, "lzssdecompress_xor"}};
    for (const auto& p : pairs) {
        // The output buffer is sized by the library's own bound for n bytes. The unpack buffer is
        // exactly n, so a decoder that wrote past the original length would overrun it.
        std::vector<uint8_t> packed(bound(n)), unpacked(n);
        // len starts at 0, so a compressor that never stores the packed length fails the EXPECT_GT
        // below.
        uint32_t len = 0;
        if (p.hasLevel) {
            const auto f = lib.get<Compress2>(p.compress);
            ASSERT_NE(f, nullptr) << p.compress;
            f(input.data(), n, packed.data(), &len, 1);
        } else {
            const auto f = lib.get<Compress>(p.compress);
            ASSERT_NE(f, nullptr) << p.compress;
            f(input.data(), n, packed.data(), &len);
        }
        EXPECT_GT(len, 0u);
        // The 5000-byte text corpus is expected to shrink; a length equal to n would mean nothing
        // was matched.
        EXPECT_LT(len, n);
        const auto d = lib.get<Decompress>(p.decompress);
        ASSERT_NE(d, nullptr) << p.decompress;
        // The decoder returns the count of bytes it produced, which must be the full original
        // length.
        EXPECT_EQ(d(packed.data(), len, unpacked.data(), n), static_cast<int32_t>(n));
        EXPECT_EQ(unpacked, input) << p.compress;
    }
}

// The unpack-only build must expose both decoders and none of the encoders, the bound, or the
// two-callback enumerators.
TEST(SharedLibrary, UnpackOnlyBuildHasDecodersAndNoEncoder) {
    Library lib(VILMPAK1_SO);
    ASSERT_TRUE(lib.loaded()) << dlerror();
    EXPECT_NE(lib.get<Decompress>("lzssdecompress"), nullptr);
    EXPECT_NE(lib.get<Decompress>("lzssdecompress_xor"), nullptr);
    for (const char* name :
         {"lzsscompress", "lzsscompress2", "lzsscompress_xor", "lzsscompress2_xor",
          "lzsscompressbound", "EnumFileFromPak2W", "EnumFileFromPak2A"}) {
        EXPECT_EQ(lib.get<void*>(name), nullptr) << name;
    }
    // A hand-built stream: 'a' followed by a match repeating it 17 times, so 4 input bytes yield
    // 18. out is exactly 18 bytes, leaving no slack.
    const uint8_t stream[] = {0x02, 'a', 0x01, 0xF0};
    uint8_t out[18];
    EXPECT_EQ(lib.get<Decompress>("lzssdecompress")(stream, 4, out, sizeof out), 18);
}

// Single-entry reads and enumeration, with the types of the public header.
using GetByGb = decltype(&GetFileFromPak);
using GetByW = decltype(&GetFileFromPakW);
using GetByA = decltype(&GetFileFromPakA);
using Offset2W = decltype(&GetFileFromPakOffset2W);
using Offset2A = decltype(&GetFileFromPakOffset2A);
using OffsetW = decltype(&GetFileFromPakOffsetW);
using OffsetA = decltype(&GetFileFromPakOffsetA);
using EnumW = decltype(&EnumFileFromPakW);
using EnumA = decltype(&EnumFileFromPakA);
using Enum2W = decltype(&EnumFileFromPak2W);
using Enum2A = decltype(&EnumFileFromPak2A);

namespace fs = std::filesystem;
using vilm::testing::Bytes;

// Fill byte for every test buffer. Any byte a call was not expected to write must still hold it
// afterwards, which catches writes past the result and partial writes by calls that fail.
constexpr uint8_t kUntouched = 0xEE;

// Runs each test once per library path, so both builds are held to the same read and enumeration
// behaviour.
class SharedAccess : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        // The process id in the directory name keeps concurrent test processes from sharing
        // archive files.
        root_ = fs::temp_directory_path() / ("vilm_shared_access_" + std::to_string(::getpid()));
        fs::create_directories(root_);
        ASSERT_TRUE(lib_.loaded()) << dlerror();
    }
    // Removes every archive written during the test.
    void TearDown() override { fs::remove_all(root_); }

    // Tells the full build from the unpack-only one by comparing the parameter with VILMPAK_SO.
    bool full() const { return std::string(GetParam()) == VILMPAK_SO; }

    // A missing export is recorded as a non-fatal failure and returned as null. Tests check
    // HasFailure() before calling anything, so a null pointer is never called.
    template <typename F>
    F fn(const char* name) {
        const F f = lib_.get<F>(name);
        EXPECT_NE(f, nullptr) << name;
        return f;
    }

    fs::path write(const Bytes& bytes, const std::string& name) {
        const fs::path path = root_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before the path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Loaded during construction from the test parameter; SetUp asserts that the load worked.
    Library lib_{GetParam()};
    fs::path root_;
};

// 81 41 (U+4E04) and 81 61 (U+4E64): different GB18030 characters with the
// trail bytes 'A' and 'a'. D6 D0 is U+4E2D.
std::vector<vilm::testing::PakEntry> sampleTree() {
    using namespace vilm::testing;
    // 'a', then a match of 17 repeating it: 18 bytes from 4.
    PakEntry run{"data/run.lz", 1, {0x02, 'a', 0x01, 0xF0}, 18};
    // The entries are kept in this order because the offsets used below (alpha at 0, charlie's
    // 8-byte stream at 5, the run at 13) and the enumeration order both follow from it.
    return {directory("data"),
            storedFile("data/a.bin", "alpha"),
            lzssFile("data/c.txt", "charlie", true),
            run,
            storedFile("data/\x81\x41.txt", "gb"),
            storedFile("data/\xD6\xD0", "zhong")};
}

TEST_P(SharedAccess, ReadsOneEntry) {
    const auto get = fn<GetByGb>("GetFileFromPak");
    const auto getW = fn<GetByW>("GetFileFromPakW");
    const auto getA = fn<GetByA>("GetFileFromPakA");
    const auto offset2W = fn<Offset2W>("GetFileFromPakOffset2W");
    const auto offset2A = fn<Offset2A>("GetFileFromPakOffset2A");
    const auto offsetW = fn<OffsetW>("GetFileFromPakOffsetW");
    const auto offsetA = fn<OffsetA>("GetFileFromPakOffsetA");
    // Stops before any of the seven pointers is called if one of them was not found.
    ASSERT_FALSE(HasFailure());
    // Data offsets: alpha at 0, charlie's stream (8 bytes) at 5, the run at 13.
    for (bool masked : {false, true}) {
        // Every case runs against both a plain and a masked archive and must give identical
        // results.
        const Bytes pak = vilm::testing::buildPak(sampleTree(), {masked});
        const fs::path path = write(pak, masked ? "masked.pak" : "plain.pak");
        const std::u16string w = path.u16string();
        const std::string a = path.string();
        // The last 9 bytes are treated as the trailer. Reading from offset 1 with length dataEnd -
        // 1 ends exactly where the trailer starts and succeeds; one byte longer is refused with 0.
        const int32_t dataEnd = static_cast<int32_t>(pak.size() - 9);
        struct Case {
            const char* what;
            std::function<int32_t(void*, uint32_t)> call;
            uint32_t bufLen;
            int32_t result;
            std::string buffer;  // what the buffer starts with; the rest is untouched
        };
        // Rules pinned by these cases. BufLen 0 by name is a size query that returns the size and
        // writes nothing. A buffer one byte short returns 0 and writes nothing. Names match with
        // ASCII case and GB18030 trail bytes folded, and a backslash does not act as a separator.
        // The offset form without Algo reads LZSS, and for LZSS it refuses BufLen 0. Algo values
        // 2, 4 and -1 are rejected. A stored range longer than the buffer fills the buffer and
        // returns its length.
        const Case cases[] = {
            {"size query",
             [&](void* b, uint32_t n) { return getW(b, n, w.c_str(), u"data/a.bin"); }, 0, 5, ""},
            {"exact buffer",
             [&](void* b, uint32_t n) { return getW(b, n, w.c_str(), u"data/a.bin"); }, 5, 5,
             "alpha"},
            {"one byte short",
             [&](void* b, uint32_t n) { return getW(b, n, w.c_str(), u"data/run.lz"); }, 17, 0, ""},
            {"LZSS with XOR, ASCII case folded",
             [&](void* b, uint32_t n) { return get(b, n, w.c_str(), "DATA/C.TXT"); }, 7, 7,
             "charlie"},
            {"GB18030 trail byte folded",  // U+4E64 is 81 61
             [&](void* b, uint32_t n) { return getW(b, n, w.c_str(), u"data/\u4E64.TXT"); }, 2, 2,
             "gb"},
            {"GB18030 trail byte folded, as bytes",
             [&](void* b, uint32_t n) { return get(b, n, w.c_str(), "data/\x81\x61.txt"); }, 2, 2,
             "gb"},
            {"UTF-8 name through the A form",
             [&](void* b, uint32_t n) { return getA(b, n, a.c_str(), "data/\xE4\xB8\xAD"); }, 5, 5,
             "zhong"},
            {"backslash", [&](void* b, uint32_t n) { return getA(b, n, a.c_str(), "data\\a.bin"); },
             5, 0, ""},
            {"by offset, stored",
             [&](void* b, uint32_t n) { return offset2W(b, n, w.c_str(), 0, 5, 0); }, 5, 5,
             "alpha"},
            {"by offset, LZSS with XOR",
             [&](void* b, uint32_t n) { return offset2A(b, n, a.c_str(), 5, 8, 3); }, 7, 7,
             "charlie"},
            {"by offset, LZSS implied",
             [&](void* b, uint32_t n) { return offsetA(b, n, a.c_str(), 13, 4); }, 18, 18,
             std::string(18, 'a')},
            {"by offset, BufLen 0 refused for LZSS",
             [&](void* b, uint32_t n) { return offsetW(b, n, w.c_str(), 13, 4); }, 0, 0, ""},
            {"Algo 2", [&](void* b, uint32_t n) { return offset2W(b, n, w.c_str(), 0, 5, 2); }, 5,
             0, ""},
            {"Algo 4", [&](void* b, uint32_t n) { return offset2W(b, n, w.c_str(), 0, 5, 4); }, 5,
             0, ""},
            {"Algo -1", [&](void* b, uint32_t n) { return offset2W(b, n, w.c_str(), 0, 5, -1); }, 5,
             0, ""},
            {"range up to the trailer",
             [&](void* b, uint32_t n) { return offset2W(b, n, w.c_str(), 1, dataEnd - 1, 0); }, 5,
             5, std::string(pak.begin() + 1, pak.begin() + 6)},
            {"range one byte into the trailer",
             [&](void* b, uint32_t n) { return offset2W(b, n, w.c_str(), 1, dataEnd, 0); }, 5, 0,
             ""},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << (masked ? ", masked trailer" : ""));
            // A size query is still given a 32-byte buffer (while being told 0), so any write it
            // makes shows up as changed fill bytes.
            Bytes buf(c.bufLen != 0 ? c.bufLen : 32, kUntouched);
            EXPECT_EQ(c.call(buf.data(), c.bufLen), c.result);
            Bytes expected(c.buffer.begin(), c.buffer.end());
            // The expected prefix is padded with the fill byte, so a failing call must leave the
            // whole buffer untouched.
            expected.resize(buf.size(), kUntouched);
            EXPECT_EQ(buf, expected);
        }
    }
}

// Collects what one enumeration delivers. The tests expect the enumerator to return 7, the value
// handed back only for the expected-th record, while earlier records return 0.
struct Listing {
    std::vector<std::string> names;  // UTF-8: the A form's, or the W form's narrowed
    std::vector<int32_t> sizes;
    // Compared by address with the string the test passed in, so the two-callback forms must hand
    // over the caller's own pointer.
    const void* path = nullptr;  // as the archive-and-entry callback saw it
    int32_t last = 7;            // returned for the last of `expected` records
    size_t expected = 0;
};

std::string narrow(const char16_t* s) {
    std::string out;
    // Each UTF-16 unit beyond ASCII becomes one '?'. For example, U+4E04 in "data/U+4E04.txt"
    // yields "data/?.txt".
    for (; *s; ++s) out.push_back(*s < 0x80 ? static_cast<char>(*s) : '?');
    return out;
}

// Reads FileName as UTF-16, as the W enumerator supplies it.
int32_t seenW(ENUMPAKFILE* r, intptr_t param) {
    auto& l = *reinterpret_cast<Listing*>(param);
    l.names.push_back(narrow(r->FileName));
    l.sizes.push_back(r->Size);
    return l.names.size() == l.expected ? l.last : 0;
}

// The same record type, with FileName read as UTF-8 bytes, as the A enumerator supplies it.
int32_t seenA(ENUMPAKFILE* r, intptr_t param) {
    auto& l = *reinterpret_cast<Listing*>(param);
    l.names.push_back(reinterpret_cast<const char*>(r->FileName));
    l.sizes.push_back(r->Size);
    return l.names.size() == l.expected ? l.last : 0;
}

// Records the archive path the callback received, then handles the record like the one-callback
// form.
int32_t seen2W(const char16_t* path, ENUMPAKFILE* r, intptr_t param) {
    reinterpret_cast<Listing*>(param)->path = path;
    return seenW(r, param);
}

int32_t seen2A(const char* path, ENUMPAKFILE* r, intptr_t param) {
    reinterpret_cast<Listing*>(param)->path = path;
    return seenA(r, param);
}

TEST_P(SharedAccess, Enumerates) {
    const auto enumW = fn<EnumW>("EnumFileFromPakW");
    const auto enumA = fn<EnumA>("EnumFileFromPakA");
    ASSERT_FALSE(HasFailure());
    const Enum2W enum2W = lib_.get<Enum2W>("EnumFileFromPak2W");
    const Enum2A enum2A = lib_.get<Enum2A>("EnumFileFromPak2A");
    // The two-callback enumerators must exist in exactly the full build.
    ASSERT_EQ(enum2W != nullptr && enum2A != nullptr, full());

    const auto entries = sampleTree();
    const std::vector<std::string> namesW = {"data",        "data/a.bin", "data/c.txt",
                                             "data/run.lz", "data/?.txt", "data/?"};
    const std::vector<std::string> namesA = {"data",
                                             "data/a.bin",
                                             "data/c.txt",
                                             "data/run.lz",
                                             "data/\xE4\xB8\x84.txt",
                                             "data/\xE4\xB8\xAD"};
    // The A form is UTF-8 here; the W names are narrowed with '?' for
    // anything beyond ASCII.
    const std::vector<int32_t> sizes = {0, 5, 7, 18, 2, 5};
    // The archive is built with a masked trailer.
    const fs::path pak = write(vilm::testing::buildPak(entries, {true}), "tree.pak");
    const std::u16string w = pak.u16string();
    const std::string a = pak.string();
    // Forms 2 and 3 call enum2W and enum2A, which run only in the full build where those pointers
    // are non-null.
    for (int form = 0; form < (full() ? 4 : 2); ++form) {
        SCOPED_TRACE(form);
        Listing l;
        l.expected = entries.size();
        int32_t result = -1;
        const intptr_t param = reinterpret_cast<intptr_t>(&l);
        switch (form) {
            case 0:
                result = enumW(w.c_str(), seenW, param);
                break;
            case 1:
                result = enumA(a.c_str(), seenA, param);
                break;
            case 2:
                result = enum2W(w.c_str(), seen2W, param);
                break;
            case 3:
                result = enum2A(a.c_str(), seen2A, param);
                break;
        }
        EXPECT_EQ(result, 7);
        EXPECT_EQ(l.names, form % 2 == 0 ? namesW : namesA);
        EXPECT_EQ(l.sizes, sizes);
        // Only the two-callback forms set path; the others leave it null.
        EXPECT_EQ(l.path, form == 2   ? static_cast<const void*>(w.c_str())
                          : form == 3 ? static_cast<const void*>(a.c_str())
                                      : nullptr);
    }

    // No entries: 1 without a call. A damaged directory: 0 after the intact
    // records. A null callback: 0.
    const fs::path empty = write(vilm::testing::buildPak({}), "empty.pak");
    const fs::path damaged =
        write(vilm::testing::buildPak(entries, {false, 0xFFFFFFF0}), "damaged.pak");
    Listing l;
    // An archive with no entries returns 1 and never calls the callback.
    EXPECT_EQ(enumA(empty.string().c_str(), seenA, reinterpret_cast<intptr_t>(&l)), 1);
    EXPECT_TRUE(l.names.empty());
    l.expected = entries.size();
    // l is reused after the empty run, whose names list is still empty, with expected now 6. All
    // six intact records arrive before the enumerator returns 0.
    EXPECT_EQ(enumW(damaged.u16string().c_str(), seenW, reinterpret_cast<intptr_t>(&l)), 0);
    EXPECT_EQ(l.names, namesW);
    // A null callback or a null archive path returns 0.
    EXPECT_EQ(enumW(w.c_str(), nullptr, 0), 0);
    EXPECT_EQ(enumA(nullptr, seenA, reinterpret_cast<intptr_t>(&l)), 0);

    // A name whose UTF-8 form needs more than 260 bytes: the A form hands it
    // out empty, the W form whole.
    const std::string longGb = "d/" + [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "\xD6\xD0";
        return s;
    }();
    const fs::path longPak =
        write(vilm::testing::buildPak(
                  {vilm::testing::directory("d"), vilm::testing::storedFile(longGb, "x")}),
              "long.pak");
    Listing la;
    // With two records, the second is the one that returns 7.
    la.expected = 2;
    EXPECT_EQ(enumA(longPak.string().c_str(), seenA, reinterpret_cast<intptr_t>(&la)), 7);
    // The A form delivers the over-long name as an empty string rather than a truncated one.
    EXPECT_EQ(la.names, (std::vector<std::string>{"d", ""}));
    Listing lw;
    lw.expected = 2;
    EXPECT_EQ(enumW(longPak.u16string().c_str(), seenW, reinterpret_cast<intptr_t>(&lw)), 7);
    // The W form delivers all 100 characters, each narrowed to '?'.
    EXPECT_EQ(lw.names, (std::vector<std::string>{"d", "d/" + std::string(100, '?')}));
}

// The viewer's way through an archive: list it and, from inside each
// callback, read the entry by name, by its listed range, and list the archive
// again, all through the exports.
struct Reentry {
    // Archive path used by every nested call. It must be set before the enumeration starts.
    std::u16string path;
    GetByW getW;
    Offset2W offset2W;
    EnumW enumW;
    // One entry per record: the content, or "<differs>" when the two read paths disagree.
    std::vector<std::string> contents;
    int nested = 0;
};

// Returns the running count of records the nested enumeration delivered.
int32_t countNested(ENUMPAKFILE*, intptr_t param) {
    return ++reinterpret_cast<Reentry*>(param)->nested;
}

// Reads each listed entry twice, by name and by its listed Offset, CompressedSize and Type, into
// buffers of exactly Size bytes. For the directory, Size is 0, so both reads leave empty strings.
int32_t readEach(ENUMPAKFILE* r, intptr_t param) {
    auto& re = *reinterpret_cast<Reentry*>(param);
    std::string byName(static_cast<size_t>(r->Size), '\0');
    std::string byOffset(static_cast<size_t>(r->Size), '\0');
    const int32_t n =
        re.getW(byName.data(), static_cast<uint32_t>(r->Size), re.path.c_str(), r->FileName);
    const int32_t m = re.offset2W(byOffset.data(), static_cast<uint32_t>(r->Size), re.path.c_str(),
                                  r->Offset, r->CompressedSize, r->Type);
    re.contents.push_back(n == m && byName == byOffset ? byName : "<differs>");
    // Only the first callback starts a nested enumeration, so nested counts exactly one full pass.
    if (re.contents.size() == 1) re.enumW(re.path.c_str(), countNested, param);
    // Returning 3 for every record still lets all six be delivered, and the outer call is expected
    // to return 3.
    return 3;
}

TEST_P(SharedAccess, CallbacksMayReadTheArchiveTheyEnumerate) {
    Reentry re{{},
               fn<GetByW>("GetFileFromPakW"),
               fn<Offset2W>("GetFileFromPakOffset2W"),
               fn<EnumW>("EnumFileFromPakW"),
               {},
               0};
    ASSERT_FALSE(HasFailure());
    const auto entries = sampleTree();
    re.path = write(vilm::testing::buildPak(entries, {true}), "tree.pak").u16string();
    EXPECT_EQ(re.enumW(re.path.c_str(), readEach, reinterpret_cast<intptr_t>(&re)), 3);
    EXPECT_EQ(re.contents, (std::vector<std::string>{"", "alpha", "charlie", std::string(18, 'a'),
                                                     "gb", "zhong"}));
    // The nested pass started inside the first callback must see every entry, which makes 6.
    EXPECT_EQ(re.nested, static_cast<int>(entries.size()));
}

// Runs every SharedAccess test against the full build and the unpack-only build.
INSTANTIATE_TEST_SUITE_P(BothBuilds, SharedAccess, ::testing::Values(VILMPAK_SO, VILMPAK1_SO));

}  // namespace
