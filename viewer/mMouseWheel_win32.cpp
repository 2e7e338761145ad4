/*
 * Subclasses a window and keeps the replaced procedure in the window's own property, so each
 * hooked window has its own; WheelWndProc reads it on every message, turns wheel turns into line
 * scrolls and unhooks on destroy.
 */
#include "mMouseWheel_win32.h"

#include "mAPI.h"

namespace vilm::mMouseWheel {

namespace {

WNDPROC storedProc(HWND w) { return reinterpret_cast<WNDPROC>(GetPropW(w, kOldWndProc)); }

}  // namespace

bool HookWheel(HWND w) {
    if (storedProc(w)) return true;
    const LONG_PTR previous =
        SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WheelWndProc));
    // A previous procedure of 0 is taken as failure, leaving nothing to store.
    if (previous == 0) return false;
    if (!SetPropW(w, kOldWndProc, reinterpret_cast<HANDLE>(previous))) {
        SetWindowLongPtrW(w, GWLP_WNDPROC, previous);
        return false;
    }
    return true;
}

void UnhookWheel(HWND w) {
    if (WNDPROC previous = storedProc(w)) {
        SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    }
    // Removed even when empty, so a later HookWheel starts afresh.
    RemovePropW(w, kOldWndProc);
}

LRESULT CALLBACK WheelWndProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
    const WNDPROC previous = storedProc(w);
    // Without a stored procedure (the property was removed from outside)
    // the window still gets the system's default handling.
    if (!previous) return DefWindowProcW(w, msg, wParam, lParam);
    switch (msg) {
        case WM_DESTROY:
            CallWindowProcW(previous, w, msg, wParam, lParam);
            // Unhooking after the stored procedure ran restores it and drops the property while
            // the window still exists.
            UnhookWheel(w);
            return 0;
        case WM_MOUSEWHEEL: {
            UINT lines = 0;
            // A failed query leaves 0 lines, which WheelScroll turns into no messages.
            if (!SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) lines = 0;
            const WheelLines scroll = WheelScroll(mAPI::HiWord(static_cast<uint32_t>(wParam)),
                                                  static_cast<int32_t>(lines));
            for (int32_t i = 0; i < scroll.count; ++i) {
                SendMessageW(w, WM_VSCROLL, static_cast<WPARAM>(scroll.code), 0);
            }
            return 0;
        }
    }
    return CallWindowProcW(previous, w, msg, wParam, lParam);
}

}  // namespace vilm::mMouseWheel
