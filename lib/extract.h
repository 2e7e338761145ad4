// Whole-archive extraction: every entry is written next to the archive, at
// the output prefix joined with its stored name.
#pragma once

#include <cstdint>

#include "os.h"

namespace vilm {

enum ExtractResult : int32_t {
    kExtractDone = 0,        // the directory was walked to its end
    kExtractCannotOpen = 1,  // "Can't open pak file!"
    kExtractBadVersion = 2,  // "Pak file version incorrect!"
};

// The folder of `archive` with its trailing separator: the text up to and
// including the later of the last '\' and the last '/', or empty.
os::Path outputprefix(const os::Path& archive);

// Unpacks `archive` under `prefix`, printing "Unpacking file i/n: name" per
// entry and an "Error: ..." line on standard error for each entry it cannot
// write. An entry that fails is skipped and the walk goes on; a damaged
// directory ends the walk. Never writes outside the prefix's folder, never
// allocates more than the archive's own size (eight times that for an LZSS
// entry, the most its stream can expand to).
// Returns kExtractDone, kExtractCannotOpen or kExtractBadVersion, and does not
// print the messages of the last two. *failures (when given) receives the
// number of entries that were refused, damaged or not written, plus one for a
// damaged directory.
int32_t decodepakfileinto(const os::Path& archive, const os::Path& prefix,
                          uint32_t* failures = nullptr);

// decodepakfileinto() with the archive's own folder as the prefix, printing
// the messages for results 1 and 2 on standard error.
int32_t decodepakfileW(const os::Path& archive, uint32_t* failures = nullptr);

}  // namespace vilm
