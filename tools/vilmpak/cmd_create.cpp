// vilmpak create ARCHIVE DIR [-m 1|3] [-l 0|1] [-f] [-v|-q]
#include "commands.h"
#include "create.h"
#include "names.h"
#include "output.h"
#include "reporter.h"

namespace vilm::cli {

int createArchive(const Options& o) {
    // "music/" as shell completion types it packs as "music" does, so the
    // archive holds what kzpak -c makes of the same folder, byte for byte.
    os::Path source = o.directory;
    while (source.size() > 1 && isPathSeparator(source.back())) source.pop_back();
    // No question: a script must never hang on one.
    if (!o.force && os::fileSystem().exists(o.archive)) {
        complain(printable(o.archive) + u": exists; -f replaces it");
        return kExitFailed;
    }
    CliReporter reporter(Task::create, o.verbose, o.quiet);
    CreateReport report;
    // Written under a temporary name and put in place only when complete.
    encodepakdir(o.archive, source, o.method, o.level, reporter, &report);
    return report.archiveWritten && report.failures == 0 ? kExitOk : kExitFailed;
}

}  // namespace vilm::cli
