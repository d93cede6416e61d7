#pragma once
// The PowerPoint 2007+ reader: one streaming walk per slide, layout and
// master part into raw shapes and text styles, and the assembly of each
// slide from its master, layout and own shapes.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/symbol_font.hpp"
#include "render/document.hpp"
#include "render/ooxml_package.hpp"

namespace tavix_render::pptx {

inline constexpr const char* kNoSlideList = "the presentation has no slide list";
inline constexpr const char* kNoSlides = "the presentation has no slides";
inline constexpr const char* kLongNotice = "This presentation is long, so only the first 1000 slides are shown.";
inline constexpr const char* kManyShapesNotice = "This presentation has very many shapes, so some are not shown.";
inline constexpr const char* kSlideUnreadable = "[this slide could not be read]";
inline constexpr size_t kMaxSlides = 1000;
// Shapes placed on all slides of one presentation: a master's shapes repeat
// on every slide, so a crafted master must not multiply into millions.
inline constexpr size_t kMaxShapes = 200'000;
// Paragraphs, runs, rows and cells kept from one part.
inline constexpr size_t kMaxItems = 1'000'000;
inline constexpr uint64_t kMaxPictureTotal = 64u << 20;

struct Lvl {
  std::optional<std::string> font, bullet_font;
  std::optional<float> size, margin_left, indent, space_pts, space_pct, line;
  std::optional<char32_t> bullet;  // U+0000 stands for "none"
  std::optional<Rgb> color, bullet_color;
  std::optional<bool> bold, italic, underline;
  std::optional<Align> align;

  void over(const Lvl& top);
};
using Levels = std::map<uint8_t, Lvl>;

struct RawRun {
  std::string text;
  Lvl lvl;
  std::string sym;
  bool slide_number = false;
  tavix_formats::SymbolFace own_symbols = tavix_formats::SymbolFace::None;  // its Latin or complex-script face's
};

struct RawPara {
  std::vector<RawRun> runs;
  Lvl own;
  uint8_t level = 0;
  std::optional<float> end_size;
};

struct RawBorder {
  uint8_t state = 0;  // 0 unset, 1 none, 2 a line
  float width = 1;
  Rgb color;
};

struct RawCell {
  std::vector<RawPara> paras;
  std::array<std::optional<float>, 4> margins;  // left, top, right, bottom
  std::array<RawBorder, 4> borders;
  std::optional<Rgb> fill;
  bool no_fill = false, h_merge = false, v_merge = false;
  uint32_t grid_span = 1, row_span = 1;
  uint8_t anchor = 255;
};

struct RawRow {
  std::vector<RawCell> cells;
  float height = 0;
};

struct RawTable {
  std::string style_id;
  bool first_row = false, last_row = false, first_col = false, last_col = false, band_row = false,
       band_col = false;
  std::vector<float> widths;
  std::vector<RawRow> rows;
  uint8_t kind = 0;  // 0 none, 1 grid, 2 accent
  Rgb accent, dark, light;
};

struct Raw {
  std::optional<std::pair<int64_t, int64_t>> off, ext;
  bool has_box = false;
  float x = 0, y = 0, w = 0, h = 0;
  float rotation = 0;
  bool flip_h = false, flip_v = false;
  std::optional<Geom> geom;
  std::optional<Rgb> fill, line_color, style_fill, style_line;
  bool no_fill = false, no_line = false;
  std::optional<float> line_width;
  std::optional<size_t> line_style;
  bool head = false, tail = false;
  std::optional<std::string> picture;
  bool crop = false;
  std::array<float, 4> crop_box{};  // top, right, bottom, left
  std::string alt;
  std::optional<std::string> ph_type, ph_idx;
  bool use_bg_fill = false;
  std::vector<RawPara> paras;
  Levels list_style;
  std::array<std::optional<float>, 4> insets;
  uint8_t anchor = 255;
  std::optional<float> font_scale;
  std::optional<RawTable> table;
};

struct Parsed {
  std::vector<Raw> shapes;
  std::optional<std::string> bg_picture;
  std::optional<Rgb> bg_color;
  Levels title, body, other;
  bool hide = false;
  bool capped = false;  // shapes past the cap were not kept
  // The first placeholder by index and by normalised type.
  std::map<std::string, size_t, std::less<>> by_idx, by_type;
};

struct Theme {
  xml::ThemeColors scheme;
  xml::ThemeFonts fonts;
  std::vector<float> line_widths{0.5f, 1.0f, 1.5f};
};

using ColorMap = std::map<std::string, std::string, std::less<>>;

std::vector<float> theme_line_widths(std::string_view theme);
Parsed walk(std::string_view part, const Theme& theme, const ColorMap& map, size_t max_shapes = kMaxShapes);

std::string norm(std::string_view type);
const Raw* find_ph(const Parsed& part, const Raw& shape, bool by_index);

// Whole-file colour helpers.
std::array<float, 3> rgb_to_hsl(Rgb c);
Rgb hsl_to_rgb(float h, float s, float l);
std::string fmt(double v);
// A run's text as shown: its private-use codes U+F020-U+F0FF in the face of
// its symbols (a:sym), else in its own face, and its other characters up to
// U+00FF in its own face, each where the face is one of symbols whose codes
// have a table.
std::string symbol_text(const std::string& text, tavix_formats::SymbolFace sym, tavix_formats::SymbolFace own);
std::string lower_ascii(std::string s);
Rgb tint_mix(Rgb c, float t);

}  // namespace tavix_render::pptx
