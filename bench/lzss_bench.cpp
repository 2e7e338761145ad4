// Codec throughput (MB/s of uncompressed data) for every sample kind, the
// production codec beside the plain reference transcription, so the ratio of
// the two shows in one run.
#include <benchmark/benchmark.h>

#include <map>
#include <utility>
#include <vector>

#include "corpus.h"
#include "lzss.h"
#include "lzss_reference.h"

using vilm::corpus::Kind;
using vilm::lzss::Variant;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr size_t kSampleSize = 1 << 20;

const Bytes& sample(Kind kind) {
    static std::map<Kind, Bytes> cache;
    auto it = cache.find(kind);
    if (it == cache.end()) it = cache.emplace(kind, vilm::corpus::make(kind, kSampleSize)).first;
    return it->second;
}

void encodeProduction(benchmark::State& state, Kind kind, int level, Variant v) {
    const Bytes& in = sample(kind);
    const uint32_t n = static_cast<uint32_t>(in.size());
    Bytes out(vilm::lzss::compressBound(n));
    uint32_t len = 0;
    for (auto _ : state) {
        vilm::lzss::encode(in.data(), n, out.data(), &len, level, v);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
    state.counters["ratio%"] = 100.0 * len / n;
}

void encodeReference(benchmark::State& state, Kind kind, int level, Variant v) {
    const Bytes& in = sample(kind);
    for (auto _ : state) {
        auto out = vilm::reference::compress(in.data(), static_cast<uint32_t>(in.size()), level,
                                             v == Variant::masked);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * in.size());
}

template <bool Reference>
void decodeBench(benchmark::State& state, Kind kind, Variant v) {
    const Bytes& in = sample(kind);
    const uint32_t n = static_cast<uint32_t>(in.size());
    Bytes packed(vilm::lzss::compressBound(n)), out(n);
    uint32_t len = 0;
    vilm::lzss::encode(in.data(), n, packed.data(), &len, 1, v);
    for (auto _ : state) {
        uint32_t got;
        if (Reference) {
            got = vilm::reference::decompress(packed.data(), len, out.data(), n,
                                              v == Variant::masked);
        } else {
            got = vilm::lzss::decode(packed.data(), len, out.data(), n, v);
        }
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void registerAll() {
    for (Kind kind : vilm::corpus::allKinds()) {
        const std::string k = vilm::corpus::name(kind);
        for (Variant v : {Variant::plain, Variant::masked}) {
            const std::string var = v == Variant::plain ? "plain" : "xor";
            benchmark::RegisterBenchmark(("decode/" + var + "/" + k).c_str(), decodeBench<false>,
                                         kind, v);
            benchmark::RegisterBenchmark(("decode_ref/" + var + "/" + k).c_str(), decodeBench<true>,
                                         kind, v);
            for (int level : {0, 1}) {
                const std::string l = "L" + std::to_string(level);
                benchmark::RegisterBenchmark(("encode/" + var + "/" + l + "/" + k).c_str(),
                                             encodeProduction, kind, level, v);
                benchmark::RegisterBenchmark(("encode_ref/" + var + "/" + l + "/" + k).c_str(),
                                             encodeReference, kind, level, v);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 0) vilm::corpus::setProgramPath(argv[0]);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
