// Codec throughput (MB/s of uncompressed data) beside zlib level 1 and LZ4 on
// the same in-memory samples in the same process, so that the ratios in the
// table printed at the end are comparable. Every codec's round trip is
// checked after it has been timed; a failed one marks the row with an error.
//
// Samples: the generated kinds of the test corpus (1 MiB each) and, when the
// machine has them, several MiB of real text (manual pages, unpacked) and of
// real binaries (shared libraries), read at run time.
//
// `--reference` adds the plain reference transcription of the encoder and
// the decoder (slow: minutes on the real samples).
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "corpus.h"
#include "lzss.h"
#include "lzss_reference.h"

using vilm::corpus::Kind;
using vilm::lzss::Variant;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

// Generated corpus samples are 1 MiB (1048576 bytes); the real samples taken from the machine are
// cut to at most 8 MiB (8388608 bytes).
constexpr size_t kSampleSize = 1 << 20;
constexpr size_t kRealSize = 8 << 20;

// The name becomes the middle part of every benchmark name and the first cell of each table row,
// so two samples must not share one.
struct Sample {
    std::string name;
    Bytes data;
};

// Regular files directly in `dir`, in name order.
std::vector<fs::path> filesIn(const fs::path& dir) {
    // A folder that does not exist or cannot be read gives an error code and so an empty or
    // partial list; no exception is thrown.
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) out.push_back(it->path());
    }
    // Sorting makes the concatenated content the same from run to run, whatever order the file
    // system lists entries in.
    std::sort(out.begin(), out.end());
    return out;
}

// Manual pages, unpacked, concatenated in name order up to kRealSize.
Bytes manualPages() {
    Bytes out;
    // Sections are read in this order until the cap is reached; the break below only leaves the
    // current section, and every later section then stops at its first file.
    for (const char* section : {"man1", "man3", "man5", "man8", "man7"}) {
        for (const auto& path : filesIn(fs::path("/usr/share/man") / section)) {
            if (out.size() >= kRealSize) break;
            if (path.extension() != ".gz") continue;
            gzFile f = gzopen(path.c_str(), "rb");
            if (f == nullptr) continue;
            uint8_t buf[65536];
            int n;
            while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
            gzclose(f);
        }
    }
    // The last file read can go past the cap, so the total is trimmed to exactly kRealSize.
    if (out.size() > kRealSize) out.resize(kRealSize);
    return out;
}

// Shared libraries of up to 1 MiB each, in name order, up to kRealSize.
Bytes sharedLibraries() {
    Bytes out;
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib"}) {
        for (const auto& path : filesIn(dir)) {
            if (out.size() >= kRealSize) break;
            const std::string name = path.filename().string();
            // Any name containing ".so" counts, so versioned names such as "libz.so.1" are taken
            // too.
            if (name.find(".so") == std::string::npos) continue;
            std::error_code ec;
            const auto size = fs::file_size(path, ec);
            // Files under 4096 bytes or over 1 MiB are skipped, as are those whose size cannot be
            // read.
            if (ec || size < 4096 || size > (1u << 20)) continue;
            std::ifstream in(path, std::ios::binary);
            out.insert(out.end(), std::istreambuf_iterator<char>(in),
                       std::istreambuf_iterator<char>());
        }
        // Stops at the first folder that gave any bytes, so libraries from different folders are
        // never mixed into one sample.
        if (!out.empty()) break;
    }
    if (out.size() > kRealSize) out.resize(kRealSize);
    return out;
}

// Benchmarks are registered by index into this vector, so every sample must be loaded before
// registerAll runs and none added afterwards.
std::vector<Sample>& samples() {
    static std::vector<Sample> all;
    return all;
}

void loadSamples() {
    for (Kind kind : vilm::corpus::allKinds()) {
        samples().push_back({vilm::corpus::name(kind), vilm::corpus::make(kind, kSampleSize)});
    }
    Bytes man = manualPages();
    // A real sample shorter than 1 MiB is replaced by a generated one of kRealSize of the nearest
    // kind, and the row name says so.
    if (man.size() >= kSampleSize) {
        samples().push_back({"man pages", std::move(man)});
    } else {
        samples().push_back(
            {"man pages (fallback: text)", vilm::corpus::make(Kind::text, kRealSize)});
    }
    Bytes libs = sharedLibraries();
    if (libs.size() >= kSampleSize) {
        samples().push_back({"shared libs", std::move(libs)});
    } else {
        samples().push_back({"shared libs (fallback: executable)",
                             vilm::corpus::make(Kind::executable, kRealSize)});
    }
}

// ---------------------------------------------------------------------------
// The codecs, each as "pack" and "unpack" over a sample.

enum class Codec { l0, l0xor, l1, l1xor, ref0, ref1, zlib1, lz4 };
const char* const kCodecName[] = {"enc L0", "enc L0 xor", "enc L1", "enc L1 xor",
                                  "ref L0", "ref L1",     "zlib-1", "lz4"};

Bytes pack(Codec codec, const Bytes& in) {
    // Sizes are passed as 32 bits; samples here are at most 8 MiB, well inside that range.
    const uint32_t n = static_cast<uint32_t>(in.size());
    Bytes out;
    switch (codec) {
        case Codec::l0:
        case Codec::l0xor:
        case Codec::l1:
        case Codec::l1xor: {
            // The buffer is sized to the codec's worst case, then shrunk to the length the encoder
            // reports.
            out.resize(vilm::lzss::compressBound(n));
            uint32_t len = 0;
            // The comparison converts to 0 or 1: level 1 for the two L1 codecs, level 0 for the L0
            // ones.
            const int level = codec == Codec::l1 || codec == Codec::l1xor;
            const Variant v =
                codec == Codec::l0xor || codec == Codec::l1xor ? Variant::masked : Variant::plain;
            vilm::lzss::encode(in.data(), n, out.data(), &len, level, v);
            out.resize(len);
            return out;
        }
        case Codec::ref0:
        case Codec::ref1:
            return vilm::reference::compress(in.data(), n, codec == Codec::ref1, false);
        case Codec::zlib1: {
            uLongf len = compressBound(n);
            out.resize(len);
            // A zlib failure returns an empty buffer, which then fails the round-trip check for
            // any non-empty sample.
            if (compress2(out.data(), &len, in.data(), n, 1) != Z_OK) return {};
            out.resize(len);
            return out;
        }
        case Codec::lz4: {
            out.resize(static_cast<size_t>(LZ4_compressBound(static_cast<int>(n))));
            const int len = LZ4_compress_default(reinterpret_cast<const char*>(in.data()),
                                                 reinterpret_cast<char*>(out.data()),
                                                 static_cast<int>(n), static_cast<int>(out.size()));
            // LZ4_compress_default returns 0 on failure, which leaves an empty buffer here.
            out.resize(static_cast<size_t>(len));
            return out;
        }
    }
    return out;
}

// Unpacks into `out` (sized to the original); returns the bytes produced.
size_t unpack(Codec codec, const Bytes& packed, Bytes& out) {
    const uint32_t len = static_cast<uint32_t>(packed.size());
    switch (codec) {
        case Codec::l0:
        case Codec::l1:
            // The level is not passed to the decoder: L0 and L1 streams are decoded by the same
            // call, chosen only by variant.
            return vilm::lzss::decode(packed.data(), len, out.data(),
                                      static_cast<uint32_t>(out.size()), Variant::plain);
        case Codec::l0xor:
        case Codec::l1xor:
            return vilm::lzss::decode(packed.data(), len, out.data(),
                                      static_cast<uint32_t>(out.size()), Variant::masked);
        case Codec::ref0:
        case Codec::ref1:
            return vilm::reference::decompress(packed.data(), len, out.data(),
                                               static_cast<uint32_t>(out.size()), false);
        case Codec::zlib1: {
            // n goes in as the room available and comes back as the number of bytes uncompress
            // wrote.
            uLongf n = out.size();
            return uncompress(out.data(), &n, packed.data(), len) == Z_OK ? n : 0;
        }
        case Codec::lz4: {
            const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()),
                                              reinterpret_cast<char*>(out.data()),
                                              static_cast<int>(len), static_cast<int>(out.size()));
            // A negative LZ4 result marks a malformed stream; it is mapped to 0, which never
            // equals a non-empty sample's size.
            return n < 0 ? 0 : static_cast<size_t>(n);
        }
    }
    return 0;
}

bool roundTrips(Codec codec, const Bytes& in, const Bytes& packed) {
    // The vector is allocated one byte larger and then shrunk, so its size is the original length
    // while its storage holds one spare byte.
    Bytes back(in.size() + 1);
    back.resize(in.size());
    // Both the length and every byte must match for the round trip to count.
    return unpack(codec, packed, back) == in.size() && back == in;
}

void packBench(benchmark::State& state, size_t sample, Codec codec) {
    const Bytes& in = samples()[sample].data;
    Bytes packed;
    for (auto _ : state) {
        packed = pack(codec, in);
        benchmark::DoNotOptimize(packed.data());
    }
    // Bytes processed are always the uncompressed size, so pack and unpack MB/s are both figures
    // of original data.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    // Packed size as a percentage of input: 314572 bytes packed from a 1 MiB sample gives 30.0.
    state.counters["ratio%"] =
        100.0 * static_cast<double>(packed.size()) / static_cast<double>(in.size());
    // The round trip runs once, after timing, on the buffer from the last iteration.
    if (!roundTrips(codec, in, packed)) state.SkipWithError("round trip failed");
}

void unpackBench(benchmark::State& state, size_t sample, Codec codec) {
    const Bytes& in = samples()[sample].data;
    // The stream is packed once, outside the timed loop; only decoding is measured.
    const Bytes packed = pack(codec, in);
    Bytes out(in.size());
    size_t got = 0;
    for (auto _ : state) {
        got = unpack(codec, packed, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
    // Checks the output of the last timed iteration against the original.
    if (got != in.size() || out != in) state.SkipWithError("round trip failed");
}

// ---------------------------------------------------------------------------
// The summary table: MB/s per sample and codec, and the ratios.

struct Figure {
    double mbps = 0;
    double ratio = 0;
    bool failed = false;
};
std::map<std::string, Figure> figures;  // "pack|sample|codec" or "unpack|sample|codec"

class TableReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Later runs under the same name, such as repetitions, overwrite the earlier figure.
            Figure& f = figures[run.benchmark_name()];
            // An error set by SkipWithError arrives here and makes the cell print FAIL.
            f.failed = run.error_occurred;
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end()) f.mbps = it->second.value / 1e6;
            it = run.counters.find("ratio%");
            if (it != run.counters.end()) f.ratio = it->second.value;
        }
    }
};

// Builds the benchmark name, e.g. "unpack/man pages/lz4"; registration and the table both use it,
// so the two must stay in step.
std::string key(const char* op, size_t sample, Codec codec) {
    return std::string(op) + "/" + samples()[sample].name + "/" + kCodecName[int(codec)];
}

void printTable(bool withReference) {
    // operator[] creates a default Figure for a name that never ran: mbps 0, so its cell shows 0.0
    // and every ratio that divides by it shows "-".
    auto get = [](const char* op, size_t s, Codec c) -> const Figure& {
        return figures[key(op, s, c)];
    };
    auto cell = [](const Figure& f) {
        char buf[32];
        if (f.failed) return std::string("FAIL");
        // Figures of 100 or more get no decimals, e.g. 412.7 prints 413; smaller ones keep one,
        // e.g. 57.24 prints 57.2.
        std::snprintf(buf, sizeof buf, f.mbps >= 100 ? "%.0f" : "%.1f", f.mbps);
        return std::string(buf);
    };
    auto ratio = [](const Figure& a, const Figure& b) {
        char buf[32];
        // Speed of a over b, e.g. 600 and 200 MB/s give "3.00"; a failed side or a zero divisor
        // gives "-".
        if (a.failed || b.failed || b.mbps == 0) return std::string("-");
        std::snprintf(buf, sizeof buf, "%.2f", a.mbps / b.mbps);
        return std::string(buf);
    };
    // The doubled percent sign prints a single literal %.
    std::printf("\nEncoders, MB/s of input (size %%: packed / input)\n\n");
    std::printf(
        "| sample | size %% L0 / L1 / zlib-1 / lz4 | L0 | L0 xor | L1 | L1 xor |%s zlib-1 | "
        "lz4 | L0/zlib | L1/zlib | L0/lz4 | L1/lz4 | xor/plain L0, L1 |\n",
        withReference ? " ref L0 | ref L1 |" : "");
    std::printf("|---|---|---|---|---|---|%s---|---|---|---|---|---|---|\n",
                withReference ? "---|---|" : "");
    for (size_t s = 0; s < samples().size(); ++s) {
        // The last column compares each masked encoder with its plain counterpart at the same
        // level.
        const Figure &l0 = get("pack", s, Codec::l0), &l0x = get("pack", s, Codec::l0xor),
                     &l1 = get("pack", s, Codec::l1), &l1x = get("pack", s, Codec::l1xor),
                     &z = get("pack", s, Codec::zlib1), &lz = get("pack", s, Codec::lz4);
        std::string refs;
        if (withReference) {
            refs = " " + cell(get("pack", s, Codec::ref0)) + " | " +
                   cell(get("pack", s, Codec::ref1)) + " |";
        }
        std::printf(
            "| %s | %.1f / %.1f / %.1f / %.1f | %s | %s | %s | %s |%s %s | %s | %s | %s | "
            "%s | %s | %s, %s |\n",
            samples()[s].name.c_str(), l0.ratio, l1.ratio, z.ratio, lz.ratio, cell(l0).c_str(),
            cell(l0x).c_str(), cell(l1).c_str(), cell(l1x).c_str(), refs.c_str(), cell(z).c_str(),
            cell(lz).c_str(), ratio(l0, z).c_str(), ratio(l1, z).c_str(), ratio(l0, lz).c_str(),
            ratio(l1, lz).c_str(), ratio(l0x, l0).c_str(), ratio(l1x, l1).c_str());
    }
    // Only level-1 streams are decoded, matching the unpackers registered below.
    std::printf("\nDecoders, MB/s of output (the project's streams are level 1's)\n\n");
    std::printf(
        "| sample | decode | decode xor |%s zlib uncompress | LZ4_decompress_safe | "
        "decode/zlib | decode/lz4 | xor/plain |\n",
        withReference ? " decode ref |" : "");
    std::printf("|---|---|---|%s---|---|---|---|---|\n", withReference ? "---|" : "");
    for (size_t s = 0; s < samples().size(); ++s) {
        const Figure &d = get("unpack", s, Codec::l1), &dx = get("unpack", s, Codec::l1xor),
                     &z = get("unpack", s, Codec::zlib1), &lz = get("unpack", s, Codec::lz4);
        std::string refs;
        if (withReference) refs = " " + cell(get("unpack", s, Codec::ref1)) + " |";
        std::printf("| %s | %s | %s |%s %s | %s | %s | %s | %s |\n", samples()[s].name.c_str(),
                    cell(d).c_str(), cell(dx).c_str(), refs.c_str(), cell(z).c_str(),
                    cell(lz).c_str(), ratio(d, z).c_str(), ratio(d, lz).c_str(),
                    ratio(dx, d).c_str());
    }
}

void registerAll(bool withReference) {
    for (size_t s = 0; s < samples().size(); ++s) {
        // Reference codecs are added only with the flag; printTable must get the same flag, or it
        // prints columns for names that never ran.
        std::vector<Codec> packers = {Codec::l0,    Codec::l0xor, Codec::l1,
                                      Codec::l1xor, Codec::zlib1, Codec::lz4};
        std::vector<Codec> unpackers = {Codec::l1, Codec::l1xor, Codec::zlib1, Codec::lz4};
        if (withReference) {
            packers.insert(packers.end(), {Codec::ref0, Codec::ref1});
            unpackers.push_back(Codec::ref1);
        }
        for (Codec c : packers) {
            benchmark::RegisterBenchmark(key("pack", s, c).c_str(), packBench, s, c)
                ->Unit(benchmark::kMillisecond);
        }
        for (Codec c : unpackers) {
            benchmark::RegisterBenchmark(key("unpack", s, c).c_str(), unpackBench, s, c)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 0) vilm::corpus::setProgramPath(argv[0]);
    bool withReference = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reference") == 0) {
            withReference = true;
            // Shifts the later arguments down over --reference, so argv keeps only the flags meant
            // for benchmark::Initialize.
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    }
    // Samples are built before registration because registerAll reads their count and names.
    loadSamples();
    for (const auto& s : samples())
        std::printf("sample %s: %zu bytes\n", s.name.c_str(), s.data.size());
    registerAll(withReference);
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    // The reporter fills figures as each run ends; the table below only reads them afterwards.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTable(withReference);
    benchmark::Shutdown();
    return 0;
}
