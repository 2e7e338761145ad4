// mComDlg's dialogs (Windows only); the text shaping is in mComDlg.h.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mComDlg.h"

namespace vilm::mComDlg {

// Shows the open dialog (modes kOpenOne and kOpenMany) or the save dialog
// (kSave) with `owner`, `title`, the filter "description|pattern|...", the
// file name `initial` and a file buffer of n units; `extra` flags are ORed
// into DialogFlags(mode). Returns the chosen paths (SplitResult); one
// element "" when the dialog was cancelled or failed.
std::vector<std::u16string> FileDialog(HWND owner, const std::u16string& title,
                                       const std::u16string& filter, const std::u16string& initial,
                                       int32_t mode, uint32_t n, uint32_t extra);

// The path of one existing file chosen in the open dialog, "" when cancelled:
// FileDialog(owner, title, filter, initial, kOpenOne, 260, 0).
std::u16string ShowOpen(HWND owner, const std::u16string& filter, const std::u16string& title,
                        const std::u16string& initial);

}  // namespace vilm::mComDlg
