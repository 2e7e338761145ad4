// mComDlg: the open and save dialogs. ShowOpen is cmOpen's dialog; FileDialog
// is the general form with its three modes. The pieces that only shape text
// (the filter, the file buffer, the flags, the reading of the answer) are
// portable and tested natively; the dialog itself is Windows only
// (mComDlg_win32.cpp, declared in mComDlg_win32.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vilm::mComDlg {

enum Mode : int32_t {
    kOpenOne = 1,   // open one file that must exist
    kSave = 2,      // save
    kOpenMany = 3,  // open one or several files that must exist
};

// The dialog flags of a mode: 0x81000 (Explorer style, file must exist) for
// kOpenOne, 0x81200 (the same with multi-select) for kOpenMany, 0x80000
// (Explorer style) for kSave, 0 for any other mode; `extra` ORed in. The
// flag that keeps the current directory is never set, so a dialog that
// succeeds may change the process's current directory.
uint32_t DialogFlags(int32_t mode, uint32_t extra);

// "description|pattern|..." as the dialog takes it: every '|' becomes a NUL
// and two NULs end the list ("PAK 文件|*.pak" -> "PAK 文件\0*.pak\0\0").
std::u16string ConvertFilter(std::u16string_view filter);

// The file buffer handed to the dialog: `initial`, a NUL, then blanks up to
// n units in all when `initial` is shorter than n; else `initial` and a NUL
// (longer than n; the dialog is told n and stays inside it).
std::u16string FileBuffer(std::u16string_view initial, size_t n);

// The paths a dialog that succeeded returned in `buffer`.
//   kOpenOne, kSave, any other mode: the text before the first NUL.
//   kOpenMany: the buffer split at NULs into parts 0..u. With u <= 2 a
//   single file was chosen and part 0 is its whole path. Otherwise part 0
//   is the folder (a '\' is added when it has none) and each of parts
//   1..u-2 a file name in it: u - 2 paths.
std::vector<std::u16string> SplitResult(std::u16string_view buffer, int32_t mode);

}  // namespace vilm::mComDlg
