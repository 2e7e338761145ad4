// The writing half of the archive format: the bytes of directory records,
// the copyright block and the trailer, laid out with the constants of
// format.h. Creation builds an archive from these and nothing else.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vilm {

// Appends one directory record to `directory`.
//   name       the GB18030 name without its terminator; at most
//              kMaxNameBytes bytes (the caller checks; longer names are cut
//              to that length rather than written with a wrong length byte)
//   method     kMethodStored, kMethodLzss, kMethodDirectory or kMethodLzssXor
//   offset     the entry's data offset (a directory: the data written so far)
//   stored     bytes of data in the archive (0 for a directory)
//   unpacked   the file's size (0 for a directory)
void appendrecord(std::vector<uint8_t>& directory, std::string_view name, uint8_t method,
                  uint32_t offset, uint32_t stored, uint32_t unpacked);

// Appends the copyright block: the text, the mark 'q', a zero byte and the
// text's length + 1. `text` is shorter than kCopyrightCapacity bytes.
void appendcopyright(std::vector<uint8_t>& out, std::string_view text);

// Appends the 9-byte trailer, always plain (never masked): the directory
// offset, the entry count and the version byte 18.
void appendtrailer(std::vector<uint8_t>& out, uint32_t directoryOffset, uint32_t count);

}  // namespace vilm
