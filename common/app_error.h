// The numbered error of the window programs' modules. A module routine that
// fails raises an AppError carrying a number; the event handler that called it
// catches it and shows one message, or (in the viewer's unpack loops) skips
// the failing step and goes on. The numbers are the classic run-time error
// numbers the handlers and their messages are written against: 9 subscript
// out of range, 53 file not found, 70 permission denied, and so on (the
// mapping from Windows error codes is mFSO::MapApiError).
#pragma once

#include <cstdint>
#include <exception>

namespace vilm {

// A subscript outside an array's bounds (mApp::GetArg).
constexpr int32_t kErrSubscript = 9;

struct AppError : std::exception {
    // number: the error number; any 32-bit pattern (a COM-style 0x8007xxxx
    // code is stored as its bit pattern, i.e. a negative int32_t).
    explicit AppError(int32_t n) noexcept : number(n) {}
    // "numbered error": the number is the information; handlers read it.
    const char* what() const noexcept override { return "numbered error"; }

    int32_t number;
};

}  // namespace vilm
