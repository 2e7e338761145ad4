// Registry data as bytes, the way the system stores it, for the tests'
// expectations.
#pragma once

#include <cstdint>
#include <vector>

namespace vilm::test {

using Bytes = std::vector<uint8_t>;

// The UTF-16LE code units of `s`, then `nuls` NUL characters.
template <class Char>
Bytes units(const Char* s, int nuls) {
    Bytes out;
    for (; *s; ++s) {
        out.push_back(static_cast<uint8_t>(*s & 0xFF));
        out.push_back(static_cast<uint8_t>((*s >> 8) & 0xFF));
    }
    out.insert(out.end(), 2 * nuls, 0);
    return out;
}

// The `n` low bytes of v, least significant first.
inline Bytes le(uint64_t v, int n) {
    Bytes out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

}  // namespace vilm::test
