// One raw OfficeArt shape of a PowerPoint 97-2003 slide into a model shape:
// outline, fill, gradient and line from the merged properties, place and
// properties from the master's matching placeholder, text, pictures and
// WordArt.

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "formats/unicode.hpp"
#include "render/ppt/ppt_shapes.hpp"
#include "render/ppt/ppt_text.hpp"

namespace tavix_render::ppt_shapes {
namespace {

constexpr uint16_t kRotation = 0x0004, kTextLeft = 0x0081, kTextTop = 0x0082, kTextRight = 0x0083,
                   kTextBottom = 0x0084, kWrapText = 0x0085, kAnchorText = 0x0087, kGtextUnicode = 0x00C0,
                   kTextBools = 0x00BF,
                   kGtextFont = 0x00C5, kCropTop = 0x0100, kCropBottom = 0x0101, kCropLeft = 0x0102,
                   kCropRight = 0x0103, kPib = 0x0104, kAdjust = 0x0147, kVertices = 0x0145, kFillType = 0x0180,
                   kFillColor = 0x0181, kFillBackColor = 0x0183, kShadeColors = 0x0197, kFillBools = 0x01BF, kLineColor = 0x01C0, kLineWidth = 0x01CB,
                   kLineBools = 0x01FF;
constexpr uint16_t kLineShape = 20, kArc = 19;
constexpr uint32_t kPatternFill = 1, kTextureFill = 2;
constexpr float kEmu = 12700;

std::optional<uint32_t> get(const Props& p, uint16_t id) {
  auto it = p.find(id);
  if (it == p.end()) return std::nullopt;
  return it->second;
}

int32_t signed_of(uint32_t v) { return static_cast<int32_t>(v); }

// The master placeholder types a slide placeholder takes its place from.
std::pair<uint8_t, std::optional<uint8_t>> master_types(uint8_t t) {
  switch (t) {
    case 1:
    case 13:
    case 17: return {1, 3};
    case 3:
    case 15: return {3, 1};
    case 4:
    case 16: return {4, 2};
    default: break;
  }
  if (t == 2 || t == 14 || (t >= 18 && t <= 26)) return {2, 4};
  return {t, std::nullopt};
}

// Body, vertical body and object placeholders, the master's included;
// titles and subtitles keep their size, as LibreOffice shows them.
bool shrinks(uint8_t type) { return type == 2 || type == 14 || type == 18 || type == 19; }

const Raw* master_match(const Raw& raw, const SlideCtx& ctx) {
  if (!raw.placeholder) return nullptr;
  auto [first, second] = master_types(*raw.placeholder);
  auto find = [&](uint8_t type) -> const Raw* {
    for (const Raw& m : ctx.master_shapes)
      if (m.placeholder == type) return &m;
    return nullptr;
  };
  if (const Raw* m = find(first)) return m;
  return second ? find(*second) : nullptr;
}

std::optional<Geom> outline_of(uint16_t type, const Props& p) {
  auto path = [](const char* d) { return Geom{geom::Path{d, 100, 100}}; };
  switch (type) {
    case 2: {
      const double adjust = get(p, kAdjust).value_or(3600);
      return Geom{geom::RoundRect{static_cast<float>(std::min(adjust / 21600.0, 0.5))}};
    }
    case 3: return Geom{geom::Ellipse{}};
    case 4: return path("M50 0 L100 50 L50 100 L0 50 Z");
    case 5: return path("M50 0 L100 100 L0 100 Z");
    case 6: return path("M0 0 L100 100 L0 100 Z");
    case 7: return path("M25 0 L100 0 L75 100 L0 100 Z");
    case 8: return path("M0 100 L20 0 L80 0 L100 100 Z");
    case 9: return path("M25 0 L75 0 L100 50 L75 100 L25 100 L0 50 Z");
    case 10: return path("M30 0 L70 0 L100 30 L100 70 L70 100 L30 100 L0 70 L0 30 Z");
    case 11: return path("M33 0 L67 0 L67 33 L100 33 L100 67 L67 67 L67 100 L33 100 L33 67 L0 67 L0 33 L33 33 Z");
    case 13: return path("M0 25 L50 25 L50 0 L100 50 L50 100 L50 75 L0 75 Z");
    case 15: return path("M0 0 L75 0 L100 50 L75 100 L0 100 Z");
    case 20:
    case 32: return Geom{geom::Line{}};
    // Bent and curved connectors run from one corner of their box to the
    // other: the page draws them straight between those ends.
    case 33:
    case 34:
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    case 40: return Geom{geom::Line{}};
    case 55: return path("M0 0 L75 0 L100 50 L75 100 L0 100 L25 50 Z");
    case 66: return path("M100 25 L50 25 L50 0 L0 50 L50 100 L50 75 L100 75 Z");
    case 67: return path("M25 0 L75 0 L75 50 L100 50 L50 100 L0 50 L25 50 Z");
    case 68: return path("M50 0 L100 50 L75 50 L75 100 L25 100 L25 50 L0 50 Z");
    default: return Geom{geom::Rect{}};
  }
}

bool has_visible(std::string_view s) {
  for (size_t i = 0; i < s.size();)
    if (!tavix_formats::is_white_space(tavix_formats::next_char(s, i))) return true;
  return false;
}

bool visible(const std::vector<Para>& paras) {
  for (const Para& p : paras)
    for (const Run& r : p.runs)
      if (has_visible(r.text)) return true;
  return false;
}

size_t scalar_count(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) tavix_formats::next_char(s, i);
  return n;
}

struct Look {
  bool filled = false;
  Rgb fill{255, 255, 255};
  std::optional<Gradient> gradient;
  std::optional<ShapeLine> line;
};

// Whether there is a fill and a line is read from `switches`: the merged
// properties, or for a picture frame and a placeholder without a master
// placeholder only its own (the drawing's defaults switch both on for every
// shape, and these show none they did not ask for).
// A picture's fill is on only where its own switch says so, in the colour it
// names itself: a colour it carries without the switch paints nothing, and
// neither does a fill whose type is the picture itself (3).
Look look_of(const Raw& raw, const Raw* m, const Props& p, const Props& switches, const SlideCtx& ctx,
             bool picture = false) {
  Look look;
  const auto fill_bools = get(switches, kFillBools);
  look.filled = fill_bools && (*fill_bools & (1u << 20)) ? (*fill_bools & (1u << 4)) != 0
                                                          : !picture && switches.contains(kFillColor);
  if (picture && get(switches, kFillType) == 3u) look.filled = false;
  if (auto ref = get(picture ? switches : p, kFillColor))
    if (auto c = resolve_color_at(*ref, ctx.scheme, p, 0)) look.fill = *c;

  const uint32_t fill_type = get(p, kFillType).value_or(0);
  // The page paints one colour: a pattern of two shows its background
  // colour, and a tiled picture none, never the pattern's foreground colour.
  if (look.filled && !picture && fill_type == kPatternFill) {
    look.fill = Rgb{255, 255, 255};
    if (auto ref = get(p, kFillBackColor))
      if (auto c = resolve_color_at(*ref, ctx.scheme, p, 0)) look.fill = *c;
  } else if (look.filled && !picture && fill_type == kTextureFill) {
    look.filled = false;
  }
  if (look.filled && fill_type >= 4 && fill_type <= 8) {
    std::optional<Bytes> shades;
    if (auto it = raw.complex.find(kShadeColors); it != raw.complex.end()) shades = it->second;
    else if (m)
      if (auto mt = m->complex.find(kShadeColors); mt != m->complex.end()) shades = mt->second;
    look.gradient = gradient_of(p, shades, look.fill, ctx.scheme);
  }

  const auto line_bools = get(switches, kLineBools);
  bool on = false;
  if (line_bools && (*line_bools & (1u << 19)) && (*line_bools & (1u << 3))) on = true;
  else if (raw.shape_type == kLineShape) on = switches.empty() || !line_bools;
  if (on) {
    ShapeLine line;
    line.width = get(p, kLineWidth) ? std::max(*get(p, kLineWidth) / kEmu, 0.25f) : 0.75f;
    line.color = Rgb{0, 0, 0};
    if (auto ref = get(p, kLineColor))
      if (auto c = resolve_color_at(*ref, ctx.scheme, p, 0)) line.color = *c;
    look.line = line;
  }
  return look;
}

// The text of a shape: its own, else the slide's outline entry it refers
// to, seen in place and charged to the deck's text total.
std::vector<Para> text_of(const Raw& raw, const SlideCtx& ctx) {
  static const ppt_text::MasterStyles kNoStyles;
  const ppt_text::MasterStyles& styles = ctx.styles ? *ctx.styles : kNoStyles;
  ppt_text::TextView view;
  OutlineCache::Entry* kept = nullptr;  // the slide's converted outline text
  if (raw.text) {
    view = {raw.text->text, raw.text->links, {}, raw.text->style, raw.text->ruler, raw.text->kind};
  } else if (raw.outline && *raw.outline < ctx.texts.size()) {
    const TextSrc& entry = ctx.texts[*raw.outline];
    view = {entry.text, entry.links, raw.links, entry.style, raw.ruler ? raw.ruler : entry.ruler, entry.kind};
    if (ctx.outlines && raw.links.empty()) {
      const Bytes ruler = raw.ruler.value_or(Bytes());
      kept = &ctx.outlines->texts[{*raw.outline, ruler.data(), ruler.size()}];
    }
  } else {
    return {};
  }
  const size_t cost = kept && kept->done ? kept->cost : text_cost(view);
  if (ctx.budget) {
    if (cost > ctx.budget->left) {
      ctx.budget->cut = true;
      return {};
    }
    ctx.budget->left -= cost;
  }
  if (!kept) return ppt_text::paragraphs(view, ctx.fonts, ctx.scheme, styles);
  if (!kept->done) {
    kept->paras = ppt_text::paragraphs(view, ctx.fonts, ctx.scheme, styles);
    kept->cost = cost;
    kept->done = true;
    ++ctx.outlines->converted;
  }
  return kept->paras;
}

// The box and turn of a shape. A shape turned nearer a quarter than a half
// (45 to 135 degrees either way) keeps the box it covers when turned: its own
// box is that one turned back about its centre.
// A shape in turned groups is then carried round with them, its centre
// moved and its turn added.
void place(Shape& s, const Anchor& a, const Props& p, const std::optional<GroupTurn>& group = std::nullopt) {
  s.x = a.x, s.y = a.y, s.width = a.width, s.height = a.height;
  const double r = signed_of(get(p, kRotation).value_or(0)) / 65536.0;
  if (std::isfinite(r) && r != 0) {
    s.rotation = static_cast<float>(r);
    const double turn = std::fmod(std::fmod(r, 180.0) + 180.0, 180.0);
    if (turn >= 45 && turn < 135) {
      s.x += (a.width - a.height) / 2;
      s.y += (a.height - a.width) / 2;
      std::swap(s.width, s.height);
    }
  }
  if (!group || !std::isfinite(group->degrees) || group->degrees == 0) return;
  const double rad = group->degrees * 3.14159265358979323846 / 180, c = std::cos(rad), sn = std::sin(rad);
  const double cx = s.x + s.width / 2.0, cy = s.y + s.height / 2.0;
  const double nx = c * cx - sn * cy + group->dx, ny = sn * cx + c * cy + group->dy;
  if (!std::isfinite(nx) || !std::isfinite(ny)) return;
  s.x = static_cast<float>(nx - s.width / 2.0);
  s.y = static_cast<float>(ny - s.height / 2.0);
  const double total = std::fmod(s.rotation + group->degrees, 360.0);
  s.rotation = static_cast<float>(total < 0 ? total + 360 : total);
}

bool flip_h(const Raw& raw) { return raw.flags & (1u << 6); }
bool flip_v(const Raw& raw) { return raw.flags & (1u << 7); }

float crop_of(const Props& p, uint16_t id) {
  const double v = signed_of(get(p, id).value_or(0)) / 65536.0;
  return static_cast<float>(std::clamp(v, 0.0, 0.9));
}

Shape picture_shape(Image image, const Anchor& a, const Raw& raw, const Props& p, const Look& look) {
  Shape s;
  place(s, a, p, raw.group_turn);
  image.width = s.width;
  image.height = s.height;
  s.body = body::Picture{std::move(image)};
  s.geom = Geom{geom::Rect{}};
  const std::array<float, 4> crop{crop_of(p, kCropTop), crop_of(p, kCropRight), crop_of(p, kCropBottom),
                                  crop_of(p, kCropLeft)};
  if (std::any_of(crop.begin(), crop.end(), [](float c) { return c > 0; })) s.crop = crop;
  s.gradient = look.gradient;
  if (look.filled && !look.gradient) s.fill = look.fill;
  s.line = look.line;
  s.flip_h = flip_h(raw), s.flip_v = flip_v(raw);
  return s;
}

Shape wordart_shape(const std::string& text, const Anchor& anchor, const Raw& raw, const Props& p, const Look& look) {
  // Sized in its own upright box, and turned as the shape is.
  Shape placed;
  place(placed, anchor, p, raw.group_turn);
  const Anchor a{placed.x, placed.y, placed.width, placed.height};
  const size_t chars = scalar_count(text);
  const float size = std::max(std::min(a.height / 1.2f, a.width / (static_cast<float>(chars) * 0.52f)), 6.0f);
  const float width = std::max(size * 0.7f * static_cast<float>(chars), a.width);
  Run run;
  run.text = text;
  if (auto it = raw.complex.find(kGtextFont); it != raw.complex.end()) {
    std::string face = utf16_text(it->second);
    if (!face.empty()) run.font = std::move(face);
  }
  run.size = size;
  run.color = look.line ? look.line->color : look.fill;
  run.bold = true;
  run.italic = true;
  Para para;
  para.runs.push_back(std::move(run));
  para.align = Align::Center;
  Shape s;
  s.body = body::Text{{std::move(para)}};
  s.geom = Geom{geom::Rect{}};
  s.insets = std::array<float, 4>{0, 0, 0, 0};
  s.x = a.x + a.width / 2 - width / 2, s.y = a.y, s.width = width, s.height = a.height;
  s.rotation = placed.rotation;
  s.flip_h = flip_h(raw), s.flip_v = flip_v(raw);
  s.anchor = 1;
  return s;
}

}  // namespace

size_t text_cost(const ppt_text::TextView& text) {
  // A character run takes at least 8 bytes of the style atom.
  size_t pieces = 1 + text.links.size() * 2 + text.more_links.size() * 2 + (text.style ? text.style->size() / 8 : 0);
  for (uint16_t unit : text.text) pieces += unit == 0x000D;
  return text.text.size() + pieces * kPieceCost;
}

std::optional<Shape> convert(const Raw& raw, const SlideCtx& ctx, bool from_master) {
  const Raw* m = from_master ? nullptr : master_match(raw, ctx);
  static const Props kNone;
  const Props p = merged_props(merged_props(ctx.defaults, m ? m->props : kNone), raw.props);

  const std::optional<Anchor> anchor = raw.anchor ? raw.anchor : m ? m->anchor : std::nullopt;
  if (!anchor || (raw.flags & (1u << 3))) return std::nullopt;
  const Anchor& a = *anchor;

  if (const uint32_t pib = get(p, kPib).value_or(0);
      pib != 0 && (raw.shape_type == 0 || raw.shape_type == 75 || raw.shape_type == 202)) {
    std::optional<Image> image = ctx.picture ? ctx.picture(pib) : std::nullopt;
    if (!image) return std::nullopt;
    return picture_shape(std::move(*image), a, raw, p, look_of(raw, m, p, raw.props, ctx, true));
  }
  // A slide's placeholder looks as its master's does; one whose master has
  // no such placeholder is unfilled and unlined unless it says otherwise:
  // the drawing's defaults are what a newly drawn shape starts with.
  const bool orphan = raw.placeholder && !from_master && !m;
  Look look = look_of(raw, m, p, orphan ? raw.props : p, ctx);

  std::optional<Geom> geom = outline_of(raw.shape_type, p);
  if (raw.shape_type >= 136 && raw.shape_type <= 175) {
    if (auto it = raw.complex.find(kGtextUnicode); it != raw.complex.end()) {
      std::string text = utf16_text(it->second);
      if (has_visible(text)) return wordart_shape(text, a, raw, p, look);
    }
    geom = Geom{geom::Rect{}};
  }

  std::vector<Para> paras = text_of(raw, ctx);
  const bool shown = visible(paras);
  // An arc, or a shape drawn by vertices of its own, is a curve the page
  // cannot draw: a box in its place would stand over what lies beneath. It
  // shows only its text, on its fill.
  if (raw.shape_type == kArc || raw.props.contains(kVertices)) {
    if (!shown) return std::nullopt;
    look.line.reset();
    geom = Geom{geom::Rect{}};
  }
  Shape s;
  if (shown) s.body = body::Text{std::move(paras)};
  else if (!look.gradient && !look.filled && !look.line) return std::nullopt;

  s.insets = std::array<float, 4>{get(p, kTextLeft) ? signed_of(*get(p, kTextLeft)) / kEmu : 7.2f,
                                  get(p, kTextTop) ? signed_of(*get(p, kTextTop)) / kEmu : 3.6f,
                                  get(p, kTextRight) ? signed_of(*get(p, kTextRight)) / kEmu : 7.2f,
                                  get(p, kTextBottom) ? signed_of(*get(p, kTextBottom)) / kEmu : 3.6f};
  switch (get(p, kAnchorText).value_or(0)) {
    case 1:
    case 4: s.anchor = 1; break;
    case 2:
    case 5: s.anchor = 2; break;
    default: s.anchor = 0; break;
  }
  s.wrap = get(raw.props, kWrapText) != 2u;
  // A body placeholder's text is made smaller to fit its box, as LibreOffice
  // shows it, unless the shape grows to fit its text instead (fFitShapeToText,
  // its use bit set, here or on the master's placeholder): then the text
  // keeps its size.
  const uint32_t bools = get(p, kTextBools).value_or(0);
  const bool grows = (bools & 0x20000u) && (bools & 0x2u);
  s.shrink = shown && raw.placeholder && shrinks(*raw.placeholder) && !grows;

  place(s, a, p, raw.group_turn);
  s.gradient = look.gradient;
  if (look.filled && !look.gradient) s.fill = look.fill;
  s.line = look.line;
  s.geom = std::move(geom);
  s.flip_h = flip_h(raw), s.flip_v = flip_v(raw);
  return s;
}

}  // namespace tavix_render::ppt_shapes
