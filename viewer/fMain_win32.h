// fMain, the viewer's one window: the path box with its browse button, the
// list and unpack buttons, the grid fxMain (an owner-data list view over
// viewer::Grid), the status line and the notice. One window class; its
// message switch calls the handlers named after the controls' events.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

namespace vilm::viewer {

// The window class, and the control identifiers (GetDlgItem on the window).
inline constexpr wchar_t kFormClass[] = L"fMain";
enum ControlId : int {
    kIdTxInFile = 1000,
    kIdCmOpen,
    kIdCmList,
    kIdCmUnpak,
    kIdCmUnpak2,
    kIdCmUnpak3,
    kIdFxMain,
    kIdLabel1,
    kIdLbStatus,
    kIdLabel3,
};

struct FormOptions {
    // The command line AppInit splits; the process's own when unset. Tests
    // set it, since their own command line carries the test options.
    std::optional<std::u16string> commandLine;
    // Whether closing the window ends the thread's message loop (the
    // program), or only destroys the window (tests create many).
    bool quitOnDestroy = true;
    // Shows method 1's answer; a message box with the caption "KZPAKGUI"
    // (OK button only) when unset.
    std::function<void(HWND owner, const std::u16string& text)> message;
};

// Registers the class once, creates the window (UserForm_Initialize runs as
// it is created), shows it with `show` and runs UserForm_Activate, which
// lists the archive named on the command line. Returns the window; null
// when it cannot be created. The window frees what it holds when destroyed.
HWND createMainWindow(HINSTANCE instance, int show, FormOptions options = {});

// The program: the window and its message loop until it is closed. Returns
// the exit code.
int runMainWindow(HINSTANCE instance, int show);

}  // namespace vilm::viewer
