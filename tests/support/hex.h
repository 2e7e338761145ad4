// Bytes as hexadecimal text ("A8 BC") for test failure messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace vilm::testing {

inline std::string hex(const uint8_t* p, size_t n) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%s%02X", i ? " " : "", p[i]);
        s += buf;
    }
    return s;
}

}  // namespace vilm::testing
