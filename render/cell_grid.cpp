#include "render/cell_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavix_render {

namespace {

constexpr size_t kNever = std::numeric_limits<size_t>::max();

// How many slots grow a list of `have` entries until index `at` exists;
// kNever when that count does not fit in a size_t.
size_t growth(size_t have, size_t at) {
  if (at < have) return 0;
  if (at == kNever && have == 0) return kNever;
  return at - have + 1;
}

}  // namespace

bool fits_page(size_t rows, size_t columns) {
  return columns < kPageCells && rows <= kPageCells / (columns + kRowCost);
}

bool place_cell(Sheet& sheet, size_t row, size_t col, SheetCell cell, size_t& budget) {
  const size_t rows = sheet.rows.size();
  const size_t new_rows = growth(rows, row);
  const size_t new_slots = growth(row < rows ? sheet.rows[row].size() : 0, col);
  // A cost that cannot be counted can never be paid.
  if (new_rows == kNever || new_slots == kNever || new_rows > kNever - new_slots) return false;
  const size_t cost = new_rows + new_slots;
  if (budget < cost) return false;
  // The page pads every row to the longest, so a far row or column is paid
  // for across the whole sheet.
  if (!fits_page(std::max(rows, row + 1), std::max(sheet.longest_row, col + 1))) return false;
  budget -= cost;
  if (new_rows > 0) sheet.rows.resize(row + 1);
  auto& cells = sheet.rows[row];
  if (new_slots > 0) cells.resize(col + 1);
  cells[col] = std::move(cell);
  sheet.longest_row = std::max(sheet.longest_row, cells.size());
  return true;
}

size_t append_row(Sheet& sheet, size_t blank, const std::vector<SheetCell>& cells, size_t copies) {
  const size_t columns = std::max(sheet.longest_row, cells.size());
  if (columns >= kPageCells) return 0;
  const size_t most = kPageCells / (columns + kRowCost);
  const size_t rows = sheet.rows.size();
  if (copies == 0 || rows > most || blank >= most - rows) return 0;
  copies = std::min(copies, most - rows - blank);
  sheet.rows.resize(rows + blank);
  for (size_t k = 0; k < copies; ++k) sheet.rows.push_back(cells);
  sheet.longest_row = columns;
  return copies;
}

void set_col_width(std::vector<float>& widths, size_t first, size_t last, float width) {
  if (!std::isfinite(width)) return;
  last = std::min(last, kGridColumns - 1);
  if (first > last) return;
  if (widths.size() < last + 1) widths.resize(last + 1, kDefaultColumnWidth);
  std::fill(widths.begin() + static_cast<ptrdiff_t>(first), widths.begin() + static_cast<ptrdiff_t>(last) + 1, width);
}

void fit_widths(Sheet& sheet) {
  if (sheet.widths.size() > sheet.longest_row) sheet.widths.resize(sheet.longest_row);
}

void keep_visible_merges(Sheet& sheet) {
  const size_t rows = sheet.rows.size();
  std::erase_if(sheet.merges, [rows](const Merge& m) { return m.row >= rows || m.col >= kGridColumns; });
}

std::string large_sheet_notice(std::string_view sheet) {
  return "Sheet \"" + std::string(sheet) + "\" is large, so only the first part of it is shown.";
}

}  // namespace tavix_render
