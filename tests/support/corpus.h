// Deterministic sample inputs for the codec tests and benchmarks. Each kind
// stresses a different part of the match finder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vilm::corpus {

enum class Kind {
    random,      // incompressible: all literals, no matches
    zeros,       // one long run: distance-limited matches, short chain walks
    runs,        // runs of varying bytes and lengths
    text,        // English-like prose: typical archive content
    executable,  // the running program's own file
    ab,          // random 'a'/'b': chains of ~1000 nodes with short matches
};

const char* name(Kind kind);
std::vector<Kind> allKinds();

// `size` bytes of the given kind (fixed seed: the same bytes on every run).
std::vector<uint8_t> make(Kind kind, size_t size);

// Path of the running program, for Kind::executable. Test and benchmark
// mains set it from argv[0]; without it that kind falls back to text.
void setProgramPath(const std::string& path);

}  // namespace vilm::corpus
