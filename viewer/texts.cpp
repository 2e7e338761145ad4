/*
 * Builds the viewer's status texts by joining fixed Chinese phrases with decimal numbers and entry
 * names; every number goes through one 64-bit digit writer.
 */
#include "texts.h"

namespace vilm::viewer {

namespace {

// Fills the buffer from its end backwards, so the do-while still writes "0" for zero; for -305 it
// stores 5, 0, 3 and then the sign.
std::u16string decimalOf(int64_t v) {
    const bool negative = v < 0;
    if (negative) v = -v;
    char16_t digits[20];
    size_t i = sizeof digits / sizeof digits[0];
    do {
        digits[--i] = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative) digits[--i] = u'-';
    return std::u16string(digits + i, digits + sizeof digits / sizeof digits[0]);
}

}  // namespace

// Through 64 bits, so that the most negative value has a magnitude.
std::u16string decimal32(int32_t n) { return decimalOf(n); }

std::u16string listDoneText(int32_t entries) {
    return u"列表完成,共有 " + decimal32(entries) + u" 个文件";
}

std::u16string listErrorText(int32_t result) { return u"列表错误,返回值 " + decimal32(result); }

std::u16string unpackRowText(int32_t i, int32_t m, std::u16string_view name) {
    return u"正在解压第 " + decimal32(i) + u" 个文件,共有 " + decimal32(m) + u" 个文件:\n" +
           std::u16string(name);
}

std::u16string unpackEntryText(std::u16string_view name) {
    return u"正在解压文件:\n" + std::u16string(name);
}

std::u16string unpackDoneText(uint32_t failures) {
    std::u16string text = u"解压完成";
    if (failures != 0) {
        // Called directly with the unsigned count, so values above the int32 range stay positive.
        text += u"," + decimalOf(failures) + u" 个文件失败";
    }
    return text;
}

}  // namespace vilm::viewer
