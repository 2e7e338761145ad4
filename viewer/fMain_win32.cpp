/*
 * Builds the viewer's one Win32 window and routes its messages to handlers named after the
 * controls' events. createMainWindow registers the class once, allocates a Form and hands it to
 * CreateWindowExW. windowProc stores the Form in the window's user data at WM_NCCREATE and
 * dispatches each message to it. Controls are created from the kControls plan and scaled to the
 * DPI, and the list view is owner-data, asking Grid for each cell as it paints. Unpack methods 2
 * and 3 pump messages through DoEvents, so Run counts keep the Form alive past the window's
 * destruction and defer a close until the last run ends.
 */
#include "fMain_win32.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "grid.h"
#include "mApp.h"
#include "mComDlg_win32.h"
#include "mFSO.h"
#include "mMain.h"
#include "mMouseWheel_win32.h"
#include "texts.h"
#include "vilm_version.h"
#include "win32_text.h"
#include "win32_window.h"

namespace vilm::viewer {

namespace {

// The icon resource passed to registerFormClass.
constexpr int kIconId = 101;

// Places in hundredths of a millimetre from the client area's top-left
// corner; the client area is 7848 x 4800 twips.
struct Place {
    int left, top, width, height;
};
// At 1440 twips an inch this is 523 x 320 pixels at 96 DPI (7848*96/1440 rounds to 523).
constexpr int kClientWidthTwips = 7848;
constexpr int kClientHeightTwips = 4800;

// The id is also passed as the child's HMENU, so GetDlgItem finds the control by it; the style is
// combined with WS_CHILD and WS_VISIBLE.
struct ControlPlan {
    int id;
    const wchar_t* windowClass;
    const char16_t* caption;
    DWORD style;
    Place place;
};

// In tab order (a window created later comes later); the labels last.
const ControlPlan kControls[] = {
    {kIdTxInFile, L"EDIT", u"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, {1905, 423, 9313, 508}},
    {kIdCmOpen, L"BUTTON", kCmOpen, BS_PUSHBUTTON | WS_TABSTOP, {11430, 423, 2117, 635}},
    {kIdCmList, L"BUTTON", kCmList, BS_PUSHBUTTON | WS_TABSTOP, {212, 1058, 2540, 635}},
    {kIdCmUnpak,
     L"BUTTON",
     kCmUnpak,
     BS_PUSHBUTTON | BS_MULTILINE | WS_TABSTOP,
     {2963, 1058, 2964, 1059}},
    {kIdCmUnpak2,
     L"BUTTON",
     kCmUnpak2,
     BS_PUSHBUTTON | BS_MULTILINE | WS_TABSTOP,
     {6138, 847, 3599, 1270}},
    {kIdCmUnpak3,
     L"BUTTON",
     kCmUnpak3,
     BS_PUSHBUTTON | BS_MULTILINE | WS_TABSTOP,
     {9948, 847, 3598, 1270}},
    {kIdFxMain,
     WC_LISTVIEWW,
     u"",
     LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP,
     {212, 2117, 13335, 4868}},
    {kIdLabel1, L"STATIC", kLabel1, SS_LEFT | SS_NOPREFIX, {212, 423, 1693, 424}},
    {kIdLbStatus, L"STATIC", u"", SS_LEFT | SS_NOPREFIX, {212, 6985, 13335, 635}},
    {kIdLabel3,
     L"STATIC",
     u"kzpakgui " VILM_VERSION_TEXT16 u"  Copyright (C) The vilmpak authors",
     SS_LEFT | SS_NOPREFIX,
     {212, 7620, 13335, 847}},
};

// char16_t and wchar_t are both 16-bit on Windows, so the pointer is reinterpreted without
// copying.
const wchar_t* wide(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
using vilm::wide;

// The DPI the window is shown at: the window's own where the system says
// (Windows 10 and later), else the screen's.
int windowDpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // Looked up at run time, once (a function-local static), since older systems lack the
    // function.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32"), "GetDpiForWindow")));
    if (getDpiForWindow && hwnd) {
        // A zero answer falls back to the screen's DPI below.
        if (const UINT dpi = getDpiForWindow(hwnd)) return static_cast<int>(dpi);
    }
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(nullptr, dc);
    // 96 when the screen reports no DPI.
    return dpi > 0 ? dpi : 96;
}

// 2540 hundredths of a millimetre make an inch: e.g. the 13335-wide list is 504 pixels at 96 DPI.
int fromHundredthsMm(int v, int dpi) { return MulDiv(v, dpi, 2540); }
int fromTwips(int v, int dpi) { return MulDiv(v, dpi, 1440); }

// Methods 2 and 3 write into the current directory through mFSO.
class ModuleDisk final : public Disk {
  public:
    void makePath(const std::u16string& path) override { mFSO::MakePath(path); }
    uint32_t writeBytes(const std::u16string& path, const uint8_t* data, size_t n) override {
        return mFSO::WriteBytesToFile(path, data, n);
    }
};

// One per window: allocated by createMainWindow, freed at WM_NCDESTROY, or by the last Run when a
// run outlives the window.
class Form {
  public:
    explicit Form(FormOptions options) : options_(std::move(options)) {}
    ~Form() {
        // The font is shared by all controls, so it is deleted only here, after the window and its
        // children are gone.
        if (font_) DeleteObject(font_);
    }

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    void UserForm_Activate();
    // Lets the window's pending events run (paint, input, other buttons).
    void DoEvents();
    void setStatus(const std::u16string& text) { SetWindowTextW(lbStatus_, wide(text)); }
    // The progress of methods 2 and 3: the status text, then events.
    bool showAndYield(const std::u16string& status);

  private:
    // The mouse pointer is the hourglass while one lives.
    class Busy {
      public:
        explicit Busy(Form& form) : form_(form) {
            // busy_ counts nested Busy objects: only the outermost one changes the pointer, and
            // only the last to end restores it.
            if (form_.busy_++ == 0) SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));
        }
        ~Busy() {
            if (--form_.busy_ == 0) SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
        }

      private:
        Form& form_;
    };
    // An unpack run that lets events run; the window is not destroyed under it.
    class Run {
      public:
        // The destructor's runEnded may delete the Form, so nothing may touch the Form after a Run
        // ends.
        explicit Run(Form& form) : form_(form) { ++form_.runs_; }
        ~Run() { form_.runEnded(); }

      private:
        Form& form_;
    };

    void UserForm_Initialize(HWND hwnd);
    void UserForm_Terminate();
    void cmOpen_Click();
    void cmList_Click();
    int32_t ListPak(const std::u16string& path);
    void fxMain_Click(int column);
    void cmUnpak_Click();
    void cmUnpak2_Click();
    void cmUnpak3_Click();
    void Form_OLEDragDrop(HDROP drop);
    bool Form_QueryUnload();

    void command(int id);
    void createControls();
    void setUpGrid();
    void showRows();
    void cellText(NMLVDISPINFOW& info);
    std::u16string inFile() const;
    void runEnded();

    FormOptions options_;
    HWND hwnd_ = nullptr;
    HWND txInFile_ = nullptr, cmList_ = nullptr, cmUnpak2_ = nullptr, cmUnpak3_ = nullptr;
    HWND fxMain_ = nullptr, lbStatus_ = nullptr;
    HFONT font_ = nullptr;
    Grid grid_;
    std::u16string cell_;  // the text of the cell the list view asked for last
    // Depth of nested Busy objects, read by WM_SETCURSOR.
    int busy_ = 0;
    // Live Run objects; nonzero defers both closing and deletion.
    int runs_ = 0;
    // Set by a deferred close, by a WM_QUIT seen in DoEvents, or at WM_DESTROY; showAndYield then
    // returns false.
    bool closeRequested_ = false;
    // Set at WM_NCDESTROY while a run lives, so runEnded deletes the Form.
    bool destroyed_ = false;
};

// Runs inside WM_CREATE, before the window is shown.
void Form::UserForm_Initialize(HWND hwnd) {
    hwnd_ = hwnd;
    mApp::AppInit();
    if (options_.commandLine) {
        const mApp::AppState& app = mApp::App();
        // A given command line re-splits the arguments, keeping the app's path and version.
        mApp::AppInitFrom(app.AppPath, *options_.commandLine, app.AppVer);
    }
    createControls();
    setUpGrid();
    // Undone in UserForm_Terminate at WM_DESTROY.
    mMouseWheel::HookWheel(fxMain_);
    DragAcceptFiles(hwnd_, TRUE);
}

void Form::UserForm_Activate() {
    // An argument after the program's own name goes into the path box and is listed as if List
    // were pressed.
    if (mApp::ArgCount() > 1) {
        SetWindowTextW(txInFile_, wide(mApp::GetArg(1)));
        cmList_Click();
    }
}

void Form::UserForm_Terminate() { mMouseWheel::UnhookWheel(fxMain_); }

void Form::createControls() {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    const int dpi = windowDpi(hwnd_);
    // When the query fails, font_ stays null and the controls keep the default font.
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        font_ = CreateFontIndirectW(&metrics.lfMessageFont);
    }
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd_, GWLP_HINSTANCE));
    // Creation order is tab order, so kControls must stay in that order.
    for (const ControlPlan& c : kControls) {
        const Place& at = c.place;
        HWND h = CreateWindowExW(0, c.windowClass, wide(c.caption), WS_CHILD | WS_VISIBLE | c.style,
                                 fromHundredthsMm(at.left, dpi), fromHundredthsMm(at.top, dpi),
                                 fromHundredthsMm(at.width, dpi), fromHundredthsMm(at.height, dpi),
                                 hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)),
                                 instance, nullptr);
        if (font_) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    }
    // The handles the handlers use, found through the ids given as HMENU above.
    txInFile_ = GetDlgItem(hwnd_, kIdTxInFile);
    cmList_ = GetDlgItem(hwnd_, kIdCmList);
    cmUnpak2_ = GetDlgItem(hwnd_, kIdCmUnpak2);
    cmUnpak3_ = GetDlgItem(hwnd_, kIdCmUnpak3);
    fxMain_ = GetDlgItem(hwnd_, kIdFxMain);
    lbStatus_ = GetDlgItem(hwnd_, kIdLbStatus);
}

void Form::setUpGrid() {
    ListView_SetExtendedListViewStyle(
        fxMain_, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    const int dpi = windowDpi(hwnd_);
    for (int col = 0; col < kColumns; ++col) {
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        // An alignment value of 7 right-aligns the column; any other value left-aligns it.
        column.fmt = kGridColumns[col].alignment == 7 ? LVCFMT_RIGHT : LVCFMT_LEFT;
        column.cx = fromTwips(kGridColumns[col].widthTwips, dpi);
        column.pszText = const_cast<wchar_t*>(wide(kGridColumns[col].header));
        column.iSubItem = col;
        SendMessageW(fxMain_, LVM_INSERTCOLUMNW, static_cast<WPARAM>(col),
                     reinterpret_cast<LPARAM>(&column));
    }
    // Starts empty, with the column headers only.
    grid_.clear();
    showRows();
}

// The list view asks for what it shows; it only needs the number of rows.
void Form::showRows() {
    // Item i shows grid row i + 1 (see cellText), so the grid's first row is never an item and the
    // count is rowCount() - 1.
    SendMessageW(fxMain_, LVM_SETITEMCOUNT, static_cast<WPARAM>(grid_.rowCount() - 1), 0);
    InvalidateRect(fxMain_, nullptr, TRUE);
}

void Form::cellText(NMLVDISPINFOW& info) {
    // Only text requests that come with a buffer are answered.
    if (!(info.item.mask & LVIF_TEXT) || !info.item.pszText || info.item.cchTextMax <= 0) return;
    cell_ = grid_.cellText(info.item.iItem + 1, info.item.iSubItem);
    // Clipped to leave room for the terminator, e.g. a 300-character cell in a 260-character
    // buffer copies 259.
    const size_t n = std::min<size_t>(cell_.size(), static_cast<size_t>(info.item.cchTextMax - 1));
    std::copy_n(cell_.data(), n, reinterpret_cast<char16_t*>(info.item.pszText));
    info.item.pszText[n] = L'\0';
}

std::u16string Form::inFile() const {
    const int n = GetWindowTextLengthW(txInFile_);
    // Room for the terminator; the string is then cut to the count actually copied.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(txInFile_, &text[0], n + 1)));
    return fromWide(text.c_str());
}

void Form::cmOpen_Click() {
    const std::u16string path = mComDlg::ShowOpen(hwnd_, kOpenFilter, kOpenTitle, u"");
    // A cancelled dialog gives an empty path and leaves the box as it is.
    if (!path.empty()) SetWindowTextW(txInFile_, wide(path));
}

void Form::cmList_Click() {
    // The wait pointer covers clearing, listing and the status.
    Busy busy(*this);
    grid_.clear();
    const int32_t ret = ListPak(inFile());
    setStatus(finishListing(grid_, ret));
    showRows();
}

int32_t Form::ListPak(const std::u16string& path) {
    // List is greyed while listing; redraw is off so the list view does not repaint for each row,
    // and showRows sets the count once at the end.
    EnableWindow(cmList_, FALSE);
    SendMessageW(fxMain_, WM_SETREDRAW, FALSE, 0);
    const int32_t r = enumerateInto(grid_, path);
    SendMessageW(fxMain_, WM_SETREDRAW, TRUE, 0);
    showRows();
    EnableWindow(cmList_, TRUE);
    return r;
}

void Form::fxMain_Click(int column) {
    Busy busy(*this);
    // Only the grid is sorted; the owner-data list asks for every cell again when redrawn.
    grid_.sortByColumn(column);
    showRows();
}

void Form::cmUnpak_Click() {
    const std::u16string path = inFile();
    const char16_t* answer;
    {
        // Scoped so the wait pointer ends before the message box, which waits for the user.
        Busy busy(*this);
        answer = unpackWhole(path);
    }
    // The message option, set by tests, replaces the message box.
    if (options_.message) {
        options_.message(hwnd_, answer);
    } else {
        MessageBoxW(hwnd_, wide(answer), wide(kAppTitle), MB_OK);
    }
}

void Form::cmUnpak2_Click() {
    // Run is declared before Busy so it is destroyed last: Busy's destructor still reads busy_,
    // and runEnded may delete the Form.
    Run run(*this);
    Busy busy(*this);
    // Greyed so a click during DoEvents cannot start the same method again inside this one.
    EnableWindow(cmUnpak2_, FALSE);
    ModuleDisk disk;
    Unpacker unpacker(disk, true);
    // The status callback yields to the window and returns false once a close is requested, ending
    // the run at its next entry.
    unpackRows(
        grid_, [this] { return inFile(); }, unpacker,
        [this](const std::u16string& status) { return showAndYield(status); });
    EnableWindow(cmUnpak2_, TRUE);
    setStatus(unpackDoneText(unpacker.failures()));
}

void Form::cmUnpak3_Click() {
    Run run(*this);
    Busy busy(*this);
    EnableWindow(cmUnpak3_, FALSE);
    ModuleDisk disk;
    Unpacker unpacker(disk, true);
    unpackEntries(inFile(), unpacker,
                  [this](const std::u16string& status) { return showAndYield(status); });
    EnableWindow(cmUnpak3_, TRUE);
    setStatus(unpackDoneText(unpacker.failures()));
}

bool Form::showAndYield(const std::u16string& status) {
    setStatus(status);
    DoEvents();
    return !closeRequested_;
}

void Form::Form_OLEDragDrop(HDROP drop) {
    // The first file dropped; a drop of several lists the first.
    const UINT n = DragQueryFileW(drop, 0, nullptr, 0);
    std::wstring path(static_cast<size_t>(n) + 1, L'\0');
    path.resize(DragQueryFileW(drop, 0, &path[0], n + 1));
    // The drop handle is released before the long listing.
    DragFinish(drop);
    // An empty result means the query failed, and nothing is listed.
    if (path.empty()) return;
    SetWindowTextW(txInFile_, path.c_str());
    cmList_Click();
}

bool Form::Form_QueryUnload() {
    // A run that lets events run is inside this window's handlers: it ends
    // at its next entry, and the window closes after it.
    if (runs_ > 0) {
        // The run sees the flag at its next showAndYield and stops; runEnded then posts WM_CLOSE
        // again.
        closeRequested_ = true;
        return false;
    }
    return true;
}

void Form::runEnded() {
    // Runs nest when a method is started from DoEvents inside another; only the last to end acts.
    if (--runs_ > 0) return;
    if (destroyed_) {
        // The window is already destroyed, and no caller touches the Form after its Run ends.
        delete this;
    } else if (closeRequested_) {
        // Posted, not sent, so it arrives after the handlers have returned; runs_ is 0 by then, so
        // Form_QueryUnload lets the window close.
        PostMessageW(hwnd_, WM_CLOSE, 0, 0);
    }
}

void Form::DoEvents() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // For the message loop that is waiting for it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            closeRequested_ = true;
            return;
        }
        // IsDialogMessageW moves the focus with Tab between the controls.
        if (!IsDialogMessageW(hwnd_, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

void Form::command(int id) {
    switch (id) {
        case kIdCmOpen:
            cmOpen_Click();
            break;
        case kIdCmList:
            cmList_Click();
            break;
        case kIdCmUnpak:
            cmUnpak_Click();
            break;
        case kIdCmUnpak2:
            cmUnpak2_Click();
            break;
        case kIdCmUnpak3:
            cmUnpak3_Click();
            break;
    }
}

LRESULT CALLBACK Form::windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        // WM_NCCREATE carries the Form from createMainWindow; messages before it find no Form and
        // go to DefWindowProcW.
        auto* form = static_cast<Form*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<Form*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!form) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
        case WM_CREATE:
            form->UserForm_Initialize(hwnd);
            return 0;
        case WM_COMMAND:
            // Only button clicks are handled; the control's id is the low word.
            if (HIWORD(wParam) == BN_CLICKED) form->command(LOWORD(wParam));
            return 0;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            // Notices from other controls break out to DefWindowProcW.
            if (header->idFrom != kIdFxMain) break;
            if (header->code == LVN_GETDISPINFOW) {
                form->cellText(*reinterpret_cast<NMLVDISPINFOW*>(lParam));
            } else if (header->code == LVN_COLUMNCLICK) {
                form->fxMain_Click(reinterpret_cast<NMLISTVIEW*>(lParam)->iSubItem);
            }
            return 0;
        }
        case WM_DROPFILES:
            form->Form_OLEDragDrop(reinterpret_cast<HDROP>(wParam));
            return 0;
        case WM_SETCURSOR:
            // Without this, the default handling would restore the class pointer on each mouse
            // move.
            if (form->busy_ > 0 && LOWORD(lParam) == HTCLIENT) {
                SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));
                return TRUE;
            }
            break;
        case WM_CTLCOLORSTATIC:
            // Labels draw their text on the button-face brush, with no background of their own.
            SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        case WM_CLOSE:
            // Refused while a run lives; the close then happens when the run ends.
            if (form->Form_QueryUnload()) DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            form->UserForm_Terminate();
            // A run still inside the handlers sees the window gone and ends.
            form->closeRequested_ = true;
            // Tests leave this false, so a closed window does not end their message loop.
            if (form->options_.quitOnDestroy) PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY:
            // Cleared so that any later message finds no Form.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            if (form->runs_ > 0) {
                form->destroyed_ = true;  // the last run frees it
            } else {
                delete form;
            }
            return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

HWND createMainWindow(HINSTANCE instance, int show, FormOptions options) {
    // Runs once per process, with the instance of the first call; a failure stays false for every
    // later call.
    static const bool registered = [instance] {
        INITCOMMONCONTROLSEX controls = {sizeof controls,
                                         ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        return win32::registerFormClass(instance, kFormClass, Form::windowProc, kIconId);
    }();
    if (!registered) return nullptr;

    // A fixed-size window whose client area has the layout's size.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // There is no window yet, so the screen's DPI is used.
    const int dpi = windowDpi(nullptr);
    const RECT frame =
        win32::centredFrame(fromTwips(kClientWidthTwips, dpi), fromTwips(kClientHeightTwips, dpi),
                            style, WS_EX_ACCEPTFILES);

    // From WM_NCCREATE on, the window owns the Form.
    auto* form = new Form(std::move(options));
    HWND hwnd = CreateWindowExW(WS_EX_ACCEPTFILES, kFormClass, wide(kAppTitle), style, frame.left,
                                frame.top, frame.right - frame.left, frame.bottom - frame.top,
                                nullptr, nullptr, instance, form);
    // A window that failed after WM_NCCREATE has freed the form already;
    // one that failed before leaks a few bytes, once.
    if (!hwnd) return nullptr;
    win32::showWithFirstFocus(hwnd, show);
    // Runs after showing, so the command-line archive is listed in a visible window.
    form->UserForm_Activate();
    return hwnd;
}

int runMainWindow(HINSTANCE instance, int show) {
    // Default options: the process's command line, quit on destroy and the message box.
    HWND hwnd = createMainWindow(instance, show);
    if (!hwnd) return 1;
    return win32::runMessageLoop(hwnd);
}

}  // namespace vilm::viewer
