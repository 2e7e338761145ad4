// The registry module of the setup programs: writes and deletes registry
// entries named by one path string (see reg_path.h), hiding the opening,
// creating and closing of keys and the encoding of values by type. It reads
// and enumerates nothing. Every operation returns true or raises: RegError
// (code 0x80070002) for every registry failure, ConversionError for a value
// that does not fit the type asked for. Effects before a failure stay.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "reg_path.h"
#include "reg_value.h"

namespace vilm::mReg {

using reg::RegValue;

// Splits `path` into its hive, key path and value name. An unrecognised root
// name leaves `root` as the caller set it (null in the module's own callers),
// so the registry call that follows fails.
// Raises RegError when the path has fewer than two backslashes.
bool SplitRegPath(const std::u16string& path, HKEY& root, std::u16string& keyPath,
                  std::u16string& valueName);

// Splits `path`, chooses the type from the kind of `value` when `type` is -1,
// then WriteRegEntry().
bool WriteRegPath(const std::u16string& path, const RegValue& value, int32_t type = -1);

// Creates or opens `keyPath` under `root` (missing keys along it are created;
// the handle is not inheritable) and stores `value` under `valueName` (empty:
// the default value) as `type`, encoded as reg_value.h describes. Types that
// store nothing (0, 5, 6, 8, 9, 10, above 11, negative) only create the key.
// A key created before a failed store stays.
bool WriteRegEntry(HKEY root, const std::u16string& keyPath, const std::u16string& valueName,
                   const RegValue& value, int32_t type);

// Splits `path`, then DeleteRegEntry().
bool DeleteRegPath(const std::u16string& path);

// With an empty `valueName`, deletes the key `keyPath` itself, which fails
// while it has subkeys (nothing is deleted recursively) or does not exist;
// otherwise deletes the named value of that key, which fails when the key or
// the value does not exist.
bool DeleteRegEntry(HKEY root, const std::u16string& keyPath, const std::u16string& valueName);

}  // namespace vilm::mReg
