// Static state of the unpack-only build: only the question strings, which it
// loads and never uses.
#include "library_state.h"
#include "question.h"

namespace vilm::exports {

void attach(const char16_t* name) { loadQuestionStrings(name); }

void detach() {}

}  // namespace vilm::exports
