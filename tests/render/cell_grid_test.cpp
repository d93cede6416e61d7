#include "render/cell_grid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace tavix_render;

SheetCell cell(std::string text) {
  SheetCell c;
  c.text = std::move(text);
  return c;
}

// The lengths of the rows, e.g. {1, 0, 4}.
std::vector<size_t> shape_of(const Sheet& s) {
  std::vector<size_t> out;
  for (const auto& r : s.rows) out.push_back(r.size());
  return out;
}

TEST(CellGrid, CostSequence) {
  constexpr size_t kHuge = std::numeric_limits<size_t>::max();
  struct Step {
    size_t row, col;
    const char* text;
    bool placed;
    size_t budget_after;
    std::vector<size_t> rows_after;
  };
  // One sheet and one budget of 10, step by step.
  const std::vector<Step> steps = {
      {0, 0, "a", true, 8, {1}},           // one row + one slot
      {2, 3, "b", true, 2, {1, 0, 4}},     // rows 1, 2 + slots 0..3 of row 2
      {2, 3, "c", true, 2, {1, 0, 4}},     // an existing slot is free and replaced
      {0, 5, "d", false, 2, {1, 0, 4}},    // five slots: refused, nothing changes
      {0, 1, "e", true, 1, {2, 0, 4}},     // still fits after a refusal
      {1, 0, "f", true, 0, {2, 1, 4}},     // the last unit
      {1, 0, "g", true, 0, {2, 1, 4}},     // free even with nothing left
      {3, 0, "h", false, 0, {2, 1, 4}},    // a new row cannot be paid
      {kHuge, 0, "i", false, 0, {2, 1, 4}},
      {0, kHuge, "j", false, 0, {2, 1, 4}},
  };
  Sheet s;
  size_t budget = 10;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& st = steps[i];
    EXPECT_EQ(place_cell(s, st.row, st.col, cell(st.text), budget), st.placed) << "step " << i;
    EXPECT_EQ(budget, st.budget_after) << "step " << i;
    EXPECT_EQ(shape_of(s), st.rows_after) << "step " << i;
  }
  EXPECT_EQ(s.rows[0][0].text, "a");
  EXPECT_EQ(s.rows[0][1].text, "e");
  EXPECT_EQ(s.rows[1][0].text, "g");
  EXPECT_EQ(s.rows[2][3].text, "c");
  // Gap cells are the plain empty cell.
  const SheetCell& gap = s.rows[2][1];
  EXPECT_TRUE(gap.text.empty());
  EXPECT_FALSE(gap.color || gap.fill || gap.bold || gap.italic);
  EXPECT_EQ(gap.align, Align::Left);
}

TEST(CellGrid, CostsThatCannotBeCountedAreRefused) {
  // Even an unlimited budget cannot pay for a row past the end of memory.
  Sheet s;
  size_t budget = std::numeric_limits<size_t>::max();
  EXPECT_FALSE(place_cell(s, std::numeric_limits<size_t>::max(), 0, cell("x"), budget));
  EXPECT_EQ(budget, std::numeric_limits<size_t>::max());
  EXPECT_TRUE(s.rows.empty());
}

// The page pads every row to the longest, and each row costs a few cells
// more: a far cell is paid across the whole sheet, whatever the budget still
// holds; column widths pad nothing once they are fitted to the rows.
TEST(CellGrid, PageHoldsTheWrittenCellsPaddingIncluded) {
  constexpr size_t kHuge = std::numeric_limits<size_t>::max();
  const size_t most_rows = kPageCells / (kGridColumns + kRowCost);  // rows 100 cells wide
  struct Case {
    const char* what;
    size_t first_col, row, col;
    bool placed;
  };
  for (const Case& c : std::vector<Case>{
           {"a far row under a wide first row", 99, most_rows, 0, false},
           {"the last row that fits", 99, most_rows - 1, 0, true},
           {"a wide cell under many rows", 0, most_rows, 99, false},
           {"a wide cell on the last row that fits", 0, most_rows - 1, 99, true},
           {"a far row of a narrow sheet", 0, kPageCells / (1 + kRowCost) - 1, 0, true},
           {"one row past it", 0, kPageCells / (1 + kRowCost), 0, false},
       }) {
    SCOPED_TRACE(c.what);
    Sheet s;
    size_t budget = kHuge;
    set_col_width(s.widths, 0, 99, 30);  // widths alone widen nothing
    ASSERT_TRUE(place_cell(s, 0, c.first_col, cell("first"), budget));
    const size_t before = budget;
    EXPECT_EQ(place_cell(s, c.row, c.col, cell("far"), budget), c.placed);
    if (!c.placed) {
      EXPECT_EQ(budget, before);
      EXPECT_EQ(s.rows.size(), 1u);
    }
    fit_widths(s);
    EXPECT_EQ(s.widths.size(), s.longest_row);
    EXPECT_LE(s.rows.size() * (s.longest_row + kRowCost), kPageCells);
  }
}

TEST(CellGrid, RowsAppendedAsTheyStand) {
  Sheet s;
  const std::vector<SheetCell> wide(1000, cell("w"));
  // 199 rows of 1,000 cells fill the page: three blank rows and 300 copies
  // leave room for 196 of them.
  const size_t most = kPageCells / (1000 + kRowCost);
  EXPECT_EQ(append_row(s, 3, wide, 300), most - 3);
  EXPECT_EQ(s.rows.size(), most);
  EXPECT_TRUE(s.rows[2].empty());
  EXPECT_EQ(s.longest_row, 1000u);
  EXPECT_EQ(append_row(s, 0, {cell("x")}, 1), 0u);  // full: nothing changes
  EXPECT_EQ(s.rows.size(), most);
  EXPECT_EQ(append_row(s, 0, wide, 0), 0u);
}

TEST(CellGrid, ColumnWidths) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<float> before;
    size_t first, last;
    float width;
    std::vector<float> after;
  };
  std::vector<float> ninety_eight(98, 48.0f);
  std::vector<float> hundred = ninety_eight;
  hundred.push_back(9);
  hundred.push_back(9);
  for (const Case& c : std::vector<Case>{
           {{}, 2, 3, 20, {48, 48, 20, 20}},
           {{10, 11, 12, 13, 14}, 1, 2, 5, {10, 5, 5, 13, 14}},
           {{10}, 0, 0, 0, {0}},
           {{10}, 2, 2, -3, {10, 48, -3}},
           {{}, 98, 16383, 9, hundred},
           {{}, 100, 200, 9, {}},
           {{1, 2}, 3, 1, 9, {1, 2}},
           {{}, 2, 3, nan, {}},
           {{1}, 0, 5, inf, {1}},
           {{1}, 0, 5, -inf, {1}},
       }) {
    std::vector<float> w = c.before;
    set_col_width(w, c.first, c.last, c.width);
    EXPECT_EQ(w, c.after) << c.first << ".." << c.last << " = " << c.width;
  }
}

TEST(CellGrid, KeepVisibleMerges) {
  Sheet s;
  s.rows.resize(10);
  s.merges = {{0, 0, 2, 2}, {10, 0, 1, 2}, {0, 100, 2, 1}, {9, 99, 5, 5}, {3, 4, 1, 1}};
  keep_visible_merges(s);
  ASSERT_EQ(s.merges.size(), 3u);
  EXPECT_EQ(s.merges[0].row, 0u);
  EXPECT_EQ(s.merges[1].row, 9u);
  EXPECT_EQ(s.merges[1].col, 99u);
  EXPECT_EQ(s.merges[1].rows, 5u);
  EXPECT_EQ(s.merges[2].row, 3u);
}

}  // namespace
