// What a loaded library sets up and tears down: the static state that lives
// from load to unload (the overwrite question's strings; in the full build
// also the creation state). The system's loader calls these through DllMain
// on Windows, a static initializer does on ELF systems.
#pragma once

namespace vilm::exports {

// Creates the static state and loads the question strings; `name` is the
// library's own name, the caption where it carries no string table.
void attach(const char16_t* name);

// Releases the static state in the reverse order of its creation.
void detach();

}  // namespace vilm::exports
