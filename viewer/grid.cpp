/*
 * Keeps data rows in rows_ and the header in kGridColumns, so grid row r is rows_[r - 1]; numbers
 * stay integers until cellText formats them, which lets sorting compare them directly.
 */
#include "grid.h"

#include <algorithm>
#include <limits>

#include "texts.h"

namespace vilm::viewer {

// Name column left aligned, the four number columns right aligned.
const GridColumn kGridColumns[kColumns] = {
    {u"文件名", 4000, 1},     {u"类", 200, 7},        {u"文件偏移", 1000, 7},
    {u"压缩后大小", 1000, 7}, {u"文件大小", 1000, 7},
};

int64_t textToNumber(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    // Only one sign is read: "--5" stops at the second '-' and gives 0.
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    int64_t value = 0;
    // Stopping past this bound keeps value * 10 + 9 within int64_t, so a long digit run ends near
    // the limit instead of overflowing.
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / 10 - 9;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (value > kLimit) break;
        value = value * 10 + (text[i] - u'0');
    }
    // Example: "  -42x" skips two blanks, reads 42, stops at 'x' and returns -42.
    return negative ? -value : value;
}

int compareNoCase(std::u16string_view a, std::u16string_view b) {
    const auto fold = [](char16_t c) {
        // Only A-Z fold; every other unit compares by its raw value.
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = fold(a[i]), y = fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    // Equal over the shorter length: the shorter sorts first, so "ab" against "ABC" gives -1.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

void Grid::clear() {
    rows_.clear();
    // This placeholder makes rowCount() 2 after clearing; finishListing removes it once entries
    // were added.
    rows_.push_back(Row{{}, {0, 0, 0, 0}, true});
}

void Grid::addRow(std::u16string_view name, int32_t type, int32_t offset, int32_t compressedSize,
                  int32_t size) {
    rows_.push_back(Row{std::u16string(name), {type, offset, compressedSize, size}, false});
}

void Grid::removeRow(int32_t row) {
    if (row < 1 || row >= rowCount()) return;
    rows_.erase(rows_.begin() + (row - 1));
}

std::u16string Grid::cellText(int32_t row, int col) const {
    if (col < 0 || col >= kColumns || row < 0 || row >= rowCount()) return {};
    if (row == 0) return kGridColumns[col].header;
    const Row& r = rows_[static_cast<size_t>(row - 1)];
    if (r.empty) return {};
    return col == 0 ? r.name : decimal32(r.numbers[col - 1]);
}

void Grid::sortByColumn(int col) {
    if (col < 0 || col >= kColumns) return;
    if (sortCodeFor(col) == kSortTextAscendingNoCase) {
        std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) {
            return compareNoCase(a.name, b.name) < 0;
        });
    } else {
        // The numbers are the cells' own values, so comparing them is
        // comparing the cells' text as numbers; an empty cell counts as 0.
        const size_t k = static_cast<size_t>(col - 1);
        std::stable_sort(rows_.begin(), rows_.end(),
                         [k](const Row& a, const Row& b) { return a.numbers[k] < b.numbers[k]; });
    }
}

}  // namespace vilm::viewer
