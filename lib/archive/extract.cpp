/*
 * Unpacks a whole archive through Archive and reports through a Tally, which records archiveFailed
 * and entryFinished for the totals. Open and version faults are reported and returned at once.
 * Otherwise each entry has its name converted, is extracted under the prefix and has its outcome
 * classed. Every return path calls finish() after its last report.
 */
#include "extract.h"

#include <string>

#include "archive.h"
#include "format.h"

namespace vilm {

// Keeps the separator: u"d\\x.pak" gives u"d\\", and a name with neither separator gives an empty
// prefix.
os::Path outputprefix(const os::Path& archive) {
    const size_t cut = archive.find_last_of(u"\\/");
    return cut == os::Path::npos ? os::Path() : archive.substr(0, cut + 1);
}

int32_t decodepakfileinto(const os::Path& archive, const os::Path& prefix, Reporter& reporter,
                          uint32_t* failures) {
    // Zeroed first because the early returns below never reach the copy of the totals, so there
    // *failures stays 0.
    if (failures) *failures = 0;
    Tally tally(reporter);
    Archive pak;
    switch (pak.open(archive)) {
        case Archive::Status::ok:
            break;
        case Archive::Status::cannotOpen:
            tally.archiveFailed({ArchiveProblem::cannotOpen, 0, 0, archive});
            tally.finish();
            return kExtractCannotOpen;
        case Archive::Status::badVersion:
            tally.archiveFailed({ArchiveProblem::badVersion, 0, 0, archive});
            tally.finish();
            return kExtractBadVersion;
    }
    // Uses the trailer's declared count, which can exceed the records actually readable.
    reporter.start(Operation::extract, pak.declaredCount());
    std::u16string name;
    os::Path path;
    for (const Entry& e : pak.entries()) {
        EntryEvent event;
        event.index = pak.indexOf(e);
        event.count = pak.declaredCount();
        event.method = e.method;
        event.isDirectory = e.method == kMethodDirectory;
        // A name that does not convert is finished as skipped, with no entryStarted and no name or
        // path.
        if (!pak.name(e, name)) {
            event.outcome = Outcome::skipped;
            event.problem = Problem::nameNotConvertible;
            tally.entryFinished(event);
            continue;
        }
        event.name = name;
        reporter.entryStarted(event);
        event.problem = pak.extract(e, name, prefix, path);
        event.path = path;
        switch (event.problem) {
            case Problem::none:
                event.outcome = Outcome::done;
                break;
            // Refusals of the entry itself count as skipped; every other problem counts as failed.
            case Problem::unsafeName:
            case Problem::pathTooLong:
            case Problem::unsupportedMethod:
            case Problem::isArchive:
            case Problem::overlapping:
                event.outcome = Outcome::skipped;
                break;
            default:
                event.outcome = Outcome::failed;
                break;
        }
        tally.entryFinished(event);
    }
    if (!pak.complete()) {
        tally.archiveFailed(
            {ArchiveProblem::directoryDamaged, pak.damagedIndex(), pak.declaredCount(), archive});
    }
    if (failures) *failures = tally.totals().failures();
    tally.finish();
    // Done even when entries failed or the directory was damaged; those show only in reports and
    // *failures.
    return kExtractDone;
}

}  // namespace vilm
