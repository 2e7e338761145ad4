// What long archive operations tell their caller: one event when the work
// starts, one per entry with its outcome, one for a fault of the whole
// archive, and the totals at the end. Extraction and creation never print;
// a console program hands them the console reporter (lib/console), the
// viewer its own, tests one that records.
//
// Two severities, as in every archive tool: an entry that cannot be done is
// reported and the walk goes on (EntryEvent with outcome skipped or failed);
// a fault of the archive itself ends the operation (ArchiveEvent).
#pragma once

#include <cstdint>
#include <string_view>

namespace vilm {

enum class Operation : uint8_t { extract, create };

enum class Outcome : uint8_t {
    done,     // written (extraction) or packed (creation)
    skipped,  // refused by a rule before any work: nothing was touched
    failed,   // tried, and it did not work
};

// Why an entry was not done.
enum class Problem : uint8_t {
    none,
    // Reading an entry.
    nameNotConvertible,  // the stored name has no UTF-16 form that fits 260 units
    unsafeName,          // the name would lead outside the output folder
    pathTooLong,         // the output (or source) path is longer than the system takes
    sizeMismatch,        // a stored entry whose two sizes differ
    damaged,             // data outside the file, an impossible size or a short stream
    unsupportedMethod,   // a method other than 0 to 3
    cannotWrite,         // the output file cannot be created, written or closed
    throughLink,         // a link or junction in the output folder stands on the way
    isArchive,           // the output file is the archive being read
    overlapping,         // the data range overlaps an earlier entry's
    cannotMakeFolder,    // a folder entry cannot be created
    // Packing a file or folder.
    cannotOpen,         // the source file cannot be opened
    cannotRead,         // the source file cannot be read whole
    fileTooLarge,       // larger than an archive can hold
    outOfMemory,        // no memory to pack the file
    nameDoesNotFit,     // over 255 GB18030 bytes, or no GB18030 form
    invalidSystemName,  // the system's name has no UTF-16 form
    cannotList,         // a folder cannot be listed
    linkLoop,           // a folder link that leads back into the tree
    notAFile,           // a FIFO, socket or device: only files and folders are packed
};

struct EntryEvent {
    Operation operation = Operation::extract;
    // Extraction: the record's place in the directory (from 1) and the
    // trailer's count. Creation: the record's number in the archive being
    // made and the entries found; 0 for an entry left out while the tree is
    // walked, before there are numbers.
    uint32_t index = 0;
    uint32_t count = 0;
    uint8_t method = 0;  // the record's method (extraction)
    bool isDirectory = false;
    std::u16string_view name;  // the entry's name; empty when it has none
    std::u16string_view path;  // the file-system path concerned, when there is one
    Outcome outcome = Outcome::done;
    Problem problem = Problem::none;
};

enum class ArchiveProblem : uint8_t {
    cannotOpen,          // the archive cannot be opened
    badVersion,          // no trailer, or its version byte is not 18
    directoryDamaged,    // a record runs out of the directory region (index, count)
    badSourceName,       // the folder to pack has no name an archive can hold
    cannotCreate,        // the archive's temporary file cannot be created
    archiveTooLarge,     // the archive would pass 2 GiB
    cannotWriteArchive,  // writing or closing the archive failed
    cannotReplace,       // the finished archive cannot take the target's name
    busy,                // another creation is running in this process
};

struct ArchiveEvent {
    ArchiveProblem problem;
    uint32_t index = 0;  // directoryDamaged: the damaged record and the trailer's count
    uint32_t count = 0;
    std::u16string_view path;  // the archive or the folder concerned
};

struct Totals {
    uint32_t done = 0;
    uint32_t skipped = 0;
    uint32_t failed = 0;
    uint32_t archiveFaults = 0;

    // Everything that went wrong: what the console programs' exit status and
    // the viewer's "Fail" are decided by.
    uint32_t failures() const noexcept { return skipped + failed + archiveFaults; }
};

class Reporter {
  public:
    // The work begins. Extraction: the trailer's entry count. Creation: the
    // entries found in the tree.
    virtual void start(Operation, uint32_t /*count*/) {}
    // An entry is about to be worked on (the progress line of the consoles).
    virtual void entryStarted(const EntryEvent&) {}
    // An entry's outcome. Entries refused before they could be named or
    // numbered get this event without entryStarted.
    virtual void entryFinished(const EntryEvent&) {}
    virtual void archiveFailed(const ArchiveEvent&) {}
    virtual void finish(const Totals&) {}

  protected:
    ~Reporter() = default;
};

// Keeps the totals of an operation and forwards every event.
class Tally {
  public:
    explicit Tally(Reporter& reporter) : reporter_(reporter) {}

    void entryFinished(const EntryEvent& e) {
        switch (e.outcome) {
            case Outcome::done:
                ++totals_.done;
                break;
            case Outcome::skipped:
                ++totals_.skipped;
                break;
            case Outcome::failed:
                ++totals_.failed;
                break;
        }
        reporter_.entryFinished(e);
    }
    void archiveFailed(const ArchiveEvent& e) {
        ++totals_.archiveFaults;
        reporter_.archiveFailed(e);
    }
    const Totals& finish() {
        reporter_.finish(totals_);
        return totals_;
    }

    Reporter& reporter() { return reporter_; }
    const Totals& totals() const { return totals_; }

  private:
    Reporter& reporter_;
    Totals totals_;
};

// A reporter that wants none of the events.
class SilentReporter final : public Reporter {};

}  // namespace vilm
