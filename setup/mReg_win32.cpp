/*
 * Implements the registry module on the Win32 registry API. The path functions split a
 * ROOT\key\value string with parseRegPath, map the root to a predefined hive handle and pass the
 * parts to the entry functions. The entry functions open the key with set-value access, store
 * bytes built by reg::regData or delete a key or value. Any failing status becomes a RegError
 * carrying that status, and OpenKey closes every opened key on both the normal and the exceptional
 * exit.
 */
#include "mReg.h"

#include "text_forms.h"

namespace vilm::mReg {

namespace {

const wchar_t* wide(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

HKEY hive(reg::RegRoot root) {
    switch (root) {
        case reg::RegRoot::ClassesRoot:
            return HKEY_CLASSES_ROOT;
        case reg::RegRoot::CurrentUser:
            return HKEY_CURRENT_USER;
        case reg::RegRoot::LocalMachine:
            return HKEY_LOCAL_MACHINE;
        case reg::RegRoot::Users:
            return HKEY_USERS;
        case reg::RegRoot::CurrentConfig:
            return HKEY_CURRENT_CONFIG;
        case reg::RegRoot::None:
            break;
    }
    // RegRoot::None maps to null, which SplitRegPath reads as "leave the caller's root alone".
    return nullptr;
}

// Keeps the system's status in the error, so status() can report the cause even though code() is
// always the same.
void check(LONG status, const char* what) {
    if (status != ERROR_SUCCESS) throw reg::RegError(what, status);
}

// Closes the key on every path out of a write or delete.
struct OpenKey {
    HKEY h = nullptr;
    ~OpenKey() {
        if (h) RegCloseKey(h);
    }
};

}  // namespace

bool SplitRegPath(const std::u16string& path, HKEY& root, std::u16string& keyPath,
                  std::u16string& valueName) {
    reg::RegPath parts = reg::parseRegPath(path);
    // For example, "HKCU\Software\X\Name" gives HKEY_CURRENT_USER, key "Software\X" and value
    // "Name". parseRegPath has already raised RegError for a path with fewer than two backslashes.
    if (HKEY h = hive(parts.root)) root = h;
    keyPath = std::move(parts.key);
    valueName = std::move(parts.value);
    return true;
}

bool WriteRegPath(const std::u16string& path, const RegValue& value, int32_t type) {
    // Starts null, so an unrecognised root name reaches WriteRegEntry as null and raises RegError
    // there.
    HKEY root = nullptr;
    std::u16string keyPath, valueName;
    SplitRegPath(path, root, keyPath, valueName);
    if (type == reg::kRegAutomatic) type = reg::automaticType(value);
    return WriteRegEntry(root, keyPath, valueName, value, type);
}

bool WriteRegEntry(HKEY root, const std::u16string& keyPath, const std::u16string& valueName,
                   const RegValue& value, int32_t type) {
    // A null root is an unrecognised root name: fail as the system would,
    // without relying on how it treats a null handle.
    if (!root) throw reg::RegError("unknown registry root", ERROR_INVALID_HANDLE);
    // No security attributes: the handle is not inheritable, and the key gets
    // the default security of its parent.
    OpenKey key;
    // Set-value access is all that storing a value needs.
    check(RegCreateKeyExW(root, wide(keyPath), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                          nullptr, &key.h, nullptr),
          "cannot create or open the key");
    // For types such as 0, the call ends once the key exists.
    if (!reg::storesData(type)) return true;
    // regData may raise ConversionError here, after the key has already been created or opened.
    const std::vector<uint8_t> data = reg::regData(value, type, userLocaleForms());
    check(RegSetValueExW(key.h, wide(valueName), 0, static_cast<DWORD>(type), data.data(),
                         static_cast<DWORD>(data.size())),
          "cannot store the value");
    return true;
}

bool DeleteRegPath(const std::u16string& path) {
    HKEY root = nullptr;
    std::u16string keyPath, valueName;
    SplitRegPath(path, root, keyPath, valueName);
    return DeleteRegEntry(root, keyPath, valueName);
}

bool DeleteRegEntry(HKEY root, const std::u16string& keyPath, const std::u16string& valueName) {
    if (!root) throw reg::RegError("unknown registry root", ERROR_INVALID_HANDLE);
    if (valueName.empty()) {
        // An empty value name, as in "HKCR\.pak\", deletes the key itself (here ".pak"), not its
        // default value.
        check(RegDeleteKeyW(root, wide(keyPath)), "cannot delete the key");
        return true;
    }
    OpenKey key;
    check(RegOpenKeyExW(root, wide(keyPath), 0, KEY_SET_VALUE, &key.h), "cannot open the key");
    check(RegDeleteValueW(key.h, wide(valueName)), "cannot delete the value");
    return true;
}

}  // namespace vilm::mReg
