#include "mComDlg_win32.h"

#include <commdlg.h>

namespace vilm::mComDlg {

namespace {

wchar_t* units(std::u16string& s) { return reinterpret_cast<wchar_t*>(&s[0]); }
const wchar_t* units(const std::u16string& s) {
    return reinterpret_cast<const wchar_t*>(s.c_str());
}

}  // namespace

std::vector<std::u16string> FileDialog(HWND owner, const std::u16string& title,
                                       const std::u16string& filter, const std::u16string& initial,
                                       int32_t mode, uint32_t n, uint32_t extra) {
    std::u16string filterUnits = ConvertFilter(filter);
    std::u16string file = FileBuffer(initial, n);
    std::u16string fileTitle(n, u' ');
    // The dialog writes within the n units it is told of, terminator
    // included; the strings' own terminators lie beyond. No unit is added to
    // `file`: SplitResult counts the parts of exactly what the dialog saw.
    static const wchar_t kNoExtension[] = L"";

    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;  // 88 in a 32-bit process
    ofn.hwndOwner = owner;
    ofn.hInstance = GetModuleHandleW(nullptr);
    ofn.lpstrFilter = units(filterUnits);
    ofn.lpstrFile = units(file);
    ofn.nMaxFile = n;
    ofn.lpstrFileTitle = units(fileTitle);
    ofn.nMaxFileTitle = n;
    ofn.lpstrTitle = units(title);
    ofn.Flags = DialogFlags(mode, extra);
    ofn.lpstrDefExt = kNoExtension;

    const BOOL chosen = mode == kSave ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    if (!chosen) return {std::u16string()};
    return SplitResult(file, mode);
}

std::u16string ShowOpen(HWND owner, const std::u16string& filter, const std::u16string& title,
                        const std::u16string& initial) {
    return FileDialog(owner, title, filter, initial, kOpenOne, 260, 0).front();
}

}  // namespace vilm::mComDlg
