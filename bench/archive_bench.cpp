// Taking k named entries out of an n-entry archive: through one Archive
// (directory read once, lookups in O(log n)) and through the exported
// single-entry read, which opens the archive and walks its directory on every
// call (O(n) each). The archive lies in memory behind the OS seam, so the
// figures are the library's work, not the disk's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "access.h"
#include "archive.h"
#include "memory_fs.h"
#include "pak_builder.h"

using namespace vilm::testing;

namespace {

constexpr int kTaken = 1000;

std::string entryName(int i) {
    char name[64];
    std::snprintf(name, sizeof name, "data/folder%03d/file%06d.bin", i % 512, i);
    return name;
}

// n small stored files under one folder, cached per n.
const Bytes& archiveOf(int n) {
    static std::map<int, Bytes> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    std::vector<PakEntry> entries{directory("data")};
    for (int i = 0; i < n; ++i) entries.push_back(storedFile(entryName(i), "0123456789abcdef"));
    return cache.emplace(n, buildPak(entries)).first->second;
}

// The names taken: kTaken spread over the whole archive, upper case so the
// case rule is exercised.
std::vector<std::string> takenNames(int n) {
    std::vector<std::string> names;
    for (int j = 0; j < kTaken; ++j) {
        std::string s = entryName(static_cast<int>((static_cast<int64_t>(j) * 7919) % n));
        for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        names.push_back(s);
    }
    return names;
}

void openArchive(benchmark::State& state) {
    const Bytes& bytes = archiveOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        vilm::Archive pak;
        pak.open(std::make_unique<MemoryFile>(bytes));
        benchmark::DoNotOptimize(pak.find("data"));  // builds the name index too
    }
    state.counters["entries"] = static_cast<double>(state.range(0));
}

void takeThroughArchive(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    vilm::Archive pak;
    pak.open(std::make_unique<MemoryFile>(archiveOf(n)));
    pak.find("data");  // the index is built once, outside the timing
    const auto names = takenNames(n);
    uint8_t buf[64];
    for (auto _ : state) {
        for (const auto& name : names) {
            const vilm::Entry* e = pak.find(name.c_str());
            if (e == nullptr || pak.readRaw(*e, buf, sizeof buf) != 16) state.SkipWithError("lost");
        }
    }
    state.counters["entries"] = n;
    state.counters["per_entry_ns"] = benchmark::Counter(
        static_cast<double>(kTaken),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void takeThroughExports(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    MemoryFileSystem files(u"a.pak", archiveOf(n));
    vilm::os::FileSystem* previous = vilm::os::setFileSystem(&files);
    const auto names = takenNames(n);
    uint8_t buf[64];
    for (auto _ : state) {
        for (const auto& name : names) {
            if (vilm::getfilefrompak(buf, sizeof buf, u"a.pak", name.c_str()) != 16) {
                state.SkipWithError("lost");
            }
        }
    }
    vilm::os::setFileSystem(previous);
    state.counters["entries"] = n;
    state.counters["per_entry_ns"] = benchmark::Counter(
        static_cast<double>(kTaken),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(openArchive)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(takeThroughArchive)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(takeThroughExports)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
