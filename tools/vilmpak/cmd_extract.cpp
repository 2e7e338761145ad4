// vilmpak extract ARCHIVE [-C DIR] [-k] [-v|-q] [PATTERN...]
#include <set>

#include "commands.h"
#include "format.h"
#include "names.h"
#include "output.h"
#include "pattern.h"
#include "reporter.h"

namespace vilm::cli {
namespace {

// The entries to unpack: all, or those a pattern selects together with the
// folder entries they lie in, which must be made first. An entry whose name
// does not convert is taken only without patterns (and then reported).
std::vector<bool> choose(const std::vector<std::u16string>& names, const std::vector<bool>& named,
                         const std::vector<Pattern>& patterns, const Archive& pak,
                         std::vector<bool>& used) {
    const size_t n = names.size();
    // With no patterns every entry starts chosen and is returned at once; otherwise every entry
    // starts unchosen.
    std::vector<bool> chosen(n, patterns.empty());
    if (patterns.empty()) return chosen;
    std::set<std::u16string> folders;
    for (size_t i = 0; i < n; ++i) {
        // A name that did not convert cannot be matched, so it is never chosen by a pattern.
        if (!named[i]) continue;
        for (size_t k = 0; k < patterns.size(); ++k) {
            // Each pattern that selects the name is marked used, not just the first one, so a
            // pattern overlapped by another still counts as having matched.
            if (patterns[k].selects(names[i])) chosen[i] = used[k] = true;
        }
        if (!chosen[i]) continue;
        // Every prefix before a '/' is a folder to make first: "a/b/c.txt" adds "a" and "a/b".
        for (size_t at = names[i].find(u'/'); at != std::u16string::npos;
             at = names[i].find(u'/', at + 1)) {
            folders.insert(names[i].substr(0, at));
        }
    }
    for (size_t i = 0; i < n; ++i) {
        // A folder entry is added only when a chosen entry lies under it; folder entries a pattern
        // selects directly were already chosen above.
        if (named[i] && pak.entries()[i].method == kMethodDirectory && folders.count(names[i])) {
            chosen[i] = true;
        }
    }
    return chosen;
}

}  // namespace

int extractArchive(const Options& o) {
    os::Path prefix;
    if (!o.directory.empty()) {
        if (!os::fileSystem().isDirectory(o.directory)) {
            complain(printable(o.directory) + u": no such folder");
            return kExitFailed;
        }
        prefix = o.directory;
        // The prefix always ends with a separator so that names append directly: "out" and "a/b"
        // give "out/a/b".
        if (!isPathSeparator(prefix.back())) prefix += u'/';
    }
    Archive pak;
    if (!openArchive(pak, o.archive)) return kExitFailed;

    const size_t n = pak.entries().size();
    std::vector<std::u16string> names(n);
    std::vector<bool> named(n);
    // pak.name reports whether the stored name converted; names[i] is used only when it did.
    for (size_t i = 0; i < n; ++i) named[i] = pak.name(pak.entries()[i], names[i]);
    std::vector<Pattern> patterns(o.patterns.begin(), o.patterns.end());
    std::vector<bool> used(patterns.size());
    const std::vector<bool> chosen = choose(names, named, patterns, pak, used);

    CliReporter reporter(Task::extract, o.verbose, o.quiet);
    reporter.setArchive(&pak);
    uint32_t count = 0;
    uint64_t bytes = 0;
    // A first pass counts the chosen entries and their bytes, so the reporter knows the totals
    // before any extraction starts.
    for (size_t i = 0; i < n; ++i) {
        if (!chosen[i]) continue;
        ++count;
        bytes += bytesToUnpack(pak, pak.entries()[i]);
    }
    reporter.expectBytes(bytes);
    Tally tally(reporter);
    reporter.start(Operation::extract, count);
    os::Path path;
    for (size_t i = 0; i < n; ++i) {
        if (!chosen[i]) continue;
        const Entry& e = pak.entries()[i];
        EntryEvent event = entryEvent(pak, e, names[i]);
        // An unconverted name is reported as failed and counted in the tally without being
        // started.
        if (!named[i]) {
            event.outcome = Outcome::failed;
            event.problem = Problem::nameNotConvertible;
            tally.entryFinished(event);
            continue;
        }
        reporter.entryStarted(event);
        // With -k an existing file is kept only when its name passes the safety check; folder
        // entries always go through extraction.
        if (o.keep && !event.isDirectory && isSafeEntryName(names[i], os::aliasingFileNames()) &&
            os::fileSystem().exists(prefix + names[i])) {
            path = prefix + names[i];
            event.path = path;
            reporter.kept(event);
            continue;
        }
        // Every rule of extraction is the library's: names, sizes, bounds,
        // what lies in the way on disk.
        event.problem = pak.extract(e, names[i], prefix, path);
        event.path = path;
        event.outcome = event.problem == Problem::none ? Outcome::done : Outcome::failed;
        tally.entryFinished(event);
    }
    // The progress line ends before the closing diagnostics.
    const Totals& totals = tally.finish();
    // The directory report runs even after failures, and a damaged directory alone makes the
    // status kExitFailed.
    const bool whole = reportDirectory(pak, o.archive);
    bool allMatched = true;
    for (size_t k = 0; k < patterns.size(); ++k) {
        if (used[k]) continue;
        complain(printable(patterns[k].text()) + u": no entry matches");
        allMatched = false;
    }
    // Success needs no failed entry, a whole directory and every pattern matched at least once.
    return totals.failures() == 0 && whole && allMatched ? kExitOk : kExitFailed;
}

}  // namespace vilm::cli
