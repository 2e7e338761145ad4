// The native shared libraries as an outside host uses them: loaded with
// dlopen, functions found by their exported names.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <vector>

#include "corpus.h"

namespace {

using Decompress = int32_t (*)(const void*, uint32_t, void*, uint32_t);
using Compress2 = void (*)(const void*, uint32_t, void*, uint32_t*, int32_t);
using Compress = void (*)(const void*, uint32_t, void*, uint32_t*);
using Bound = uint32_t (*)(uint32_t);

class Library {
public:
    explicit Library(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle_) dlclose(handle_);
    }
    bool loaded() const { return handle_ != nullptr; }
    template <typename F>
    F get(const char* name) const {
        return reinterpret_cast<F>(dlsym(handle_, name));
    }

private:
    void* handle_;
};

TEST(SharedLibrary, FullBuildRoundTripsThroughItsExports) {
    Library lib(VILMPAK_SO);
    ASSERT_TRUE(lib.loaded()) << dlerror();
    const auto bound = lib.get<Bound>("lzsscompressbound");
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound(8), 9u);

    const auto input = vilm::corpus::make(vilm::corpus::Kind::text, 5000);
    const uint32_t n = static_cast<uint32_t>(input.size());
    struct Pair {
        const char* compress;
        bool hasLevel;
        const char* decompress;
    };
    const Pair pairs[] = {{"lzsscompress", false, "lzssdecompress"},
                          {"lzsscompress2", true, "lzssdecompress"},
                          {"lzsscompress_xor", false, "lzssdecompress_xor"},
                          {"lzsscompress2_xor", true, "lzssdecompress_xor"}};
    for (const auto& p : pairs) {
        std::vector<uint8_t> packed(bound(n)), unpacked(n);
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
        EXPECT_LT(len, n);
        const auto d = lib.get<Decompress>(p.decompress);
        ASSERT_NE(d, nullptr) << p.decompress;
        EXPECT_EQ(d(packed.data(), len, unpacked.data(), n), static_cast<int32_t>(n));
        EXPECT_EQ(unpacked, input) << p.compress;
    }
}

TEST(SharedLibrary, UnpackOnlyBuildHasDecodersAndNoEncoder) {
    Library lib(VILMPAK1_SO);
    ASSERT_TRUE(lib.loaded()) << dlerror();
    EXPECT_NE(lib.get<Decompress>("lzssdecompress"), nullptr);
    EXPECT_NE(lib.get<Decompress>("lzssdecompress_xor"), nullptr);
    for (const char* name : {"lzsscompress", "lzsscompress2", "lzsscompress_xor",
                             "lzsscompress2_xor", "lzsscompressbound"}) {
        EXPECT_EQ(lib.get<void*>(name), nullptr) << name;
    }
    const uint8_t stream[] = {0x02, 'a', 0x01, 0xF0};
    uint8_t out[18];
    EXPECT_EQ(lib.get<Decompress>("lzssdecompress")(stream, 4, out, sizeof out), 18);
}

}  // namespace
