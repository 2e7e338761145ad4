// UTF-8 <-> UTF-16 conversion for the places where the library meets an OS
// that speaks UTF-8 (POSIX paths, the Linux console). Strict: malformed UTF-8,
// overlong forms, encoded surrogates and unpaired surrogates fail instead of
// being replaced, so a name never silently changes on its way to the disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vilm::utf {

// Returns false and leaves `out` unspecified when `in` is not valid UTF-8.
bool toUtf16(std::string_view in, std::u16string& out);

// Returns false and leaves `out` unspecified on an unpaired surrogate.
bool toUtf8(std::u16string_view in, std::string& out);

// The decimal digits of n, for the counts and numbers in messages.
std::u16string decimal(uint64_t n);

}  // namespace vilm::utf
