// Tables built from the cell edges of every row: grid columns, spans and
// vertical merges.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "render/table_grid.hpp"
#include "tests/render/fixture_file.hpp"

namespace {

using namespace tavix_render;

// A row of cells given as (right edge, merge); each cell holds its number.
EdgeRow row(int32_t left, std::initializer_list<std::pair<int32_t, CellMerge>> cells) {
  // The caller gives edges in rising order for a plain row; nothing is sorted here, so a case can
  // also pass repeated or backward edges on purpose.
  EdgeRow r;
  r.left = left;
  for (auto [right, merge] : cells) {
    EdgeCell c;
    Para p;
    Run text;
    // The size is read before the push, so the number is the cell's index in its row: the first
    // cell holds "0". Cells merged away still use up a number, which is how an expected shape can
    // go from 0 to 2.
    text.text = std::to_string(r.cells.size());
    p.runs.push_back(std::move(text));
    c.cell.blocks.emplace_back(std::move(p));
    c.right = right;
    c.merge = merge;
    r.cells.push_back(std::move(c));
  }
  return r;
}

// Down starts a vertical merge, Up continues the cell above it, and Left joins a cell to its left
// neighbour.
constexpr CellMerge N = CellMerge::None, D = CellMerge::Down, U = CellMerge::Up, L = CellMerge::Left;

// In the expected shape a cell reads text:colspan:rowspan, with a space between cells, a bar
// between rows and "-" for a cell without text. Edges are twips and widths are points, so an edge
// step of 1440 gives 1440 / 20 = 72.
TEST(TableGrid, ColumnsFromTheEdgesOfEveryRow) {
  struct Case {
    const char* what;
    std::vector<EdgeRow> rows;
    std::vector<float> widths;
    const char* want;
  };
  // Where edges nearly meet, the expected widths follow the smallest of each group: 0 and 4 give
  // 0, 1440 and 1446 give 1440, 2880 and 2877 give 2877. The second column is then (2877 - 1440) /
  // 20 = 71.85.
  std::vector<Case> cases = {
      {"a later row with more cells under a merged header",
       {row(0, {{2880, N}, {5760, N}}), row(0, {{1440, N}, {2880, N}, {4320, N}, {5760, N}})},
       {72, 72, 72, 72},
       "0:2:1 1:2:1|0:1:1 1:1:1 2:1:1 3:1:1"},
      {"a vertical merge over two rows, then a row spanning three columns",
       {row(0, {{1440, D}, {2880, N}}), row(0, {{1440, U}, {2880, N}}), row(0, {{1440, U}, {2880, N}})},
       {72, 72},
       "0:1:3 1:1:1|1:1:1|1:1:1"},
      {"a merge ends at a cell that does not continue it",
       {row(0, {{1440, D}, {2880, N}}), row(0, {{1440, N}, {2880, N}}), row(0, {{1440, U}, {2880, N}})},
       {72, 72},
       "0:1:1 1:1:1|0:1:1 1:1:1|0:1:1 1:1:1"},
      {"edges a few twips apart are one grid line",
       {row(0, {{1440, N}, {2880, N}}), row(4, {{1446, N}, {2877, N}})},
       {72, 71.85f},
       "0:1:1 1:1:1|0:1:1 1:1:1"},
      {"a cell merged into its left neighbour widens it",
       {row(0, {{1440, N}, {2880, L}, {4320, N}})},
       {72, 72, 72},
       "0:2:1 2:1:1"},
      {"a row that starts right of the table gets an empty cell before it",
       {row(0, {{1440, N}, {2880, N}}), row(1440, {{2880, N}})},
       {72, 72},
       "0:1:1 1:1:1|-:1:1 0:1:1"},
      {"an empty cell of no width is left out",
       {row(0, {{1440, N}, {1440, N}, {2880, N}})},
       {72, 72},
       "0:1:1 2:1:1"},
      {"a cell of no width that holds text keeps a column",
       {row(0, {{1440, N}, {1440, N}, {1440, N}}), row(0, {{1440, N}})},
       {72},
       "0:1:1 1:1:1 2:1:1|0:1:1"},
      {"edges that run backwards count as no width",
       {row(0, {{2880, N}, {1440, N}})},
       {144},
       "0:1:1 1:1:1"},
  };
  for (auto& c : cases) {
    // row() puts text in each cell, so the one case about an empty cell has to clear it here. The
    // case is found by its description, so the two strings must be changed together.
    if (c.what == std::string("an empty cell of no width is left out")) c.rows[0].cells[1].cell.blocks.clear();
    // The rows are moved out, which is why the loop takes the cases by non-const reference. The
    // true passed here is expected back as the table's borders flag.
    Table t = grid_table(std::move(c.rows), true);
    EXPECT_EQ(t.widths, c.widths) << c.what;
    EXPECT_EQ(render_fixture::table_shape(t), c.want) << c.what;
    EXPECT_TRUE(t.borders) << c.what;
  }
}

TEST(TableGrid, CellsMergedAcrossGiveTheirTextToTheCellTheyWiden) {
  std::vector<EdgeRow> rows = {row(0, {{1440, N}, {2880, L}, {4320, L}, {5760, N}})};
  // A cell holding only its empty paragraph (as .doc cells do) adds nothing.
  rows[0].cells[1].cell.blocks = {Block{Para{}}};
  // Cells 1 and 2 both join cell 0, giving a colspan of 3. The blocks left in it are "0" and "2",
  // in their old order, and cell 3 stays on its own.
  Table t = grid_table(std::move(rows), true);
  ASSERT_EQ(t.rows.size(), 1u);
  ASSERT_EQ(t.rows[0].size(), 2u);
  const Cell& merged = t.rows[0][0];
  EXPECT_EQ(merged.colspan, 3u);
  std::vector<std::string> texts;
  for (const Block& b : merged.blocks) texts.push_back(render_fixture::text_of(b));
  EXPECT_EQ(texts, (std::vector<std::string>{"0", "2"}));
  EXPECT_EQ(render_fixture::text_of(t.rows[0][1].blocks.at(0)), "3");
}

TEST(TableGrid, WithoutEdgesCellsStandOnePerColumn) {
  // A row without edges (a Word 6 table, or a row definition cut short).
  std::vector<EdgeRow> rows = {row(0, {{1440, D}, {2880, N}}), row(0, {{0, U}, {0, N}, {0, N}})};
  // One row without edges is enough to leave the whole table without widths. Merges still work by
  // position: the Up cell continues the Down cell above it, hence the rowspan of 2 and a second
  // row that starts at cell 1.
  rows[1].edges = false;
  Table t = grid_table(std::move(rows), false);
  EXPECT_TRUE(t.widths.empty());
  EXPECT_EQ(render_fixture::table_shape(t), "0:1:2 1:1:1|1:1:1 2:1:1");
  EXPECT_FALSE(t.borders);

  // More grid columns than a table keeps: no widths either.
  std::vector<EdgeRow> many(1);
  // Steps of 100 twips keep the edges too far apart to be joined as one grid line, so this row
  // needs one column more than the limit. Its cells must all survive even though the widths are
  // dropped.
  for (int32_t i = 1; i <= static_cast<int32_t>(kMaxEdgeColumns) + 1; ++i) {
    EdgeCell c;
    c.right = 100 * i;
    many[0].cells.push_back(std::move(c));
  }
  Table wide = grid_table(std::move(many), true);
  EXPECT_TRUE(wide.widths.empty());
  ASSERT_EQ(wide.rows.size(), 1u);
  EXPECT_EQ(wide.rows[0].size(), kMaxEdgeColumns + 1);
}

}  // namespace
