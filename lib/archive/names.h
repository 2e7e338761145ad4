// Entry names: conversion between the archive's GB18030 bytes and UTF-16,
// and the check that keeps an entry inside the folder it is unpacked into.
#pragma once

#include <cstdint>
#include <string_view>

namespace vilm {

// Capacity of every name and path buffer: 260 UTF-16 units, or 260 bytes for
// GB18030 and ANSI text. Longer names and paths are refused, never cut.
constexpr uint32_t kNameCapacity = 260;

// Longest path of a file or folder that an entry is packed from or unpacked
// to (the folder as given, then the entry's name), in UTF-16 units: 259, the
// Windows limit, on every platform. Creation refuses what extraction would,
// so an archive made anywhere unpacks with the same tools into the same
// folder. Names inside an archive are also at most 255 GB18030 bytes.
constexpr uint32_t kMaxPathUnits = kNameCapacity - 1;

// Both separators count in entry names and typed paths, whatever the system.
constexpr bool isPathSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

constexpr int32_t CONV_GB_TO_WIDE = 0x1000002;
constexpr int32_t CONV_WIDE_TO_GB = 0x20100;

// Converts an entry name.
//   selector        CONV_GB_TO_WIDE: source is GB18030 bytes, sourceLength
//                   counts bytes, destination holds destinationCapacity
//                   UTF-16 units. CONV_WIDE_TO_GB: the other way round.
//   sourceLength    -1 converts up to and including the terminating zero
//                   (every caller passes -1).
// Returns the units or bytes written, including the terminator; 0 when the
// name does not convert or does not fit (nothing is written past the
// capacity). Any other selector returns 0 with the thread's last error set to
// "invalid parameter".
// Uses the system's GB18030 conversion where it has one (Windows with code
// page 54936 or its translation library), strictly, and keeps its answer
// only where systemResultStands(); the library's own codec answers
// everywhere else (Linux, Wine) and wherever the system's answer differs, so
// every path gives the same result and none substitutes for what does not
// convert.
int32_t gb18030convert(int32_t selector, const void* source, int32_t sourceLength,
                       void* destination, int32_t destinationCapacity) noexcept;

// True when `converted`, `count` elements that a system conversion made of
// `source` (GB18030 bytes to UTF-16 for `toWide`, the other way otherwise;
// sourceLength as for gb18030convert()), is exactly what the library's codec
// makes of it: converted back by the codec it gives the source again, which
// for the codec's one-to-one mapping is the same. False also for a count of
// 0 and when memory for the check runs out.
bool systemResultStands(bool toWide, const void* source, int32_t sourceLength,
                        const void* converted, int32_t count) noexcept;

// True when `name` (an entry name as stored, "/"-separated) stays inside the
// folder it is joined to. Refused, with '/' and '\' both taken as separators
// on every platform: the empty name, an absolute path, a UNC or device path,
// a drive letter, and any "." or ".." component. Whole components are
// compared, so "a..b" is a fine name. With `aliasing` (Windows file systems)
// also refused: ':' anywhere (alternate streams), components ending in a dot
// or a space, and reserved device names (CON, CONIN$, CONOUT$, PRN, AUX,
// NUL, COM1-9, LPT1-9 and COM/LPT with a superscript 1-3, with or without an
// extension, with spaces before the extension, in any case).
bool isSafeEntryName(std::u16string_view name, bool aliasing) noexcept;

}  // namespace vilm
