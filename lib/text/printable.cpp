/*
 * Escapes a UTF-16 name or a raw byte string for display. Both functions walk their input one unit
 * at a time and, for each unit, either copy it, copy a surrogate pair whole, or write a short
 * escape built by appendHex.
 */
#include "printable.h"

namespace vilm::text {
namespace {

const char16_t kHex[] = u"0123456789abcdef";

void appendHex(std::u16string& out, unsigned value, int digits) {
    // Prints exactly `digits` nibbles, most significant first, and drops any higher bits. For 2
    // digits the shifts are 4 then 0, so 0x1B becomes "1b" and the output is "\x1b".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// Characters that are invisible but change how a terminal lays out or
// orders the text around them.
bool isLayoutControl(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::u16string printable(std::u16string_view name) {
    std::u16string out;
    // This is only a lower bound, since each escape takes more units than the character it
    // replaces.
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        if (c == u'\n') {
            out += u"\\n";
        } else if (c == u'\r') {
            out += u"\\r";
        } else if (c == u'\t') {
            out += u"\\t";
        } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            out += u"\\x";
            appendHex(out, c, 2);
        } else if (isHigh(c) && i + 1 < name.size() && isLow(name[i + 1])) {
            out += c;
            out += name[++i];
        } else if (isLayoutControl(c) || isHigh(c) || isLow(c)) {
            out += u"\\u";
            appendHex(out, c, 4);
        } else {
            out += c;
        }
    }
    return out;
}

std::u16string printableBytes(std::string_view bytes) {
    std::u16string out;
    for (const char b : bytes) {
        const auto c = static_cast<unsigned char>(b);
        // Only 20..7E pass through; '\' (0x5C) is kept. A byte such as 0xE4 becomes "\xe4".
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char16_t>(c);
        } else {
            out += u"\\x";
            appendHex(out, c, 2);
        }
    }
    return out;
}

}  // namespace vilm::text
