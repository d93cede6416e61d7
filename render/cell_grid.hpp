#pragma once
// How the spreadsheet readers fill a Sheet: every row and cell slot that
// comes into being is paid from the render's cell budget, the page of one
// sheet holds a bounded number of cells (the writer pads every row to the
// widest), column widths stop at the 100 columns the sheet writer shows, and
// merges that cannot be seen are dropped once the sheet is complete.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// Cells the page of one sheet writes, the empty cells that pad each row out
// to the longest included, with each row counted as three more (its number
// and its own layout cost the web view about that much): a few megabytes
// that the preview shows in seconds.
inline constexpr size_t kPageCells = 200'000;
inline constexpr size_t kRowCost = 3;

// Whether a page of `rows` rows, each padded to `columns` cells, stays within
// kPageCells.
bool fits_page(size_t rows, size_t columns);

// Puts `cell` at (row, col), replacing what was there. Each new row (gaps
// included) and each new slot of the row (gaps included) costs one unit of
// `budget`. When the budget cannot pay, or the page would pass kPageCells,
// the cell is dropped, nothing changes and the answer is false.
bool place_cell(Sheet& sheet, size_t row, size_t col, SheetCell cell, size_t& budget);

// Appends `blank` empty rows, then a row of cells as they stand (gaps already
// filled), up to `copies` times, as far as the page allows; the budget is not
// charged. Answers how many copies were appended: at 0 nothing changed.
size_t append_row(Sheet& sheet, size_t blank, const std::vector<SheetCell>& cells, size_t copies);

// Sets columns first..last (inclusive, cut at column 99) to `width`; columns
// before them that have no width yet get the default. A width that is not
// finite changes nothing.
void set_col_width(std::vector<float>& widths, size_t first, size_t last, float width);

// Drops the widths of columns past the longest row, which would pad every row
// of the page with empty cells. Called once a sheet is complete.
void fit_widths(Sheet& sheet);

// Keeps, in order, the merges that start inside the rows and the 100 columns.
void keep_visible_merges(Sheet& sheet);

// "Sheet "{}" is large, so only the first part of it is shown."
std::string large_sheet_notice(std::string_view sheet);

}  // namespace tavix_render
