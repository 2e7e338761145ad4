// The model behind the grid fxMain: a header row (row 0) and data rows of
// five cells (name, type, offset, compressed size, size), with the grid
// operations the viewer uses: clearing to one empty row, appending a row per
// listed entry, removing a row, reading a cell as text and sorting ascending
// by a column.
//
// The window shows it through an owner-data list view, which asks for the
// cells of the visible rows only, so a listing of any length appears at once.
// Rows are numbered as the grid numbers them: row 0 is the header, data rows
// are 1 .. rowCount() - 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vilm::viewer {

constexpr int kColumns = 5;

struct GridColumn {
    const char16_t* header;
    int widthTwips;
    int alignment;  // 1 left, 7 right (both vertically centred)
};
extern const GridColumn kGridColumns[kColumns];

// The grid's sort codes.
constexpr int kSortNumericAscending = 3;
constexpr int kSortTextAscendingNoCase = 5;

// Decimal text to a number as the grid's readers convert it: blanks skipped,
// an optional sign, then digits up to the first other character; "" and text
// without digits give 0. Values beyond the 64-bit range stop growing there.
int64_t textToNumber(std::u16string_view text);

// ASCII letters compared without case, everything else unit by unit;
// negative, 0 or positive like strcmp.
int compareNoCase(std::u16string_view a, std::u16string_view b);

class Grid {
  public:
    // The start-up shape: the header and one empty data row.
    Grid() { clear(); }

    // Header and one empty data row (the grid's "row count := fixed rows + 1").
    void clear();

    // Appends a row for one listed entry: the name as given, the four numbers
    // in signed decimal. Names are kept whole: a TAB in a stored name stays in
    // column 0 instead of shifting the numbers into other columns.
    void addRow(std::u16string_view name, int32_t type, int32_t offset, int32_t compressedSize,
                int32_t size);

    // Removes data row `row` (1 .. rowCount() - 1); others are ignored.
    void removeRow(int32_t row);

    // Rows including the header.
    int32_t rowCount() const { return static_cast<int32_t>(rows_.size()) + 1; }

    // The text of a cell: row 0 gives the headers; a cell outside the grid
    // gives "". An empty row has empty cells.
    std::u16string cellText(int32_t row, int col) const;

    // Sorts the data rows ascending by `col`: column 0 with
    // kSortTextAscendingNoCase, the others with kSortNumericAscending. Rows
    // that compare equal keep their order. An empty row sorts as "" and 0.
    void sortByColumn(int col);

    // The sort code a header click on `col` uses.
    static int sortCodeFor(int col) {
        return col == 0 ? kSortTextAscendingNoCase : kSortNumericAscending;
    }

  private:
    struct Row {
        std::u16string name;
        int32_t numbers[4] = {0, 0, 0, 0};  // type, offset, compressed size, size
        bool empty = false;
    };
    std::vector<Row> rows_;
};

}  // namespace vilm::viewer
