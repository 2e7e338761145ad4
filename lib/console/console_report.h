// The console face of extraction and creation: the reporter that prints
// their progress and errors in the console programs' exact texts, and the
// classic routines built on it, as kzpak, kzunpak and the libraries' exports
// run them.
#pragma once

#include <cstdint>

#include "extract.h"
#include "os.h"
#include "report.h"

namespace vilm {

// Prints every event as the console programs always have: progress lines
// ("Unpacking file i/n: name", "File Count=n", "Packing file k: name",
// "Packing dir k: name") and "Error opening file: name" on standard output,
// every other error on standard error. Names and paths are printed with
// their control characters escaped (text::printable()).
class ConsoleReporter final : public Reporter {
  public:
    void start(Operation op, uint32_t count) override;
    void entryStarted(const EntryEvent& e) override;
    void entryFinished(const EntryEvent& e) override;
    void archiveFailed(const ArchiveEvent& e) override;
};

// Unpacks `archive` into its own folder (outputprefix), printing with the
// console reporter, including "Can't open pak file!" and "Pak file version
// incorrect!" for results 1 and 2. As decodepakfileinto() otherwise.
int32_t decodepakfileW(const os::Path& archive, uint32_t* failures = nullptr);

}  // namespace vilm
