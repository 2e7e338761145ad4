// Entry point of the Windows DLLs. Declared with plain types so that this
// file needs no system header; the loader calls it with the standard calling
// convention.
#include "library_state.h"
#include "os.h"

extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void*) {
    constexpr unsigned long kProcessDetach = 0, kProcessAttach = 1;
    try {
        if (reason == kProcessAttach) {
            vilm::os::setResourceModule(instance);
            vilm::exports::attach(VILM_LIBRARY_NAME);
        } else if (reason == kProcessDetach) {
            vilm::exports::detach();
        }
    } catch (...) {
        // The attach never fails on its own account: without its strings the
        // library still reads and writes archives.
    }
    return 1;
}
