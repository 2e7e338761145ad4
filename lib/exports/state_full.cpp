// Static state of the full build: the creation state, then the question
// strings. The copyright text set by setcopyrightinfo lives as long as it.
#include "create.h"
#include "library_state.h"
#include "question.h"

namespace vilm::exports {

void attach(const char16_t* name) {
    resetcreationstate();  // an empty entry map and directory buffer
    loadQuestionStrings(name);
}

void detach() { resetcreationstate(true); }

}  // namespace vilm::exports
