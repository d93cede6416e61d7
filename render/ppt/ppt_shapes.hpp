#pragma once
// The OfficeArt drawing of a PowerPoint 97-2003 slide or master: the shape
// tree flattened into raw shapes in paint order (group coordinates already
// in slide points), default properties, colours and gradients, and the
// conversion of a raw shape into a model shape.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "render/document.hpp"
#include "render/ppt/ppt_text.hpp"

namespace tavix_render::ppt_shapes {

using Bytes = std::span<const uint8_t>;
using ppt_text::TextSrc;

// One record of a byte range: body [start, end), header fields.
struct Rec {
  size_t start = 0, end = 0;
  uint16_t version = 0, instance = 0, type = 0;
};
std::vector<Rec> recs(Bytes stream, size_t start, size_t end);

using Props = std::map<uint16_t, uint32_t>;
using Complex = std::map<uint16_t, Bytes>;  // views into the stream

struct Anchor {
  float x = 0, y = 0, width = 0, height = 0;  // points on the slide
};

// The turn of the groups that hold a shape: its box's centre c goes to
// R(degrees) c + (dx, dy) on the slide, and the shape turns by degrees more
// (clockwise, y down).
struct GroupTurn {
  double degrees = 0, dx = 0, dy = 0;
};

struct Raw {
  uint16_t shape_type = 0;
  uint32_t flags = 0;
  std::optional<Anchor> anchor;
  Props props;
  Complex complex;
  std::optional<TextSrc> text;
  std::vector<std::pair<uint32_t, uint32_t>> links;  // of a client box without text of its own
  std::optional<Bytes> ruler;
  std::optional<uint32_t> outline;
  std::optional<uint8_t> placeholder;
  std::optional<GroupTurn> group_turn;  // none: no group turns it
};

struct Drawing {
  std::vector<Raw> shapes;  // paint order, groups flattened in place
  std::optional<Raw> background;
  bool cut = false;      // a group nested too deep was left out
  bool crowded = false;  // shapes past the most a drawing keeps were left out
};

struct Transform {
  float sx = 0.125f, sy = 0.125f, ox = 0, oy = 0;  // master units to points
};

Drawing parse_drawing(Bytes stream, size_t start, size_t end);
// What a group's walk left out.
struct GroupCut {
  bool deep = false;     // a group nested too deep
  bool crowded = false;  // shapes past the most a drawing keeps
};
GroupCut walk_group(Bytes stream, size_t start, size_t end, Transform t, uint32_t depth, std::vector<Raw>& out);
Raw parse_sp(Bytes stream, size_t start, size_t end, Transform t);
Props drawing_defaults(Bytes stream, size_t start, size_t end);
Props merged_props(const std::optional<Props>& defaults, const Props& own);
std::optional<Rgb> resolve_color_at(uint32_t ref, std::span<const Rgb, 8> scheme, const Props& props, uint32_t depth);
Gradient gradient_of(const Props& props, std::optional<Bytes> shade_colors, Rgb fill, std::span<const Rgb, 8> scheme);
std::string utf16_text(Bytes complex);

// Text converted for a whole deck (see text_cost): a slide's outline text
// may be shown by any number of its shapes, and a master's text boxes on
// every slide, so what is converted is charged here and stops at the cap.
inline constexpr size_t kMaxDeckText = size_t(16) << 20;
struct TextBudget {
  size_t left = kMaxDeckText;
  bool cut = false;  // some text was left out
};
// What converting a text costs: its code units, and for every paragraph,
// character run and link that can become a paragraph or run of its own a
// share that covers that object (an empty paragraph is two bytes of file).
inline constexpr size_t kPieceCost = 64;
size_t text_cost(const ppt_text::TextView& text);

// The slide's outline texts as converted, by text index and the ruler a
// shape brings: the shapes that show one text copy its paragraphs instead of
// converting it again.
struct OutlineCache {
  struct Entry {
    std::vector<Para> paras;
    size_t cost = 0;  // text_cost of the text: a copy is charged the same
    bool done = false;
  };
  std::map<std::tuple<uint32_t, const uint8_t*, size_t>, Entry> texts;
  size_t converted = 0;  // texts converted, not copied
};

// What a slide's shapes are converted with; built once per slide.
struct SlideCtx {
  std::span<const std::string> fonts;
  std::array<Rgb, 8> scheme{};
  const ppt_text::MasterStyles* styles = nullptr;  // null: no master
  std::span<const Raw> master_shapes;
  std::optional<Props> defaults;
  std::span<const TextSrc> texts;  // the slide's text list, by `outline`
  std::function<std::optional<Image>(uint32_t)> picture;  // 1-based picture index
  TextBudget* budget = nullptr;  // the deck's; null: text is not counted
  OutlineCache* outlines = nullptr;  // the slide's; null: each shape converts its text
};

// The level styles of a text box's type over its fallback type.
std::vector<ppt_text::LevelStyle> text_style(const ppt_text::MasterStyles& styles, uint32_t kind);
// A master's own styles over those it inherits: every kind is looked up in
// its own first, by the kind or the kind it falls back on, then in theirs.
ppt_text::MasterStyles styles_over(const ppt_text::MasterStyles& own, const ppt_text::MasterStyles& inherited);

std::optional<Shape> convert(const Raw& raw, const SlideCtx& ctx, bool from_master);

}  // namespace tavix_render::ppt_shapes
