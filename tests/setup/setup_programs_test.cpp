// kzpakenv.exe and kzviewenv.exe run as their own processes and driven from
// outside the way a user drives them: find the window and the message boxes,
// read their texts, click the buttons, answer the boxes, and read what the
// clicks left in the registry value by value, byte for byte. Then the keys
// used as Explorer uses them: the "unpak" verb through the shell, the "pak"
// folder verb by its registered command, and the viewer's "GUI" verb.
// Every suite runs in a Wine prefix of its own, on a virtual X display.
#include <windows.h>
// shellapi.h and commctrl.h need the types of windows.h.
#include <commctrl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "reg_bytes.h"

namespace {

using vilm::test::Bytes;
using vilm::test::le;
using vilm::test::units;

// ---------------------------------------------------------------------------
// Files and paths

// A path of the build tree (as CMake names it, a Unix path under Wine) as
// the Windows side names it.
std::wstring hostPath(const char* path) {
    using ToDos = wchar_t*(CDECL*)(const char*);
    auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (!toDos) return std::wstring(path, path + strlen(path));  // a real Windows
    wchar_t* dos = toDos(path);
    std::wstring out = dos ? dos : L"";
    HeapFree(GetProcessHeap(), 0, dos);
    return out;
}

// The Unix name of a Windows path under Wine; "" elsewhere.
std::string unixPath(const std::wstring& path) {
    using ToUnix = char*(CDECL*)(const wchar_t*);
    auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) return "";
    char* name = toUnix(path.c_str());
    std::string out = name ? name : "";
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

const std::wstring kKzpakenv = hostPath(KZPAKENV_EXE);
const std::wstring kKzviewenv = hostPath(KZVIEWENV_EXE);
const std::wstring kKzpak = hostPath(KZPAK_EXE);
const std::wstring kKzpakgui = hostPath(KZPAKGUI_EXE);
const std::wstring kTarget59 = hostPath(TARGET_59_EXE);
const std::wstring kTarget60 = hostPath(TARGET_60_EXE);
const std::wstring kTargetPlain = hostPath(TARGET_PLAIN_EXE);

bool isFile(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

void removeTree(const std::wstring& path) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTree(child);
            } else {
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryW(path.c_str());
}

// A fresh folder under the prefix's temporary folder, removed at the end.
class Folder {
  public:
    explicit Folder(const std::wstring& name) {
        wchar_t tmp[MAX_PATH];
        GetTempPathW(MAX_PATH, tmp);
        path = std::wstring(tmp) + name;
        removeTree(path);
        CreateDirectoryW(path.c_str(), nullptr);
    }
    ~Folder() { removeTree(path); }
    std::wstring operator/(const std::wstring& name) const { return path + L"\\" + name; }
    std::wstring path;
};

void copy(const std::wstring& from, const std::wstring& to) {
    ASSERT_TRUE(CopyFileW(from.c_str(), to.c_str(), FALSE))
        << "cannot copy to " << std::string(to.begin(), to.end());
}

Bytes readFile(const std::wstring& path) {
    Bytes out;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return out;
    uint8_t buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
        out.insert(out.end(), buf, buf + got);
    CloseHandle(h);
    return out;
}

void writeFile(const std::wstring& path, const Bytes& data) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &put, nullptr);
    CloseHandle(h);
}

// Every file below `root` with its bytes, by path relative to it (folders
// end in '\').
std::map<std::wstring, Bytes> tree(const std::wstring& root, const std::wstring& rel = L"") {
    std::map<std::wstring, Bytes> out;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((root + L"\\" + rel + L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        const std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[rel + name + L"\\"] = {};
            auto sub = tree(root, rel + name + L"\\");
            out.insert(sub.begin(), sub.end());
        } else {
            out[rel + name] = readFile(root + L"\\" + rel + name);
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return out;
}

// A small tree with Chinese names and data that packs differently at levels
// 0 and 1.
void makeSampleTree(const std::wstring& dir) {
    CreateDirectoryW(dir.c_str(), nullptr);
    CreateDirectoryW((dir + L"\\\u6B4C\u66F2").c_str(), nullptr);
    Bytes text;
    for (int i = 0; i < 4000; ++i) {
        const std::string line = "line " + std::to_string(i % 37) + " of the song list, " +
                                 std::to_string(i * 7919 % 1000) + "\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    writeFile(dir + L"\\readme.txt", text);
    Bytes noise(3000);
    uint32_t x = 12345;
    for (auto& b : noise) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    writeFile(dir + L"\\\u6B4C\u66F2\\\u6B4C\u8BCD.kzn", noise);
    writeFile(dir + L"\\empty.bin", {});
}

// ---------------------------------------------------------------------------
// Processes and windows

template <typename F>
bool waitFor(F done, int milliseconds = 20000) {
    for (int waited = 0; waited < milliseconds; waited += 25) {
        if (done()) return true;
        Sleep(25);
    }
    return done();
}

std::wstring textOf(HWND h) {
    wchar_t buf[2048] = {};
    SendMessageTimeoutW(h, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 5000,
                        nullptr);
    return buf;
}

std::wstring classOf(HWND h) {
    wchar_t buf[256] = {};
    GetClassNameW(h, buf, 256);
    return buf;
}

struct WindowSearch {
    DWORD pid;
    std::vector<HWND> found;
};

BOOL CALLBACK addVisibleWindow(HWND h, LPARAM p) {
    auto* s = reinterpret_cast<WindowSearch*>(p);
    DWORD owner = 0;
    GetWindowThreadProcessId(h, &owner);
    if ((s->pid == 0 || owner == s->pid) && IsWindowVisible(h)) s->found.push_back(h);
    return TRUE;
}

// The visible top-level windows of process `pid` (of every process for 0).
std::vector<HWND> topWindows(DWORD pid) {
    WindowSearch search{pid, {}};
    EnumWindows(addVisibleWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND topWindow(DWORD pid, const wchar_t* windowClass) {
    for (HWND h : topWindows(pid)) {
        if (classOf(h) == windowClass) return h;
    }
    return nullptr;
}

std::vector<HWND> children(HWND parent) {
    std::vector<HWND> out;
    for (HWND h = GetWindow(parent, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) out.push_back(h);
    return out;
}

std::string narrow(const std::wstring& s) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

// Presses the left mouse button over the middle of `control`, as a user
// does, once the control is what lies under that point: a window that was
// just shown may not be on the screen yet.
void click(HWND control) {
    HWND top = GetAncestor(control, GA_ROOT);
    SetForegroundWindow(top);
    RECT r;
    GetWindowRect(control, &r);
    const POINT middle = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    if (!waitFor([&] { return WindowFromPoint(middle) == control; }, 10000)) {
        HWND there = WindowFromPoint(middle);
        DWORD pid = 0, ours = 0;
        GetWindowThreadProcessId(there, &pid);
        GetWindowThreadProcessId(control, &ours);
        ADD_FAILURE() << "the control is not on the screen; there is " << narrow(classOf(there))
                      << " \"" << narrow(textOf(there)) << "\" of process " << pid << " (ours "
                      << ours << ")";
    }
    // Every event carries the point itself: where the system believes the
    // pointer to be may still be catching up with an earlier move.
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT in[3] = {};
    for (INPUT& event : in) {
        event.type = INPUT_MOUSE;
        event.mi.dx = MulDiv(middle.x, 65535, width - 1);
        event.mi.dy = MulDiv(middle.y, 65535, height - 1);
        event.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    }
    in[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    in[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    SendInput(1, &in[0], sizeof(INPUT));
    Sleep(50);
    SendInput(2, &in[1], sizeof(INPUT));
}

void pressKey(WORD key) {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = key;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof(INPUT));
}

// A message box as the user sees it.
struct Box {
    HWND window = nullptr;
    std::wstring caption, text;
    std::vector<std::wstring> buttons;
    bool icon = false;
};

std::optional<Box> messageBox(DWORD pid) {
    HWND h = topWindow(pid, L"#32770");
    if (!h) return std::nullopt;
    Box box;
    box.window = h;
    box.caption = textOf(h);
    box.text = textOf(GetDlgItem(h, 0xFFFF));
    for (HWND c : children(h)) {
        if (classOf(c) == L"Button") box.buttons.push_back(textOf(c));
        if (classOf(c) == L"Static" && (GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
            SendMessageW(c, STM_GETICON, 0, 0) != 0) {
            box.icon = true;
        }
    }
    return box;
}

// One of the setup programs, started as a user starts it: from its folder.
class SetupProgram {
  public:
    SetupProgram(const std::wstring& exe, const std::wstring& folder) {
        std::wstring line = L"\"" + exe + L"\"";
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        started_ = CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                  folder.c_str(), &si, &pi_) != 0;
    }
    // Takes a process that something else started, by its window.
    explicit SetupProgram(HWND window) {
        GetWindowThreadProcessId(window, &pi_.dwProcessId);
        pi_.hProcess = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE,
                                   FALSE, pi_.dwProcessId);
        started_ = pi_.hProcess != nullptr;
    }
    ~SetupProgram() {
        if (!started_) return;
        if (!ended(0)) {
            TerminateProcess(pi_.hProcess, 99);
            WaitForSingleObject(pi_.hProcess, 10000);
        }
        if (pi_.hThread) CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    bool started() const { return started_; }
    bool ended(DWORD ms = 20000) const {
        return WaitForSingleObject(pi_.hProcess, ms) == WAIT_OBJECT_0;
    }

    // The window fmEnv, once shown; null when the program shows a message
    // box or ends instead.
    HWND window() {
        HWND h = nullptr;
        waitFor([&] {
            h = topWindow(pi_.dwProcessId, L"fmEnv");
            return h || messageBox(pi_.dwProcessId) || ended(0);
        });
        return h;
    }

    // Waits for a message box, reads it and presses its OK button.
    Box answer() {
        std::optional<Box> box;
        waitFor([&] { return (box = messageBox(pi_.dwProcessId)).has_value() || ended(0); });
        if (!box) return Box{};
        // Every box of these programs has OK alone. A click that reaches a
        // box before the screen shows it is lost, as a user's would be: the
        // user clicks again.
        HWND ok = GetDlgItem(box->window, IDOK);
        for (int attempt = 0; ok && attempt < 5 && IsWindow(box->window); ++attempt) {
            click(ok);
            waitFor([&] { return !IsWindow(box->window); }, 3000);
        }
        EXPECT_FALSE(IsWindow(box->window)) << "the message box does not close";
        return *box;
    }

    bool showsMessage() const { return messageBox(pi_.dwProcessId).has_value(); }

    bool everShowedWindow() const { return topWindow(pi_.dwProcessId, L"fmEnv") != nullptr; }

    DWORD pid() const { return pi_.dwProcessId; }

  private:
    PROCESS_INFORMATION pi_ = {};
    bool started_ = false;
};

// ---------------------------------------------------------------------------
// The registry as the programs leave it

struct Value {
    DWORD type;
    Bytes bytes;
    bool operator==(const Value& o) const { return type == o.type && bytes == o.bytes; }
};

// The keys the programs write, delete or must leave alone.
const wchar_t* const kWatchedKeys[] = {
    L".pak", L".kzn", L"PAKFile", L"KZNFile", L"Directory\\shell\\pak", L"Folder\\shell\\pak"};

// Every key and value below the watched keys, in the programs' path
// notation: "HKCR\key\" for a key's default value, "HKCR\key\name" for a
// named one, and keys themselves as "HKCR\key\*".
using Snapshot = std::map<std::wstring, Value>;

void collect(HKEY root, const std::wstring& key, Snapshot& out) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return;
    out[L"HKCR\\" + key + L"\\*"] = {0, {}};
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        DWORD nameLen = 512, type = 0, size = 0;
        if (RegEnumValueW(h, i, name, &nameLen, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
            break;
        }
        Bytes data(size);
        nameLen = 512;
        RegEnumValueW(h, i, name, &nameLen, nullptr, &type, data.data(), &size);
        out[L"HKCR\\" + key + L"\\" + name] = {type, data};
    }
    std::vector<std::wstring> subkeys;
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        DWORD nameLen = 512;
        if (RegEnumKeyExW(h, i, name, &nameLen, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        subkeys.push_back(name);
    }
    RegCloseKey(h);
    for (const auto& sub : subkeys) collect(root, key + L"\\" + sub, out);
}

Snapshot snapshot() {
    Snapshot out;
    for (const wchar_t* key : kWatchedKeys) collect(HKEY_CLASSES_ROOT, key, out);
    return out;
}

void clearWatchedKeys() {
    for (const wchar_t* key : kWatchedKeys) RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
    RegDeleteKeyW(HKEY_CLASSES_ROOT, L"Directory\\shell");
    RegDeleteKeyW(HKEY_CLASSES_ROOT, L"Directory");
    RegDeleteKeyW(HKEY_CLASSES_ROOT, L"Folder\\shell");
}

Value sz(const std::wstring& text) { return {REG_SZ, units(text.c_str(), 1)}; }

// The keys and values a registration leaves: `rows` of (path, text), every
// key along each path, and whatever was there before.
Snapshot registered(const std::vector<std::pair<std::wstring, std::wstring>>& rows,
                    Snapshot base = {}) {
    for (const auto& [path, text] : rows) {
        base[path] = sz(text);
        for (size_t i = path.find(L'\\'); (i = path.find(L'\\', i + 1)) != std::wstring::npos;) {
            const std::wstring key = path.substr(0, i);
            // Directory and Folder themselves are not watched, only their verbs.
            if (key != L"HKCR\\Directory" && key != L"HKCR\\Directory\\shell") {
                base[key + L"\\*"] = {0, {}};
            }
        }
    }
    return base;
}

std::wstring describe(const Snapshot& s) {
    std::wstring out;
    for (const auto& [path, v] : s) {
        out += path;
        if (v.type == REG_SZ) {
            out += L" = \"" +
                   std::wstring(reinterpret_cast<const wchar_t*>(v.bytes.data()),
                                v.bytes.size() / 2 - (v.bytes.size() >= 2 ? 1 : 0)) +
                   L"\"";
        }
        out += L"\n";
    }
    return out;
}

#define EXPECT_REGISTRY(expected)                                                \
    do {                                                                         \
        const Snapshot now = snapshot();                                         \
        EXPECT_TRUE(now == (expected)) << "registry now:\n"                      \
                                       << narrow(describe(now)) << "expected:\n" \
                                       << narrow(describe(expected));            \
    } while (0)

// ---------------------------------------------------------------------------
// The tables of the two programs, as the user and Explorer see them

const std::wstring kKzpakenvTitle = L"kzpakenv";
const std::wstring kKzviewenvTitle = L"kzviewenv";
const std::wstring kWriteFailed =
    L"\u5199\u5165\u6CE8\u518C\u8868\u65F6\u51FA\u9519,\u8BF7\u68C0\u67E5\u60A8\u662F\u5426\u6709"
    L"\u6743\u9650\u64CD\u4F5C\u6CE8\u518C\u8868!";
const std::wstring kDeleteFailed =
    L"\u5220\u9664\u6CE8\u518C\u8868\u9879\u65F6\u51FA\u9519,\u8BF7\u68C0\u67E5\u60A8\u662F\u5426"
    L"\u6709\u6743\u9650\u64CD\u4F5C\u6CE8\u518C\u8868!";

// "请将程序放入kzpak目录内运行!" and the same with kzpakGUI.exe.
const std::wstring kKzpakMissing =
    L"\u8BF7\u5C06\u7A0B\u5E8F\u653E\u5165kzpak\u76EE\u5F55\u5185\u8FD0\u884C!";
const std::wstring kKzviewMissing =
    L"\u8BF7\u5C06\u7A0B\u5E8F\u653E\u5165kzpakGUI.exe\u76EE\u5F55\u5185\u8FD0\u884C!";
// "您的kzpak版本低于60,无法使用本程序!"
const std::wstring kLowVersion =
    L"\u60A8\u7684kzpak\u7248\u672C\u4F4E\u4E8E60,\u65E0\u6CD5\u4F7F\u7528\u672C\u7A0B\u5E8F!";
// "检测到你的kzpak.exe的版本为 " and the same with kzpakGUI.exe.
const std::wstring kKzpakLabel =
    L"\u68C0\u6D4B\u5230\u4F60\u7684kzpak.exe\u7684\u7248\u672C\u4E3A ";
const std::wstring kKzviewLabel =
    L"\u68C0\u6D4B\u5230\u4F60\u7684kzpakGUI.exe\u7684\u7248\u672C\u4E3A ";

const std::wstring kPakName = L"PAK \u538B\u7F29\u6587\u4EF6";              // PAK 压缩文件
const std::wstring kKznName = L"KZN \u6B4C\u66F2\u4FE1\u606F\u6587\u4EF6";  // KZN 歌曲信息文件
const std::wstring kUnpakVerb = L"\u7528kzpak\u89E3\u538B(&1)";             // 用kzpak解压(&1)
const std::wstring kPakVerb = L"\u7528kzpak\u6253\u5305(&1)";               // 用kzpak打包(&1)
const std::wstring kGuiVerb = L"\u7528kzpakGUI\u6253\u5F00";                // 用kzpakGUI打开

// The twelve values of kzpakenv, in writing order, for the target `t`
// (kzpak.exe beside it) and the button `level`.
std::vector<std::pair<std::wstring, std::wstring>> kzpakenvRows(const std::wstring& t, int level) {
    const std::wstring q = L"\"" + t + L"\"";
    return {
        {L"HKCR\\.pak\\", L"PAKFile"},
        {L"HKCR\\.kzn\\", L"KZNFile"},
        {L"HKCR\\PAKFile\\", kPakName},
        {L"HKCR\\PAKFile\\DefaultIcon\\", q + L",1"},
        {L"HKCR\\PAKFile\\shell\\unpak\\", kUnpakVerb},
        {L"HKCR\\PAKFile\\shell\\unpak\\command\\", q + L" -d \"%1\""},
        {L"HKCR\\KZNFile\\", kKznName},
        {L"HKCR\\KZNFile\\DefaultIcon\\", q + L",2"},
        {L"HKCR\\KZNFile\\shell\\unpak\\", kUnpakVerb},
        {L"HKCR\\KZNFile\\shell\\unpak\\command\\", q + L" -d \"%1\""},
        {L"HKCR\\Directory\\shell\\pak\\", kPakVerb},
        {L"HKCR\\Directory\\shell\\pak\\command\\", q + L" -c \"%1\" -l " + std::to_wstring(level)},
    };
}

std::vector<std::pair<std::wstring, std::wstring>> kzviewenvRows(const std::wstring& t) {
    const std::wstring command = L"\"" + t + L"\" \"%1\"";
    return {
        {L"HKCR\\.pak\\", L"PAKFile"},
        {L"HKCR\\.kzn\\", L"KZNFile"},
        {L"HKCR\\PAKFile\\", kPakName},
        {L"HKCR\\PAKFile\\shell\\GUI\\", kGuiVerb},
        {L"HKCR\\PAKFile\\shell\\GUI\\command\\", command},
        {L"HKCR\\KZNFile\\", kKznName},
        {L"HKCR\\KZNFile\\shell\\GUI\\", kGuiVerb},
        {L"HKCR\\KZNFile\\shell\\GUI\\command\\", command},
    };
}

// What a removal leaves of a registration: the file types with their names
// and shell keys (and the folder verb's parents).
std::vector<std::pair<std::wstring, std::wstring>> fileTypeRows() {
    return {{L"HKCR\\.pak\\", L"PAKFile"},
            {L"HKCR\\.kzn\\", L"KZNFile"},
            {L"HKCR\\PAKFile\\", kPakName},
            {L"HKCR\\KZNFile\\", kKznName}};
}

Snapshot withShellKeys(Snapshot s) {
    s[L"HKCR\\PAKFile\\shell\\*"] = {0, {}};
    s[L"HKCR\\KZNFile\\shell\\*"] = {0, {}};
    return s;
}

// A folder with a Chinese name and a blank, holding a setup program and the
// program it registers.
class ProgramFolder {
  public:
    ProgramFolder(const std::wstring& setup, const std::wstring& target,
                  const std::wstring& targetName)
        : folder_(L"\u5DE5\u5177 setup") {
        copy(setup, folder_ / (setup == kKzpakenv ? L"kzpakenv.exe" : L"kzviewenv.exe"));
        if (!target.empty()) copy(target, folder_ / targetName);
        exe_ = folder_ / (setup == kKzpakenv ? L"kzpakenv.exe" : L"kzviewenv.exe");
        target_ = folder_ / targetName;
    }
    const std::wstring& exe() const { return exe_; }
    const std::wstring& target() const { return target_; }
    const std::wstring& path() const { return folder_.path; }

  private:
    Folder folder_;
    std::wstring exe_, target_;
};

std::vector<HWND> buttonsOf(HWND window) {
    std::vector<HWND> out;
    for (HWND c : children(window)) {
        if (classOf(c) == L"Button") out.push_back(c);
    }
    return out;
}

// "设置成功,您可以右击pak文件选择解包,或者右击文件夹选择打包了"
const std::wstring kKzpakRegistered =
    L"\u8BBE\u7F6E\u6210\u529F,\u60A8\u53EF\u4EE5\u53F3\u51FBpak\u6587\u4EF6\u9009\u62E9"
    L"\u89E3\u5305,\u6216\u8005\u53F3\u51FB\u6587\u4EF6\u5939\u9009\u62E9\u6253\u5305\u4E86";
// "设置成功,您可以双击pak文件查看了"
const std::wstring kKzviewRegistered =
    L"\u8BBE\u7F6E\u6210\u529F,\u60A8\u53EF\u4EE5\u53CC\u51FBpak\u6587\u4EF6\u67E5\u770B"
    L"\u4E86";
// "清除kzpak环境成功" and the same with kzpakGUI.
const std::wstring kKzpakRemoved = L"\u6E05\u9664kzpak\u73AF\u5883\u6210\u529F";
const std::wstring kKzviewRemoved = L"\u6E05\u9664kzpakGUI\u73AF\u5883\u6210\u529F";

// Clicks `button` and answers the message box it brings; returns its text.
std::wstring pressAndAnswer(SetupProgram& program, HWND button, const std::wstring& title) {
    // A click lost on its way is repeated; the first that arrives brings a box.
    for (int attempt = 0; attempt < 3; ++attempt) {
        click(button);
        if (waitFor([&] { return program.showsMessage(); }, 5000)) break;
    }
    const Box box = program.answer();
    EXPECT_EQ(box.caption, title);
    EXPECT_EQ(box.buttons, std::vector<std::wstring>{L"OK"});
    EXPECT_FALSE(box.icon);
    return box.text;
}

void createKey(const wchar_t* key, DWORD options = REG_OPTION_NON_VOLATILE) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, options, KEY_WRITE, nullptr, &h,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

// A setup program started from its folder beside the program it registers,
// with its window open (window is null when it showed none).
struct OpenSetup {
    OpenSetup(const std::wstring& setup, const std::wstring& target, const std::wstring& targetName)
        : folder(setup, target, targetName),
          program(folder.exe(), folder.path()),
          window(program.window()),
          buttons(window ? buttonsOf(window) : std::vector<HWND>()),
          title(setup == kKzpakenv ? kKzpakenvTitle : kKzviewenvTitle) {}

    // Clicks button `index` (in tab order) and answers the box; its text.
    std::wstring press(size_t index) {
        if (index >= buttons.size()) {
            ADD_FAILURE() << "no button " << index;
            return L"";
        }
        return pressAndAnswer(program, buttons[index], title);
    }

    // Closes the window as its close box does; the program must end.
    void close() {
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(program.ended());
    }

    ProgramFolder folder;
    SetupProgram program;
    HWND window;
    std::vector<HWND> buttons;
    std::wstring title;
};

// Every test that registers starts and ends with none of the watched keys.
class CleanRegistry : public testing::Test {
  protected:
    void SetUp() override { clearWatchedKeys(); }
    void TearDown() override { clearWatchedKeys(); }
};

// ---------------------------------------------------------------------------
// The binaries

BOOL CALLBACK countResource(HMODULE, LPCWSTR, LPWSTR, LONG_PTR p) {
    ++*reinterpret_cast<int*>(p);
    return TRUE;
}

// The text of the program's manifest: resource 1, and the only one.
std::string manifestOf(const std::wstring& exe) {
    HMODULE m = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!m) return "";
    std::string out;
    int count = 0;
    EnumResourceNamesW(m, RT_MANIFEST, countResource, reinterpret_cast<LONG_PTR>(&count));
    if (HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(1), RT_MANIFEST); r && count == 1) {
        const char* data = static_cast<const char*>(LockResource(LoadResource(m, r)));
        out.assign(data, SizeofResource(m, r));
    }
    FreeLibrary(m);
    return out;
}

std::wstring fileVersion(const std::wstring& path) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0) return L"";
    std::vector<uint8_t> info(size);
    GetFileVersionInfoW(path.c_str(), 0, size, info.data());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len)) return L"";
    return std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
           std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
           std::to_wstring(HIWORD(fixed->dwFileVersionLS)) + L"." +
           std::to_wstring(LOWORD(fixed->dwFileVersionLS));
}

TEST(Binaries, ManifestsAskForAdministratorAndVersionsAreTheSetupPrograms) {
    for (const auto& [exe, version] :
         {std::pair{kKzpakenv, L"1.0.0.15"}, std::pair{kKzviewenv, L"1.0.0.18"}}) {
        SCOPED_TRACE(narrow(exe));
        EXPECT_EQ(fileVersion(exe), version);
        const std::string manifest = manifestOf(exe);
        ASSERT_FALSE(manifest.empty()) << "no single manifest, resource 1";
        EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos);
        EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos);
        const size_t identity = manifest.find("<assemblyIdentity");
        ASSERT_NE(identity, std::string::npos);
        const std::string tag = manifest.substr(identity, manifest.find("/>", identity) - identity);
        EXPECT_NE(tag.find("type=\"win32\""), std::string::npos) << tag;
        EXPECT_NE(tag.find("version=\"1.0.0.0\""), std::string::npos) << tag;
        EXPECT_NE(tag.find("processorArchitecture=\"x86\""), std::string::npos) << tag;
    }
    // kzpakenv accepts kzpak from revision 60 on; the kzpak of this build has 113.
    EXPECT_EQ(fileVersion(kKzpak), L"1.10.0.113");
    EXPECT_EQ(fileVersion(kTarget59), L"1.10.0.59");
    EXPECT_EQ(fileVersion(kTarget60), L"1.10.0.60");
    EXPECT_EQ(fileVersion(kTargetPlain), L"");
}

// ---------------------------------------------------------------------------
// Start-up: the target and its version

using TargetChecks = CleanRegistry;

TEST_F(TargetChecks, MissingOrOldTargetShowsOneMessageAndEndsWithoutAWindow) {
    struct Case {
        const char* name;
        std::wstring setup;
        std::wstring target;  // copied beside it as its target; "" none, "dir" a folder
        std::wstring title, message;
    };
    const Case cases[] = {
        {"kzpakenv alone", kKzpakenv, L"", kKzpakenvTitle, kKzpakMissing},
        {"kzpakenv beside a folder kzpak.exe", kKzpakenv, L"dir", kKzpakenvTitle, kKzpakMissing},
        {"kzpakenv beside revision 59", kKzpakenv, kTarget59, kKzpakenvTitle, kLowVersion},
        {"kzpakenv beside no version", kKzpakenv, kTargetPlain, kKzpakenvTitle, kLowVersion},
        {"kzviewenv alone", kKzviewenv, L"", kKzviewenvTitle, kKzviewMissing},
    };
    const Snapshot before = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring targetName = c.setup == kKzpakenv ? L"kzpak.exe" : L"kzpakGUI.exe";
        ProgramFolder folder(c.setup, c.target == L"dir" ? L"" : c.target, targetName);
        if (c.target == L"dir") CreateDirectoryW(folder.target().c_str(), nullptr);
        SetupProgram program(folder.exe(), folder.path());
        ASSERT_TRUE(program.started());
        const Box box = program.answer();
        EXPECT_EQ(box.caption, c.title);
        EXPECT_EQ(box.text, c.message);
        EXPECT_EQ(box.buttons, std::vector<std::wstring>{L"OK"});
        EXPECT_FALSE(box.icon);
        EXPECT_FALSE(program.everShowedWindow());
        EXPECT_TRUE(program.ended()) << "the program must end after the message";
        EXPECT_FALSE(program.everShowedWindow());
    }
    EXPECT_REGISTRY(before);
}

// The window, its controls in tab order with their captions and places in
// twips, and the label with the target's version.
TEST_F(TargetChecks, WindowOpensWithTheTargetsVersion) {
    struct Control {
        const wchar_t* windowClass;
        std::wstring text;
        int left, top, width, height;  // twips
    };
    struct Case {
        const char* name;
        std::wstring setup, target, targetName, caption;
        int width, height;              // client area, twips
        std::vector<Control> tabOrder;  // every control, first in the tab order first
    };
    const std::wstring reg = L"\u6CE8\u518C", clear = L"\u6E05\u9664", env = L"\u73AF\u5883";
    // kzpakenv's window beside `target`, whose version the label shows.
    auto kzpakenvWindow = [&](const char* name, const std::wstring& target,
                              const std::wstring& version) {
        return Case{
            name,
            kKzpakenv,
            target,
            L"kzpak.exe",
            L"KZPAK" + env + L"\u8BBE\u7F6E\u5DE5\u5177",
            4485,
            2205,
            {{L"Button", reg + L"kzpak" + env + L"(-l 0,\u5B98\u65B9\u539F\u7248,\u5FEB\u901F)",
              360, 480, 3735, 495},
             {L"Button", reg + L"kzpak" + env + L"(-l 1,\u538B\u7F29\u7387\u5927,\u8F83\u6162)",
              360, 960, 3735, 495},
             {L"Button", clear + L"kzpak" + env, 360, 1440, 3735, 495},
             {L"Static", kKzpakLabel + version, 240, 120, 3975, 255}}};
    };
    const Case cases[] = {
        kzpakenvWindow("kzpakenv beside revision 60", kTarget60, L"1.10.0.60"),
        kzpakenvWindow("kzpakenv beside this build's kzpak", kKzpak, L"1.10.0.113"),
        // No version resource: the bare label.
        {"kzviewenv beside no version",
         kKzviewenv,
         kTargetPlain,
         L"kzpakGUI.exe",
         L"KZPAKGUI" + env + L"\u8BBE\u7F6E\u5DE5\u5177",
         4488,
         1776,
         {{L"Button", reg + L"kzpakGUI" + env, 360, 480, 3735, 495},
          {L"Button", clear + L"kzpakGUI" + env, 360, 960, 3735, 495},
          {L"Static", kKzviewLabel, 240, 120, 3975, 255}}},
    };
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(nullptr, dc);
    auto px = [dpi](int twips) { return MulDiv(twips, dpi, 1440); };

    const Snapshot before = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenSetup open(c.setup, c.target, c.targetName);
        HWND window = open.window;
        ASSERT_NE(window, nullptr) << "no window";
        EXPECT_EQ(textOf(window), c.caption);
        RECT client;
        GetClientRect(window, &client);
        EXPECT_EQ(client.right, px(c.width));
        EXPECT_EQ(client.bottom, px(c.height));

        const std::vector<HWND> controls = children(window);
        ASSERT_EQ(controls.size(), c.tabOrder.size());
        std::vector<HWND> buttons;
        for (size_t i = 0; i < controls.size(); ++i) {
            const Control& want = c.tabOrder[i];
            SCOPED_TRACE("control " + std::to_string(i));
            EXPECT_EQ(classOf(controls[i]), want.windowClass);
            EXPECT_EQ(textOf(controls[i]), want.text);
            RECT r;
            GetWindowRect(controls[i], &r);
            MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
            EXPECT_EQ(r.left, px(want.left));
            EXPECT_EQ(r.top, px(want.top));
            EXPECT_EQ(r.right - r.left, px(want.width));
            EXPECT_EQ(r.bottom - r.top, px(want.height));
            if (classOf(controls[i]) == L"Button") buttons.push_back(controls[i]);
        }
        // The keyboard walks the buttons in that order, starting at the first.
        GUITHREADINFO gui = {};
        gui.cbSize = sizeof gui;
        const DWORD thread = GetWindowThreadProcessId(window, nullptr);
        SetForegroundWindow(window);
        for (size_t step = 0; step <= buttons.size(); ++step) {
            const HWND expected = buttons[step % buttons.size()];
            EXPECT_TRUE(waitFor(
                [&] { return GetGUIThreadInfo(thread, &gui) && gui.hwndFocus == expected; }, 5000))
                << "focus after " << step << " tabs";
            pressKey(VK_TAB);
        }
        open.close();
    }
    EXPECT_REGISTRY(before);
}

// ---------------------------------------------------------------------------
// Registration and removal

using Registry = CleanRegistry;

// One register button, then another over it, then two removals: every value
// read back after each press. kzpakenv's removal also takes the folder verb
// of Folder, which neither program writes; kzviewenv's leaves it.
TEST_F(Registry, RegisterRewriteRemoveAndRemoveAgain) {
    using Rows = std::vector<std::pair<std::wstring, std::wstring>>;
    struct Case {
        std::wstring setup, target, targetName;
        std::vector<size_t> registerButtons;
        size_t removeButton;
        std::function<Rows(const std::wstring& target, size_t button)> rows;
        std::wstring registeredText, removedText;
        bool removesFolderVerb;
    };
    const Case cases[] = {
        {kKzpakenv,
         kKzpak,
         L"kzpak.exe",
         {1, 0},
         2,
         [](const std::wstring& t, size_t button) { return kzpakenvRows(t, int(button)); },
         kKzpakRegistered,
         kKzpakRemoved,
         true},
        {kKzviewenv,
         kTargetPlain,
         L"kzpakGUI.exe",
         {0, 0},
         1,
         [](const std::wstring& t, size_t) { return kzviewenvRows(t); },
         kKzviewRegistered,
         kKzviewRemoved,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.setup));
        clearWatchedKeys();
        OpenSetup open(c.setup, c.target, c.targetName);
        ASSERT_EQ(open.buttons.size(), c.removeButton + 1);
        const std::wstring target = open.folder.target();
        for (const size_t button : c.registerButtons) {
            EXPECT_EQ(open.press(button), c.registeredText);
            EXPECT_REGISTRY(registered(c.rows(target, button)));
        }

        createKey(L"Folder\\shell\\pak\\command");
        EXPECT_EQ(open.press(c.removeButton), c.removedText);
        Snapshot left = withShellKeys(registered(fileTypeRows()));
        if (!c.removesFolderVerb) {
            left[L"HKCR\\Folder\\shell\\pak\\*"] = {0, {}};
            left[L"HKCR\\Folder\\shell\\pak\\command\\*"] = {0, {}};
        }
        EXPECT_REGISTRY(left);

        EXPECT_EQ(open.press(c.removeButton), kDeleteFailed);
        EXPECT_REGISTRY(left);
        open.close();
    }
}

// The first write that fails ends the registration: the rows before it stay,
// none after it is written, and the window says so. (A key under a volatile
// key must be volatile too, so row 8 cannot create KZNFile\DefaultIcon.)
TEST_F(Registry, AFailedWriteKeepsTheEarlierRowsAndSaysSo) {
    createKey(L"KZNFile", REG_OPTION_VOLATILE);
    OpenSetup open(kKzpakenv, kKzpak, L"kzpak.exe");
    EXPECT_EQ(open.press(0), kWriteFailed);
    auto rows = kzpakenvRows(open.folder.target(), 0);
    rows.resize(7);
    EXPECT_REGISTRY(registered(rows));
}

// The first deletion among rows 1 to 6 that fails ends the removal: a verb
// with a subkey the program does not know stays, and so does everything
// after it.
TEST_F(Registry, AFailedDeletionEndsTheRemoval) {
    OpenSetup open(kKzpakenv, kKzpak, L"kzpak.exe");
    EXPECT_EQ(open.press(0), kKzpakRegistered);
    createKey(L"PAKFile\\shell\\unpak\\ddeexec");
    EXPECT_EQ(open.press(2), kDeleteFailed);
    Snapshot left = registered(kzpakenvRows(open.folder.target(), 0));
    left.erase(L"HKCR\\PAKFile\\shell\\unpak\\command\\");
    left.erase(L"HKCR\\PAKFile\\shell\\unpak\\command\\*");
    left[L"HKCR\\PAKFile\\shell\\unpak\\ddeexec\\*"] = {0, {}};
    EXPECT_REGISTRY(left);
}

// ---------------------------------------------------------------------------
// The keys as Explorer uses them

// Runs a command line to its end, its output discarded; returns its exit code.
DWORD run(std::wstring line, const std::wstring& folder) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = nul;
    PROCESS_INFORMATION pi = {};
    DWORD code = 0xFFFF;
    if (CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &si,
                       &pi)) {
        WaitForSingleObject(pi.hProcess, 120000);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(nul);
    return code;
}

// Starts `verb` on `file` through the shell, as a double-click or the
// context menu does; returns the process it started (or null).
HANDLE shellVerb(const wchar_t* verb, const std::wstring& file, const std::wstring& folder) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = verb;
    info.lpFile = file.c_str();
    info.lpDirectory = folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return nullptr;
    return info.hProcess;
}

std::wstring defaultValue(const wchar_t* key) {
    wchar_t buf[2048] = {};
    DWORD size = sizeof buf;
    RegGetValueW(HKEY_CLASSES_ROOT, key, nullptr, RRF_RT_REG_SZ, nullptr, buf, &size);
    return buf;
}

using ShellVerbs = CleanRegistry;

// After kzpakenv registered with button 1: "unpak" on a .pak and on a .kzn
// file unpacks it beside itself; the folder verb's command packs a folder
// into the very archive kzpak makes at level 1.
TEST_F(ShellVerbs, UnpakAndPakRunKzpakAsRegistered) {
    // The programs stay in their folder for Explorer to start.
    OpenSetup open(kKzpakenv, kKzpak, L"kzpak.exe");
    EXPECT_EQ(open.press(1), kKzpakRegistered);
    open.close();

    // The file types' icons are kzpak's icons 1 and 2.
    for (const wchar_t* key : {L"PAKFile\\DefaultIcon", L"KZNFile\\DefaultIcon"}) {
        const std::wstring value = defaultValue(key);
        const size_t comma = value.rfind(L',');
        ASSERT_NE(comma, std::wstring::npos) << narrow(value);
        const std::wstring file = value.substr(1, comma - 2);  // inside the quotes
        HICON icon = nullptr;
        EXPECT_EQ(
            ExtractIconExW(file.c_str(), std::stoi(value.substr(comma + 1)), &icon, nullptr, 1), 1u)
            << narrow(value);
        if (icon) DestroyIcon(icon);
    }

    Folder work(L"verbs");
    const std::wstring music = work / L"music";
    makeSampleTree(music);
    const auto original = tree(music);
    const std::wstring q = L"\"";
    ASSERT_EQ(run(q + kKzpak + q + L" -c " + q + music + q + L" -l 0", work.path), 0u);
    const Bytes level0 = readFile(work / L"music.pak");
    ASSERT_FALSE(level0.empty());

    // The file verbs, through the shell, for both file types.
    CreateDirectoryW((work / L"kzn").c_str(), nullptr);
    copy(work / L"music.pak", work / L"kzn\\music.kzn");
    for (const std::wstring& archive : {work / L"music.pak", work / L"kzn\\music.kzn"}) {
        SCOPED_TRACE(narrow(archive));
        const std::wstring folder = archive.substr(0, archive.rfind(L'\\'));
        removeTree(folder + L"\\music");
        HANDLE process = shellVerb(L"unpak", archive, folder);
        ASSERT_NE(process, nullptr) << "the shell ran no unpak verb: " << GetLastError();
        EXPECT_EQ(WaitForSingleObject(process, 120000), WAIT_OBJECT_0);
        CloseHandle(process);
        EXPECT_TRUE(tree(folder + L"\\music") == original) << "not unpacked as packed";
    }

    // The folder verb: its command with the folder in place of %1, started
    // as Explorer starts it.
    std::wstring command = defaultValue(L"Directory\\shell\\pak\\command");
    const size_t at = command.find(L"%1");
    ASSERT_NE(at, std::wstring::npos) << narrow(command);
    command.replace(at, 2, music);
    DeleteFileW((work / L"music.pak").c_str());
    EXPECT_EQ(run(command, work.path), 0u);
    const Bytes packed = readFile(work / L"music.pak");

    // The same folder packed by kzpak itself at level 1, elsewhere.
    Folder reference(L"reference");
    makeSampleTree(reference / L"music");
    ASSERT_EQ(
        run(q + kKzpak + q + L" -c " + q + (reference / L"music") + q + L" -l 1", reference.path),
        0u);
    const Bytes level1 = readFile(reference / L"music.pak");
    const size_t differs =
        std::mismatch(packed.begin(), packed.end(), level1.begin(), level1.end()).first -
        packed.begin();
    EXPECT_TRUE(packed == level1) << narrow(defaultValue(L"Directory\\shell\\pak\\command"))
                                  << " did not pack at level 1: " << packed.size()
                                  << " bytes against " << level1.size() << ", first difference at "
                                  << differs;
    EXPECT_FALSE(level1 == level0) << "the sample does not tell the levels apart";
}

// The list view's rows (first column) of the viewer's window, read from this
// process through the other's memory.
std::vector<std::wstring> listedNames(HWND list) {
    std::vector<std::wstring> out;
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return out;
    const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    constexpr SIZE_T kText = 520;
    auto* remote = static_cast<uint8_t*>(
        VirtualAllocEx(process, nullptr, sizeof(LVITEMW) + kText * 2, MEM_COMMIT, PAGE_READWRITE));
    for (int i = 0; i < rows; ++i) {
        LVITEMW item = {};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = reinterpret_cast<LPWSTR>(remote + sizeof(LVITEMW));
        item.cchTextMax = kText;
        WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
        SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(remote));
        wchar_t text[kText] = {};
        ReadProcessMemory(process, remote + sizeof(LVITEMW), text, sizeof text - 2, nullptr);
        out.push_back(text);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return out;
}

HWND findChild(HWND parent, const wchar_t* windowClass) {
    return FindWindowExW(parent, nullptr, windowClass, nullptr);
}

// After kzviewenv registered beside the viewer, "GUI" on an archive starts
// the viewer with that archive listed.
TEST_F(ShellVerbs, GuiOpensTheArchiveInTheViewer) {
    if (!isFile(kKzpakgui)) GTEST_SKIP() << "kzpakgui.exe is not built";
    // The programs stay in their folder for Explorer to start.
    OpenSetup open(kKzviewenv, kKzpakgui, L"kzpakGUI.exe");
    EXPECT_EQ(open.press(0), kKzviewRegistered);
    open.close();

    Folder work(L"gui");
    makeSampleTree(work / L"music");
    const std::wstring q = L"\"";
    ASSERT_EQ(run(q + kKzpak + q + L" -c " + q + (work / L"music") + q, work.path), 0u);
    HANDLE process = shellVerb(L"GUI", work / L"music.pak", work.path);
    ASSERT_NE(process, nullptr) << "the shell ran no GUI verb: " << GetLastError();
    const DWORD pid = GetProcessId(process);
    HWND list = nullptr;
    std::vector<std::wstring> names;
    waitFor([&] {
        for (HWND top : topWindows(pid)) {
            if ((list = findChild(top, WC_LISTVIEWW))) break;
        }
        return list && (names = listedNames(list)).size() == 5;
    });
    std::sort(names.begin(), names.end());
    const std::vector<std::wstring> expected = {L"music", L"music/empty.bin", L"music/readme.txt",
                                                L"music/\u6B4C\u66F2",
                                                L"music/\u6B4C\u66F2/\u6B4C\u8BCD.kzn"};
    EXPECT_EQ(names, expected);
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
}

// ---------------------------------------------------------------------------
// A program folder longer than 1024 characters

// The whole path is registered, not the first 1024 characters of it. Wine's
// CreateProcess cannot start a program from so long a path, but its loader
// can when started in that folder, so a shell starts it there.
TEST(LongPath, AProgramFolderLongerThan1024CharactersIsRegisteredWhole) {
    clearWatchedKeys();
    Folder root(L"long");
    std::wstring dir = root.path;
    for (int i = 0; dir.size() < 1100; ++i) {
        dir += L"\\folder " + std::to_wstring(i) + L" " + std::wstring(90, L'x');
        ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr)) << GetLastError();
    }
    copy(kKzpakenv, dir + L"\\kzpakenv.exe");
    copy(kKzpak, dir + L"\\kzpak.exe");
    const std::string unixDir = unixPath(dir);
    if (unixDir.empty()) GTEST_SKIP() << "not under Wine";
    SetEnvironmentVariableA("VILM_LONG_DIR", unixDir.c_str());
    std::wstring line = L"/bin/sh -c \"cd \\\"$VILM_LONG_DIR\\\" && exec wine ./kzpakenv.exe\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(hostPath("/bin/sh").c_str(), &line[0], nullptr, nullptr, FALSE, 0,
                               nullptr, nullptr, &si, &pi));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    HWND window = nullptr, box = nullptr;
    waitFor([&] {
        window = topWindow(0, L"fmEnv");
        box = topWindow(0, L"#32770");
        return window || box;
    });
    if (box) {
        const std::wstring text = textOf(GetDlgItem(box, 0xFFFF));
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        FAIL() << "kzpakenv said: " << narrow(text);
    }
    ASSERT_NE(window, nullptr) << "kzpakenv showed no window";
    SetupProgram program(window);
    EXPECT_EQ(textOf(children(window).back()), kKzpakLabel + L"1.10.0.113");
    EXPECT_EQ(pressAndAnswer(program, buttonsOf(window)[0], kKzpakenvTitle), kKzpakRegistered);
    EXPECT_REGISTRY(registered(kzpakenvRows(dir + L"\\kzpak.exe", 0)));
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(program.ended());
    clearWatchedKeys();
}

}  // namespace
