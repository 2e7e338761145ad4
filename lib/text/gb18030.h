// GB18030 <-> UTF-16 conversion for archive entry names.
//
// Entry names are stored in archives as GB18030 bytes; everything else in the
// tools works in UTF-16. This codec is self-contained (standard library only,
// no system calls, no locale) so the same names convert identically on every
// platform. Both functions are re-entrant and may be called from any number of
// threads at once.
//
// Calling convention
//   The functions follow the shape of Windows' MultiByteToWideChar and
//   WideCharToMultiByte used with strict error flags, so a caller may send the
//   same arguments to the system on Windows and get the same results:
//   - 'srcLen' counts elements of 'src'. -1 means 'src' is zero-terminated:
//     conversion runs up to and including the terminating zero, which is
//     converted too and counted in the result. Any other negative value, and 0,
//     are failures.
//   - 'dstCap' counts elements of 'dst'. 0 asks for the size only: nothing is
//     written, 'dst' may be null, and the result is the number of elements a
//     full conversion needs. A negative 'dstCap' is a failure.
//   - Conversion is strict. Input that does not convert makes the whole call
//     fail; nothing is replaced, skipped or guessed. Callers report such a name.
//
// Byte sequences accepted
//   00..7F                      one byte, U+0000..U+007F
//   81..FE 40..7E|80..FE        two bytes, BMP code points
//   81..84 30..39 81..FE 30..39 four bytes, from 81 30 81 30 (U+0080) up to
//                               84 31 A4 39 (U+FFFF): the BMP code points that
//                               have no one- or two-byte form
//   90..E3 30..39 81..FE 30..39 four bytes, from 90 30 81 30 (U+10000) up to
//                               E3 32 9A 35 (U+10FFFF), in code point order;
//                               in UTF-16 these are surrogate pairs
//   The mapping is one-to-one: every Unicode scalar value has exactly one
//   sequence and every accepted sequence decodes to exactly one code point.
//   Rejected:
//   - 80 or FF where a character starts. Neither stands for anything alone
//     (unlike code page 936, where 80 alone is the euro sign; here the euro
//     sign is A2 E3);
//   - a lead byte followed by a byte that is neither a two-byte trail nor
//     30..39, and a four-byte sequence with a byte outside its range above;
//   - a sequence cut off by the end of the input or by the terminating zero;
//   - four-byte sequences from 84 31 A5 30 to 8F 39 FE 39 and above
//     E3 32 9A 35, which no code point uses.
//   Accepted and rejected input is exactly that of Python's codec, byte for
//   byte; there is no deliberate difference.
//
// Edition
//   Editions of GB18030 differ in a few sequences. This codec follows the one
//   Windows has long used for code page 54936, which Python's 'gb18030' codec
//   implements too, because archives are made on Windows. It differs on 50 code
//   points from the newer editions as glibc's iconv implements them. Here, these
//   two-byte sequences keep the private-use code points first given to them:
//     FE51 FE52 FE53 FE59 FE61 FE66 FE67 FE6C FE6D FE76 FE7E FE90 FE91 FEA0
//                               -> U+E816..U+E864 (e.g. FE59 = U+E81E)
//     A6D9..A6DF A6EC A6ED A6F3 -> U+E78D..U+E796
//     A8BC                      -> U+E7C7
//   and the characters the newer editions put on those sequences are reached
//   through four-byte sequences instead:
//     U+9FB4..U+9FBB  -> 82 35 90 37 ..   (newer: FE59, FE61, ...)
//     U+FE10..U+FE19  -> 84 31 82 36 ..   (newer: A6D9, A6DB, ...)
//     U+1E3F          -> 81 35 F4 37      (newer: A8BC)
//     U+20087 U+20089 U+200CC U+215D7 U+2298F U+241FE
//                     -> their place in the supplementary range
//                                         (newer: FE51, FE52, ...)
//   A name holding one of these characters therefore converts differently with
//   a newer-edition converter, and glibc's iconv refuses the 25 private-use
//   code points above outright.

#pragma once

#include <cstdint>

namespace vilm::gb18030 {

// decode() :
//   Converts 'srcLen' bytes of GB18030 from 'src' into UTF-16 in 'dst', which
//   holds 'dstCap' units. Code points above U+FFFF become surrogate pairs.
//   @return : the number of char16_t units written (or, when 'dstCap' is 0,
//             needed), including the terminating zero when 'srcLen' is -1.
//             0 on failure:
//             - 'srcLen' is 0 or negative other than -1, 'dstCap' is negative,
//               'src' is null, or 'dst' is null while 'dstCap' is not 0;
//             - the input holds a byte sequence that is not accepted (see above);
//             - 'dst' is too small for the whole conversion;
//             - 'srcLen' is -1 and no zero comes within INT32_MAX bytes.
//   Never reads 'src' beyond 'srcLen' bytes, or beyond the terminating zero when
//   'srcLen' is -1. Never writes 'dst' beyond 'dstCap' units, and never writes
//   half a surrogate pair. On failure the first 'dstCap' units of 'dst' hold
//   unspecified values.
int32_t decode(const uint8_t* src, int32_t srcLen, char16_t* dst, int32_t dstCap) noexcept;

// encode() :
//   Converts 'srcLen' units of UTF-16 from 'src' into GB18030 in 'dst', which
//   holds 'dstCap' bytes. Each character takes 1, 2 or 4 bytes; a surrogate pair
//   takes 4.
//   @return : the number of bytes written (or, when 'dstCap' is 0, needed),
//             including the terminating zero when 'srcLen' is -1.
//             0 on failure:
//             - 'srcLen' is 0 or negative other than -1, 'dstCap' is negative,
//               'src' is null, or 'dst' is null while 'dstCap' is not 0;
//             - the input holds an unpaired surrogate (a high one not followed by
//               a low one, including at the end of the input, or a lone low one);
//             - a code point has no mapping (cannot happen with this mapping,
//               where every scalar value has one, but callers must not rely on
//               that when they may call the system instead);
//             - 'dst' is too small for the whole conversion;
//             - 'srcLen' is -1 and no zero comes within INT32_MAX units, or the
//               result would exceed INT32_MAX bytes.
//   Never reads 'src' beyond 'srcLen' units, or beyond the terminating zero when
//   'srcLen' is -1. Never writes 'dst' beyond 'dstCap' bytes, and never writes
//   part of a character. On failure the first 'dstCap' bytes of 'dst' hold
//   unspecified values.
int32_t encode(const char16_t* src, int32_t srcLen, uint8_t* dst, int32_t dstCap) noexcept;

}  // namespace vilm::gb18030
