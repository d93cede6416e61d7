// Cell formats of a workbook: number formats, fonts and fills looked up by
// index, and the three ways SpreadsheetML names a colour.
#include <array>
#include <cstdint>
#include <map>

#include "core/deadline_thread.hpp"
#include "render/numfmt.hpp"
#include "render/xlsx/reader.hpp"

namespace tavix_render::xlsx {

namespace px = xml::px;

namespace {

constexpr std::array<uint32_t, 64> kIndexed = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  // 0-7
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  // 8-15
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,  // 16-23
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,  // 24-31
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,  // 32-39
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,  // 40-47
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,  // 48-55
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,  // 56-63
};

bool is_tag(px::Kind k) { return k == px::Kind::Start || k == px::Kind::Empty; }

uint32_t index_attr(const px::Parser& p, std::string_view name) {
  auto v = xml::attr(p, name);
  return v ? xml::bounded_uint(*v, UINT32_MAX).value_or(0) : 0;
}

struct Font {
  bool bold = false, italic = false;
  std::optional<Rgb> color;
};

struct Xf {
  uint16_t format = 0;
  uint32_t font = 0, fill = 0;
  std::optional<Align> align;
};

std::optional<Align> horizontal(std::optional<std::string> h) {
  if (!h) return std::nullopt;
  if (*h == "left") return Align::Left;
  if (*h == "center" || *h == "centerContinuous") return Align::Center;
  if (*h == "right") return Align::Right;
  if (*h == "justify" || *h == "distributed") return Align::Justify;
  return std::nullopt;
}

}  // namespace

std::vector<Rgb> theme_colors(std::optional<std::string_view> theme_part) {
  if (!theme_part) return {};
  const xml::ThemeColors map = xml::theme_scheme(*theme_part);
  if (map.empty()) return {};
  // Theme numbers put the light colours first.
  static constexpr std::array<std::string_view, 12> order = {"lt1",     "dk1",     "lt2",     "dk2",
                                                              "accent1", "accent2", "accent3", "accent4",
                                                              "accent5", "accent6", "hlink",   "folHlink"};
  std::vector<Rgb> out;
  out.reserve(order.size());
  for (std::string_view slot : order) {
    auto it = map.find(slot);
    out.push_back(it == map.end() ? Rgb{} : it->second);
  }
  return out;
}

std::optional<Rgb> indexed_color(uint32_t index) {
  if (index >= kIndexed.size()) return std::nullopt;
  const uint32_t v = kIndexed[index];
  return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

std::optional<Rgb> color_of(const px::Parser& tag, const std::vector<Rgb>& theme) {
  if (auto rgb = xml::attr(tag, "rgb")) {
    std::string_view v = *rgb;
    if (v.size() == 8) v.remove_prefix(2);  // alpha first
    return xml::hex_color(v);
  }
  if (auto indexed = xml::attr(tag, "indexed"))
    if (auto n = xml::bounded_uint(*indexed, UINT32_MAX)) return indexed_color(*n);
  if (auto t = xml::attr(tag, "theme"))
    if (auto n = xml::bounded_uint(*t, UINT32_MAX); n && *n < theme.size()) return theme[*n];
  return std::nullopt;
}

std::vector<CellStyle> styles(std::string_view part, const std::vector<Rgb>& theme) {
  std::map<uint16_t, std::string> formats;
  std::vector<Font> fonts;
  std::vector<std::optional<Rgb>> fills;
  std::vector<Xf> xfs;
  std::optional<Font> font;
  bool in_fill = false, solid = false;
  std::optional<Rgb> fill;
  bool in_xfs = false;

  px::Parser p(part);
  for (uint32_t events = 1;; ++events) {
    const px::Event& e = p.next();
    if (e.kind == px::Kind::Eof || e.kind == px::Kind::Error) break;
    if (events % 4096 == 0 && tavix_core::stop_requested()) break;
    const std::string_view name = e.local_name();
    if (e.kind == px::Kind::End) {
      if (name == "font" && font) {
        fonts.push_back(*font);
        font.reset();
      } else if (name == "fill" && in_fill) {
        fills.push_back(fill);
        in_fill = false;
      } else if (name == "cellXfs") {
        in_xfs = false;
      }
      continue;
    }
    if (!is_tag(e.kind)) continue;
    const bool empty = e.kind == px::Kind::Empty;
    if (name == "numFmt") {
      auto id = xml::attr(p, "numFmtId");
      auto n = id ? xml::bounded_uint(*id, UINT16_MAX) : std::nullopt;
      auto code = xml::attr(p, "formatCode");
      if (n && code) formats[static_cast<uint16_t>(*n)] = std::move(*code);
    } else if (name == "font") {
      if (empty) fonts.emplace_back();
      else font = Font{};
    } else if (font && name == "b") {
      font->bold = xml::flag(p);
    } else if (font && name == "i") {
      font->italic = xml::flag(p);
    } else if (font && name == "color") {
      font->color = color_of(p, theme);
    } else if (name == "fill") {
      if (empty) {
        fills.emplace_back();
      } else {
        in_fill = true;
        solid = false;
        fill.reset();
      }
    } else if (in_fill && name == "patternFill") {
      solid = xml::attr(p, "patternType") == "solid";
    } else if (in_fill && solid && name == "fgColor") {
      fill = color_of(p, theme);
    } else if (name == "cellXfs") {
      in_xfs = !empty;
    } else if (in_xfs && name == "xf") {
      Xf xf;
      if (auto id = xml::attr(p, "numFmtId")) xf.format = static_cast<uint16_t>(xml::bounded_uint(*id, UINT16_MAX).value_or(0));
      xf.font = index_attr(p, "fontId");
      xf.fill = index_attr(p, "fillId");
      xfs.push_back(xf);
    } else if (in_xfs && name == "alignment" && !xfs.empty()) {
      xfs.back().align = horizontal(xml::attr(p, "horizontal"));
    }
  }

  std::vector<CellStyle> out;
  out.reserve(xfs.size());
  for (const Xf& xf : xfs) {
    CellStyle s;
    if (auto it = formats.find(xf.format); it != formats.end()) s.format = it->second;
    else if (auto code = numfmt::builtin_format(xf.format)) s.format = std::string(*code);
    if (xf.font < fonts.size()) {
      s.bold = fonts[xf.font].bold;
      s.italic = fonts[xf.font].italic;
      s.color = fonts[xf.font].color;
    }
    if (xf.fill < fills.size()) s.fill = fills[xf.fill];
    s.align = xf.align;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace tavix_render::xlsx
