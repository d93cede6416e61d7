#pragma once
// Tables whose rows give their cells by edges (the Word 97-2003 and RTF
// readers): the grid columns are the cell edges of every row together, so
// rows with more cells, merged header cells and rows of other widths line up
// the way the file draws them, each cell spanning the columns it covers.

#include <cstdint>
#include <vector>

#include "render/document.hpp"

namespace tavix_render {

// How a cell joins a neighbour.
enum class CellMerge : uint8_t {
  None,
  Down,  // starts a vertical merge with the cells below
  Up,    // continues the vertical merge of the cell above
  Left,  // continues the cell on its left (older files merge across so)
};

struct EdgeCell {
  Cell cell;
  int32_t right = 0;  // right edge, twips
  CellMerge merge = CellMerge::None;
};

struct EdgeRow {
  std::vector<EdgeCell> cells;
  int32_t left = 0;   // left edge of the first cell, twips
  bool edges = true;  // false: the row gives no edge for some of its cells
};

// Edges closer than this (twips) are one grid line: rows of one table often
// differ by a few twips.
inline constexpr int32_t kEdgeSnap = 10;
// Grid columns a table may have; past them, or when a row lacks edges, the
// table keeps its cells one per column and sizes itself.
inline constexpr size_t kMaxEdgeColumns = 1000;

// The table of these rows: widths in points from the grid, colspans of the
// columns each cell covers, rowspans of vertical merges (the continuing
// cells left out, as the writer wants them).
Table grid_table(std::vector<EdgeRow> rows, bool borders);

}  // namespace tavix_render
