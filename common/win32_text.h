// Windows only: the modules' UTF-16 text (std::u16string) as the system's
// wide strings and back. wchar_t is a 16-bit UTF-16 unit on Windows, so both
// directions are the same units under another type: no conversion happens.
#pragma once

#include <string>

#include "mApp.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows only: wchar_t holds UTF-16 units");

namespace vilm {

// s as a zero-terminated wide string, valid as long as s is unchanged.
inline const wchar_t* wide(const std::u16string& s) {
    return reinterpret_cast<const wchar_t*>(s.c_str());
}

// The zero-terminated wide string at p; "" for nullptr.
inline std::u16string fromWide(const wchar_t* p) {
    return mApp::StrFromPtr(reinterpret_cast<const char16_t*>(p));
}

}  // namespace vilm
