/*
 * Ties the library's pack routines to the console: each wrapper makes a local ConsoleReporter for
 * that one call, and packdirectory also passes askoverwrite as its overwrite question.
 */
#include "console_create.h"

#include "console_report.h"
#include "question.h"

namespace vilm {

void encodepakdir(const os::Path& archive, const os::Path& source, int32_t method, int32_t level,
                  CreateReport* report) {
    ConsoleReporter console;
    encodepakdir(archive, source, method, level, console, report);
}

// The archive path is not used; the caption and text come from questionStrings.
bool askoverwrite(const os::Path&) {
    const QuestionStrings& q = questionStrings();
    return os::askYesNo(q.caption, q.text);
}

PackOutcome packdirectory(const os::Path& directory, int32_t method, int32_t level,
                          CreateReport* report) {
    ConsoleReporter console;
    return packdirectory(directory, method, level, askoverwrite, console, report);
}

}  // namespace vilm
