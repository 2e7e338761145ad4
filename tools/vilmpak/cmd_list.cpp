// vilmpak list ARCHIVE [--json]
#include "commands.h"
#include "listing.h"
#include "output.h"
#include "reporter.h"

namespace vilm::cli {

// Opens o.archive and prints its directory as JSON or a table; the exit status follows from
// whether it opened and whether the directory was whole.
int listArchive(const Options& o) {
    Archive pak;
    if (!openArchive(pak, o.archive)) return kExitFailed;
    if (o.json) {
        printUtf8(listingJson(pak));
    } else {
        os::printOut(listingText(pak));
    }
    // The listing is printed before the directory is judged, so a damaged directory still shows
    // its readable records but exits with kExitFailed.
    return reportDirectory(pak, o.archive) ? kExitOk : kExitFailed;
}

}  // namespace vilm::cli
