/*
 * Converts between UTF-8 and UTF-16 by rebuilding each code point from its units and rejecting any
 * input that does not encode exactly one scalar value. Both converters clear `out` first and
 * report the result as a bool rather than throwing. decimal formats an unsigned count as UTF-16
 * digits.
 */
#include "utf.h"

namespace vilm::utf {

bool toUtf16(std::string_view in, std::u16string& out) {
    out.clear();
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        const unsigned char b0 = static_cast<unsigned char>(in[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        unsigned extra;
        char32_t cp;
        char32_t minimum;
        // The lead byte's high bits give the number of continuation bytes. A lone continuation
        // byte (10xxxxxx) or F8..FF falls to the failure branch.
        if ((b0 & 0xE0) == 0xC0) {
            extra = 1, cp = b0 & 0x1F, minimum = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2, cp = b0 & 0x0F, minimum = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3, cp = b0 & 0x07, minimum = 0x10000;
        } else {
            return false;
        }
        // Fails unless extra+1 bytes remain from i, so a sequence cut off at the end is rejected
        // rather than read past the view.
        if (in.size() - i <= extra) return false;
        for (unsigned k = 1; k <= extra; ++k) {
            const unsigned char b = static_cast<unsigned char>(in[i + k]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // The checks reject three cases: overlong forms (C0 80 builds 0, below 0x80), values past
        // U+10FFFF (F4 90 80 80, and any F5..F7 lead), and encoded surrogates. E4 B8 AD builds 4,
        // then 0x138, then 0x4E2D.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        // For example, U+1F600 minus 0x10000 is 0xF600. 0xF600 >> 10 is 0x3D, giving D83D, and the
        // low ten bits are 0x200, giving DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += extra + 1;
    }
    return true;
}

std::u16string decimal(uint64_t n) {
    std::u16string s;
    do {
        // Each digit is inserted at the front, so 305 yields "5", then "05", then "305". The
        // do-while makes 0 give "0" rather than an empty string.
        s.insert(s.begin(), static_cast<char16_t>(u'0' + n % 10));
        n /= 10;
    } while (n != 0);
    return s;
}

bool toUtf8(std::u16string_view in, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high unit needs a low unit right after it. Otherwise the string fails, including
            // when the high unit is the last unit.
            if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[++i] - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        // Each branch uses the shortest form, so output from valid input never contains an
        // overlong sequence. A code point above U+FFFF (at most U+10FFFF) always takes four bytes.
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

}  // namespace vilm::utf
