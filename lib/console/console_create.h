// The classic pack routines of the console programs and the full library's
// exports: creation printing with the console reporter, and the overwrite
// question.
#pragma once

#include <cstdint>

#include "create.h"
#include "os.h"

namespace vilm {

// encodepakdir() printing with the console reporter.
void encodepakdir(const os::Path& archive, const os::Path& source, int32_t method, int32_t level,
                  CreateReport* report = nullptr);

// Asks the overwrite question (string-table entries 102 and 103) with
// os::askYesNo: true for Yes.
bool askoverwrite(const os::Path& archive);

// packdirectory() with the overwrite question and the console reporter.
PackOutcome packdirectory(const os::Path& directory, int32_t method, int32_t level,
                          CreateReport* report = nullptr);

}  // namespace vilm
