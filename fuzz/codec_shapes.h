// Turns a fuzzer payload into an encoder input of a chosen shape, so that the
// fuzzer reaches what random bytes rarely hold: runs of every length near the
// longest match and near the window, two- and three-letter alphabets, repeats
// at periods near the window size and near the longest match, and stretches
// of compressible and incompressible data in turn.
//
// The shape sits in bits 2-4 of the option byte, a parameter in bits 5-7;
// shape 0 (and 6, 7) is the payload itself, so older seeds keep their meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vilm::fuzz {

// Outputs stay small enough for the plain reference encoder to keep pace.
constexpr size_t kShapedMax = 16 * 1024;

inline std::vector<uint8_t> shapeInput(uint8_t options, const uint8_t* data, size_t size) {
    const unsigned shape = options >> 2 & 7u;
    const unsigned param = options >> 5 & 7u;
    std::vector<uint8_t> out;
    // A byte stream that never runs dry: the payload, then an LCG seeded by it.
    size_t at = 0;
    uint32_t lcg = 0x9E3779B9u ^ static_cast<uint32_t>(size);
    auto next = [&]() -> uint8_t {
        if (at < size) return data[at++];
        lcg = lcg * 1103515245u + 12345u;
        return static_cast<uint8_t>(lcg >> 24);
    };
    switch (shape) {
        case 1: {  // two or three letters
            const unsigned letters = 2 + (param & 1u);
            for (size_t i = 0; i < size; ++i)
                out.push_back(static_cast<uint8_t>('a' + data[i] % letters));
            break;
        }
        case 2: {  // runs: byte pairs give the value and a length near 17 or near 4095
            for (size_t i = 0; i + 1 < size && out.size() < kShapedMax; i += 2) {
                const uint8_t b = data[i + 1];
                const size_t len = (param & 1u) && (b & 0x80u) ? 4080 + (b & 31u) : 1 + (b & 31u);
                out.insert(out.end(), len, static_cast<uint8_t>('a' + (data[i] & 3u)));
            }
            break;
        }
        case 3: {  // a block repeated at a period near the window size
            const size_t period = 4091 + param;
            std::vector<uint8_t> block(period);
            for (auto& b : block) b = next();
            while (out.size() < 3 * period) out.insert(out.end(), block.begin(), block.end());
            out.resize(3 * period - (size % 64));
            break;
        }
        case 4: {  // compressible and incompressible stretches in turn
            bool random = false;
            for (size_t i = 0; i < size && out.size() < kShapedMax; ++i) {
                const size_t len = 1 + data[i] * (param + 1u) * 4u;
                for (size_t j = 0; j < len; ++j) {
                    lcg = lcg * 1103515245u + 12345u;
                    out.push_back(random ? static_cast<uint8_t>(lcg >> 24)
                                         : static_cast<uint8_t>("the archive "[j % 12]));
                }
                random = !random;
            }
            break;
        }
        case 5: {  // a short block repeated at a period near the longest match
            const size_t period = 12 + 2 * param;
            std::vector<uint8_t> block(period);
            for (auto& b : block) b = next();
            const size_t total = 64 + size * 8;
            while (out.size() < total) out.insert(out.end(), block.begin(), block.end());
            out.resize(total);
            break;
        }
        default:
            out.assign(data, data + size);
            break;
    }
    if (out.size() > kShapedMax) out.resize(kShapedMax);
    return out;
}

}  // namespace vilm::fuzz
