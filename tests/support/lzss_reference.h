// Plain transcription of the LZSS stream rules and of the match finder, step
// by step, with the doubly linked chains and their explicit unlinking. It is
// slow on purpose: the production codec must give the same bytes, and the
// tests and benchmarks compare the two.
#pragma once

#include <cstdint>
#include <vector>

namespace vilm::reference {

// Returns the stream; level and masking as the production encoder takes them.
std::vector<uint8_t> compress(const uint8_t* in, uint32_t inLen, int32_t level, bool masked);

// Decodes into out (capacity outLen, 0 = unlimited) and returns the count,
// with the same stop rules as the production decoder.
uint32_t decompress(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t outLen, bool masked);

}  // namespace vilm::reference
