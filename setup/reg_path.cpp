/*
 * Splits a registry path string into its root, key and value parts, and recognises the root by
 * exact comparison against a fixed list of hive names.
 */
#include "reg_path.h"

#include "reg_error.h"

namespace vilm::reg {

namespace {

RegRoot rootNamed(const std::u16string& name) {
    static const struct {
        const char16_t* name;
        RegRoot root;
    } roots[] = {
        {u"HKCR", RegRoot::ClassesRoot},
        {u"HKEY_CLASSES_ROOT", RegRoot::ClassesRoot},
        {u"HKCU", RegRoot::CurrentUser},
        {u"HKEY_CURRENT_USER", RegRoot::CurrentUser},
        {u"HKLM", RegRoot::LocalMachine},
        {u"HKEY_LOCAL_MACHINE", RegRoot::LocalMachine},
        {u"HKU", RegRoot::Users},
        {u"HKEY_USERS", RegRoot::Users},
        {u"HKEY_CURRENT_CONFIG", RegRoot::CurrentConfig},
    };
    for (const auto& r : roots) {
        // The comparison is case-sensitive, so "hkcu" gives RegRoot::None.
        if (name == r.name) return r.root;
    }
    return RegRoot::None;
}

}  // namespace

RegPath parseRegPath(const std::u16string& path) {
    const size_t first = path.find(u'\\');
    if (first == std::u16string::npos) throw RegError("registry path without a backslash");
    const size_t last = path.rfind(u'\\');
    // For example, "HKLM\Software\A\B" has its first backslash at 4 and its last at 15, so the key
    // is "Software\A" and the value is "B". "HKCU\Key\" gives the key "Key" and an empty value.
    if (last == first) throw RegError("registry path without a value name part");
    RegPath out;
    out.root = rootNamed(path.substr(0, first));
    out.key = path.substr(first + 1, last - first - 1);
    out.value = path.substr(last + 1);
    return out;
}

}  // namespace vilm::reg
