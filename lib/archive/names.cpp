#include "names.h"

#include "gb18030.h"
#include "os.h"

namespace vilm {

int32_t gb18030convert(int32_t selector, const void* source, int32_t sourceLength,
                       void* destination, int32_t destinationCapacity) noexcept {
    if (selector != CONV_GB_TO_WIDE && selector != CONV_WIDE_TO_GB) {
        os::setInvalidParameterError();
        return 0;
    }
    const bool toWide = selector == CONV_GB_TO_WIDE;
    int32_t result = 0;
    if (os::systemGb18030(toWide, source, sourceLength, destination, destinationCapacity,
                          &result)) {
        return result;
    }
    return toWide ? gb18030::decode(static_cast<const uint8_t*>(source), sourceLength,
                                    static_cast<char16_t*>(destination), destinationCapacity)
                  : gb18030::encode(static_cast<const char16_t*>(source), sourceLength,
                                    static_cast<uint8_t*>(destination), destinationCapacity);
}

namespace {

char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool equalsUpper(std::u16string_view s, std::u16string_view upperWord) {
    if (s.size() != upperWord.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (upper(s[i]) != upperWord[i]) return false;
    }
    return true;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices in every folder, with
// any extension: "nul.txt" is the device too.
bool isDeviceName(std::u16string_view component) {
    const std::u16string_view base = component.substr(0, component.find(u'.'));
    for (std::u16string_view word : {u"CON", u"PRN", u"AUX", u"NUL"}) {
        if (equalsUpper(base, word)) return true;
    }
    if (base.size() == 4 && base[3] >= u'1' && base[3] <= u'9') {
        return equalsUpper(base.substr(0, 3), u"COM") || equalsUpper(base.substr(0, 3), u"LPT");
    }
    return false;
}

}  // namespace

bool isSafeEntryName(std::u16string_view name, bool aliasing) noexcept {
    if (name.empty() || isPathSeparator(name[0])) return false;  // absolute, UNC, device
    // A drive letter, relative ("C:x") or absolute ("C:\x").
    if (name.size() >= 2 && name[1] == u':' && upper(name[0]) >= u'A' && upper(name[0]) <= u'Z') {
        return false;
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !isPathSeparator(name[end])) ++end;
        const std::u16string_view part = name.substr(start, end - start);
        if (part == u"." || part == u"..") return false;
        if (aliasing && !part.empty()) {
            if (part.back() == u'.' || part.back() == u' ') return false;
            if (part.find(u':') != std::u16string_view::npos) return false;
            if (isDeviceName(part)) return false;
        }
        start = end + 1;
    }
    return true;
}

}  // namespace vilm
