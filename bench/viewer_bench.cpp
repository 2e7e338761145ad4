// The viewer's listing of a large archive: what a click on cmList costs
// before the list view is told the number of rows (the owner-data list view
// asks only for the cells of the rows it shows, so its own cost does not
// grow with the archive). The reference in the same run is the library's
// enumeration alone, with a callback that only counts: the difference is
// what the grid adds. Sorting by a header click and one screenful of cell
// texts are measured on the same rows. The archive is a real file, so
// reading it is part of the figure, as it is for the user.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "access.h"
#include "grid.h"
#include "mMain.h"
#include "pak_builder.h"

using namespace vilm::testing;

namespace {

std::string entryName(int i) {
    char name[64];
    std::snprintf(name, sizeof name, "data/folder%03d/file%06d.bin", i % 512, i);
    return name;
}

// An archive of n entries (a folder, then n - 1 small stored files) on disk,
// written once per n.
const std::u16string& archiveOf(int n) {
    static std::map<int, std::u16string> cache;
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    std::vector<PakEntry> entries{directory("data")};
    for (int i = 1; i < n; ++i) entries.push_back(storedFile(entryName(i), "0123456789abcdef"));
    const Bytes bytes = buildPak(entries);
    const auto path = std::filesystem::temp_directory_path() /
                      ("vilm_viewer_bench_" + std::to_string(n) + ".pak");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return cache.emplace(n, path.u16string()).first->second;
}

class Count final : public vilm::EntryVisitor {
  public:
    int32_t visit(const vilm::EntryRecord&) override {
        ++n;
        return 1;
    }
    int n = 0;
};

void enumerateOnly(benchmark::State& state) {
    const std::u16string& path = archiveOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Count count;
        if (vilm::enumpakentries(path.c_str(), count) != 1) state.SkipWithError("not listed");
        benchmark::DoNotOptimize(count.n);
    }
    state.counters["entries"] = static_cast<double>(state.range(0));
}

void listIntoGrid(benchmark::State& state) {
    const std::u16string& path = archiveOf(static_cast<int>(state.range(0)));
    vilm::viewer::Grid grid;
    for (auto _ : state) {
        grid.clear();
        const int32_t r = vilm::viewer::enumerateInto(grid, path);
        benchmark::DoNotOptimize(vilm::viewer::finishListing(grid, r));
    }
    if (grid.rowCount() != state.range(0) + 1) state.SkipWithError("rows lost");
    state.counters["entries"] = static_cast<double>(state.range(0));
}

void sortByHeader(benchmark::State& state) {
    vilm::viewer::Grid listed;
    listed.clear();
    vilm::viewer::finishListing(listed, vilm::viewer::enumerateInto(listed, archiveOf(100000)));
    const int column = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        vilm::viewer::Grid grid = listed;
        // Reversed, so that the sort has work to do.
        grid.sortByColumn(2);
        state.ResumeTiming();
        grid.sortByColumn(column);
        benchmark::DoNotOptimize(grid.rowCount());
    }
}

// The cells of 30 rows, as the list view asks for them when it paints.
void paintScreenful(benchmark::State& state) {
    vilm::viewer::Grid grid;
    vilm::viewer::finishListing(grid, vilm::viewer::enumerateInto(grid, archiveOf(100000)));
    for (auto _ : state) {
        for (int32_t row = 50000; row < 50030; ++row) {
            for (int col = 0; col < vilm::viewer::kColumns; ++col) {
                benchmark::DoNotOptimize(grid.cellText(row, col));
            }
        }
    }
}

}  // namespace

BENCHMARK(enumerateOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(listIntoGrid)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(sortByHeader)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(paintScreenful)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
