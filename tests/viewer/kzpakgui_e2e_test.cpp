// kzpakgui.exe as its own process, started with an archive as Explorer's
// open verb starts it, and driven from this process as a user would: its
// window found by class, the grid and the status line read through the
// other process's memory, its buttons clicked, its message box and open
// dialog answered, the window closed.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <commctrl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pak_builder.h"
#include "scratch.h"
#include "viewer_files.h"

namespace fs = std::filesystem;

namespace {

using vilm::testing::buildPak;
using vilm::testing::directory;
using vilm::testing::storedFile;

// Control identifiers of the viewer's window (fMain_win32.h).
constexpr int kIdTxInFile = 1000, kIdCmOpen = 1001, kIdCmUnpak = 1003, kIdCmUnpak2 = 1004,
              kIdCmUnpak3 = 1005, kIdFxMain = 1006, kIdLbStatus = 1008;

// Polls every 50 ms, up to seconds × 20 times, then checks once more and returns that last answer;
// by default it gives up after about 20 seconds.
bool waitFor(const std::function<bool()>& done, int seconds = 20) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// The window belongs to another process, which may be busy; after 5 seconds the call gives up and
// the zeroed buffer yields an empty string.
std::wstring textOf(HWND h) {
    wchar_t text[1024] = {};
    SendMessageTimeoutW(h, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000,
                        nullptr);
    return text;
}

// Passed to the EnumWindows callback through its LPARAM; found stays null until a window matches.
struct Search {
    DWORD pid;
    const wchar_t* windowClass;
    HWND found;
};

// Returning FALSE stops the enumeration at the first match; hidden windows of the same class and
// process are skipped.
BOOL CALLBACK matchWindow(HWND h, LPARAM p) {
    auto* s = reinterpret_cast<Search*>(p);
    DWORD owner = 0;
    GetWindowThreadProcessId(h, &owner);
    wchar_t name[64] = {};
    GetClassNameW(h, name, 64);
    if (owner == s->pid && std::wstring(name) == s->windowClass && IsWindowVisible(h)) {
        s->found = h;
        return FALSE;
    }
    return TRUE;
}

// The visible top-level window of class `windowClass` that process `pid` shows.
HWND windowOf(DWORD pid, const wchar_t* windowClass) {
    // EnumWindows visits only top-level windows, so controls are never matched; the result is null
    // when nothing matches.
    Search search = {pid, windowClass, nullptr};
    EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The list view's cells, read through the viewer's memory.
std::vector<std::vector<std::wstring>> cells(HWND list, DWORD pid) {
    std::vector<std::vector<std::wstring>> out;
    // LVM_GETITEMTEXTW passes a pointer that the list view uses in its own process, so the item
    // and its text buffer must live in the viewer's memory.
    HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    // Returns no rows when the viewer's process cannot be opened.
    if (!process) return out;
    constexpr SIZE_T kText = 520;
    // One block holds an LVITEMW followed by room for 520 UTF-16 characters.
    auto* remote = static_cast<uint8_t*>(
        VirtualAllocEx(process, nullptr, sizeof(LVITEMW) + kText * 2, MEM_COMMIT, PAGE_READWRITE));
    const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < rows; ++i) {
        std::vector<std::wstring> row;
        for (int col = 0; col < 5; ++col) {
            LVITEMW item = {};
            item.iSubItem = col;
            // Points at the buffer right after the item, an address that is valid in the viewer's
            // process.
            item.pszText = reinterpret_cast<LPWSTR>(remote + sizeof(LVITEMW));
            item.cchTextMax = kText;
            // The item is written again for every cell, since the list view may change it while
            // answering.
            WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(remote));
            wchar_t text[kText] = {};
            // Reads two bytes short of the buffer, so its last character stays zero and ends the
            // string even if the remote text fills the block.
            ReadProcessMemory(process, remote + sizeof(LVITEMW), text, sizeof text - 2, nullptr);
            row.push_back(text);
        }
        out.push_back(row);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return out;
}

class Kzpakgui : public vilm::testing::ScratchTest {
  protected:
    Kzpakgui() : ScratchTest("vilm_kzpakgui_") {}

    // Starts kzpakgui.exe with `archive` in the folder `work`.
    PROCESS_INFORMATION start(const fs::path& archive, const fs::path& work) {
        // Both the program and the archive are quoted, as Explorer's open verb does, so paths with
        // blanks pass as single arguments.
        std::wstring line =
            L"\"" + std::wstring(KZPAKGUI_EXE) + L"\" \"" + archive.wstring() + L"\"";
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        // The working folder is passed as the new process's current directory, which is where
        // methods 2 and 3 write.
        EXPECT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                   work.wstring().c_str(), &si, &pi))
            << GetLastError();
        // Only the process handle is kept, for waiting on it and reading its exit code.
        if (pi.hThread) CloseHandle(pi.hThread);
        return pi;
    }
};

TEST_F(Kzpakgui, StartedWithAnArchiveListsItUnpacksItAndCloses) {
    const fs::path pak = root_ / "my archives" / "music box.pak";
    fs::create_directories(pak.parent_path());
    writeFile(pak, buildPak({directory("song"), storedFile("song/a.txt", "la la"),
                             storedFile("song/b.txt", "")}));
    const fs::path work = root_ / "work";
    fs::create_directories(work);

    const PROCESS_INFORMATION pi = start(pak, work);
    ASSERT_NE(pi.hProcess, nullptr);

    HWND window = nullptr;
    // fMain is the class name the viewer registers for its main window.
    ASSERT_TRUE(waitFor([&] { return (window = windowOf(pi.dwProcessId, L"fMain")) != nullptr; }))
        << "no viewer window";
    const std::wstring listed = L"\u5217\u8868\u5B8C\u6210,\u5171\u6709 3 \u4E2A\u6587\u4EF6";
    ASSERT_TRUE(waitFor([&] { return textOf(GetDlgItem(window, kIdLbStatus)) == listed; }))
        << "status: " << textOf(GetDlgItem(window, kIdLbStatus)).size();
    EXPECT_EQ(textOf(window), L"KZPAKGUI");
    EXPECT_EQ(textOf(GetDlgItem(window, kIdTxInFile)), pak.wstring());
    EXPECT_EQ(cells(GetDlgItem(window, kIdFxMain), pi.dwProcessId),
              (std::vector<std::vector<std::wstring>>{{L"song", L"2", L"0", L"0", L"0"},
                                                      {L"song/a.txt", L"0", L"0", L"5", L"5"},
                                                      {L"song/b.txt", L"0", L"5", L"0", L"0"}}));

    // Method 3 into the working directory.
    SendMessageW(GetDlgItem(window, kIdCmUnpak3), BM_CLICK, 0, 0);
    // Method 3 reports plain success.
    EXPECT_TRUE(waitFor(
        [&] { return textOf(GetDlgItem(window, kIdLbStatus)) == L"\u89E3\u538B\u5B8C\u6210"; }));
    // The zero-byte song/b.txt does not appear among the written files, although the status
    // reports no failure.
    EXPECT_EQ(vilm::testing::folderTree(work),
              (std::map<std::string, std::string>{{"song/", ""}, {"song/a.txt", "la la"}}));

    // Method 1 answers in a message box titled with the program's name.
    PostMessageW(GetDlgItem(window, kIdCmUnpak), BM_CLICK, 0, 0);
    // The click is posted rather than sent: the message box is modal, and a sent click would not
    // return until the box closed.
    HWND box = nullptr;
    // #32770 is the window class of dialog boxes, message boxes included.
    ASSERT_TRUE(waitFor([&] { return (box = windowOf(pi.dwProcessId, L"#32770")) != nullptr; }));
    EXPECT_EQ(textOf(box), L"KZPAKGUI");
    // 0xFFFF is the id of the static control that holds a message box's text.
    EXPECT_EQ(textOf(GetDlgItem(box, 0xFFFF)), L"OK");
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(waitFor([&] { return !IsWindow(box); }));
    // Method 1 wrote beside the archive.
    EXPECT_EQ(vilm::testing::folderTree(pak.parent_path()).at("song/a.txt"), "la la");

    // The open dialog, cancelled, leaves the path box as it was.
    PostMessageW(GetDlgItem(window, kIdCmOpen), BM_CLICK, 0, 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(waitFor([&] { return (dialog = windowOf(pi.dwProcessId, L"#32770")) != nullptr; }));
    EXPECT_EQ(textOf(dialog), L"\u6253\u5F00");  // 打开
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(waitFor([&] { return !IsWindow(dialog); }));
    EXPECT_EQ(textOf(GetDlgItem(window, kIdTxInFile)), pak.wstring());

    // Closing the window ends the program.
    PostMessageW(window, WM_CLOSE, 0, 0);
    // The process must end within 20 seconds after its window closes.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    // Ends the process if it outlived the wait, so that no viewer is left running after a failed
    // check.
    TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
}

// Closing the window while method 2 runs ends the run after its entry, and
// the program, with status 0.
TEST_F(Kzpakgui, ClosedDuringMethod2ItEndsTheRunAndExits) {
    std::vector<vilm::testing::PakEntry> entries;
    // Three thousand one-byte files, so that the run is still going when the close arrives.
    for (int i = 0; i < 3000; ++i) entries.push_back(storedFile("f" + std::to_string(i), "x"));
    const fs::path pak = root_ / "many.pak";
    writeFile(pak, buildPak(entries));
    const fs::path work = root_ / "work";
    fs::create_directories(work);
    const PROCESS_INFORMATION pi = start(pak, work);
    ASSERT_NE(pi.hProcess, nullptr);
    HWND window = nullptr;
    ASSERT_TRUE(waitFor([&] { return (window = windowOf(pi.dwProcessId, L"fMain")) != nullptr; }));
    // Listing is finished once the status line mentions 3000.
    ASSERT_TRUE(waitFor([&] {
        return textOf(GetDlgItem(window, kIdLbStatus)).find(L"3000") != std::wstring::npos;
    }));
    PostMessageW(GetDlgItem(window, kIdCmUnpak2), BM_CLICK, 0, 0);
    // The first file on disk shows that the run has started.
    ASSERT_TRUE(waitFor([&] { return fs::exists(work / "f0"); }));
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    size_t written = 0;
    // Counts the files the run wrote; fewer than 3000 means the close ended it early.
    for (const auto& e : fs::directory_iterator(work)) written += e.is_regular_file();
    EXPECT_LT(written, 3000u) << "the run went on after the window closed";
    TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
}

}  // namespace
