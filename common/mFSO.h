// mFSO: the file-system routines of the window programs. The viewer creates
// the folders and files of the entries it unpacks itself (MakePath,
// WriteBytesToFile); the setup programs check that the program they register
// stands beside them (FileExists).
//
// Paths are UTF-16; '\' and '/' both separate components. Relative paths are
// taken from the process's current directory, as the system takes them.
//
// MapApiError is portable; the other three are Windows only (mFSO_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app_error.h"

namespace vilm::mFSO {

// The error number raised for a Windows error code:
//   2 -> 53, 3 -> 76, 4 -> 67, 5/32/33 -> 70, 14 -> 7, 29/30 -> 57, 38 -> 62,
//   39/112 -> 61, 80/183 -> 58, 87 -> 5, 123 -> 52, any other code -> itself
// (as its 32-bit pattern).
int32_t MapApiError(uint32_t code);

// Windows only. Creates every folder of `path`, outermost first: the prefix
// up to each '\' or '/' (separator included), then the whole path. A drive
// root ("C:\") and the first character of a path without ':' are skipped.
// A folder that already exists (error 183) is no failure.
// Throws AppError{MapApiError(code)} at the first creation that fails for any
// other reason; the folders made before it stay.
void MakePath(const std::u16string& path);

// Windows only. Replaces the file at `path` by the `size` bytes at `data`
// (data may be nullptr when size is 0), or creates it.
// The bytes go to "<path>.tmp~" in the same folder first, which is renamed
// over `path` only when every byte is written and the file closed, so a
// failed write never leaves a truncated file where a good one stood. A
// leftover file of that temporary name is overwritten.
// Returns 0 on success; otherwise the Windows error code of the step that
// failed (create, write, close or rename), the temporary file is removed and
// an existing file at `path` is left as it was. Never throws for a Windows
// failure.
uint32_t WriteBytesToFile(const std::u16string& path, const void* data, size_t size);

inline uint32_t WriteBytesToFile(const std::u16string& path, const std::vector<uint8_t>& bytes) {
    return WriteBytesToFile(path, bytes.data(), bytes.size());
}

// Windows only. True when `path` has readable attributes and any attribute
// other than the directory bit (0x10) is set among the low eight bits, or any
// bit above them. A folder whose only attribute is the directory bit counts
// as not existing; a missing or unreadable path is false.
bool FileExists(const std::u16string& path);

}  // namespace vilm::mFSO
