// Splits a fuzzer input into a few option bytes and the payload.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vilm::fuzz {

struct Input {
    const uint8_t* data;
    size_t size;

    // Takes the first byte (0 when the input is empty).
    uint8_t take() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
};

}  // namespace vilm::fuzz
