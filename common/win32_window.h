// Windows only: what the window programs' one window does the same way in
// each program: its window class, a fixed-size frame centred in the work
// area, the first control in the tab order focused when it is shown, and the
// message loop with the dialog keys (TAB, Enter, arrows) between its
// controls.
#pragma once

#include <windows.h>

namespace vilm::win32 {

// Registers the class `className` of a program's main window: `proc` as its
// window procedure, the program's icon (resource `iconId`), the arrow cursor
// and the dialog face colour as background.
// Returns false when the system refuses it (a class of that name exists).
inline bool registerFormClass(HINSTANCE instance, const wchar_t* className, WNDPROC proc,
                              int iconId) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(iconId));
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = className;
    return RegisterClassExW(&wc) != 0;
}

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
