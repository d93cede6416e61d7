#pragma once
// The committed render fixtures, the plain text of a flow block, the sheets
// of a workbook and the CSV that LibreOffice writes of a fixture's sheet.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/document.hpp"

namespace render_fixture {

inline std::vector<uint8_t> bytes(const std::string& name) {
  std::ifstream in(std::string(TAVIX_FIXTURES) + "/render/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A paragraph's runs joined; empty for any other block.
inline std::string text_of(const tavix_render::Block& b) {
  std::string s;
  if (const auto* p = std::get_if<tavix_render::Para>(&b.v))
    for (const auto& r : p->runs) s += r.text;
  return s;
}

inline const std::vector<tavix_render::Sheet>& sheets_of(const tavix_render::Document& d) {
  return std::get<std::vector<tavix_render::Sheet>>(d.content);
}

// A cell's text, empty where the sheet holds no cell.
inline std::string text_at(const tavix_render::Sheet& s, size_t r, size_t c) {
  if (r >= s.rows.size() || c >= s.rows[r].size()) return {};
  return s.rows[r][c].text;
}

// A CSV file's rows of fields (RFC 4180): quoted fields may hold commas,
// doubled quotes and breaks.
inline std::vector<std::vector<std::string>> csv(const std::vector<uint8_t>& bytes) {
  std::vector<std::vector<std::string>> out(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = static_cast<char>(bytes[i]);
    if (quoted) {
      if (c == '"' && i + 1 < bytes.size() && bytes[i + 1] == '"') {
        out.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        out.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.back().emplace_back();
    } else if (c == '\n') {
      out.emplace_back(1);
    } else if (c != '\r') {
      out.back().back() += c;
    }
  }
  if (out.back().size() == 1 && out.back()[0].empty()) out.pop_back();
  return out;
}

// A table's rows, "|" between rows, each cell as "text:colspan:rowspan"
// (its first block's text, "-" when none) with spaces between cells.
inline std::string table_shape(const tavix_render::Table& t) {
  std::string s;
  for (const auto& row : t.rows) {
    if (!s.empty()) s += "|";
    for (size_t i = 0; i < row.size(); ++i) {
      const auto& c = row[i];
      std::string text = c.blocks.empty() ? "" : text_of(c.blocks[0]);
      s += (i ? " " : "") + (text.empty() ? std::string("-") : text) + ":" + std::to_string(c.colspan) + ":" +
           std::to_string(c.rowspan);
    }
  }
  return s;
}

// One letter per block of a flow: P paragraph, T table, I picture, F frame,
// B page break, S section break.
inline std::string kinds_of(const std::vector<tavix_render::Block>& flow) {
  std::string k;
  for (const auto& b : flow) k += "PTIFBS"[b.v.index()];
  return k;
}

// A page's text without its tags.
inline std::string visible_text(const std::string& html) {
  std::string out;
  bool tag = false;
  for (char c : html) {
    if (c == '<') tag = true;
    if (!tag) out += c;
    if (c == '>') tag = false;
  }
  return out;
}

}  // namespace render_fixture
