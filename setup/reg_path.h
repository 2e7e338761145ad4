// Registry paths: one string ROOT\key\path\valuename naming a hive, a key
// and a value. The text before the first backslash names the hive, the text
// after the last backslash the value, so a path ending in a backslash names
// the key's default (unnamed) value.
#pragma once

#include <string>

namespace vilm::reg {

enum class RegRoot {
    None,  // the root name was not recognised: every registry call on it fails
    ClassesRoot,
    CurrentUser,
    LocalMachine,
    Users,
    CurrentConfig,
};

struct RegPath {
    RegRoot root = RegRoot::None;
    std::u16string key;    // between the first and the last backslash; may hold more
    std::u16string value;  // after the last backslash; empty for the default value
};

// Splits `path`. Root names are matched exactly and case-sensitively: "HKCR"
// or "HKEY_CLASSES_ROOT", "HKCU" or "HKEY_CURRENT_USER", "HKLM" or
// "HKEY_LOCAL_MACHINE", "HKU" or "HKEY_USERS", "HKEY_CURRENT_CONFIG"; any
// other name gives RegRoot::None and no error here.
// Throws RegError when the path has fewer than two backslashes.
RegPath parseRegPath(const std::u16string& path);

}  // namespace vilm::reg
