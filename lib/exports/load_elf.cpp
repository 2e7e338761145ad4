// ELF shared libraries have no DllMain: a static object runs the attach when
// the library is loaded and the detach when it is unloaded.
#include "library_state.h"

namespace {

struct Lifetime {
    Lifetime() {
        try {
            vilm::exports::attach(VILM_LIBRARY_NAME);
        } catch (...) {
        }
    }
    ~Lifetime() { vilm::exports::detach(); }
} lifetime;

}  // namespace
