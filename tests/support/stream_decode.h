// Decodes a stream piece by piece with lzss::StreamDecoder, as a reader of a
// large entry does, for tests and fuzz targets that compare it with decoding
// the whole stream at once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "lzss.h"

namespace vilm::testing {

// decodeInPieces() :
//   Feeds `stream` to a StreamDecoder with output limit `limit`, in input
//   pieces of nextIn() bytes, into output pieces with room for nextOut()
//   bytes after the window (the last min(produced, 4095) bytes, copied in
//   front). Every piece is a heap block of exactly its size, so a sanitizer
//   sees any step outside one. A room too small for the next token is
//   followed by one of 17 bytes, which always fits a token.
//   @return : every byte produced, in order.
template <class NextIn, class NextOut>
std::vector<uint8_t> decodeInPieces(const std::vector<uint8_t>& stream, uint32_t limit,
                                    lzss::Variant variant, NextIn nextIn, NextOut nextOut) {
    lzss::StreamDecoder decoder(variant, limit);
    std::vector<uint8_t> all;
    size_t at = 0;
    while (at < stream.size() && !decoder.ended()) {
        const size_t n = std::min<size_t>(std::max<size_t>(nextIn(), 1), stream.size() - at);
        const std::vector<uint8_t> in(stream.begin() + static_cast<long>(at),
                                      stream.begin() + static_cast<long>(at + n));
        at += n;
        bool stalled = false;
        for (size_t used = 0; used < n && !decoder.ended();) {
            const uint32_t window =
                std::min<uint32_t>(static_cast<uint32_t>(all.size()), lzss::kMaxDistance);
            const uint32_t room = stalled ? lzss::kMaxMatch : std::max<uint32_t>(nextOut(), 1);
            std::vector<uint8_t> out(window + room);
            std::copy(all.end() - window, all.end(), out.begin());
            uint32_t took = 0;
            const uint32_t made = decoder.decode(in.data() + used, static_cast<uint32_t>(n - used),
                                                 &took, out.data(), window, window + room);
            all.insert(all.end(), out.begin() + window, out.begin() + window + made);
            used += took;
            // A token that fits no room would stall for ever: a decoder bug,
            // which the caller's comparison then shows.
            if (made == 0 && took == 0 && stalled) return all;
            stalled = made == 0 && took == 0;
        }
    }
    return all;
}

}  // namespace vilm::testing
