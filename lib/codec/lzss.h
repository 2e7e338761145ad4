// LZSS codec of the archive format: the plain stream of method 1 and the
// masked stream of method 3.
//
// Stream layout: groups of one flag byte followed by up to eight tokens, flag
// bit k (least significant first) describing token k: 0 = literal byte,
// 1 = match word. A match word is little-endian; bits 0-11 hold the distance
// back from the current output position, bits 12-15 the length minus 2, so a
// match copies 2..17 bytes from at most 4095 bytes back. There is no header
// and no end marker; the stream ends where its input ends.
//
// The masked variant stores every flag and literal byte XOR kByteMask and
// every match word XOR kWordMask[((F >> k) >> 3) & 7], where F is the group's
// unmasked flag byte and k the token's position in the group. The index reads
// flag bits of *later* tokens, so an encoder can mask a group's words only
// once the group is complete.
//
// This module is pure: no files, no OS, no global state. Every function is
// re-entrant.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vilm::lzss {

constexpr uint8_t kByteMask = 0x5D;
extern const uint16_t kWordMask[8];

constexpr unsigned kMaxDistance = 4095;  // 12-bit field
constexpr unsigned kMinMatch = 2;
constexpr unsigned kMaxMatch = 17;  // 4-bit field + 2
constexpr unsigned kWindow = 4096;

enum class Variant { plain, masked };

// Decodes a stream.
//   in, inLen   the stream; never read past in[inLen - 1].
//   out, outLen destination and its capacity in bytes; outLen 0 means "no
//               limit" (the caller guarantees room for the whole output).
//               Nothing is written at or past out[outLen] (when outLen != 0).
// Returns the number of output bytes produced. Decoding stops, without an
// error, at the end of the input, at the last complete token of a truncated
// stream, when the output is full, or at a malformed match (distance 0 or
// reaching before out[0]), which is never read. A match cut by a full output
// is copied up to the limit but not counted in the result.
uint32_t decode(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t outLen,
                Variant variant) noexcept;

// Decodes one stream that arrives in pieces, into output pieces, with the
// window carried from piece to piece, so a stream of any length unpacks in
// the memory of one input piece and one output piece (plus the window).
// A flag group, and even a match word, may straddle two input pieces: the
// decoder keeps the part it has seen. The bytes produced, piece after piece,
// are those decode() produces over the whole stream with `limit` as its
// output limit, and their sum is its result.
//
// Usage: construct; then call decode() with each input piece in order, and
// again with the rest of a piece whenever it did not take all of it (the
// output piece was full); after the last piece, produced() is the total.
class StreamDecoder {
  public:
    // limit  the most bytes the whole stream may produce (an entry's unpacked
    //        size); 0 produces nothing.
    StreamDecoder(Variant variant, uint32_t limit) noexcept;

    // decode() :
    //   Continues the stream with in[0 .. inLen) and writes what it yields to
    //   out[start .. capacity).
    //   out[0 .. start) is the window: it must hold the last `start` bytes
    //   produced so far, with min(produced(), kMaxDistance) <= start <=
    //   produced(). A window of kMaxDistance bytes is all matches can reach;
    //   a caller decoding into one growing buffer may pass all of it.
    //   in       may be null when inLen is 0.
    //   consumed receives how many input bytes were taken: all of them,
    //            unless the output piece filled up (a token that does not fit
    //            is left for the next call, whole) or the stream ended.
    //   @return : the bytes written at out[start ..]; the next window ends
    //             there. Nothing is written at or past out[capacity], and
    //             nothing is read outside in[0 .. inLen) or before out[0].
    //             0 (and nothing taken) when start breaks the rule above or
    //             exceeds capacity.
    //   The stream ends, and later calls produce nothing, once `limit` bytes
    //   are out, at a match that would cross the limit, and at a malformed
    //   match (distance 0 or reaching before the stream's first byte), as
    //   decode() stops there.
    uint32_t decode(const uint8_t* in, uint32_t inLen, uint32_t* consumed, uint8_t* out,
                    uint32_t start, uint32_t capacity) noexcept;

    // Total bytes produced so far.
    uint32_t produced() const noexcept { return produced_; }
    // True once the stream can yield nothing more (see decode()).
    bool ended() const noexcept { return ended_ || produced_ == limit_; }

  private:
    template <bool Masked>
    uint32_t run(const uint8_t* in, uint32_t inLen, uint32_t* consumed, uint8_t* out,
                 uint32_t start, uint32_t capacity) noexcept;

    uint32_t limit_;
    uint32_t produced_ = 0;
    unsigned flags_ = 0;  // the current group's unmasked flag byte
    unsigned token_ = 8;  // next token of the group; 8: a flag byte comes next
    uint8_t low_ = 0;     // first byte of a match word cut by the end of a piece
    bool haveLow_ = false;
    bool masked_;
    bool ended_ = false;
};

// Match-finder state of one encoder call (about 400 KiB). Callers normally
// let encode() allocate it; tests hand in their own or none at all.
struct MatchState;
MatchState* newMatchState() noexcept;  // nullptr when memory is short
void deleteMatchState(MatchState* state) noexcept;

// Encodes in[0..inLen) into out.
//   level     clamped: above 1 counts as 1 (one-step look-ahead), below 0 as 0
//             (greedy).
//   out       at least compressBound(inLen) bytes and at least one byte; the
//             encoder takes no capacity and checks none.
//   outLen    receives the stream length; its old value is never read.
// The output is fully determined by the input, the level and the variant: it
// is byte-identical to what the reference match finder produces.
// When the match-finder state cannot be allocated, 0 is written through
// outLen and nothing else is written.
void encode(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen, int32_t level,
            Variant variant) noexcept;

// As above with a caller-owned state (reinitialised here). A null state
// writes 0 through outLen and touches nothing else.
void encodeWith(MatchState* state, const uint8_t* in, uint32_t inLen, uint8_t* out,
                uint32_t* outLen, int32_t level, Variant variant) noexcept;

// Output size a caller must provide for n input bytes:
// ((9n - 9) >> 3) + 2 in wrapping 32-bit arithmetic. For 1 <= n <= 477,218,589
// that is n + ceil(n / 8), the exact worst case (all literals). For n = 0 it
// is 2^29 (the subtraction wraps), and from n = 477,218,590 on the product
// wraps and the value is meaningless; callers that size buffers must check
// n themselves.
constexpr uint32_t compressBound(uint32_t n) noexcept { return ((9u * n - 9u) >> 3) + 2u; }

// Largest input for which compressBound() is a true bound.
constexpr uint32_t kMaxBoundedInput = 477218589u;

}  // namespace vilm::lzss
