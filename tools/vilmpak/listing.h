// An archive's directory as `vilmpak list` shows it: a table for people and
// JSON for scripts.
#pragma once

#include <cstdint>
#include <string>

#include "archive.h"

namespace vilm::cli {

// "stored", "lzss", "dir", "lzss+xor"; "?N" for a method N the library
// cannot unpack.
std::u16string methodName(uint8_t method);

// One line per entry in directory order: method, stored size, unpacked size,
// the stored size as a percentage of the unpacked one ("-" for nothing
// unpacked), name (printable(); a name that does not convert shows its bytes
// escaped); then a total line: the sums, their ratio and the entry count.
std::u16string listingText(const Archive& pak);

// A JSON array with one object per entry in directory order, each on a line
// of its own:
//   {"index":2,"name":"music/a.bin","method":1,"methodName":"lzss",
//    "offset":0,"storedSize":20,"unpackedSize":100}
// "index" counts records from 1; "name" is the UTF-8 of the stored GB18030
// name, or null when it does not convert. Ends in a line end.
std::string listingJson(const Archive& pak);

}  // namespace vilm::cli
