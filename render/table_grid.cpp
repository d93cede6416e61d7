#include "render/table_grid.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <utility>

namespace tavix_render {

namespace {

// The grid lines of all rows, snapped: `lines` the kept edges in order, and
// for every distinct edge met (`edges`, sorted) the line it stands on.
struct Grid {
  std::vector<int32_t> edges;
  std::vector<size_t> line_of;
  std::vector<int32_t> lines;

  size_t line(int32_t edge) const {
    auto it = std::lower_bound(edges.begin(), edges.end(), edge);
    return line_of[static_cast<size_t>(it - edges.begin())];
  }
};

// Gives each cell a right edge no left of the one before it, and answers
// whether every row can stand on a grid.
bool normalise(std::vector<EdgeRow>& rows, Grid& g) {
  for (EdgeRow& r : rows) {
    if (!r.edges) return false;
    g.edges.push_back(r.left);
    int32_t at = r.left;
    for (EdgeCell& c : r.cells) {
      at = c.right = std::max(at, c.right);
      g.edges.push_back(at);
    }
  }
  std::sort(g.edges.begin(), g.edges.end());
  g.edges.erase(std::unique(g.edges.begin(), g.edges.end()), g.edges.end());
  g.line_of.reserve(g.edges.size());
  for (int32_t e : g.edges) {
    if (g.lines.empty() || int64_t{e} - g.lines.back() > kEdgeSnap) g.lines.push_back(e);
    g.line_of.push_back(g.lines.size() - 1);
  }
  return g.lines.size() >= 2 && g.lines.size() - 1 <= kMaxEdgeColumns;
}

bool holds_text(const Cell& c) {
  return std::any_of(c.blocks.begin(), c.blocks.end(), [](const Block& b) {
    const auto* p = std::get_if<Para>(&b.v);
    return !p || std::any_of(p->runs.begin(), p->runs.end(), [](const Run& r) { return !r.text.empty(); });
  });
}

}  // namespace

Table grid_table(std::vector<EdgeRow> rows, bool borders) {
  Table t;
  t.borders = borders;
  Grid g;
  const bool grid = normalise(rows, g);
  if (grid)
    for (size_t k = 1; k < g.lines.size(); ++k)
      t.widths.push_back(static_cast<float>(int64_t{g.lines[k]} - g.lines[k - 1]) / 20.0f);
  // Column -> (row, cell) of the cell whose vertical merge is open there.
  std::unordered_map<size_t, std::pair<size_t, size_t>> open, next;
  t.rows.reserve(rows.size());
  for (EdgeRow& r : rows) {
    std::vector<Cell> out;
    size_t col = grid ? g.line(r.left) : 0;
    if (col > 0) {
      // The row starts right of the table's left edge.
      Cell gap;
      gap.colspan = static_cast<uint32_t>(col);
      out.push_back(std::move(gap));
    }
    for (EdgeCell& c : r.cells) {
      const size_t start = col;
      // A cell of no width after one that was given a column ends left of
      // where it starts.
      const size_t end = grid ? g.line(c.right) : start + 1;
      size_t span = end > start ? end - start : 0;
      if (span == 0) {
        // A cell of no width shows nothing, unless it holds something.
        if (!holds_text(c.cell)) continue;
        span = 1;
      }
      col = start + span;
      if (c.merge == CellMerge::Left && !out.empty()) {
        Cell& into = out.back();
        into.colspan += static_cast<uint32_t>(span);
        // Its text joins the cell it widens.
        if (holds_text(c.cell))
          into.blocks.insert(into.blocks.end(), std::make_move_iterator(c.cell.blocks.begin()),
                             std::make_move_iterator(c.cell.blocks.end()));
        continue;
      }
      if (c.merge == CellMerge::Up) {
        if (auto it = open.find(start); it != open.end()) {
          uint32_t& rowspan = t.rows[it->second.first][it->second.second].rowspan;
          if (rowspan < UINT32_MAX) ++rowspan;
          next.insert(*it);
          continue;
        }
      }
      if (c.merge == CellMerge::Down) next[start] = {t.rows.size(), out.size()};
      c.cell.colspan = static_cast<uint32_t>(span);
      out.push_back(std::move(c.cell));
    }
    open = std::move(next);
    next.clear();
    t.rows.push_back(std::move(out));
  }
  return t;
}

}  // namespace tavix_render
