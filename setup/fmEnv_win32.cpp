/*
 * Builds and runs the setup window for one EnvProgram. run() sizes a fixed frame from the
 * program's client size in twips and creates the window with a Form on its own stack as the
 * creation parameter. windowProc binds that Form to the window on WM_NCCREATE. On WM_CREATE it
 * builds the child controls and runs Form_Load, whose failure aborts creation, so run() returns 0
 * without a message loop. Form_Load keeps the target's path and shows its version in the label.
 * Button clicks later pass that path and the program's tables to setup::registerAll or
 * setup::removeAll through ModuleRegistry, and a message box reports the outcome.
 */
#include "fmEnv.h"

#include <algorithm>
#include <string>
#include <vector>

#include "mApp.h"
#include "mFSO.h"
#include "mReg.h"
#include "win32_text.h"
#include "win32_window.h"

namespace vilm::fmEnv {

namespace {

using setup::EnvControl;
using setup::EnvProgram;

constexpr wchar_t kClassName[] = L"fmEnv";
// Register buttons take consecutive ids: with three buttons they are 100, 101 and 102, and
// WM_COMMAND subtracts 100 to get the index back.
constexpr int kCmdRegId = 100;  // + the button's index
constexpr int kCmdUnregId = 200;
constexpr int kIconId = 101;

using vilm::wide;
// Reinterprets UTF-16 text as wchar_t, which on Windows is the same 16-bit UTF-16 unit, so the
// strings pass to the wide API calls without conversion.
const wchar_t* wide(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }

// The registry as the button sequences reach it: through the registry module.
class ModuleRegistry : public setup::RegPaths {
  public:
    // Forwards the type unchanged, so -1 lets the registry module choose the type from the kind of
    // value.
    void WriteRegPath(const std::u16string& path, const reg::RegValue& value,
                      int32_t type) override {
        mReg::WriteRegPath(path, value, type);
    }
    void DeleteRegPath(const std::u16string& path) override { mReg::DeleteRegPath(path); }
};

// The window's state and handlers. One Form lives on run()'s stack for the whole message loop, and
// the window reaches it through GWLP_USERDATA.
class Form {
  public:
    explicit Form(const EnvProgram& program) : program_(program) {}
    ~Form() {
        if (font_) DeleteObject(font_);
    }

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    // Pixels for a length in twips on this screen.
    static int pixels(int twips, int dpi) { return MulDiv(twips, dpi, 1440); }

  private:
    void createControls();
    bool Form_Load();
    void cmdReg_Click(int index);
    void cmdUnreg_Click();
    void message(const char16_t* text) const;

    const EnvProgram& program_;
    HWND hwnd_ = nullptr;
    HWND lbInfo_ = nullptr;
    HFONT font_ = nullptr;
    // Empty until Form_Load succeeds. The buttons cannot be clicked before then, because a failed
    // Form_Load destroys the window.
    std::u16string targetPath_;  // set by Form_Load, used by cmdReg_Click
};

int screenDpi() {
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(nullptr, dc);
    // Falls back to the common 96 dpi when the device reports no usable value, so pixels() never
    // scales by zero.
    return dpi > 0 ? dpi : 96;
}

void Form::createControls() {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    // When the system font cannot be read, font_ stays null and the controls keep their class's
    // default font.
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    }
    struct Planned {
        const EnvControl* control;
        const wchar_t* windowClass;
        DWORD style;
        int id;
    };
    std::vector<Planned> planned;
    // The label gets id 0 because it sends no commands that the window handles.
    planned.push_back({&program_.lbInfo, L"STATIC", SS_LEFT | SS_NOPREFIX, 0});
    for (size_t i = 0; i < program_.cmdReg.size(); ++i) {
        planned.push_back({&program_.cmdReg[i], L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP,
                           kCmdRegId + static_cast<int>(i)});
    }
    planned.push_back({&program_.cmdUnreg, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP, kCmdUnregId});
    // Windows created later come later in the tab order.
    std::sort(planned.begin(), planned.end(), [](const Planned& a, const Planned& b) {
        return a.control->tabIndex < b.control->tabIndex;
    });
    const int dpi = screenDpi();
    // The instance that run() passed to CreateWindowExW, read back from the parent so that the
    // children belong to the same module.
    const HINSTANCE instance =
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd_, GWLP_HINSTANCE));
    for (const Planned& p : planned) {
        const setup::Twips& at = p.control->place;
        HWND h = CreateWindowExW(0, p.windowClass, wide(p.control->caption),
                                 WS_CHILD | WS_VISIBLE | p.style, pixels(at.left, dpi),
                                 pixels(at.top, dpi), pixels(at.width, dpi), pixels(at.height, dpi),
                                 hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(p.id)),
                                 instance, nullptr);
        // FALSE skips a redraw, because the window is not shown yet.
        if (font_) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        // Form_Load writes the version into this handle, so createControls must run before
        // Form_Load.
        if (p.control == &program_.lbInfo) lbInfo_ = h;
    }
}

bool Form::Form_Load() {
    // The program's own folder. When its path cannot be read the target
    // cannot be found either: say so and register nothing.
    if (!mApp::AppInit()) {
        message(program_.messages.missingTarget);
        return false;
    }
    // Built from the program's own folder, which AppInit has just read.
    const std::u16string target = setup::targetPath(mApp::AppDirectory(), program_);
    if (!mFSO::FileExists(target)) {
        message(program_.messages.missingTarget);
        return false;
    }
    // Stored only after the file is found, so a later click always registers an existing path.
    targetPath_ = target;
    const mApp::FILEVERINFO version = mApp::ReadVersionInfo(targetPath_);
    // A minimumRevision of 0 turns the check off. For example, a minimum of 5 rejects a target
    // whose file revision is 4.
    if (program_.minimumRevision != 0 &&
        static_cast<uint32_t>(version.FileRevision) < program_.minimumRevision) {
        message(program_.messages.lowVersion);
        return false;
    }
    // Appends the version to the caption that the table gives the label.
    const std::u16string label = program_.lbInfo.caption + version.FileVer;
    SetWindowTextW(lbInfo_, wide(label));
    return true;
}

void Form::cmdReg_Click(int index) {
    ModuleRegistry registry;
    // Each click uses a new adapter. The button's index chooses which table registerAll writes,
    // and the result alone decides which message is shown.
    message(setup::registerAll(program_, targetPath_, index, registry)
                ? program_.messages.registered
                : program_.messages.writeFailed);
}

void Form::cmdUnreg_Click() {
    ModuleRegistry registry;
    message(setup::removeAll(program_, registry) ? program_.messages.removed
                                                 : program_.messages.deleteFailed);
}

void Form::message(const char16_t* text) const {
    // Before the window is shown the box has no owner.
    HWND owner = hwnd_ && IsWindowVisible(hwnd_) ? hwnd_ : nullptr;
    // The program's name is the box's title.
    MessageBoxW(owner, wide(text), wide(program_.programName), MB_OK);
}

LRESULT CALLBACK Form::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        auto* form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        form->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Messages that arrive before WM_NCCREATE have no Form stored yet, so the default procedure
    // handles them.
    if (!form) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
        case WM_CREATE:
            form->createControls();
            // -1 destroys the window before it is ever shown.
            return form->Form_Load() ? 0 : -1;
        case WM_COMMAND: {
            // Only button clicks matter; every other notification goes on to DefWindowProcW.
            if (HIWORD(wParam) != BN_CLICKED) break;
            const int id = LOWORD(wParam);
            if (id == kCmdUnregId) {
                form->cmdUnreg_Click();
            } else if (id >= kCmdRegId &&
                       id < kCmdRegId + static_cast<int>(form->program_.cmdReg.size())) {
                form->cmdReg_Click(id - kCmdRegId);
            }
            return 0;
        }
        case WM_CTLCOLORSTATIC:
            // The label draws its text on the button-face brush, so it matches the window's
            // background. The system owns brushes from GetSysColorBrush, so none is freed here.
            SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        case WM_DESTROY:
            // Ends the message loop once the window is closed.
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

int run(const EnvProgram& program, HINSTANCE instance, int show) {
    win32::registerFormClass(instance, kClassName, Form::windowProc, kIconId);

    // A fixed-size window whose client area has the table's size.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    const int dpi = screenDpi();
    const RECT frame = win32::centredFrame(Form::pixels(program.clientWidth, dpi),
                                           Form::pixels(program.clientHeight, dpi), style, 0);

    // The Form must outlive the window, since windowProc reaches it through the pointer passed as
    // the creation parameter.
    Form form(program);
    HWND hwnd = CreateWindowExW(0, kClassName, wide(program.caption), style, frame.left, frame.top,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                nullptr, instance, &form);
    // A null handle includes the case where Form_Load failed and WM_CREATE returned -1. That
    // Form_Load has already shown its message.
    if (!hwnd) return 0;
    win32::showWithFirstFocus(hwnd, show);
    return win32::runMessageLoop(hwnd);
}

}  // namespace vilm::fmEnv
