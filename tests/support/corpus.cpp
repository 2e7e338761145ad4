/*
 * Builds test inputs of a requested size for each sample kind, from a generator seeded by the kind
 * alone, so a kind gives the same bytes on every call and a shorter buffer is a prefix of a longer
 * one. Text and executable kinds share the sentence generator: executable repeats the file at the
 * path given to setProgramPath and falls back to text when that file yields no bytes.
 */
#include "corpus.h"

#include <fstream>
#include <iterator>
#include <random>

namespace vilm::corpus {
namespace {

// Empty until setProgramPath runs; make reads it on each executable request.
std::string programPath;

const char* const kWords[] = {
    "the",    "archive", "holds",  "a",    "directory", "tree",  "of",    "files", "and",  "each",
    "file",   "is",      "stored", "or",   "packed",    "with",  "match", "words", "that", "point",
    "back",   "into",    "window", "song", "player",    "level", "music", "data",  "name", "record",
    "offset", "size",    "in",     "to",   "for",       "when",  "game",  "chart", "note", "beat",
};

// Appends whole words until at least `size` bytes are out, then trims, so the last word may be
// cut. The longest word plus its two punctuation bytes is 11 bytes, which the reserve of 16
// covers.
std::vector<uint8_t> text(size_t size, std::mt19937& rng) {
    std::vector<uint8_t> out;
    out.reserve(size + 16);
    std::uniform_int_distribution<size_t> word(0, std::size(kWords) - 1);
    // Twelve outcomes: 0 ends a sentence with ".\n", 1 adds ", ", the rest a space.
    std::uniform_int_distribution<int> punct(0, 11);
    bool capital = true;
    while (out.size() < size) {
        std::string w = kWords[word(rng)];
        // All words are lowercase ASCII, so shifting by 'A' - 'a' capitalizes the first letter:
        // "the" becomes "The".
        if (capital) w[0] = static_cast<char>(w[0] - 'a' + 'A');
        capital = false;
        out.insert(out.end(), w.begin(), w.end());
        const int p = punct(rng);
        if (p == 0) {
            out.insert(out.end(), {'.', '\n'});
            capital = true;
        } else if (p == 1) {
            out.insert(out.end(), {',', ' '});
        } else {
            out.push_back(' ');
        }
    }
    out.resize(size);
    return out;
}

}  // namespace

const char* name(Kind kind) {
    switch (kind) {
        case Kind::random:
            return "random";
        case Kind::zeros:
            return "zeros";
        case Kind::runs:
            return "runs";
        case Kind::text:
            return "text";
        case Kind::executable:
            return "executable";
        case Kind::ab:
            return "ab";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

std::vector<Kind> allKinds() {
    return {Kind::random, Kind::zeros, Kind::runs, Kind::text, Kind::executable, Kind::ab};
}

void setProgramPath(const std::string& path) { programPath = path; }

std::vector<uint8_t> make(Kind kind, size_t size) {
    // The kind shifts the seed, so each kind draws its own stream.
    std::mt19937 rng(0x5EED0000u + static_cast<unsigned>(kind));
    std::vector<uint8_t> out;
    switch (kind) {
        case Kind::random: {
            std::uniform_int_distribution<int> byte(0, 255);
            out.resize(size);
            for (auto& b : out) b = static_cast<uint8_t>(byte(rng));
            return out;
        }
        case Kind::zeros:
            return std::vector<uint8_t>(size, 0);
        case Kind::runs: {
            std::uniform_int_distribution<int> byte(0, 3);
            std::uniform_int_distribution<size_t> len(1, 300);
            while (out.size() < size) out.insert(out.end(), len(rng), "\0\x01\xFFz"[byte(rng)]);
            out.resize(size);
            return out;
        }
        case Kind::text:
            return text(size, rng);
        case Kind::executable: {
            std::ifstream in(programPath, std::ios::binary);
            out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // No bytes when the path is unset, missing or unreadable.
            if (out.empty()) return text(size, rng);
            // Whole copies are appended, then trimmed: a 300,000-byte program asked for 1,000,000
            // bytes is copied four times and cut.
            const std::vector<uint8_t> once = out;
            while (out.size() < size) out.insert(out.end(), once.begin(), once.end());
            out.resize(size);
            return out;
        }
        case Kind::ab: {
            std::bernoulli_distribution coin;
            out.resize(size);
            // The default coin is fair, so 'a' and 'b' are equally likely.
            for (auto& b : out) b = coin(rng) ? 'a' : 'b';
            return out;
        }
    }
    return out;
}

}  // namespace vilm::corpus
