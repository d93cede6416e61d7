// Tables of the body walker: rows, cells, grid widths, spans, vertical merges,
// cell shading and whether the table draws borders.
#include <algorithm>

#include "core/deadline_thread.hpp"
#include "render/docx/reader.hpp"

namespace tavix_render::docx {

namespace px = xml::px;

namespace {

bool is_side(std::string_view n) {
  return n == "top" || n == "left" || n == "bottom" || n == "right" || n == "start" || n == "end" ||
         n == "insideH" || n == "insideV";
}

bool table_element(std::string_view n) {
  return n == "tbl" || n == "tblStyle" || n == "tblBorders" || n == "tcBorders" || n == "gridCol" || n == "tr" ||
         n == "tc" || n == "tcPr" || n == "gridSpan" || n == "vMerge";
}

}  // namespace

// A cell is paid for by the blocks it holds, a row by its cells; only a cell
// without content and a row without cells cost a block of their own, so a
// part of empty cells or rows cannot grow without end.
bool Walker::charge() {
  if (capped_) return false;
  if (++count_ > kMaxBlocks) {
    capped_ = true;
    return false;
  }
  return true;
}

bool Walker::table_start(std::string_view name, const px::Parser& p) {
  TableState& t = tables_;
  if (t.skipped) {
    // Inside a table nested too deep only its paragraphs are read, into the
    // enclosing cell.
    if (name == "tbl") ++t.skipped;
    return table_element(name);
  }
  TableFrame* f = t.frames.empty() ? nullptr : &t.frames.back();
  if (name == "tbl") {
    if (t.frames.size() >= kMaxNesting || blocks_.size() >= kMaxNesting) {
      ++t.skipped;
    } else if (!charge()) {
      refused_ = true;
    } else {
      t.frames.emplace_back();
      t.frames.back().base = blocks_.size();
    }
  } else if (name == "tblStyle") {
    if (f) {
      auto v = xml::attr(p, "val");
      f->style_borders = f->style_borders || styles_.table_borders(v);
    }
  } else if (name == "tblBorders") {
    t.in_borders = true;
    t.in_cell_borders = false;
    if (f) f->explicit_ = true;
  } else if (name == "tcBorders") {
    t.in_borders = true;
    t.in_cell_borders = true;
  } else if (is_side(name) && t.in_borders) {
    if (f && docstyles::draws_line(p)) (t.in_cell_borders ? f->cell_borders : f->explicit_draws) = true;
  } else if (name == "gridCol") {
    auto w = xml::attr(p, "w");
    auto n = w ? xml::number(*w) : std::nullopt;
    if (f && n && f->widths.size() < kMaxGridColumns) f->widths.push_back(*n / 20.0f);
  } else if (name == "tr") {
    if (f) {
      f->row.clear();
      f->col = 0;
      f->row_cells = false;
    }
  } else if (name == "tc") {
    blocks_.emplace_back();
    if (f) {
      f->cell_open = blocks_.size() == f->base + 1;
      f->colspan = 1;
      f->vmerge = 2;
      f->shading.reset();
    }
  } else if (name == "tcPr") {
    t.in_tcpr = true;
  } else if (name == "gridSpan") {
    if (f) {
      auto v = xml::attr(p, "val");
      auto n = v ? xml::bounded_uint(*v, UINT32_MAX) : std::nullopt;
      f->colspan = !n || *n == 0 ? 1 : std::min<uint32_t>(*n, 1000);
    }
  } else if (name == "vMerge") {
    if (f) {
      auto v = xml::attr(p, "val");
      f->vmerge = v && *v == "restart" ? 1 : 0;
    }
  } else if (name == "shd" && t.in_tcpr && !in_ppr_ && f) {
    auto fill = xml::attr(p, "fill");
    f->shading = fill ? xml::hex_color(*fill) : std::nullopt;
  } else {
    return false;
  }
  return true;
}

bool Walker::table_end(std::string_view name) {
  TableState& t = tables_;
  if (t.skipped) {
    if (name == "tbl") --t.skipped;
    return table_element(name);
  }
  TableFrame* f = t.frames.empty() ? nullptr : &t.frames.back();
  if (name == "tblBorders" || name == "tcBorders") {
    t.in_borders = false;
  } else if (name == "tcPr") {
    t.in_tcpr = false;
  } else if (name == "tr") {
    if (f && (f->row_cells || charge())) {
      f->rows.push_back(std::move(f->row));
      f->row = {};
    }
  } else if (name == "tc") {
    end_cell();
  } else if (name == "tbl") {
    if (!f) return true;
    Table table;
    table.rows = std::move(f->rows);
    table.widths = std::move(f->widths);
    table.borders = f->borders();
    t.frames.pop_back();
    blocks_.back().push_back(std::move(table));  // counted at its start
  } else {
    return false;
  }
  return true;
}

// At the block cap the tables still open keep what was read of them, so a
// long table shows its first rows; deeper open lists are dropped.
void Walker::close_tables() {
  while (!tables_.frames.empty()) {
    TableFrame f = std::move(tables_.frames.back());
    tables_.frames.pop_back();
    if (f.cell_open && blocks_.size() > f.base) {
      Cell cell;
      cell.blocks = std::move(blocks_[f.base]);
      cell.colspan = std::max<uint32_t>(f.colspan, 1);
      cell.shading = f.shading;
      f.row.push_back(std::move(cell));
    }
    while (blocks_.size() > std::max<size_t>(f.base, 1)) blocks_.pop_back();
    if (!f.row.empty()) f.rows.push_back(std::move(f.row));
    Table table;
    table.rows = std::move(f.rows);
    table.widths = std::move(f.widths);
    table.borders = f.borders();
    blocks_.back().emplace_back(std::move(table));
  }
}

void Walker::end_cell() {
  std::vector<Block> content;
  if (blocks_.size() > 1) {
    content = std::move(blocks_.back());
    blocks_.pop_back();
  }
  if ((++tables_.cells & 0x3FF) == 0 && tavix_core::stop_requested()) capped_ = true;
  if (tables_.frames.empty() || (content.empty() && !charge())) return;
  TableFrame& f = tables_.frames.back();
  f.cell_open = false;
  f.row_cells = true;
  size_t c = f.col;
  f.col += f.colspan;
  Cell cell;
  cell.blocks = std::move(content);
  cell.shading = f.shading;
  cell.colspan = std::max<uint32_t>(f.colspan, 1);
  if (f.vmerge == 2) {
    f.merges.erase(c);
    f.row.push_back(std::move(cell));
  } else if (f.vmerge == 1) {
    f.merges[c] = {f.rows.size(), f.row.size()};
    f.row.push_back(std::move(cell));
  } else if (auto m = f.merges.find(c); m != f.merges.end()) {
    auto [ri, ci] = m->second;
    if (ri < f.rows.size() && ci < f.rows[ri].size()) {
      uint32_t& span = f.rows[ri][ci].rowspan;
      if (span < UINT32_MAX) ++span;
    }
  }
}

}  // namespace tavix_render::docx
