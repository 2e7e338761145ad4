// mAPI: the halves of a 32-bit message parameter as signed 16-bit numbers.
#pragma once

#include <cstdint>

namespace vilm::mAPI {

// The high 16 bits of x as a signed number (a wheel delta of -120 comes back
// as -120, not 65416).
constexpr int32_t HiWord(uint32_t x) {
    return static_cast<int16_t>(static_cast<uint16_t>(x >> 16));
}

// The low 16 bits of x as a signed number.
constexpr int32_t LoWord(uint32_t x) { return static_cast<int16_t>(static_cast<uint16_t>(x)); }

}  // namespace vilm::mAPI
