// The overwrite question's two strings: string-table entries 102 (the
// deliverable's name, the caption) and 103 (the question), loaded once when a
// library is loaded or a program starts. Only archive creation shows them;
// the unpack-only library loads them all the same.
#pragma once

#include <string>

namespace vilm {

struct QuestionStrings {
    std::u16string caption;
    std::u16string text;
};

QuestionStrings& questionStrings();

// Loads both strings from the running module's string table. `name` stands
// in for entry 102, and the built-in question for 103, where the module has
// no string table (POSIX builds).
void loadQuestionStrings(const std::u16string& name);

}  // namespace vilm
