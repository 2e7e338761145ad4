// Windows only: what the window programs' one window does the same way in
// each program: a fixed-size frame centred in the work area, the first
// control in the tab order focused when it is shown, and the message loop
// with the dialog keys (TAB, Enter, arrows) between its controls.
#pragma once

#include <windows.h>

namespace vilm::win32 {

// The frame of a window with `style` and `exStyle` whose client area is
// clientWidth x clientHeight pixels, centred in the screen's work area (its
// top-left corner kept inside the work area when the window is larger).
inline RECT centredFrame(int clientWidth, int clientHeight, DWORD style, DWORD exStyle) {
    RECT frame = {0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const LONG width = frame.right - frame.left, height = frame.bottom - frame.top;
    RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const LONG x =
        work.left + (work.right - work.left - width > 0 ? (work.right - work.left - width) / 2 : 0);
    const LONG y =
        work.top +
        (work.bottom - work.top - height > 0 ? (work.bottom - work.top - height) / 2 : 0);
    return {x, y, x + width, y + height};
}

// Shows `hwnd` with `show`, paints it and gives the focus to the first
// control in its tab order.
inline void showWithFirstFocus(HWND hwnd, int show) {
    ShowWindow(hwnd, show);
    UpdateWindow(hwnd);
    if (HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE)) SetFocus(first);
}

// Runs the thread's messages until WM_QUIT, with the dialog keys of `hwnd`.
// Returns the exit code WM_QUIT carries.
inline int runMessageLoop(HWND hwnd) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageW(hwnd, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return static_cast<int>(msg.wParam);
}

}  // namespace vilm::win32
