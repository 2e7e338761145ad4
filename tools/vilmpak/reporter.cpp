/*
 * Turns the events of extraction, creation and the archive test into text for the user.
 * problemText and subject build the "NAME: what went wrong" line of a failed entry, and
 * archiveText builds the line for a fault of a whole archive. CliReporter receives the Reporter
 * callbacks and keeps ProgressCounts and a ProgressLine. It erases the line before each message it
 * prints and updates it afterwards, so the two never mix. Byte counts come from the archive given
 * to setArchive when the entry's index is in range, else, for creation, from the size of the
 * packed file on disk.
 */
#include "reporter.h"

#include "format.h"
#include "os.h"
#include "output.h"
#include "utf.h"

namespace vilm::cli {
namespace {

using utf::decimal;

// The entry's number against the declared count, e.g. index 3 of 12 gives "3/12"; used where a
// name cannot be shown.
std::u16string numbered(uint32_t index, uint32_t count) {
    return decimal(index) + u"/" + decimal(count);
}

// What went wrong with an entry, after "NAME: " or "PATH: ". Extraction
// adds ", skipped" to what it refuses before trying, creation ", left out"
// to an entry that is not in the archive.
std::u16string problemText(const EntryEvent& e, Task task) {
    // Cases that break fill `text` and get a suffix below; none, cannotList and linkLoop return at
    // once and so never get ", left out" or ", skipped".
    std::u16string text;
    switch (e.problem) {
        case Problem::none:
            return u"done";
        case Problem::nameNotConvertible:
            text = u"name is not valid GB18030";
            break;
        case Problem::unsafeName:
            text = u"unsafe name (it would lead outside the output folder)";
            break;
        case Problem::pathTooLong:
            text = u"path too long";
            break;
        case Problem::sizeMismatch:
            text = u"damaged: a stored entry whose stored and unpacked sizes differ";
            break;
        case Problem::damaged:
            text = u"damaged";
            break;
        case Problem::unsupportedMethod:
            // The method number comes from the event, e.g. method 5 reads "compression method 5
            // not supported".
            text = u"compression method " + decimal(e.method) + u" not supported";
            break;
        case Problem::cannotWrite:
            text = u"cannot write";
            break;
        case Problem::throughLink:
            text = u"a link stands on the way, not followed";
            break;
        case Problem::isArchive:
            text = u"it would overwrite the archive itself";
            break;
        case Problem::overlapping:
            text = u"damaged: its data overlaps an earlier entry's";
            break;
        case Problem::cannotMakeFolder:
            text = u"cannot create the folder";
            break;
        case Problem::cannotOpen:
            text = u"cannot open";
            break;
        case Problem::cannotRead:
            text = u"cannot read";
            break;
        case Problem::fileTooLarge:
            text = u"larger than an archive can hold";
            break;
        case Problem::outOfMemory:
            text = u"not enough memory to pack it";
            break;
        case Problem::nameDoesNotFit:
            text = u"name does not fit an archive (over 255 GB18030 bytes or not convertible)";
            break;
        case Problem::invalidSystemName:
            text = u"name is not valid UTF-8";
            break;
        case Problem::cannotList:
            return u"cannot read the folder";
        case Problem::linkLoop:
            return u"folder link leads back into the tree, not followed";
        case Problem::notAFile:
            text = u"not a file or folder (a FIFO, socket or device)";
            break;
    }
    // Any problem value the switch does not name leaves `text` empty, and "failed" stands in its
    // place.
    if (text.empty()) text = u"failed";
    // Under creation every problem that reaches here gets ", left out", whatever it is.
    if (task == Task::create) text += u", left out";
    // What extraction refuses before it writes anything.
    const bool refused = e.problem == Problem::nameNotConvertible ||
                         e.problem == Problem::unsafeName || e.problem == Problem::pathTooLong ||
                         e.problem == Problem::unsupportedMethod ||
                         e.problem == Problem::isArchive || e.problem == Problem::overlapping;
    // Extraction adds ", skipped" only to the refused set; cannotWrite or damaged keep their plain
    // text, and the test task adds neither suffix.
    if (task == Task::extract && refused) text += u", skipped";
    return text;
}

// Which name a message is about: the file-system path where the problem is
// the file system's, else the entry's name.
std::u16string subject(const EntryEvent& e) {
    // File-system problems name the path when the event carries one; an empty path falls through
    // to the entry's name at the end.
    switch (e.problem) {
        case Problem::pathTooLong:
        case Problem::cannotWrite:
        case Problem::throughLink:
        case Problem::cannotMakeFolder:
        case Problem::notAFile:
        case Problem::cannotRead:
        case Problem::invalidSystemName:
        case Problem::cannotList:
        case Problem::linkLoop:
            if (!e.path.empty()) return printable(e.path);
            break;
        case Problem::nameNotConvertible:
            // An unconvertible name cannot be printed, so the entry's number stands in, e.g.
            // "entry 3/12".
            return u"entry " + numbered(e.index, e.count);
        default:
            break;
    }
    // The entry name, or the path when the name is empty.
    return printable(e.name.empty() ? e.path : e.name);
}

}  // namespace

std::u16string archiveText(const ArchiveEvent& e) {
    // Every archive line begins with the printable path, then the fault.
    const std::u16string path = printable(e.path);
    switch (e.problem) {
        case ArchiveProblem::cannotOpen:
            return path + u": cannot open the archive";
        case ArchiveProblem::badVersion:
            return path + u": not an archive (no trailer, or its version is not 18)";
        case ArchiveProblem::directoryDamaged:
            // E.g. damage at index 7 of 20 reads "PATH: the directory is damaged at entry 7/20;
            // the entries after it are lost".
            return path + u": the directory is damaged at entry " + numbered(e.index, e.count) +
                   u"; the entries after it are lost";
        case ArchiveProblem::badSourceName:
            return path + u": cannot pack a folder of that name";
        case ArchiveProblem::cannotCreate:
            return path + u": cannot create";
        case ArchiveProblem::archiveTooLarge:
            return path + u": the archive would pass 2 GiB, not written";
        case ArchiveProblem::cannotWriteArchive:
            return path + u": cannot write the archive, not written";
        case ArchiveProblem::cannotReplace:
            return path + u": cannot replace it with the new archive";
        case ArchiveProblem::busy:
            return path + u": another archive is being made in this process, not started";
    }
    // A problem value outside the switch gives "PATH: failed".
    return path + u": failed";
}

bool openArchive(Archive& pak, const os::Path& path) {
    // Index and count are 0 in the events below, since no entry is involved in opening.
    switch (pak.open(path)) {
        case Archive::Status::ok:
            return true;
        case Archive::Status::cannotOpen:
            complain(archiveText({ArchiveProblem::cannotOpen, 0, 0, path}));
            return false;
        case Archive::Status::badVersion:
            complain(archiveText({ArchiveProblem::badVersion, 0, 0, path}));
            return false;
    }
    // A status outside the switch returns false with no message.
    return false;
}

uint64_t bytesToUnpack(const Archive& pak, const Entry& e) {
    // An entry that check() rejects counts 0 bytes, so a corrupt size cannot swell the total that
    // expectBytes is given.
    return pak.check(e) == Problem::none ? e.unpackedSize : 0;
}

EntryEvent entryEvent(const Archive& pak, const Entry& e, std::u16string_view name) {
    EntryEvent event;
    // The index is 1-based, as countDone and damage read it: entries()[index - 1]. The outcome
    // fields stay at their defaults for the caller to fill in.
    event.index = pak.indexOf(e);
    event.count = pak.declaredCount();
    event.method = e.method;
    event.isDirectory = e.method == kMethodDirectory;
    event.name = name;
    return event;
}

bool reportDirectory(const Archive& pak, const os::Path& path) {
    // A complete directory passes silently; otherwise the message names the damaged index against
    // the declared count.
    if (pak.complete()) return true;
    complain(archiveText(
        {ArchiveProblem::directoryDamaged, pak.damagedIndex(), pak.declaredCount(), path}));
    return false;
}

CliReporter::CliReporter(Task task, bool verbose, bool quiet)
    : task_(task),
      verbose_(verbose),
      quiet_(quiet),
      line_(!quiet && os::isTerminal(os::StandardStream::err)) {}

void CliReporter::start(Operation, uint32_t count) {
    // The total is set first, so the first update, which draws at once, already shows "0/N".
    counts_.entriesTotal = count;
    line_.update(counts_);
}

// Only redraws: counts change when an entry finishes or is kept, never when it starts.
void CliReporter::entryStarted(const EntryEvent&) { line_.update(counts_); }

void CliReporter::entryFinished(const EntryEvent& e) {
    // Counted before printing, so the line redrawn at the end already includes this entry.
    countDone(e);
    if (e.problem == Problem::none) {
        if (verbose_) {
            // The -v listing goes to standard output after the line is erased; folders get a
            // trailing "/", and the test task adds ": ok".
            line_.erase();
            std::u16string text = printable(e.name);
            if (e.isDirectory) text += u"/";
            if (task_ == Task::test) text += u": ok";
            os::printOut(text + u"\n");
        }
    } else {
        // Failures are printed even under -q; only the progress line and notices follow quiet_.
        line_.erase();
        std::u16string text = subject(e) + u": ";
        // A damaged entry gets the detailed reason from damage(); every other problem gets its
        // text from problemText.
        text += e.problem == Problem::damaged ? damage(e) : problemText(e, task_);
        cli::complain(text);
    }
    // Redrawn after every message, since erase() took the line away.
    line_.update(counts_);
}

void CliReporter::kept(const EntryEvent& e) {
    // A kept file still counts as done, so the line reaches N/N even when -q hides the notice.
    countDone(e);
    if (!quiet_) {
        line_.erase();
        cli::complain(printable(e.path) + u": exists, kept");
    }
    line_.update(counts_);
}

void CliReporter::archiveFailed(const ArchiveEvent& e) {
    // Archive faults print even under -q; the line is not redrawn here, and the next update draws
    // it again.
    line_.erase();
    cli::complain(archiveText(e));
}

// Erased at the end so that later output starts on a clean line.
void CliReporter::finish(const Totals&) { line_.erase(); }

void CliReporter::say(std::u16string_view text) {
    if (quiet_) return;
    line_.erase();
    os::printOut(std::u16string(text) + u"\n");
}

void CliReporter::countDone(const EntryEvent& e) {
    // Entries are counted always; bytes are counted only while the line is enabled, since nothing
    // else reads them, and folders add none.
    ++counts_.entriesDone;
    if (!line_.enabled() || e.isDirectory) return;
    // With an archive set and the index inside its entries, the bytes come from the record,
    // through bytesToUnpack.
    if (pak_ != nullptr && e.index >= 1 && e.index <= pak_->entries().size()) {
        counts_.bytesDone += bytesToUnpack(*pak_, pak_->entries()[e.index - 1]);
    } else if (e.operation == Operation::create && e.problem == Problem::none && !e.path.empty()) {
        // Creation tells names, not sizes: the file just packed is asked.
        if (const auto file = os::fileSystem().openRead(std::u16string(e.path))) {
            // A failed open adds nothing, and neither does a size of zero or below.
            const int64_t size = file->size();
            if (size > 0) counts_.bytesDone += static_cast<uint64_t>(size);
        }
    }
}

// Why an entry is damaged, as far as its record tells; what only reading
// shows is a stream that decodes short or data that cannot be read.
std::u16string CliReporter::damage(const EntryEvent& e) const {
    // Without an archive, or with an index outside its entries, there is no record to judge by.
    if (pak_ == nullptr || e.index < 1 || e.index > pak_->entries().size()) return u"damaged";
    const Entry& entry = pak_->entries()[e.index - 1];
    // A record that passes check() can only have failed while it was being read.
    if (pak_->check(entry) == Problem::none) {
        return u"damaged: its data cannot be read or its stream decodes short";
    }
    // Widened to 64 bits before the addition, so offset plus size cannot wrap; e.g. offset 1000
    // with 500 stored bytes in a 1200-byte file lies outside.
    if (int64_t{entry.offset} + entry.storedSize > pak_->fileSize()) {
        return u"damaged: its data lies outside the file";
    }
    // A stream unpacks to at most eight times its size.
    if ((entry.method == kMethodLzss || entry.method == kMethodLzssXor) &&
        entry.unpackedSize > uint64_t{8} * entry.storedSize) {
        return u"damaged: an unpacked size no stream of its stored size can reach";
    }
    return u"damaged";
}

}  // namespace vilm::cli
