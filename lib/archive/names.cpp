#include "names.h"

#include <algorithm>
#include <vector>

#include "gb18030.h"
#include "os.h"

namespace vilm {
namespace {

int32_t codecConvert(bool toWide, const void* source, int32_t sourceLength, void* destination,
                     int32_t destinationCapacity) noexcept {
    return toWide ? gb18030::decode(static_cast<const uint8_t*>(source), sourceLength,
                                    static_cast<char16_t*>(destination), destinationCapacity)
                  : gb18030::encode(static_cast<const char16_t*>(source), sourceLength,
                                    static_cast<uint8_t*>(destination), destinationCapacity);
}

// Elements of a source as the conversion reads them: sourceLength, or up to
// and including the terminator for -1.
template <typename Unit>
int32_t elements(const Unit* source, int32_t sourceLength) {
    if (sourceLength != -1) return sourceLength;
    int32_t n = 0;
    while (source[n] != 0) ++n;
    return n + 1;
}

template <typename From, typename To>
bool convertsBack(const From* source, int32_t sourceLength, const To* converted, int32_t count) {
    const int32_t n = elements(source, sourceLength);
    if (n <= 0 || count <= 0) return false;
    std::vector<From> back(static_cast<size_t>(n));
    const bool toWide = sizeof(From) == 1;
    return codecConvert(!toWide, converted, count, back.data(), n) == n &&
           std::equal(back.begin(), back.end(), source);
}

}  // namespace

bool systemResultStands(bool toWide, const void* source, int32_t sourceLength,
                        const void* converted, int32_t count) noexcept {
    try {
        return toWide ? convertsBack(static_cast<const uint8_t*>(source), sourceLength,
                                     static_cast<const char16_t*>(converted), count)
                      : convertsBack(static_cast<const char16_t*>(source), sourceLength,
                                     static_cast<const uint8_t*>(converted), count);
    } catch (...) {
        return false;  // no memory for the check: the name is not taken
    }
}

int32_t gb18030convert(int32_t selector, const void* source, int32_t sourceLength,
                       void* destination, int32_t destinationCapacity) noexcept {
    if (selector != CONV_GB_TO_WIDE && selector != CONV_WIDE_TO_GB) {
        os::setInvalidParameterError();
        return 0;
    }
    const bool toWide = selector == CONV_GB_TO_WIDE;
    int32_t result = 0;
    if (destinationCapacity > 0 && source != nullptr && destination != nullptr &&
        os::systemGb18030(toWide, source, sourceLength, destination, destinationCapacity,
                          &result)) {
        // The system is asked strictly, but its translation library takes no
        // such flag, and editions differ. Its answer stands only where it is
        // the codec's own; otherwise the codec answers, so a name converts
        // (or fails) the same with or without the system's support.
        if (result > 0 && systemResultStands(toWide, source, sourceLength, destination, result)) {
            return result;
        }
    }
    return codecConvert(toWide, source, sourceLength, destination, destinationCapacity);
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

// The digits that follow COM and LPT in a device name: 1 to 9 and the
// superscripts one, two and three, which Windows takes as 1, 2 and 3.
bool isPortDigit(char16_t c) {
    return (c >= u'1' && c <= u'9') || c == u'\u00B9' || c == u'\u00B2' || c == u'\u00B3';
}

// CON, CONIN$, CONOUT$, PRN, AUX, NUL, COM1-9 and LPT1-9 (and COM¹-³,
// LPT¹-³) name devices in every folder, with any extension: "nul.txt" is the
// device too. Spaces before the extension are dropped as the system drops
// them, so "con .txt" is the console.
bool isDeviceName(std::u16string_view component) {
    std::u16string_view base = component.substr(0, component.find(u'.'));
    while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
    for (std::u16string_view word : {u"CON", u"CONIN$", u"CONOUT$", u"PRN", u"AUX", u"NUL"}) {
        if (equalsUpper(base, word)) return true;
    }
    if (base.size() == 4 && isPortDigit(base[3])) {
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
