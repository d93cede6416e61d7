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
