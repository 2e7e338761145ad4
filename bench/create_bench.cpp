// Creation on one worker and on several, in the same run on the same data:
// MB/s of source data packed (archive written to the disk's cache) and the
// ratio several / one.
//
// Data, built once under the temporary folder and removed at the end:
//   tree  this machine's own uncompressed files (headers, text, scripts,
//         shared libraries), as many as fit TREE_MB (default 64) MiB;
//   text  one file of manual pages, unpacked and repeated to BIG_MB
//         (default 64) MiB.
// Workers: 1 against WORKERS (default: one per core the system reports);
// pieces of PIECE_KB KiB (default: the library's).
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "create.h"
#include "report.h"

namespace fs = std::filesystem;

namespace {

size_t envMiB(const char* name, size_t fallback) {
    const char* v = std::getenv(name);
    return (v != nullptr && std::atoi(v) > 0 ? static_cast<size_t>(std::atoi(v)) : fallback) << 20;
}

fs::path& work() {
    static fs::path dir;
    return dir;
}

bool packable(const fs::path& p) {
    static const char* const kPacked[] = {".gz", ".xz", ".bz2", ".zst", ".png", ".jpg", ".zip"};
    const std::string ext = p.extension().string();
    return std::none_of(std::begin(kPacked), std::end(kPacked),
                        [&](const char* e) { return ext == e; });
}

// Copies files from the machine's folders into dir, up to `want` bytes.
void makeTree(const fs::path& dir, size_t want) {
    size_t have = 0, n = 0;
    std::error_code ec;
    for (const char* from :
         {"/usr/include", "/usr/share/perl", "/usr/lib/x86_64-linux-gnu", "/usr/share"}) {
        for (fs::recursive_directory_iterator
                 it(from, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end && have < want; it.increment(ec)) {
            if (!it->is_regular_file(ec) || it->is_symlink(ec) || !packable(it->path())) continue;
            const auto size = it->file_size(ec);
            if (ec || size == 0 || size > (16u << 20)) continue;
            const fs::path to = dir / ("d" + std::to_string(n / 200)) /
                                (std::to_string(n) + "-" + it->path().filename().string());
            fs::create_directories(to.parent_path());
            if (!fs::copy_file(it->path(), to, ec)) continue;
            have += size;
            ++n;
        }
        ec.clear();
    }
    std::printf("tree: %zu files, %zu MiB\n", n, have >> 20);
}

// Manual pages, unpacked, repeated to `want` bytes.
void makeText(const fs::path& file, size_t want) {
    std::string text;
    std::error_code ec;
    for (fs::recursive_directory_iterator it("/usr/share/man", ec), end;
         !ec && it != end && text.size() < (32u << 20); it.increment(ec)) {
        if (it->path().extension() != ".gz") continue;
        gzFile f = gzopen(it->path().c_str(), "rb");
        if (f == nullptr) continue;
        char buf[65536];
        int n;
        while ((n = gzread(f, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        gzclose(f);
    }
    if (text.empty()) text = "no manual pages here: the same sentence, again and again. ";
    std::ofstream out(file, std::ios::binary);
    for (size_t written = 0; written < want;) {
        const size_t n = std::min(text.size(), want - written);
        out.write(text.data(), static_cast<std::streamsize>(n));
        written += n;
    }
    std::printf("text: %zu MiB (%zu MiB of manual pages repeated)\n", want >> 20,
                text.size() >> 20);
}

size_t bytesBelow(const fs::path& dir) {
    size_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) total += e.file_size();
    }
    return total;
}

unsigned several() {
    const char* v = std::getenv("WORKERS");
    if (v != nullptr && std::atoi(v) > 0) return static_cast<unsigned>(std::atoi(v));
    return std::max(2u, std::thread::hardware_concurrency());
}

void createBench(benchmark::State& state, const std::string& what, unsigned workers,
                 int32_t level) {
    const fs::path source = work() / what;
    const size_t bytes = bytesBelow(source);
    const char* kb = std::getenv("PIECE_KB");
    const uint32_t piece = kb != nullptr && std::atoi(kb) > 0
                               ? static_cast<uint32_t>(std::atoi(kb)) << 10
                               : vilm::Parallelism().pieceSize;
    vilm::setParallelism({workers, piece});
    vilm::SilentReporter quiet;
    for (auto _ : state) {
        vilm::CreateReport report;
        vilm::encodepakdir((work() / (what + ".pak")).u16string(), source.u16string(), 1, level,
                           quiet, &report);
        if (!report.archiveWritten || report.failures != 0) state.SkipWithError("not packed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    vilm::setParallelism({});
}

// MB/s of every repetition, by benchmark name; the table shows the median,
// so the aggregate rows (mean, stddev, cv) that --benchmark_repetitions adds
// are left out here.
std::map<std::string, std::vector<double>> mbps;
std::set<std::string> medianOnly;  // names whose figure is the median aggregate

class TableReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With --benchmark_report_aggregates_only only the aggregates
            // arrive; their median then stands for the repetitions.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            auto it = run.counters.find("bytes_per_second");
            std::string key = run.benchmark_name();
            const size_t cut = key.find("/real_time");
            if (cut != std::string::npos) key.resize(cut);
            if (it == run.counters.end()) continue;
            if (median) mbps[key].clear();
            if (median || !medianOnly.count(key)) mbps[key].push_back(it->second.value / 1e6);
            if (median) medianOnly.insert(key);
        }
    }
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string name(const std::string& what, int32_t level, unsigned workers) {
    return "create/" + what + "/l" + std::to_string(level) + "/workers:" + std::to_string(workers);
}

}  // namespace

int main(int argc, char** argv) {
    work() = fs::temp_directory_path() / ("vilm_create_bench_" + std::to_string(::getpid()));
    fs::create_directories(work() / "text");
    makeTree(work() / "tree", envMiB("TREE_MB", 64));
    makeText(work() / "text" / "manual.txt", envMiB("BIG_MB", 64));
    const unsigned n = several();
    for (const std::string what : {"tree", "text"}) {
        for (int32_t level : {0, 1}) {
            for (unsigned workers : {1u, n}) {
                benchmark::RegisterBenchmark(name(what, level, workers).c_str(), createBench, what,
                                             workers, level)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nCreation, MB/s of source data (real time, median of the repetitions)\n\n");
    std::printf("| data | level | 1 worker | %u workers | ratio |\n|---|---|---|---|---|\n", n);
    for (const std::string what : {"tree", "text"}) {
        for (int32_t level : {0, 1}) {
            const double one = median(mbps[name(what, level, 1)]);
            const double many = median(mbps[name(what, level, n)]);
            std::printf("| %s | %d | %.1f | %.1f | %.2f |\n", what.c_str(), level, one, many,
                        one > 0 ? many / one : 0.0);
        }
    }
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(work(), ec);
    return 0;
}
