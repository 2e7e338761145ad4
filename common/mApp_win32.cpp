// mApp, Windows part: asks the system for the program's path, its command
// line and version resources, and hands the answers to the portable routines.
#include <windows.h>

#include <vector>

#include "mApp.h"
#include "win32_text.h"

namespace vilm::mApp {

bool AppInit() {
    std::u16string path;
    const bool known = QueryGrowing(
                           [](char16_t* buffer, uint32_t capacity) {
                               return static_cast<uint32_t>(GetModuleFileNameW(
                                   nullptr, reinterpret_cast<wchar_t*>(buffer), capacity));
                           },
                           path) &&
                       !path.empty();
    const std::u16string line = fromWide(GetCommandLineW());
    AppInitFrom(known ? path : std::u16string(), line,
                known ? ReadVersionInfo(path) : FILEVERINFO{});
    return known;
}

FILEVERINFO ReadVersionInfo(const std::u16string& path) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(wide(path), &handle);
    if (size < 1) return {};
    std::vector<uint8_t> block(size);
    if (!GetFileVersionInfoW(wide(path), 0, size, block.data())) return {};
    return ReadVersionBlock(block.data(), size);
}

}  // namespace vilm::mApp
