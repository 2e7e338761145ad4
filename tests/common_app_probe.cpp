// Runs AppInit as a program's start-up does and writes what it found to
// standard output, one field a line, as raw UTF-16: whether the program's
// path was known, AppPath, AppExeName, AppDir, CmdArgs, FileVer and
// FileDescription of AppVer, then every element of ArgV.
// common_win32_test starts it with chosen command lines and from chosen folders.
#include <windows.h>

#include <string>

#include "mApp.h"

int main() {
    using namespace vilm::mApp;
    const bool known = AppInit();
    const AppState& a = App();
    std::u16string out;
    for (const std::u16string& field :
         {std::u16string(known ? u"known" : u"unknown"), a.AppPath, a.AppExeName, a.AppDir,
          a.CmdArgs, a.AppVer.FileVer, a.AppVer.FileDescription})
        out += field + u'\n';
    for (const auto& arg : a.ArgV) out += arg + u'\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(),
              static_cast<DWORD>(out.size() * sizeof(char16_t)), &written, nullptr);
    return 0;
}
