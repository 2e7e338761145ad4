// Static state of the full build: the creation state, then the question
// strings. The copyright text set by setcopyrightinfo lives as long as it.
#include "create.h"
#include "library_state.h"
#include "question.h"

namespace vilm::exports {

void attach(const char16_t* name) {
    CreationState& st = creationState();  // an empty entry map and directory buffer
    st.entries.clear();
    st.directory.clear();
    loadQuestionStrings(name);
}

void detach() {
    CreationState& st = creationState();
    st.entries.clear();
    st.directory.clear();
    st.directory.shrink_to_fit();
}

}  // namespace vilm::exports
