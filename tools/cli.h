// Pieces the two console programs share: start-up, the head of the usage
// text and the unpack command, so kzpak -d and kzunpak -d behave alike.
#pragma once

#include <cstdint>
#include <functional>

#include "os.h"

namespace vilm::cli {

enum ExitStatus : int {
    kExitOk = 0,      // everything done
    kExitUsage = 1,   // the usage text or an argument error was printed
    kExitFailed = 2,  // the run went through but something failed (each failure was reported)
};

// Warns when the system lacks the GB18030 code page (names still convert
// through the library's own codec). Call after os::initLocale().
void start();

// The first lines of the usage text: version, notice, an empty line, "Usage:".
void printUsageHead();

// Unpacks `archive` next to itself and prints "Unpack completed.".
ExitStatus unpack(const os::Path& archive);

// Runs a program's work and returns its status. An exception that escapes
// the work does not abort the program: it is reported on standard error and
// the status is kExitFailed. The unwinding has cleaned up what the work had
// open by then (the temporary file of a creation included).
int guarded(const std::function<int()>& work) noexcept;

}  // namespace vilm::cli
