// One sheet as a grid table: column letters on top, row numbers on the
// left, merged ranges as spans clipped to the grid, and a caption when the
// reader kept only the first rows.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/cell_grid.hpp"
#include "render/html.hpp"

namespace tavix_render::html {

namespace {

constexpr size_t kMaxWidths = 100;
constexpr float kRowHeadWidth = 36;  // points: the column of row numbers

size_t sat_add(size_t a, size_t b) { return b > SIZE_MAX - a ? SIZE_MAX : a + b; }

std::string column_name(size_t c) {
  std::string letters;
  for (;;) {
    letters += static_cast<char>('A' + c % 26);
    if (c < 26) break;
    c = c / 26 - 1;
  }
  return {letters.rbegin(), letters.rend()};
}

struct SlotHash {
  size_t operator()(const std::pair<size_t, size_t>& k) const {
    return std::hash<size_t>{}(k.first) ^ (std::hash<size_t>{}(k.second) * 0x9e3779b97f4a7c15ULL);
  }
};

// A merge cut to the written grid, [row, end_row) × [col, end_col).
struct Clip {
  size_t row, end_row, col, end_col;
};

void write_style(std::string& out, const SheetCell& cell) {
  std::string s;
  if (cell.bold) s += "font-weight:bold;";
  if (cell.italic) s += "font-style:italic;";
  if (cell.color) s += "color:" + hex(*cell.color) + ";";
  if (cell.fill) s += "background:" + hex(*cell.fill) + ";";
  switch (cell.align) {
    case Align::Center: s += "text-align:center;"; break;
    case Align::Right: s += "text-align:right;"; break;
    case Align::Justify: s += "text-align:justify;"; break;
    case Align::Left: break;
  }
  if (!s.empty()) out += " style=\"" + s + "\"";
}

}  // namespace

std::string thousands(size_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

void write_sheet(Writer& w, const Sheet& sheet) {
  const size_t R = sheet.rows.size();
  const size_t W = std::min(sheet.widths.size(), kMaxWidths);
  size_t L = 0;
  for (const auto& row : sheet.rows) L = std::max(L, row.size());
  const size_t C = std::max(L, W);

  // The merge that starts at a slot; a later one with the same first cell wins.
  std::unordered_map<std::pair<size_t, size_t>, size_t, SlotHash> starts;
  std::vector<Clip> clips;
  for (size_t i = 0; i < sheet.merges.size(); ++i) {
    const Merge& m = sheet.merges[i];
    starts[{m.row, m.col}] = i;
    const Clip k{m.row, std::min(sat_add(m.row, m.rows), R), m.col, std::min(sat_add(m.col, m.cols), C)};
    if (k.row < k.end_row && k.col < k.end_col) clips.push_back(k);
  }
  // Covered slots are found by a sweep over the rows rather than by listing
  // every slot of every merge: overlapping merges then cost nothing extra.
  // Per row, cover[c] counts the merges over column c and own[c] the ones
  // that start at (row, c); a slot is covered when some merge over it starts
  // elsewhere.
  std::vector<size_t> by_start(clips.size()), by_end(clips.size());
  for (size_t i = 0; i < clips.size(); ++i) by_start[i] = by_end[i] = i;
  std::sort(by_start.begin(), by_start.end(), [&](size_t a, size_t b) { return clips[a].row < clips[b].row; });
  std::sort(by_end.begin(), by_end.end(), [&](size_t a, size_t b) { return clips[a].end_row < clips[b].end_row; });
  std::vector<long> delta(C + 1, 0);
  std::vector<long> own(C, 0);
  size_t next_start = 0, next_end = 0;
  std::vector<size_t> started;

  w.out += "<div class=\"sheet\"><h2>";
  esc_into(w.out, sheet.name);
  w.out += "</h2><table class=\"s\"";
  if (W > 0) {
    // Without a width of its own the table is squeezed to the window, and
    // the columns with it, whatever widths they were given.
    float total = kRowHeadWidth;
    for (size_t c = 0; c < C; ++c) total += c < W ? sheet.widths[c] : kDefaultColumnWidth;
    w.out += " style=\"width:" + num(total) + "pt\"";
  }
  w.out += "><colgroup><col>";
  for (size_t c = 0; c < C; ++c)
    w.out += c < W ? "<col style=\"width:" + num(sheet.widths[c]) + "pt\">" : std::string("<col>");
  w.out += "</colgroup><tr><th class=\"r\"></th>";
  for (size_t c = 0; c < C; ++c) w.out += "<th>" + column_name(c) + "</th>";
  w.out += "</tr>";

  for (size_t r = 0; r < R && !w.full(); ++r) {
    for (; next_end < by_end.size() && clips[by_end[next_end]].end_row <= r; ++next_end) {
      const Clip& k = clips[by_end[next_end]];
      --delta[k.col];
      ++delta[k.end_col];
    }
    started.clear();
    for (; next_start < by_start.size() && clips[by_start[next_start]].row <= r; ++next_start) {
      const Clip& k = clips[by_start[next_start]];
      ++delta[k.col];
      --delta[k.end_col];
      ++own[k.col];
      started.push_back(k.col);
    }
    const auto& cells = sheet.rows[r];
    w.out += "<tr><th class=\"r\">" + std::to_string(r + 1) + "</th>";
    long cover = 0;
    for (size_t c = 0; c < C; ++c) {
      cover += delta[c];
      if (cover > own[c]) continue;
      w.out += "<td";
      if (!starts.empty()) {
        if (auto it = starts.find({r, c}); it != starts.end()) {
          const Merge& m = sheet.merges[it->second];
          if (m.cols > 1) w.out += " colspan=\"" + std::to_string(std::min(m.cols, C - c)) + "\"";
          if (m.rows > 1) w.out += " rowspan=\"" + std::to_string(std::min(m.rows, R - r)) + "\"";
        }
      }
      if (c < cells.size()) {
        const SheetCell& cell = cells[c];
        write_style(w.out, cell);
        w.out += ">";
        const std::u32string text = to_u32(cell.text);
        write_marked(w.out, text, hit_flags(text, w.terms));
        w.out += "</td>";
      } else {
        w.out += "></td>";
      }
    }
    for (size_t c : started) --own[c];
    w.out += "</tr>";
  }
  w.out += "</table>";
  if (R < sheet.total_rows)
    w.out += "<div class=\"cap\">Showing the first " + thousands(R) + " of " + thousands(sheet.total_rows) +
             " rows</div>";
  w.out += "</div>";
}

}  // namespace tavix_render::html
