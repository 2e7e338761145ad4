/*
 * Shapes the text a common file dialog exchanges: the flags of each mode, the filter with NUL
 * separators, the padded file buffer, and the reading of the buffer the dialog fills.
 */
#include "mComDlg.h"

namespace vilm::mComDlg {

uint32_t DialogFlags(int32_t mode, uint32_t extra) {
    uint32_t flags = 0;
    switch (mode) {
        case kOpenOne:
            flags = 0x81000;
            break;
        case kOpenMany:
            flags = 0x81200;
            break;
        case kSave:
            flags = 0x80000;
            break;
    }
    return flags | extra;
}

std::u16string ConvertFilter(std::u16string_view filter) {
    std::u16string out(filter);
    for (char16_t& c : out) {
        if (c == u'|') c = u'\0';
    }
    out.append(2, u'\0');
    return out;
}

std::u16string FileBuffer(std::u16string_view initial, size_t n) {
    std::u16string out(initial);
    out.push_back(u'\0');
    // Example: "a.pak" with n = 260 gives five units, a NUL and 254 blanks, 260 in all.
    if (initial.size() < n) out.resize(n, u' ');
    return out;
}

std::vector<std::u16string> SplitResult(std::u16string_view buffer, int32_t mode) {
    if (mode != kOpenMany) return {std::u16string(buffer.substr(0, buffer.find(u'\0')))};
    std::vector<std::u16string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = buffer.find(u'\0', start);
        parts.emplace_back(
            buffer.substr(start, end == std::u16string_view::npos ? end : end - start));
        if (end == std::u16string_view::npos) break;
        start = end + 1;
    }
    // parts always holds at least one element, so u cannot wrap below zero.
    const size_t u = parts.size() - 1;
    if (u <= 2) return {parts[0]};
    std::u16string folder = parts[0];
    if (folder.empty() || folder.back() != u'\\') folder += u'\\';
    std::vector<std::u16string> paths;
    // Example: "D\0a\0b\0\0" plus a tail splits into D, a, b, "" and the tail, so u = 4 and the
    // paths are D\a and D\b.
    for (size_t i = 1; i + 1 < u; ++i) paths.push_back(folder + parts[i]);
    return paths;
}

}  // namespace vilm::mComDlg
