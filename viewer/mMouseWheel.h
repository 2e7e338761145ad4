// mMouseWheel: scrolls a window by lines when the mouse wheel turns over it,
// for windows that do not do so themselves. HookWheel subclasses the window
// with WheelWndProc and keeps the previous procedure in its window property
// "OldWndProc"; UnhookWheel puts it back. The arithmetic of a wheel turn is
// portable (WheelLines); the hook is Windows only (mMouseWheel_win32.h).
#pragma once

#include <cstdint>

namespace vilm::mMouseWheel {

// One notch of the wheel.
constexpr int32_t kWheelDelta = 120;

// The scroll messages one wheel message sends.
struct WheelLines {
    int32_t count;  // WM_VSCROLL messages to send
    int32_t code;   // their wParam: 0 (SB_LINEUP) or 1 (SB_LINEDOWN)
};

// For a signed wheel `delta` and the system's wheel-scroll-lines setting
// `lines`: every started notch (120 units, so a half notch counts whole)
// scrolls `lines` lines, down for a negative delta and up for a positive
// one. A setting of 0, or the page-scroll setting (all bits set, read as
// -1), sends nothing; so does a delta of 0.
WheelLines WheelScroll(int32_t delta, int32_t lines);

}  // namespace vilm::mMouseWheel
