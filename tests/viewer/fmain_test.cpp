// The viewer's window class, created in this process and driven as a user
// drives it: clicks on its buttons and on the grid's header, text typed into
// the path box, files dropped on it, the wheel turned over the grid, the
// window closed in the middle of a run. What it shows is read back from the
// controls (the list view's cells, the status line) and what it wrote from
// the disk. Runs under Wine on a virtual display.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fMain_win32.h"
#include "mMouseWheel_win32.h"
#include "pak_builder.h"
#include "scratch.h"
#include "viewer_files.h"

namespace fs = std::filesystem;

namespace {

using namespace vilm::viewer;
using vilm::testing::buildPak;
using vilm::testing::directory;
using vilm::testing::lzssFile;
using vilm::testing::PakEntry;
using vilm::testing::storedFile;

// The status text that listDone(3) builds, spelled out once for the many cases that list a
// three-entry archive.
const std::wstring kListDone3 = L"\u5217\u8868\u5B8C\u6210,\u5171\u6709 3 \u4E2A\u6587\u4EF6";
const std::wstring kUnpackDone = L"\u89E3\u538B\u5B8C\u6210";  // 解压完成

// Status text after a listing that succeeded with n entries; listDone(0) is what an archive with
// no entries gives.
std::wstring listDone(int n) {
    return L"\u5217\u8868\u5B8C\u6210,\u5171\u6709 " + std::to_wstring(n) + L" \u4E2A\u6587\u4EF6";
}
// Status text after a listing that failed with return value r; every failing listing in these
// tests expects r to be 0.
std::wstring listError(int r) {
    return L"\u5217\u8868\u9519\u8BEF,\u8FD4\u56DE\u503C " + std::to_wstring(r);
}

// Path of a prebuilt archive from the testing helpers, such as version17.pak or the hostile
// samples.
fs::path sample(const std::string& name) { return vilm::testing::sampleArchive(name); }

// Reads at most 2047 characters plus the terminator, so longer texts come back cut; the zeroed
// buffer makes a failed call return an empty string.
std::wstring textOf(HWND h) {
    wchar_t text[2048] = {};
    GetWindowTextW(h, text, 2048);
    return text;
}

// Lets the window's posted and queued messages run.
void pump() {
    // Never waits: it returns as soon as the queue is empty, so a message posted after that needs
    // another pump.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Folders come back as keys ending in '/' with empty content and files as their relative path
// mapped to their bytes, e.g. {"d/", ""} and {"d/x.bin", "abcabcabc"}.
std::map<std::string, std::string> tree(const fs::path& folder) {
    return vilm::testing::folderTree(folder);
}

// Each test gets its own scratch folder root_, opens the window in a folder below it, and reads
// back both the controls and the files written there.
class ViewerWindow : public vilm::testing::ScratchTest {
  protected:
    ViewerWindow() : ScratchTest("vilm_fmain_") {}

    void TearDown() override {
        // Cleared before the window goes, so that messages the subclassed label gets while it is
        // destroyed never call a lambda whose captured locals belong to a test body that has
        // already returned.
        onStatus_ = nullptr;
        // The window may already be gone, because some tests destroy it themselves or close it
        // during a run.
        if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
        pump();
        // Leaves the scratch folder so it is no longer the current directory, since Windows will
        // not remove a folder that is a process's current directory.
        SetCurrentDirectoryW(L"C:\\");
        ScratchTest::TearDown();
    }

    // Starts the viewer with `commandLine` in the folder `cwd` (below the
    // scratch folder), as a program started there would be.
    void open(const std::wstring& commandLine = L"kzpakgui.exe", const std::string& cwd = "cwd") {
        fs::create_directories(root_ / cwd);
        // Methods 2 and 3 write into the current directory at the moment of the click, so this
        // folder is where their output lands.
        SetCurrentDirectoryW((root_ / cwd).wstring().c_str());
        FormOptions options;
        // Copies the command line one code unit at a time into the u16string the form takes.
        options.commandLine = std::u16string(commandLine.begin(), commandLine.end());
        // The window is destroyed and opened again within one test, so its destruction is not
        // allowed to end the test process's message loop.
        options.quitOnDestroy = false;
        // Message boxes are replaced by this callback, which records their texts, e.g. {"OK"}
        // after a good run of method 1 and "Fail" after a hostile one.
        options.message = [this](HWND, const std::u16string& text) {
            messages_.emplace_back(text.begin(), text.end());
        };
        hwnd_ = createMainWindow(GetModuleHandleW(nullptr), SW_SHOW, std::move(options));
        ASSERT_NE(hwnd_, nullptr);
        // Runs what the window posted while it was being created, so an archive named on the
        // command line is already listed when open returns.
        pump();
    }

    HWND control(int id) const { return GetDlgItem(hwnd_, id); }
    HWND grid() const { return control(kIdFxMain); }
    std::wstring status() const { return textOf(control(kIdLbStatus)); }

    // BM_CLICK reaches the button's handler while this call is still running; the pump that
    // follows runs whatever that handler posted.
    void click(int id) {
        SendMessageW(control(id), BM_CLICK, 0, 0);
        pump();
    }
    // Changes only the path box and lists nothing, which lets a test make the box name another
    // archive than the one the grid shows.
    void type(const std::wstring& text) { SetWindowTextW(control(kIdTxInFile), text.c_str()); }
    void list(const fs::path& archive) {
        type(archive.wstring());
        click(kIdCmList);
    }

    // The grid's data rows as the list view shows them, cell by cell.
    std::vector<std::vector<std::wstring>> rows() const {
        std::vector<std::vector<std::wstring>> out;
        const int n = static_cast<int>(SendMessageW(grid(), LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            std::vector<std::wstring> row;
            // Always five cells, the header count that StartsEmptyWithTheLayoutCaptionsAndTabOrder
            // asserts; a cell longer than 519 characters comes back cut.
            for (int col = 0; col < 5; ++col) {
                wchar_t text[520] = {};
                LVITEMW item = {};
                item.iSubItem = col;
                item.pszText = text;
                item.cchTextMax = 520;
                SendMessageW(grid(), LVM_GETITEMTEXTW, static_cast<WPARAM>(i),
                             reinterpret_cast<LPARAM>(&item));
                row.push_back(text);
            }
            out.push_back(row);
        }
        return out;
    }
    // The first cell of each row, i.e. the entry's name as the grid shows it.
    std::vector<std::wstring> names() const {
        std::vector<std::wstring> out;
        for (const auto& row : rows()) out.push_back(row[0]);
        return out;
    }

    // A click on the header of column `col`, where a user's mouse would go.
    void clickHeader(int col) {
        // The click is sent straight to the header control at the centre of the column's
        // rectangle, in the header's client coordinates, so the grid learns of it the same way it
        // learns of a real mouse click.
        HWND header = reinterpret_cast<HWND>(SendMessageW(grid(), LVM_GETHEADER, 0, 0));
        RECT r = {};
        SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(col),
                     reinterpret_cast<LPARAM>(&r));
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(header, WM_LBUTTONUP, 0, at);
        pump();
    }

    // Archives go under root_/archives, which is also where method 1 writes, since it unpacks
    // beside the archive.
    fs::path archive(const std::string& name, const std::vector<PakEntry>& entries) {
        const fs::path p = root_ / "archives" / name;
        fs::create_directories(p.parent_path());
        writeFile(p, buildPak(entries));
        return p;
    }
    // The folder open uses when no other is given.
    fs::path cwd() const { return root_ / "cwd"; }

    // Calls `watch` with every text the status line is given, after it took
    // it; the window's own procedure of the label stays in charge.
    void watchStatus(std::function<void(const std::wstring&)> watch) {
        // The callback is kept in a static because a window procedure is a plain function with no
        // object to reach.
        onStatus_ = std::move(watch);
        // SetWindowLongPtrW returns the procedure it replaced, which statusWatcher forwards every
        // message to; call this once per window, since a second call on the same label would
        // record statusWatcher itself as that procedure.
        statusProc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            control(kIdLbStatus), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&statusWatcher)));
    }
    static LRESULT CALLBACK statusWatcher(HWND h, UINT msg, WPARAM w, LPARAM l) {
        // The callback runs synchronously inside the SetWindowText that the viewer calls in the
        // middle of a run, which is how EventsDuringMethod2 acts between one row and the next.
        const LRESULT r = CallWindowProcW(statusProc_, h, msg, w, l);
        // For WM_SETTEXT the lParam is the new text.
        if (msg == WM_SETTEXT && onStatus_) onStatus_(reinterpret_cast<const wchar_t*>(l));
        return r;
    }
    // Shared by every fixture instance; TearDown resets it to null.
    static inline std::function<void(const std::wstring&)> onStatus_;
    static inline WNDPROC statusProc_ = nullptr;

    HWND hwnd_ = nullptr;
    // Texts the window would have shown in message boxes, in the order it gave them.
    std::vector<std::wstring> messages_;
};

// A folder, an LZSS file and a stored file, listed as types 2, 3 and 0: d/x.bin stores 11 bytes
// that expand to 9, and e.txt starts at offset 11 with 5 bytes.
const std::vector<PakEntry> kThree = {directory("d"), lzssFile("d/x.bin", "abcabcabc", true),
                                      storedFile("e.txt", "plain")};

// ---------------------------------------------------------------------------
// The window

TEST_F(ViewerWindow, StartsEmptyWithTheLayoutCaptionsAndTabOrder) {
    open();
    wchar_t className[32] = {};
    GetClassNameW(hwnd_, className, 32);
    EXPECT_STREQ(className, kFormClass);
    EXPECT_EQ(textOf(hwnd_), L"KZPAKGUI");
    EXPECT_EQ(textOf(control(kIdTxInFile)), L"");
    EXPECT_EQ(status(), L"");
    // An empty grid still shows one row of five blank cells.
    EXPECT_EQ(rows(), (std::vector<std::vector<std::wstring>>{{L"", L"", L"", L"", L""}}));

    HDC dc = GetDC(nullptr);
    // Horizontal pixels per inch of the screen, which turns the layout's units into pixels.
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(nullptr, dc);
    RECT client = {};
    GetClientRect(hwnd_, &client);
    // The client size is given in twips, 1440 to the inch; at 96 dpi MulDiv(7848, 96, 1440) is 523
    // pixels and 4800 is 320.
    EXPECT_EQ(client.right, MulDiv(7848, dpi, 1440));
    EXPECT_EQ(client.bottom, MulDiv(4800, dpi, 1440));
    // Positions and sizes here are in units of 2540 to the inch; at 96 dpi a left of 212 becomes
    // MulDiv(212, 96, 2540) = 8 pixels.
    const struct {
        int id;
        const wchar_t* caption;
        int left, top, width, height;
    } controls[] = {
        {kIdLabel1, L"PAK\u6587\u4EF6:", 212, 423, 1693, 424},
        {kIdTxInFile, L"", 1905, 423, 9313, 508},
        {kIdCmOpen, L"\u6D4F\u89C8...", 11430, 423, 2117, 635},
        {kIdCmList, L"\u5217\u8868", 212, 1058, 2540, 635},
        {kIdCmUnpak, L"\u89E3\u5305[decodepakfile]", 2963, 1058, 2964, 1059},
        {kIdCmUnpak2, L"\u89E3\u5305[LoopList+GetFileFromPak]", 6138, 847, 3599, 1270},
        {kIdCmUnpak3, L"\u89E3\u5305[EnumPak+GetFileFromPakOffset]", 9948, 847, 3598, 1270},
        {kIdFxMain, L"", 212, 2117, 13335, 4868},
        {kIdLbStatus, L"", 212, 6985, 13335, 635},
    };
    for (const auto& c : controls) {
        HWND h = control(c.id);
        ASSERT_NE(h, nullptr) << c.id;
        // The grid is a list view and has no caption to compare.
        if (c.id != kIdFxMain) {
            EXPECT_EQ(textOf(h), c.caption) << c.id;
        }
        RECT r = {};
        GetWindowRect(h, &r);
        // Converts the screen rectangle, as its two corner points, into the main window's client
        // coordinates.
        MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, MulDiv(c.left, dpi, 2540)) << c.id;
        EXPECT_EQ(r.top, MulDiv(c.top, dpi, 2540)) << c.id;
        EXPECT_EQ(r.right - r.left, MulDiv(c.width, dpi, 2540)) << c.id;
        EXPECT_EQ(r.bottom - r.top, MulDiv(c.height, dpi, 2540)) << c.id;
    }
    // This label is absent from the table and is only required to have some text.
    EXPECT_FALSE(textOf(control(kIdLabel3)).empty());

    // The grid: five headers with their widths and alignments.
    HWND header = reinterpret_cast<HWND>(SendMessageW(grid(), LVM_GETHEADER, 0, 0));
    // Exactly five columns, the count that rows() relies on.
    ASSERT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 5);
    const struct {
        const wchar_t* text;
        int twips;
        int format;
    } columns[] = {{L"\u6587\u4EF6\u540D", 4000, LVCFMT_LEFT},
                   {L"\u7C7B", 200, LVCFMT_RIGHT},
                   {L"\u6587\u4EF6\u504F\u79FB", 1000, LVCFMT_RIGHT},
                   {L"\u538B\u7F29\u540E\u5927\u5C0F", 1000, LVCFMT_RIGHT},
                   {L"\u6587\u4EF6\u5927\u5C0F", 1000, LVCFMT_RIGHT}};
    for (int col = 0; col < 5; ++col) {
        wchar_t text[64] = {};
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.pszText = text;
        column.cchTextMax = 64;
        ASSERT_TRUE(SendMessageW(grid(), LVM_GETCOLUMNW, static_cast<WPARAM>(col),
                                 reinterpret_cast<LPARAM>(&column)));
        EXPECT_STREQ(text, columns[col].text);
        // Column widths are in twips, like the client size: 4000 is 267 pixels at 96 dpi.
        EXPECT_EQ(column.cx, MulDiv(columns[col].twips, dpi, 1440)) << col;
        // Only the alignment bits are compared, since the format may carry other flags.
        EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, columns[col].format) << col;
    }

    // Tab order: the path box first, then the buttons, then the grid.
    std::vector<int> order;
    HWND at = control(kIdTxInFile);
    // Eight steps from the path box visit seven controls and wrap back to the path box, so the
    // cycle holds these seven and no other.
    for (int i = 0; i < 8; ++i) {
        order.push_back(GetDlgCtrlID(at));
        at = GetNextDlgTabItem(hwnd_, at, FALSE);
    }
    EXPECT_EQ(order, (std::vector<int>{kIdTxInFile, kIdCmOpen, kIdCmList, kIdCmUnpak, kIdCmUnpak2,
                                       kIdCmUnpak3, kIdFxMain, kIdTxInFile}));
    // The path box holds the keyboard focus from the start.
    EXPECT_EQ(GetFocus(), control(kIdTxInFile));
}

TEST_F(ViewerWindow, AQuotedPathWithBlanksOnTheCommandLineIsListedAtOnce) {
    const fs::path pak = archive("my archive.pak", kThree);
    // The path holds a blank and is quoted; the program path before it, which names a folder that
    // need not exist, is not the archive.
    open(L"C:\\t\\kzpakgui.exe \"" + pak.wstring() + L"\"");
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), kIdTxInFile);
    EXPECT_EQ(textOf(control(kIdTxInFile)), pak.wstring());
    EXPECT_EQ(status(), kListDone3);
    // Rows keep the archive's order, and the grid reports a folder as type 2 with zeros in every
    // size column.
    EXPECT_EQ(rows(),
              (std::vector<std::vector<std::wstring>>{{L"d", L"2", L"0", L"0", L"0"},
                                                      {L"d/x.bin", L"3", L"0", L"11", L"9"},
                                                      {L"e.txt", L"0", L"11", L"5", L"5"}}));
}

TEST_F(ViewerWindow, ListingsReplaceTheGrid) {
    const fs::path three = archive("three.pak", kThree);
    const fs::path empty = archive("empty.pak", {});
    open();
    list(three);
    const auto listed = rows();
    EXPECT_EQ(status(), kListDone3);
    list(three);
    // A second listing of the same archive replaces the rows and does not append to them.
    EXPECT_EQ(rows(), listed) << "listed twice";
    const std::vector<std::vector<std::wstring>> emptyRow = {{L"", L"", L"", L"", L""}};
    const struct {
        std::wstring path;
        std::wstring status;
    } cases[] = {
        {empty.wstring(), listDone(0)},
        {(root_ / "missing.pak").wstring(), listError(0)},
        {L"", listError(0)},
        {sample("version17.pak").wstring(), listError(0)},
    };
    // Every case starts from a full grid, so a failed or empty listing must clear what is shown,
    // down to the single blank row.
    for (const auto& c : cases) {
        list(three);
        type(c.path);
        click(kIdCmList);
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(rows(), emptyRow);
    }
    // The List button is usable again after each failed listing.
    EXPECT_TRUE(IsWindowEnabled(control(kIdCmList)));
}

TEST_F(ViewerWindow, HeaderClicksSortAscending) {
    const fs::path pak =
        archive("sort.pak",
                {storedFile("Bee", std::string(10, 'b')), storedFile("apple", std::string(9, 'a')),
                 directory("Cat"), storedFile("ant", std::string(100, 'n'))});
    open();
    list(pak);
    clickHeader(0);
    // Names sort without regard to case: ant, apple, Bee, Cat.
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"ant", L"apple", L"Bee", L"Cat"}));
    clickHeader(4);
    // The size column sorts as numbers, not as text: Cat 0, apple 9, Bee 10, ant 100, whereas as
    // text "100" would come before "9".
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"Cat", L"apple", L"Bee", L"ant"}));
    clickHeader(4);
    // A second click on the same header keeps the ascending order; there is no switch to
    // descending.
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"Cat", L"apple", L"Bee", L"ant"}));
    // A click on a data row sorts nothing.
    RECT r = {};
    // LVM_GETITEMRECT reads which part of the row to measure from the left field of the rectangle
    // it is given.
    r.left = LVIR_BOUNDS;
    SendMessageW(grid(), LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
    // Five pixels inside the second data row, in the list view's client coordinates.
    const LPARAM at = MAKELPARAM(r.left + 5, (r.top + r.bottom) / 2);
    SendMessageW(grid(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(grid(), WM_LBUTTONUP, 0, at);
    pump();
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"Cat", L"apple", L"Bee", L"ant"}));
}

TEST_F(ViewerWindow, ADroppedArchiveIsListed) {
    const fs::path pak = archive("dropped.pak", kThree);
    open();
    const std::wstring path = pak.wstring();
    // DROPFILES is followed by the list of paths, each ending in a null and the list in one more,
    // hence the 2 extra characters, which GMEM_ZEROINIT fills with zeros.
    const size_t bytes = sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // pFiles is the offset of the path list from the start of the structure, here right after it.
    drop->pFiles = sizeof(DROPFILES);
    // The paths are UTF-16.
    drop->fWide = TRUE;
    std::copy(path.begin(), path.end(), reinterpret_cast<wchar_t*>(drop + 1));
    GlobalUnlock(memory);
    SendMessageW(hwnd_, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
    EXPECT_EQ(textOf(control(kIdTxInFile)), path);
    EXPECT_EQ(status(), kListDone3);
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"d", L"d/x.bin", L"e.txt"}));
}

TEST_F(ViewerWindow, TheWheelScrollsTheGridBySystemLines) {
    std::vector<PakEntry> many;
    // A hundred rows, so the grid has room to scroll several steps in both directions.
    for (int i = 0; i < 100; ++i) many.push_back(storedFile("f" + std::to_string(100 + i), "x"));
    const fs::path pak = archive("many.pak", many);
    open();
    list(pak);
    // Starts at 3 in case the query fails, and is put back at the end so that other tests see the
    // system setting unchanged.
    UINT saved = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &saved, 0);
    SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, 3, nullptr, 0);
    // The grid is hooked once; hooking again installs nothing.
    EXPECT_NE(GetPropW(grid(), vilm::mMouseWheel::kOldWndProc), nullptr);
    const LONG_PTR proc = GetWindowLongPtrW(grid(), GWLP_WNDPROC);
    // Hooking a grid that is already hooked still reports success and leaves its procedure as it
    // was.
    EXPECT_TRUE(vilm::mMouseWheel::HookWheel(grid()));
    EXPECT_EQ(GetWindowLongPtrW(grid(), GWLP_WNDPROC), proc);
    // With three lines per notch: one notch down moves the top row from 0 to 3, a half notch (-60)
    // still moves it by 3, two notches by 6, one notch up back by 3, and a delta of 0 moves
    // nothing.
    const struct { int delta, top; } turns[] = {{-120, 3}, {-60, 6}, {-240, 12}, {120, 9}, {0, 9}};
    for (const auto& t : turns) {
        SendMessageW(grid(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(t.delta)), 0);
        EXPECT_EQ(SendMessageW(grid(), LVM_GETTOPINDEX, 0, 0), t.top) << t.delta;
    }
    // With zero lines per notch, the wheel leaves the top row where it was.
    SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, 0, nullptr, 0);
    SendMessageW(grid(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
    EXPECT_EQ(SendMessageW(grid(), LVM_GETTOPINDEX, 0, 0), 9);
    SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, saved, nullptr, 0);
    // Unhooked, the property is gone and the list view's own procedure back.
    vilm::mMouseWheel::UnhookWheel(grid());
    EXPECT_EQ(GetPropW(grid(), vilm::mMouseWheel::kOldWndProc), nullptr);
    // After unhooking, the grid's procedure is no longer the hook's.
    EXPECT_NE(GetWindowLongPtrW(grid(), GWLP_WNDPROC), proc);
}

// ---------------------------------------------------------------------------
// Unpacking

TEST_F(ViewerWindow, TheThreeMethodsWriteTheSameFolderAndFile) {
    // One folder and one LZSS file (type 1); each method writes the same two items to its own
    // place.
    const fs::path pak =
        archive("dir.pak", {directory("d"), lzssFile("d/x.bin", "abcabcabc", false)});
    // The folder appears as "d/" with empty content, next to the file's bytes.
    const std::map<std::string, std::string> expected = {{"d/", ""}, {"d/x.bin", "abcabcabc"}};
    open(L"kzpakgui.exe", "two");
    list(pak);
    click(kIdCmUnpak2);
    EXPECT_EQ(status(), kUnpackDone);
    // The button is enabled again once its run is over.
    EXPECT_TRUE(IsWindowEnabled(control(kIdCmUnpak2)));
    EXPECT_EQ(tree(root_ / "two"), expected);

    fs::create_directories(root_ / "three");
    // Method 3 uses the current directory at the time of the click, so moving it here sends its
    // output to a fresh folder.
    SetCurrentDirectoryW((root_ / "three").wstring().c_str());
    click(kIdCmUnpak3);
    EXPECT_EQ(status(), kUnpackDone);
    EXPECT_TRUE(IsWindowEnabled(control(kIdCmUnpak3)));
    EXPECT_EQ(tree(root_ / "three"), expected);

    // Method 1 writes beside the archive and answers through the message callback instead of the
    // status line.
    click(kIdCmUnpak);
    EXPECT_EQ(messages_, std::vector<std::wstring>{L"OK"});
    auto beside = tree(root_ / "archives");
    // The archive itself sits in the same folder and is left out of the comparison.
    beside.erase("dir.pak");
    EXPECT_EQ(beside, expected);
    EXPECT_EQ(status(), kUnpackDone) << "method 1 leaves the status line alone";
}

TEST_F(ViewerWindow, Method2ShowsItsProgressAndFollowsTheGridsOrder) {
    const fs::path pak = archive(
        "tree.pak", {directory("d"), storedFile("d/x.bin", "x"), storedFile("top.txt", "t")});
    open();
    list(pak);
    // The status line as each row begins.
    std::vector<std::wstring> shown;
    // Records every text the status line is given during the run, including the one each row sets
    // before it is unpacked.
    watchStatus([&](const std::wstring& text) { shown.push_back(text); });
    // By type, the stored files (0) come before the folder (2).
    clickHeader(1);  // by type: the folder's row comes last
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"d/x.bin", L"top.txt", L"d"}));
    click(kIdCmUnpak2);
    const std::wstring unpacking = L"\u6B63\u5728\u89E3\u538B\u7B2C ";  // 正在解压第
    const std::wstring of = L" \u4E2A\u6587\u4EF6,\u5171\u6709 3 \u4E2A\u6587\u4EF6:\n";
    // d/x.bin comes before the row that creates d, so its write fails; that is the one failure the
    // final text counts, and why d/x.bin is missing from the tree.
    EXPECT_EQ(shown, (std::vector<std::wstring>{
                         unpacking + L"1" + of + L"d/x.bin", unpacking + L"2" + of + L"top.txt",
                         unpacking + L"3" + of + L"d",
                         kUnpackDone + L",1 \u4E2A\u6587\u4EF6\u5931\u8D25"}));
    EXPECT_EQ(tree(cwd()), (std::map<std::string, std::string>{{"d/", ""}, {"top.txt", "t"}}));
}

TEST_F(ViewerWindow, Method2ReadsTheArchiveThePathBoxNamesNow) {
    const fs::path a =
        archive("a.pak", {storedFile("same.txt", "from a"), storedFile("only-a", "a")});
    const fs::path b = archive("b.pak", {storedFile("SAME.TXT", "from b")});
    open();
    list(a);
    type(b.wstring());
    // The grid still lists a.pak's names, but method 2 looks each name up in b.pak, which the path
    // box names now.
    click(kIdCmUnpak2);
    EXPECT_EQ(status(), kUnpackDone + L",1 \u4E2A\u6587\u4EF6\u5931\u8D25");
    // same.txt is found in b.pak as SAME.TXT and written under the grid's name with b's content;
    // only-a is not in b.pak and is the one failure.
    EXPECT_EQ(tree(cwd()), (std::map<std::string, std::string>{{"same.txt", "from b"}}));
}

TEST_F(ViewerWindow, NamesDifferingOnlyInCase) {
    const fs::path pak =
        archive("case.pak", {storedFile("A.txt", "upper"), storedFile("a.txt", "lower")});
    open(L"kzpakgui.exe", "two");
    list(pak);
    click(kIdCmUnpak2);
    // One file on a case-blind disk; by name both rows fetched the first.
    EXPECT_EQ(tree(root_ / "two"), (std::map<std::string, std::string>{{"A.txt", "upper"}}));
    // A fresh folder, so that method 3's result does not meet method 2's.
    fs::create_directories(root_ / "three");
    SetCurrentDirectoryW((root_ / "three").wstring().c_str());
    click(kIdCmUnpak3);
    // By data range the second write holds the second entry.
    EXPECT_EQ(tree(root_ / "three"), (std::map<std::string, std::string>{{"A.txt", "lower"}}));
}

TEST_F(ViewerWindow, HostileArchivesStayInsideAndTheirFailuresAreShown) {
    const struct {
        const char* name;
        int failures;
    } cases[] = {{"traversal.pak", 12},
                 {"win_names.pak", 12},
                 {"huge_size.pak", 2},
                 {"sizes_differ.pak", 2},
                 {"past_end.pak", 3}};
    // Failure counts are per sample and hold for methods 2 and 3 alike.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Output two folders deep, so that a name that climbed out would
        // land beside the output folders.
        const fs::path folder = root_ / "work" / c.name;
        const fs::path two = folder / "a" / "b" / "two", three = folder / "a" / "b" / "three";
        fs::create_directories(two);
        fs::create_directories(three);
        fs::copy_file(sample(c.name), folder / "archive.pak");
        // open takes the folder relative to root_.
        open(L"kzpakgui.exe", fs::relative(two, root_).string());
        list(folder / "archive.pak");
        const std::wstring failed =
            kUnpackDone + L"," + std::to_wstring(c.failures) + L" \u4E2A\u6587\u4EF6\u5931\u8D25";
        click(kIdCmUnpak2);
        EXPECT_EQ(status(), failed);
        SetCurrentDirectoryW(three.wstring().c_str());
        click(kIdCmUnpak3);
        EXPECT_EQ(status(), failed);
        // Both methods produce the same files from a hostile archive.
        EXPECT_EQ(tree(three), tree(two));
        // Something is still written, so the failures do not stop the whole run.
        EXPECT_FALSE(tree(two).empty());
        click(kIdCmUnpak);
        EXPECT_EQ(messages_.back(), L"Fail");
        // The window is destroyed here so that the next case opens a fresh one into its own
        // folder.
        DestroyWindow(hwnd_);
        const auto above = tree(folder / "a");
        // Under folder/a, anything written may lie only in b/two or b/three; a name that climbed
        // out of its output folder would land in b itself.
        for (const auto& [path, content] : above) {
            EXPECT_TRUE(path == "b/" || path.rfind("b/two/", 0) == 0 ||
                        path.rfind("b/three/", 0) == 0)
                << path;
        }
    }
    // Also checks the whole scratch tree: no file or folder anywhere below root_ has a name
    // beginning with "up".
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
        EXPECT_EQ(e.path().filename().string().rfind("up", 0), std::string::npos) << e.path();
    }
    // Nor may anything be written at these absolute paths on drive C.
    for (const wchar_t* escaped : {L"C:\\abs.txt", L"C:\\abs2.txt", L"C:\\drive.txt"}) {
        EXPECT_FALSE(fs::exists(escaped)) << fs::path(escaped);
    }
}

// An existing good file stays whole when its replacement cannot be written.
TEST_F(ViewerWindow, AFailedWriteLeavesTheOldFile) {
    const fs::path pak = archive("w.pak", {storedFile("keep.txt", "new content")});
    open();
    list(pak);
    // The old content that must survive.
    writeFile(cwd() / "keep.txt", {'o', 'l', 'd'});
    // The temporary name the write goes through is taken by a folder.
    fs::create_directories(cwd() / "keep.txt.tmp~");
    // Both methods report the write as one failure and leave keep.txt holding "old".
    for (int id : {kIdCmUnpak2, kIdCmUnpak3}) {
        click(id);
        EXPECT_EQ(status(), kUnpackDone + L",1 \u4E2A\u6587\u4EF6\u5931\u8D25");
        EXPECT_EQ(readFile(cwd() / "keep.txt"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
    // With the temporary name free again, the same run succeeds and replaces the old content.
    fs::remove(cwd() / "keep.txt.tmp~");
    click(kIdCmUnpak2);
    EXPECT_EQ(status(), kUnpackDone);
    EXPECT_EQ(tree(cwd()).at("keep.txt"), "new content");
}

// An entry whose sizes the archive can back (an LZSS stream of 256 MiB may
// expand to 2 GiB) but whose buffer a 32-bit process cannot have: that entry
// fails, the run goes on, the window stays. The stream lies in a hole of a
// sparse file, so the test costs no disk.
TEST_F(ViewerWindow, AnEntryTooLargeForTheProcessFailsAlone) {
    // 0x10000000 is 268435456 bytes (256 MiB), the stored size the grid shows.
    constexpr uint32_t kStored = 0x10000000;
    PakEntry huge = lzssFile("huge.bin", "", false);
    huge.data.clear();
    huge.offset = 0;
    huge.stored = kStored;
    // 0x7FFFFFFF is 2147483647, the unpacked size the grid shows.
    huge.unpacked = 0x7FFFFFFF;
    vilm::testing::PakOptions options;
    // Places the archive's directory past the stored stream so that the listing reaches it.
    options.directoryOffset = kStored + options.copyright.size() + 3;  // after the copyright block
    const vilm::testing::Bytes tail = buildPak({directory("d"), huge}, options);
    const fs::path pak = root_ / "archives" / "huge.pak";
    fs::create_directories(pak.parent_path());
    // An empty file that resize_file extends to kStored bytes without writing them; the bytes
    // buildPak produced are then appended after them.
    std::ofstream(pak, std::ios::binary).close();
    fs::resize_file(pak, kStored);
    std::ofstream(pak, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(tail.data()),
               static_cast<std::streamsize>(tail.size()));

    open();
    list(pak);
    EXPECT_EQ(rows(), (std::vector<std::vector<std::wstring>>{
                          {L"d", L"2", L"0", L"0", L"0"},
                          {L"huge.bin", L"1", L"0", L"268435456", L"2147483647"}}));
    // For each method the window survives the entry it cannot unpack and counts it as the one
    // failure.
    for (int id : {kIdCmUnpak2, kIdCmUnpak3}) {
        click(id);
        EXPECT_TRUE(IsWindow(hwnd_));
        EXPECT_EQ(status(), kUnpackDone + L",1 \u4E2A\u6587\u4EF6\u5931\u8D25") << id;
    }
    // Only the folder row is written.
    EXPECT_EQ(tree(cwd()), (std::map<std::string, std::string>{{"d/", ""}}));
}

// What the user may do while method 2 lets events run: list a shorter
// archive (the run never reads past the grid's new end), or close the window
// (the run ends at once and the window closes after it).
TEST_F(ViewerWindow, EventsDuringMethod2) {
    const fs::path big = archive("big.pak", {storedFile("1", "1"), storedFile("2", "2"),
                                             storedFile("3", "3"), storedFile("4", "4")});
    const fs::path small = archive("small.pak", {storedFile("9", "9")});
    open(L"kzpakgui.exe", "relist");
    list(big);
    int rowsShown = 0;
    watchStatus([&](const std::wstring& text) {
        // Reacts only to progress texts, which begin with the first two characters of the
        // unpacking prefix, and only on the second of them.
        if (text.find(L"\u6B63\u5728") != 0 || ++rowsShown != 2) return;
        // A click posted now runs in the pause after this row's status.
        SetWindowTextW(control(kIdTxInFile), small.wstring().c_str());
        PostMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(kIdCmList, BN_CLICKED),
                     reinterpret_cast<LPARAM>(control(kIdCmList)));
    });
    click(kIdCmUnpak2);
    // After the relisting, the grid holds one row, so the run stops before a third row.
    EXPECT_EQ(rowsShown, 2);
    EXPECT_EQ(names(), std::vector<std::wstring>{L"9"});
    // Only the first file is written: the relisting ran in the pause after row 2's status, so the
    // run had already ended when row 2 would have been unpacked, and that counts as no failure.
    EXPECT_EQ(tree(root_ / "relist"), (std::map<std::string, std::string>{{"1", "1"}}));
    EXPECT_EQ(status(), kUnpackDone);
    // Destroyed before the loop opens new windows, each of which watchStatus hooks afresh.
    DestroyWindow(hwnd_);

    for (int id : {kIdCmUnpak2, kIdCmUnpak3}) {
        const std::string folder = id == kIdCmUnpak2 ? "close2" : "close3";
        open(L"kzpakgui.exe", folder);
        list(big);
        rowsShown = 0;
        watchStatus([&](const std::wstring& text) {
            if (text.find(L"\u6B63\u5728") == 0 && ++rowsShown == 2) {
                // Posted, so that the close runs in the pause the run makes after row 2's status.
                PostMessageW(hwnd_, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
        });
        click(id);
        // Runs what the close left queued, so that the window is gone before the checks.
        pump();
        EXPECT_FALSE(IsWindow(hwnd_)) << folder;
        EXPECT_EQ(rowsShown, 2);
        // Only the first row was written before the close ended the run.
        EXPECT_EQ(tree(root_ / folder), (std::map<std::string, std::string>{{"1", "1"}})) << folder;
    }
}

}  // namespace
