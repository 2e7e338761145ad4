#include "output.h"

#include "os.h"
#include "utf.h"

namespace vilm::cli {
namespace {

const char16_t kHex[] = u"0123456789abcdef";

void appendHex(std::u16string& out, unsigned value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

bool isBidiControl(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::u16string printable(std::u16string_view name) {
    std::u16string out;
    out.reserve(name.size());
    for (const char16_t c : name) {
        if (c == u'\n') {
            out += u"\\n";
        } else if (c == u'\r') {
            out += u"\\r";
        } else if (c == u'\t') {
            out += u"\\t";
        } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            out += u"\\x";
            appendHex(out, c, 2);
        } else if (isBidiControl(c)) {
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
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char16_t>(c);
        } else {
            out += u"\\x";
            appendHex(out, c, 2);
        }
    }
    return out;
}

std::u16string fromUtf8(std::string_view text) {
    std::u16string out;
    if (utf::toUtf16(text, out)) return out;
    out.clear();
    for (const char b : text) out += static_cast<unsigned char>(b) < 0x80 ? char16_t(b) : u'?';
    return out;
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    if (utf::toUtf8(text, out)) return out;
    out.clear();
    for (const char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

void printUtf8(const std::string& text) {
    if (os::isTerminal(os::StandardStream::out)) {
        os::printOut(fromUtf8(text));
    } else {
        os::writeOut(text.data(), text.size());
    }
}

void complain(std::u16string_view text) {
    os::printErr(u"vilmpak: " + std::u16string(text) + u"\n");
}

}  // namespace vilm::cli
