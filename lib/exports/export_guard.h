// Shared by the export files: makes the declarations of vilmpak.h visible in
// the ELF shared libraries (everything else is hidden) and keeps exceptions
// from crossing the C boundary.
#pragma once

#if defined(__ELF__)
#define VILMPAK_API __attribute__((visibility("default")))
#endif

#include "vilmpak.h"

namespace vilm::exports {

// Runs body() and turns any escaping exception into `failure`, the result an
// export reports for a failed operation.
template <typename R, typename F>
R guarded(R failure, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

}  // namespace vilm::exports
