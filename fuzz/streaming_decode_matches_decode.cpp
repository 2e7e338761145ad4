// Property: decoding a stream in pieces gives what decoding it whole gives.
// Any stream (real streams too: the seeds are the decoder targets' corpus),
// either variant, any output limit, cut into input pieces of random sizes
// from one byte up, decoded into output pieces of random room from one byte
// up with the window carried in front: the bytes produced, and their count,
// are those of lzss::decode() over the whole stream. Every piece is a heap
// block of exactly its size, so any step outside one is AddressSanitizer's
// to report.
#include <cstdlib>
#include <random>
#include <vector>

#include "fuzz_input.h"
#include "lzss.h"
#include "stream_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vilm::fuzz::Input in{data, size};
    const unsigned options = in.take();
    const auto variant = options & 1 ? vilm::lzss::Variant::masked : vilm::lzss::Variant::plain;
    const unsigned hi = in.take();
    uint32_t limit = ((hi << 8) | in.take()) & 0x7FFF;
    uint32_t seed = in.take();
    seed = seed << 8 | in.take();
    if (in.size > 8192) return 0;
    const std::vector<uint8_t> stream(in.data, in.data + in.size);
    // 0: as much as the stream can give (decode() would take 0 as that).
    if (limit == 0) limit = 17 * static_cast<uint32_t>(stream.size()) + 1;
    std::vector<uint8_t> whole(limit);
    whole.resize(vilm::lzss::decode(stream.data(), static_cast<uint32_t>(stream.size()),
                                    whole.data(), limit, variant));
    // Small pieces most of the time, where the cuts fall inside tokens.
    std::minstd_rand rng(seed + 1);
    const unsigned inScale = 1u + (options >> 1 & 7u) * 600u;
    const unsigned outScale = 1u + (options >> 4 & 15u) * 300u;
    const auto pieces = vilm::testing::decodeInPieces(
        stream, limit, variant, [&] { return 1 + rng() % inScale; },
        [&] { return 1 + static_cast<uint32_t>(rng() % outScale); });
    if (pieces != whole) std::abort();
    return 0;
}
