// Whole-archive extraction: every entry is written at the output prefix
// joined with its stored name, so the packed tree reappears there.
#pragma once

#include <cstdint>

#include "os.h"
#include "report.h"

namespace vilm {

enum ExtractResult : int32_t {
    kExtractDone = 0,        // the directory was walked to its end
    kExtractCannotOpen = 1,  // the archive cannot be opened
    kExtractBadVersion = 2,  // no trailer, or its version byte is not 18
};

// The folder of `archive` with its trailing separator: the text up to and
// including the later of the last '\' and the last '/', or empty.
os::Path outputprefix(const os::Path& archive);

// decodepakfileinto() :
//   Unpacks every entry of `archive` under `prefix` with Archive::extract():
//   an entry that fails is reported and skipped and the walk goes on; a
//   damaged directory ends the walk. Never writes outside the prefix's
//   folder, never allocates more than the archive's own size (eight times
//   that for an LZSS entry, the most its stream can expand to).
//   Reports to `reporter`: start(extract, the trailer's count); per entry
//   entryStarted (once its name has converted) and entryFinished; a fault of
//   the archive (cannot open, bad version, damaged directory) as
//   archiveFailed; the totals.
//   @return : kExtractDone, kExtractCannotOpen or kExtractBadVersion.
//   *failures (when given) receives the entries refused, damaged or not
//   written, plus one for a damaged directory.
int32_t decodepakfileinto(const os::Path& archive, const os::Path& prefix, Reporter& reporter,
                          uint32_t* failures = nullptr);

}  // namespace vilm
