// mMouseWheel's hook (Windows only); the arithmetic is in mMouseWheel.h.
#pragma once

#include <windows.h>

#include "mMouseWheel.h"

namespace vilm::mMouseWheel {

// The window property that holds the procedure WheelWndProc replaced.
inline constexpr wchar_t kOldWndProc[] = L"OldWndProc";

// Subclasses `w` with WheelWndProc. Returns true when the hook is in place:
// at once when `w` already has the property "OldWndProc" (a second call
// installs nothing), else when the procedure was replaced and the previous
// one stored in the property. When the property cannot be stored the
// previous procedure is put back and the result is false.
bool HookWheel(HWND w);

// Makes the procedure stored in "OldWndProc" (when there is one) w's window
// procedure again and removes the property.
void UnhookWheel(HWND w);

// The procedure HookWheel installs.
//   WM_MOUSEWHEEL: WheelScroll(signed high word of wParam, the system's
//   wheel-scroll-lines setting) WM_VSCROLL messages (lParam 0) sent to w;
//   returns 0 and does not pass the message on.
//   WM_DESTROY: passed to the stored procedure, then UnhookWheel; returns 0.
//   Anything else: passed unchanged to the stored procedure.
LRESULT CALLBACK WheelWndProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace vilm::mMouseWheel
