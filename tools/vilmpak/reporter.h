// vilmpak's reporter: what extraction, creation and the archive test tell
// their user. Diagnostics ("vilmpak: NAME: what went wrong") go to standard
// error; with -v each entry done is named on standard output; the progress
// line (progress.h) shows on a terminal unless -q is given, which also
// silences the notices that are not failures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "archive.h"
#include "progress.h"
#include "report.h"

namespace vilm::cli {

enum class Task { extract, create, test };

// The line that tells a fault of a whole archive, without "vilmpak: ".
std::u16string archiveText(const ArchiveEvent& e);

// Opens `path`; when it cannot be opened or is no archive, says so on
// standard error and returns false.
bool openArchive(Archive& pak, const os::Path& path);

// The bytes the progress line counts for an entry: its unpacked size when
// Archive::check() passes it, else 0 (an impossible size would make the
// line meaningless).
uint64_t bytesToUnpack(const Archive& pak, const Entry& e);

// The event of an entry of `pak` named `name` (empty when its name does not
// convert), before its outcome is known.
EntryEvent entryEvent(const Archive& pak, const Entry& e, std::u16string_view name);

// False, said on standard error, when the directory of `pak` (opened from
// `path`) is damaged and the entries after the damage are lost.
bool reportDirectory(const Archive& pak, const os::Path& path);

class CliReporter final : public Reporter {
  public:
    CliReporter(Task task, bool verbose, bool quiet);

    // The archive being read (extract, test): its entries give the bytes of
    // each one for the progress line and the reason of a damaged one.
    void setArchive(const Archive* pak) { pak_ = pak; }
    // Bytes the run will unpack, for the progress line (extract, test): the
    // sum of bytesToUnpack() of its entries.
    void expectBytes(uint64_t bytes) { counts_.bytesTotal = bytes; }

    void start(Operation op, uint32_t count) override;
    void entryStarted(const EntryEvent& e) override;
    void entryFinished(const EntryEvent& e) override;
    void archiveFailed(const ArchiveEvent& e) override;
    void finish(const Totals& totals) override;

    // An existing file that extract -k leaves alone: a notice, not a failure.
    void kept(const EntryEvent& e);
    // A line on standard output, unless -q.
    void say(std::u16string_view text);

  private:
    void countDone(const EntryEvent& e);
    std::u16string damage(const EntryEvent& e) const;

    Task task_;
    bool verbose_;
    bool quiet_;
    const Archive* pak_ = nullptr;
    ProgressCounts counts_;
    ProgressLine line_;
};

}  // namespace vilm::cli
