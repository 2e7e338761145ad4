// vilmpak test ARCHIVE [-v|-q]
#include "commands.h"
#include "names.h"
#include "output.h"
#include "reporter.h"
#include "utf.h"

namespace vilm::cli {
namespace {

// Takes the unpacked bytes and keeps none.
class Discard final : public Sink {
  public:
    // Returning true for every block lets read() unpack each entry in full without any of its
    // bytes being kept or written.
    bool write(const uint8_t*, size_t) override { return true; }
};

}  // namespace

int testArchive(const Options& o) {
    Archive pak;
    if (!openArchive(pak, o.archive)) return kExitFailed;
    CliReporter reporter(Task::test, o.verbose, o.quiet);
    reporter.setArchive(&pak);
    uint64_t bytes = 0;
    // Summed over all entries before the first read, so expectBytes() has the whole total before
    // start(); bytesToUnpack() decides each entry's share.
    for (const Entry& e : pak.entries()) bytes += bytesToUnpack(pak, e);
    reporter.expectBytes(bytes);
    Tally tally(reporter);
    reporter.start(Operation::extract, static_cast<uint32_t>(pak.entries().size()));
    Discard discard;
    std::u16string name;
    for (const Entry& e : pak.entries()) {
        const bool named = pak.name(e, name);
        EntryEvent event = entryEvent(pak, e, named ? std::u16string_view(name) : u"");
        // An entry whose name does not convert is never announced with entryStarted() or read; it
        // still reaches the tally as a failure, with an empty name in its event.
        if (!named) {
            event.problem = Problem::nameNotConvertible;
        } else {
            reporter.entryStarted(event);
            // The rule extraction applies on this system: a name that only
            // Windows refuses passes elsewhere.
            if (!isSafeEntryName(name, os::aliasingFileNames())) {
                event.problem = Problem::unsafeName;
            } else if (e.overlaps && pak.check(e) == Problem::none) {
                event.problem = Problem::overlapping;  // refused by extraction too
            } else {
                event.problem = pak.read(e, discard);
            }
        }
        // Any problem, from the name, the overlap rule or reading, marks the entry failed.
        event.outcome = event.problem == Problem::none ? Outcome::done : Outcome::failed;
        tally.entryFinished(event);
    }
    const Totals& totals = tally.finish();
    const bool whole = reportDirectory(pak, o.archive);
    const std::u16string archive = printable(o.archive);
    const std::u16string entries = utf::decimal(pak.entries().size());
    if (totals.failed != 0) {
        complain(archive + u": " + utf::decimal(totals.failed) + u" of " + entries +
                 u" entries cannot be unpacked");
    } else if (whole) {
        reporter.say(archive + u": " + entries + u" entries, no damage found");
    }
    // kExitOk needs both no failures and a whole directory; with every entry fine but a damaged
    // directory, no summary line is printed and the run still fails.
    return totals.failures() == 0 && whole ? kExitOk : kExitFailed;
}

}  // namespace vilm::cli
