// mFSO, Windows part: folders, whole-file writes and the existence test.
#include <windows.h>

#include "mFSO.h"
#include "win32_text.h"

namespace vilm::mFSO {

namespace {

// Creates one folder; "already exists" is success. Throws the mapped number.
void makeFolder(const std::u16string& path) {
    if (CreateDirectoryW(wide(path), nullptr)) return;
    const DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS) throw AppError(MapApiError(code));
}

// Writes all `size` bytes in pieces WriteFile can take. Returns 0 or the
// Windows error code.
DWORD writeAll(HANDLE file, const uint8_t* data, size_t size) {
    while (size > 0) {
        const DWORD piece = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, piece, &written, nullptr) || written != piece) {
            const DWORD code = GetLastError();
            // A short write without an error code is still a failure.
            return code != 0 ? code : ERROR_WRITE_FAULT;
        }
        data += piece;
        size -= piece;
    }
    return 0;
}

}  // namespace

void MakePath(const std::u16string& path) {
    // Skip a drive root ("C:\"): it cannot be created and always exists. A
    // path without a drive starts its search at its second character, so a
    // leading separator is not taken for a folder to create.
    const size_t colon = path.find(u':');
    const size_t start = colon == std::u16string::npos ? 1 : colon + 2;
    for (size_t i = start; i + 1 < path.size(); ++i)
        if (path[i] == u'\\' || path[i] == u'/') makeFolder(path.substr(0, i + 1));
    makeFolder(path);
}

uint32_t WriteBytesToFile(const std::u16string& path, const void* data, size_t size) {
    const std::u16string temporary = path + u".tmp~";
    HANDLE file = CreateFileW(wide(temporary), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD code = writeAll(file, static_cast<const uint8_t*>(data), size);
    // Closing can report a write the system had deferred.
    if (!CloseHandle(file) && code == 0) code = GetLastError();
    if (code == 0 && !MoveFileExW(wide(temporary), wide(path), MOVEFILE_REPLACE_EXISTING))
        code = GetLastError();
    if (code != 0) DeleteFileW(wide(temporary));
    return code;
}

bool FileExists(const std::u16string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    return attributes > 0xFF || (attributes & 0xEF) != 0;
}

}  // namespace vilm::mFSO
