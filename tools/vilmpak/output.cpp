/*
 * Converts text between UTF-8 and UTF-16, and writes results and "vilmpak:" diagnostics through
 * the os layer.
 */
#include "output.h"

#include "os.h"
#include "utf.h"

namespace vilm::cli {

std::u16string fromUtf8(std::string_view text) {
    std::u16string out;
    if (utf::toUtf16(text, out)) return out;
    out.clear();
    // On a failed conversion the whole text is redone byte by byte, so even its valid characters
    // beyond ASCII become '?'.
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
