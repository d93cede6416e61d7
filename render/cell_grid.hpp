#pragma once
// How the spreadsheet readers fill a Sheet: every row and cell slot that
// comes into being is paid from the render's cell budget, column widths stop
// at the 100 columns the sheet writer shows, and merges that cannot be seen
// are dropped once the sheet is complete.

#include <cstddef>
#include <optional>
#include <string>

#include "render/document.hpp"

namespace tavix_render {

// A cell format of a spreadsheet reader: how a cell's value is written and
// drawn. Absent colours and alignment leave the reader's defaults.
struct CellStyle {
  std::string format = "General";  // number-format code
  std::optional<Rgb> color;        // font colour
  std::optional<Rgb> fill;         // background
  bool bold = false, italic = false;
  std::optional<Align> align;
  bool operator==(const CellStyle&) const = default;
};

inline constexpr size_t kGridColumns = 100;        // column indexes 0 to 99
inline constexpr float kDefaultColumnWidth = 48.0f;  // points

// Puts `cell` at (row, col), replacing what was there. Each new row (gaps
// included) and each new slot of the row (gaps included) costs one unit of
// `budget`. When the budget cannot pay, the cell is dropped, nothing changes
// and the answer is false.
bool place_cell(Sheet& sheet, size_t row, size_t col, SheetCell cell, size_t& budget);

// Sets columns first..last (inclusive, cut at column 99) to `width`; columns
// before them that have no width yet get the default. A width that is not
// finite changes nothing.
void set_col_width(std::vector<float>& widths, size_t first, size_t last, float width);

// Keeps, in order, the merges that start inside the rows and the 100 columns.
void keep_visible_merges(Sheet& sheet);

}  // namespace tavix_render
