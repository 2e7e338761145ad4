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

// ---------------------------------------------------------------------------
// Encoding in pieces. The encoder's choice at each position depends only on
// the 4,095 bytes before it and the few after it, so a parse can be started
// anywhere with those bytes as history; two parses that reach a common
// position go on identically. A large input is parsed in pieces (each from
// its own start, on any thread), the pieces are joined in order where the
// parse coming from the previous piece meets the piece's own, and the tokens
// are written as the stream: the result is encode()'s, byte for byte.

// One token of a parse: 0 is a literal (its byte is the input's at the
// token's position); anything else the match word before masking,
// distance | (length - 2) << 12, with a distance of at least 1.
using Token = uint16_t;

// Bytes the token covers.
constexpr uint32_t tokenLength(Token t) noexcept { return t == 0 ? 1u : (t >> 12) + kMinMatch; }

// Bytes past a piece's end that its decisions may read. A buffer that holds
// this many past `to` parses [from, to) exactly as the whole input would.
constexpr uint32_t kLookAhead = 32;

// Stream bytes that n tokens can take at most (two per match word and a
// flag byte per started group).
constexpr uint32_t emitBound(uint32_t n) noexcept { return 2 * n + n / 8 + 1; }

// parse() :
//   Parses from position `from` until the position reaches `to`, deciding
//   every token as encode() does at that position of the whole input.
//   in, inLen  the input, or a stretch of it: in[0] is the input's first byte
//              or from >= kMaxDistance (the history the window can reach),
//              and either in[inLen - 1] is its last byte or
//              to + kLookAhead <= inLen. inLen < 2^31.
//   level      as for encode().
//   tokens     room for to - from tokens.
//   state      reinitialised here; not null.
// Returns the number of tokens; *end receives the position after the last
// one: to <= *end < to + kMaxMatch (from when from >= to).
uint32_t parse(MatchState* state, const uint8_t* in, uint32_t inLen, uint32_t from, uint32_t to,
               int32_t level, Token* tokens, uint32_t* end) noexcept;

// join() :
//   Continues into a piece the parse that comes from the pieces before it.
//   `theirs` are the theirCount tokens parse() gave for [from, to) of the same
//   buffer; `at` (>= from) is where the earlier parse enters the piece (the
//   end of its last token). The true parse is reparsed from `at` until it
//   reaches one of their token starts, from where both go on alike, or until
//   it passes `to`.
//   in, inLen, level, state: as for parse(), with at in place of from.
//   ours       room for to - at tokens.
// Returns the number of tokens written to ours. The parse from `at` is
// ours[0..n) followed by theirs[*resume..theirCount) (*resume == theirCount
// when they never met); *end receives the position after its last token.
uint32_t join(MatchState* state, const uint8_t* in, uint32_t inLen, uint32_t from, uint32_t to,
              uint32_t at, int32_t level, const Token* theirs, uint32_t theirCount, Token* ours,
              uint32_t* resume, uint32_t* end) noexcept;

// Group state of a stream being written: what the next tokens' flag byte
// and masks depend on.
struct GroupState {
    uint32_t o = 0;        // bytes in the output buffer
    uint32_t fpos = 0;     // flag byte of the open group
    unsigned flags = 0;    // its flag bits so far
    unsigned count = 0;    // its tokens; 0 when no group is open
    uint32_t wordAt[8]{};  // masked: offset of each of its match words
};

// Writes tokens as the stream, in as many calls as the caller likes, into a
// buffer the caller empties as it goes. The open group's flag byte (and,
// masked, its words) are finished only when the group is complete, so the
// bytes from settled() on stay in the buffer until then.
class Emitter {
  public:
    explicit Emitter(Variant variant) noexcept : masked_(variant == Variant::masked) {}

    // Appends the stream of tokens[0..n) at out[size()..). The first token
    // stands at in[0]: literals take their bytes from there. out holds at
    // least size() + emitBound(n) bytes, with out[settled()..size()) as the
    // previous calls left them.
    void put(const Token* tokens, uint32_t n, const uint8_t* in, uint8_t* out) noexcept;
    // Completes the open group: all of out[0..size()) is final.
    void finish(uint8_t* out) noexcept;
    // Bytes in the buffer.
    uint32_t size() const noexcept { return state_.o; }
    // out[0..settled()) is final and never touched again.
    uint32_t settled() const noexcept { return state_.count == 0 ? state_.o : state_.fpos; }
    // The caller removed out[0..n) (n <= settled()) and moved the rest to
    // the front.
    void drop(uint32_t n) noexcept;
    // Stream bytes so far, the dropped ones included.
    uint64_t total() const noexcept { return dropped_ + state_.o; }

  private:
    bool masked_;
    GroupState state_;
    uint64_t dropped_ = 0;
};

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
