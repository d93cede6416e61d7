// Raw OfficeArt shapes of PowerPoint 97-2003 slides into model shapes:
// master placeholders, anchors, fills, lines, gradients, colours, pictures,
// WordArt and the quarter-turn box swap.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "render/ppt/ppt_shapes.hpp"
#include "tests/render/ppt_bytes.hpp"

namespace {

using namespace tavix_render;
using namespace tavix_render::ppt_shapes;
using ppt_bytes::units;

const std::array<Rgb, 8> kScheme{Rgb{255, 255, 255}, Rgb{0, 0, 0},  Rgb{128, 128, 128}, Rgb{10, 20, 30},
                                 Rgb{0, 128, 128},   Rgb{0, 0, 255}, Rgb{200, 0, 100},  Rgb{128, 0, 128}};
const std::vector<std::string> kFonts{"Arial"};

constexpr uint32_t kFillOn = (1u << 20) | (1u << 4), kFillOff = 1u << 20;
constexpr uint32_t kLineOn = (1u << 19) | (1u << 3), kLineOff = 1u << 19;

SlideCtx ctx() {
  SlideCtx c;
  c.fonts = kFonts;
  c.scheme = kScheme;
  return c;
}

Raw shape(uint16_t type, Props props = {}, std::optional<Anchor> anchor = Anchor{10, 20, 100, 50}) {
  Raw r;
  r.shape_type = type;
  r.props = std::move(props);
  r.anchor = anchor;
  return r;
}

TextSrc text(const std::u16string& s, uint32_t kind = 4) { return TextSrc{units(s), {}, {}, {}, kind}; }

std::string text_of(const Shape& s) {
  std::string out;
  if (const auto* t = std::get_if<body::Text>(&s.body))
    for (const Para& p : t->paras)
      for (const tavix_render::Run& r : p.runs) out += r.text;
  return out;
}

TEST(PptConvert, MasterPlaceholderMatch) {
  auto placed = [](uint8_t type, float x) {
    Raw m = shape(1, {{0x0181, 0x0000FF}}, Anchor{x, 1, 2, 3});
    m.placeholder = type;
    return m;
  };
  const std::vector<Raw> master{placed(3, 300), placed(4, 400), placed(1, 100), placed(2, 200), placed(7, 700)};
  const std::vector<Raw> only_centred{placed(3, 300)};
  struct Case {
    uint8_t type;
    std::span<const Raw> master;
    std::optional<float> x;  // none: no shape
  };
  const Case cases[] = {
      {13, master, 100},       {1, master, 100},  {17, master, 100},        {13, only_centred, 300},
      {14, master, 200},       {22, master, 200}, {26, master, 200},        {2, only_centred, std::nullopt},
      {15, master, 300},       {16, master, 400}, {4, only_centred, std::nullopt}, {7, master, 700},
      {7, only_centred, std::nullopt}, {8, master, std::nullopt},
  };
  for (const Case& c : cases) {
    SlideCtx x = ctx();
    x.master_shapes = c.master;
    Raw r = shape(1, {}, std::nullopt);
    r.placeholder = c.type;
    auto got = convert(r, x, false);
    ASSERT_EQ(got.has_value(), c.x.has_value()) << int(c.type);
    if (!got) continue;
    EXPECT_EQ(got->x, *c.x) << int(c.type);
    EXPECT_EQ(got->fill, (Rgb{255, 0, 0})) << "the master's fill is inherited, " << int(c.type);
    // A master shape itself never looks for a match.
    EXPECT_FALSE(convert(r, x, true)) << int(c.type);
  }
}

TEST(PptConvert, PropertyInheritance) {
  // Own values over the master's over the drawing defaults.
  Raw m = shape(1, {{0x0181, 0x0000FF}, {0x01C0, 0x00FF00}, {0x01FF, kLineOn}}, Anchor{1, 2, 3, 4});
  m.placeholder = 1;
  const std::vector<Raw> master{m};
  struct Case {
    const char* what;
    Props defaults, own;
    std::optional<Rgb> fill, line;
  };
  const Case cases[] = {
      {"master's fill and line", {}, {}, Rgb{255, 0, 0}, Rgb{0, 255, 0}},
      {"own fill wins", {}, {{0x0181, 0x00FF0000}}, Rgb{0, 0, 255}, Rgb{0, 255, 0}},
      {"own line off over the master's on", {}, {{0x01FF, kLineOff}}, Rgb{255, 0, 0}, std::nullopt},
      {"defaults under both", {{0x01CB, 25400}, {0x0181, 0x00FFFFFF}}, {}, Rgb{255, 0, 0}, Rgb{0, 255, 0}},
      {"fill booleans off in the defaults, used", {{0x01BF, kFillOff}}, {}, std::nullopt, Rgb{0, 255, 0}},
  };
  for (const Case& c : cases) {
    SlideCtx x = ctx();
    x.master_shapes = master;
    x.defaults = c.defaults;
    Raw r = shape(1, c.own, std::nullopt);
    r.placeholder = 13;
    auto got = convert(r, x, false);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->fill, c.fill) << c.what;
    EXPECT_EQ(got->line ? std::optional<Rgb>(got->line->color) : std::nullopt, c.line) << c.what;
    EXPECT_EQ(got->x, 1) << c.what;
  }
}

TEST(PptConvert, Anchors) {
  struct Case {
    const char* what;
    std::optional<Anchor> own;
    uint32_t flags;
    bool shown;
  };
  const Case cases[] = {
      {"own anchor", Anchor{5, 6, 7, 8}, 0, true},
      {"no anchor anywhere", std::nullopt, 0, false},
      {"deleted", Anchor{5, 6, 7, 8}, 1u << 3, false},
      {"flipped both ways", Anchor{5, 6, 7, 8}, (1u << 6) | (1u << 7), true},
  };
  for (const Case& c : cases) {
    Raw r = shape(1, {{0x0181, 0}}, c.own);
    r.flags = c.flags;
    auto got = convert(r, ctx(), false);
    ASSERT_EQ(got.has_value(), c.shown) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->x, 5);
    EXPECT_EQ(got->height, 8);
    EXPECT_EQ(got->flip_h, (c.flags & (1u << 6)) != 0) << c.what;
    EXPECT_EQ(got->flip_v, (c.flags & (1u << 7)) != 0) << c.what;
    EXPECT_EQ(got->arrow_start, 0);
  }
}

TEST(PptConvert, FillLineAndGradientDecisions) {
  struct Case {
    const char* what;
    uint16_t type;
    Props props;
    std::optional<Rgb> fill;
    std::optional<float> line_width;
    size_t stops;  // 0: no gradient
    bool shown = true;
  };
  const Case cases[] = {
      {"fill colour without fill booleans", 1, {{0x0181, 0x000080}}, Rgb{128, 0, 0}, {}, 0},
      {"fill booleans without their use bit", 1, {{0x0181, 0x000080}, {0x01BF, 0}}, Rgb{128, 0, 0}, {}, 0},
      {"filled by the booleans, white", 1, {{0x01BF, kFillOn}}, Rgb{255, 255, 255}, {}, 0},
      {"fill off by the booleans", 1, {{0x0181, 0x80}, {0x01BF, kFillOff}}, {}, {}, 0, false},
      {"shaded fill, no shade colours", 1, {{0x0181, 0xFF}, {0x0180, 7}}, {}, {}, 2},
      {"shaded fill with focus", 1, {{0x0181, 0xFF}, {0x0180, 4}, {0x018C, 50}}, {}, {}, 3},
      {"shaded type but not filled", 1, {{0x0180, 7}, {0x01FF, kLineOn}}, {}, 0.75f, 0},
      {"picture fill type counts as solid", 1, {{0x0181, 0xFF}, {0x0180, 3}}, Rgb{255, 0, 0}, {}, 0},
      {"line shape without properties", 20, {}, {}, 0.75f, 0},
      {"line shape with other properties only", 20, {{0x01CB, 25400}}, {}, 2.0f, 0},
      {"line shape with its line off", 20, {{0x01FF, kLineOff}}, {}, {}, 0, false},
      {"line booleans without use bit", 1, {{0x01FF, 1u << 3}, {0x0181, 0}}, Rgb{0, 0, 0}, {}, 0},
      {"a thin line is raised to 0.25 pt", 1, {{0x01FF, kLineOn}, {0x01CB, 1000}}, {}, 0.25f, 0},
      {"no fill, no line, no text", 1, {}, {}, {}, 0, false},
  };
  for (const Case& c : cases) {
    auto got = convert(shape(c.type, c.props), ctx(), false);
    ASSERT_EQ(got.has_value(), c.shown) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->fill, c.fill) << c.what;
    EXPECT_EQ(got->line ? std::optional<float>(got->line->width) : std::nullopt, c.line_width) << c.what;
    EXPECT_EQ(got->gradient ? got->gradient->stops.size() : 0, c.stops) << c.what;
    EXPECT_TRUE(std::holds_alternative<body::Empty>(got->body)) << c.what;
  }
  // The two-stop gradient runs from the fill to the white back colour.
  auto g = convert(shape(1, {{0x0181, 0xFF}, {0x0180, 7}}), ctx(), false)->gradient;
  EXPECT_EQ(g->stops[0].color, (Rgb{255, 0, 0}));
  EXPECT_EQ(g->stops[1].color, (Rgb{255, 255, 255}));
}

TEST(PptConvert, ColourReferences) {
  // Fill and line colours through the scheme and the system indexes with
  // their darken and lighten modifications.
  struct Case {
    const char* what;
    uint32_t fill, line;
    Rgb want_fill, want_line;
  };
  const Case cases[] = {
      {"plain colours", 0x00332211, 0x00000000, {0x11, 0x22, 0x33}, {0, 0, 0}},
      {"scheme entries", 0x08000003, 0x080000FF, kScheme[3], kScheme[7]},
      {"line is the fill darkened by half", 0x00C8C8C8, 0x108001F0, {200, 200, 200}, {100, 100, 100}},
      {"line is the fill lightened by half", 0x00000064, 0x108002F0, {100, 0, 0}, {178, 128, 128}},
      {"unknown modification keeps the colour", 0x00000064, 0x108009F0, {100, 0, 0}, {100, 0, 0}},
      {"fill refers to itself: white and black", 0x100000F0, 0x100000F1, {255, 255, 255}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    auto got = convert(shape(1, {{0x0181, c.fill}, {0x01C0, c.line}, {0x01FF, kLineOn}}), ctx(), false);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->fill, c.want_fill) << c.what;
    EXPECT_EQ(got->line->color, c.want_line) << c.what;
  }
}

TEST(PptConvert, PresetOutlines) {
  struct Case {
    uint16_t type;
    std::string path;  // empty: not a path
    size_t index;      // of the Geom alternative
  };
  const Case cases[] = {
      {1, "", 0},
      {202, "", 0},
      {3, "", 1},
      {2, "", 2},
      {20, "", 3},
      {32, "", 3},
      {4, "M50 0 L100 50 L50 100 L0 50 Z", 4},
      {5, "M50 0 L100 100 L0 100 Z", 4},
      {13, "M0 25 L50 25 L50 0 L100 50 L50 100 L50 75 L0 75 Z", 4},
      {55, "M0 0 L75 0 L100 50 L75 100 L0 100 L25 50 Z", 4},
      {68, "M50 0 L100 50 L75 50 L75 100 L25 100 L25 50 L0 50 Z", 4},
      {12, "", 0},
  };
  for (const Case& c : cases) {
    auto got = convert(shape(c.type, {{0x0181, 0}, {0x01FF, kLineOn}}), ctx(), false);
    ASSERT_TRUE(got && got->geom) << c.type;
    EXPECT_EQ(got->geom->index(), c.index) << c.type;
    if (const auto* p = std::get_if<geom::Path>(&*got->geom)) {
      EXPECT_EQ(p->d, c.path);
      EXPECT_EQ(p->w, 100);
      EXPECT_EQ(p->h, 100);
    }
  }
  auto round = [](std::optional<uint32_t> adjust) {
    Props p{{0x0181, 0}};
    if (adjust) p[0x0147] = *adjust;
    return std::get<geom::RoundRect>(*convert(shape(2, p), ctx(), false)->geom).radius;
  };
  EXPECT_FLOAT_EQ(round(std::nullopt), 3600.0f / 21600);
  EXPECT_FLOAT_EQ(round(5400), 0.25f);
  EXPECT_FLOAT_EQ(round(20000), 0.5f);
}

// Turned nearer a quarter than a half, a shape's stored box is its own box
// turned; with text or without, every shape keeps its turn.
TEST(PptConvert, QuarterTurnSwap) {
  struct Case {
    int32_t degrees_x100;
    bool with_text;
    float rotation, x, y, w, h;
  };
  const Case cases[] = {
      {9000, true, 90, 40, -40, 20, 100},    {9000, false, 90, 40, -40, 20, 100},
      {27000, true, 270, 40, -40, 20, 100},  {27000, false, 270, 40, -40, 20, 100},
      {-9000, true, -90, 40, -40, 20, 100},  {18000, true, 180, 0, 0, 100, 20},
      {18000, false, 180, 0, 0, 100, 20},    {8970, true, 89.7f, 40, -40, 20, 100},
      {3000, true, 30, 0, 0, 100, 20},       {3000, false, 30, 0, 0, 100, 20},
      {8900, true, 89, 40, -40, 20, 100},    {4500, false, 45, 40, -40, 20, 100},
      {4400, false, 44, 0, 0, 100, 20},      {13400, false, 134, 40, -40, 20, 100},
      {13500, false, 135, 0, 0, 100, 20},    {22500, false, 225, 40, -40, 20, 100},
      {-4500, false, -45, 0, 0, 100, 20},    {0, false, 0, 0, 0, 100, 20},
  };
  for (const Case& c : cases) {
    Props p{{0x0004, static_cast<uint32_t>(static_cast<int64_t>(c.degrees_x100) * 65536 / 100)},
            {0x01FF, kLineOn}};
    Raw r = shape(202, p, Anchor{0, 0, 100, 20});
    if (c.with_text) r.text = text(u"Upright");
    auto got = convert(r, ctx(), false);
    ASSERT_TRUE(got);
    const std::string what = std::to_string(c.degrees_x100) + (c.with_text ? " text" : " empty");
    EXPECT_NEAR(got->rotation, c.rotation, 0.01) << what;
    EXPECT_EQ(got->x, c.x) << what;
    EXPECT_EQ(got->y, c.y) << what;
    EXPECT_EQ(got->width, c.w) << what;
    EXPECT_EQ(got->height, c.h) << what;
  }
}

TEST(PptConvert, TextFrameAndSources) {
  Raw r = shape(202, {{0x0081, 0}, {0x0084, 25400}, {0x0087, 4}});
  r.text = text(u"Own");
  r.outline = 0;
  const std::vector<TextSrc> texts{text(u"From the outline")};
  SlideCtx x = ctx();
  x.texts = texts;
  auto got = convert(r, x, false);
  ASSERT_TRUE(got);
  EXPECT_EQ(text_of(*got), "Own") << "own text wins over the outline";
  EXPECT_EQ(got->insets, (std::array<float, 4>{0, 3.6f, 7.2f, 2}));
  EXPECT_EQ(got->anchor, 1);
  EXPECT_TRUE(got->wrap);
  EXPECT_FALSE(got->fill);

  r.text.reset();
  EXPECT_EQ(text_of(*convert(r, x, false)), "From the outline");
  r.outline = 1;
  EXPECT_FALSE(convert(r, x, false)) << "an outline index past the list: no text, nothing to draw";

  // WrapText 2 counts only in the shape's own table.
  x.defaults = Props{{0x0085, 2}};
  Raw own = shape(202, {});
  own.text = text(u"x");
  EXPECT_TRUE(convert(own, x, false)->wrap);
  own.props[0x0085] = 2;
  EXPECT_FALSE(convert(own, x, false)->wrap);
  EXPECT_EQ(convert(own, ctx(), false)->insets, (std::array<float, 4>{7.2f, 3.6f, 7.2f, 3.6f}));

  // An ellipse with only white space and nothing to draw is left out.
  Raw blank = shape(3, {});
  blank.text = text(u" \t\r ");
  EXPECT_FALSE(convert(blank, ctx(), false));
  blank.props[0x0181] = 0;
  auto empty = convert(blank, ctx(), false);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(std::holds_alternative<body::Empty>(empty->body));
}

TEST(PptConvert, OutlineTextWithTheShapesRulerAndLinks) {
  const std::vector<std::pair<uint32_t, uint32_t>> entry_links{{0, 2}};
  const std::vector<uint8_t> entry_ruler = ppt_bytes::B().u32(0x8).u16(576);
  const std::vector<uint8_t> own_ruler = ppt_bytes::B().u32(0x8).u16(288);
  TextSrc entry = text(u"abcdef");
  entry.links = entry_links;
  entry.ruler = std::span<const uint8_t>(entry_ruler);
  const std::vector<TextSrc> texts{entry};
  SlideCtx x = ctx();
  x.texts = texts;
  Raw r = shape(202, {});
  r.outline = 0;
  r.links = {{4, 6}};
  auto paras = std::get<body::Text>(convert(r, x, false)->body).paras;
  ASSERT_EQ(paras[0].runs.size(), 3u);
  EXPECT_TRUE(paras[0].runs[0].underline);
  EXPECT_FALSE(paras[0].runs[1].underline);
  EXPECT_TRUE(paras[0].runs[2].underline);
  EXPECT_EQ(paras[0].margin_left, 72) << "the entry's ruler";
  r.ruler = std::span<const uint8_t>(own_ruler);
  paras = std::get<body::Text>(convert(r, x, false)->body).paras;
  EXPECT_EQ(paras[0].margin_left, 36) << "the shape's own ruler";
}

// One outline text of a megabyte shown by thousands of shapes: what is
// converted is charged to the deck's total, which ends at its cap.
TEST(PptConvert, SharedOutlineTextIsCharged) {
  const std::vector<TextSrc> texts{TextSrc{std::vector<uint16_t>(1 << 20, u'w'), {}, {}, {}, 4}};
  TextBudget budget;
  SlideCtx x = ctx();
  x.texts = texts;
  x.budget = &budget;
  Raw r = shape(202, {});
  r.outline = 0;
  size_t shown = 0;
  for (int i = 0; i < 40; ++i)
    if (convert(r, x, false)) ++shown;
  const size_t cost = (1 << 20) + kPieceCost;
  EXPECT_EQ(text_cost(ppt_text::TextView{texts[0].text, {}, {}, {}, {}, 4}), cost);
  EXPECT_EQ(shown, kMaxDeckText / cost);
  EXPECT_TRUE(budget.cut);
  EXPECT_LT(budget.left, cost);
}

// Empty paragraphs are two bytes of file each but a paragraph apiece in the
// model: they are charged as pieces, so a text of a million of them is left
// out whole.
TEST(PptConvert, EmptyParagraphsAreCharged) {
  const std::vector<uint16_t> crs(1'000'000, u'\r');
  const std::vector<std::pair<uint32_t, uint32_t>> links{{0, 1}, {2, 3}};
  const std::vector<uint8_t> style(80, 0);
  EXPECT_EQ(text_cost(ppt_text::TextView{crs, links, links, std::span<const uint8_t>(style), {}, 4}),
            crs.size() + (1 + crs.size() + 4 + 4 + 10) * kPieceCost);
  TextBudget budget;
  SlideCtx x = ctx();
  x.budget = &budget;
  Raw r = shape(202, {{0x0181, 0}});
  r.text = TextSrc{crs, {}, {}, {}, 4};
  auto got = convert(r, x, false);
  ASSERT_TRUE(got) << "the filled box stays";
  EXPECT_TRUE(std::holds_alternative<body::Empty>(got->body));
  EXPECT_TRUE(budget.cut);
  EXPECT_EQ(budget.left, kMaxDeckText);
}

// A slide's outline text shown by many shapes is converted once per ruler
// the shapes bring and copied for the rest: the work grows with the text,
// not with the text times its shapes.
TEST(PptConvert, SharedOutlineTextIsConvertedOnce) {
  const std::vector<TextSrc> texts{text(u"First text"), text(u"Second text")};
  const std::vector<uint8_t> ruler{0, 0, 0, 0};
  OutlineCache outlines;
  SlideCtx x = ctx();
  x.texts = texts;
  x.outlines = &outlines;
  std::vector<std::string> got;
  for (size_t i = 0; i < 300; ++i) {
    Raw r = shape(202, {});
    r.outline = static_cast<uint32_t>(i % 2);
    if (i % 3 == 0) r.ruler = std::span<const uint8_t>(ruler);
    auto s = convert(r, x, false);
    ASSERT_TRUE(s);
    got.push_back(text_of(*s));
  }
  EXPECT_EQ(outlines.converted, 4u) << "two texts, each with and without the ruler";
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], i % 2 ? "Second text" : "First text");
  // A shape's own links make its text its own.
  Raw linked = shape(202, {});
  linked.outline = 0;
  linked.links = {{0, 5}};
  ASSERT_TRUE(convert(linked, x, false));
  EXPECT_EQ(outlines.converted, 4u);
}

TEST(PptConvert, Pictures) {
  const Image png{{1, 2, 3}, "", {}, {}, "image/png"};
  SlideCtx x = ctx();
  std::vector<uint32_t> asked;
  x.picture = [&](uint32_t i) -> std::optional<Image> {
    asked.push_back(i);
    return i == 1 ? std::optional<Image>(png) : std::nullopt;
  };
  struct Case {
    const char* what;
    uint16_t type;
    Props props;
    bool shown, picture;
    std::optional<std::array<float, 4>> crop;
  };
  const Case cases[] = {
      {"picture frame", 75, {{0x0104, 1}}, true, true, std::nullopt},
      {"missing picture", 75, {{0x0104, 2}}, false, false, std::nullopt},
      {"crop from the left by half", 75, {{0x0104, 1}, {0x0102, 0x8000}}, true, true,
       std::array<float, 4>{0, 0, 0, 0.5f}},
      {"crops clamped", 0, {{0x0104, 1}, {0x0100, 0xFFFF0000}, {0x0101, 0x10000}, {0x0103, 0x4000}}, true, true,
       std::array<float, 4>{0, 0.25f, 0.9f, 0}},
      {"a picture index on an ellipse is ignored", 3, {{0x0104, 1}, {0x0181, 0}}, true, false, std::nullopt},
  };
  for (const Case& c : cases) {
    Raw r = shape(c.type, c.props);
    r.text = text(u"not shown");
    r.props[0x0004] = 90u << 16;
    auto got = convert(r, x, false);
    ASSERT_EQ(got.has_value(), c.shown) << c.what;
    if (!got) continue;
    const auto* pic = std::get_if<body::Picture>(&got->body);
    ASSERT_EQ(pic != nullptr, c.picture) << c.what;
    if (!pic) continue;
    // Turned a quarter: the 100 x 50 anchor is the turned picture's box.
    EXPECT_EQ(pic->image.width, 50) << c.what;
    EXPECT_EQ(pic->image.height, 100) << c.what;
    EXPECT_EQ(got->crop, c.crop) << c.what;
    EXPECT_EQ(got->rotation, 90) << c.what;
    EXPECT_FALSE(got->insets) << c.what;
    EXPECT_EQ(got->x, 35) << c.what;
    EXPECT_EQ(got->y, -5) << c.what;
    EXPECT_FALSE(got->fill) << c.what;
    EXPECT_FALSE(got->line) << c.what;
  }
}

// The drawing's defaults switch fill and line on for every shape; a picture
// frame shows them only when it switches them on itself, and its fill only
// in the colour it names (white without one) and not over the picture fill
// type: a colour it names without the switch paints nothing.
TEST(PptConvert, PictureOutlineAndFillAreItsOwn) {
  const Image png{{1, 2, 3}, "", {}, {}, "image/png"};
  struct Case {
    const char* what;
    Props own;
    bool fill, line;
    Rgb fill_color = {255, 255, 255};
  };
  const Case cases[] = {
      {"nothing of its own", {{0x0104, 1}}, false, false},
      {"its own line", {{0x0104, 1}, {0x01FF, kLineOn}}, false, true},
      {"its own fill", {{0x0104, 1}, {0x01BF, kFillOn}}, true, false},
      {"its own fill in its own colour", {{0x0104, 1}, {0x01BF, kFillOn}, {0x0181, 0x0000FF}}, true, false,
       Rgb{255, 0, 0}},
      {"a fill colour without the switch", {{0x0104, 1}, {0x0181, 0x0000FF}}, false, false},
      {"its own fill over the picture fill type", {{0x0104, 1}, {0x01BF, kFillOn}, {0x0180, 3}, {0x0181, 0xFF}},
       false, false},
      {"its own line off", {{0x0104, 1}, {0x01FF, kLineOff}}, false, false},
  };
  for (const Case& c : cases) {
    SlideCtx x = ctx();
    x.defaults = Props{{0x01BF, kFillOn}, {0x01FF, kLineOn}, {0x0181, 0x08000004}, {0x01C0, 0x08000001}};
    x.picture = [&](uint32_t) -> std::optional<Image> { return png; };
    auto got = convert(shape(75, c.own), x, false);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->fill.has_value(), c.fill) << c.what;
    if (got->fill) {
      EXPECT_EQ(*got->fill, c.fill_color) << c.what;
    }
    EXPECT_EQ(got->line.has_value(), c.line) << c.what;
    if (got->line) {
      EXPECT_EQ(got->line->color, kScheme[1]) << "colours still come from the defaults";
    }
  }
  // A rectangle still takes both from the defaults.
  SlideCtx x = ctx();
  x.defaults = Props{{0x01BF, kFillOn}, {0x01FF, kLineOn}, {0x0181, 0x08000004}};
  auto rect = convert(shape(1, {}), x, false);
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->fill, kScheme[4]);
  EXPECT_TRUE(rect->line);
}

// A slide placeholder whose master has no placeholder of its kind stands
// unfilled and unlined on the slide unless its own table says otherwise,
// as PowerPoint shows a body placeholder on a master that dropped its own.
TEST(PptConvert, PlaceholderWithoutMasterPlaceholderTakesNoDefaultSwitches) {
  Raw title_of_master = shape(1, {{0x01BF, kFillOff}, {0x01FF, kLineOff}}, Anchor{1, 2, 3, 4});
  title_of_master.placeholder = 1;
  Raw body_of_master = shape(1, {{0x01BF, kFillOn}, {0x0181, 0x0000FF}, {0x01FF, kLineOff}}, Anchor{1, 2, 3, 4});
  body_of_master.placeholder = 2;
  const std::vector<Raw> title_only{title_of_master}, with_body{title_of_master, body_of_master};
  struct Case {
    const char* what;
    std::optional<uint8_t> placeholder;
    std::span<const Raw> master;
    Props own;
    std::optional<Rgb> fill;
    bool line;
  };
  // PowerPoint writes a slide placeholder's switches only with their use bits
  // for hit tests (16, 20), never the fill or line bits themselves.
  const Props hit_tests{{0x01FF, 0x00110010}};
  const Case cases[] = {
      {"body placeholder, master without one", 14, title_only, hit_tests, std::nullopt, false},
      {"the same, its own fill switched on", 14, title_only, {{0x01BF, kFillOn}}, kScheme[4], false},
      {"the same, its own colour", 14, title_only, {{0x0181, 0x00FF00}}, Rgb{0, 255, 0}, false},
      {"the same, its own line", 14, title_only, {{0x01FF, kLineOn}}, std::nullopt, true},
      {"body placeholder under the master's filled one", 14, with_body, hit_tests, Rgb{255, 0, 0}, false},
      {"title placeholder under the master's unfilled one", 13, title_only, hit_tests, std::nullopt, false},
      {"a text box takes the defaults", std::nullopt, title_only, hit_tests, kScheme[4], true},
  };
  for (const Case& c : cases) {
    SlideCtx x = ctx();
    x.defaults = Props{{0x01BF, kFillOn}, {0x01FF, kLineOn}, {0x0181, 0x08000004}, {0x01C0, 0x08000001}};
    x.master_shapes = c.master;
    Raw r = shape(1, c.own);
    r.placeholder = c.placeholder;
    r.text = text(u"Author and web address", 1);
    auto got = convert(r, x, false);
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->fill, c.fill) << c.what;
    EXPECT_EQ(got->line.has_value(), c.line) << c.what;
    EXPECT_EQ(text_of(*got), "Author and web address") << c.what;
  }
}

// Curves the page cannot draw never become boxes over what lies beneath:
// connectors run straight between their ends, arcs and shapes drawn by
// vertices of their own show only their text.
TEST(PptConvert, CurvesThePageCannotDrawAreNoBoxes) {
  const Props thick{{0x01FF, kLineOn}, {0x01CB, 57240}, {0x01BF, kFillOff}};
  Props drawn = thick;
  drawn[0x0145] = 80;  // pVertices, the length of its data
  Props drawn_filled = drawn;
  drawn_filled[0x01BF] = kFillOn;
  drawn_filled[0x0181] = 0x00FFFF00;
  struct Case {
    const char* what;
    uint16_t type;
    Props props;
    std::u16string words;
    bool shown;
    size_t geom = 0;  // index of the Geom alternative: 0 box, 3 line
    bool line = false;
    std::optional<Rgb> fill = std::nullopt;
  };
  const Case cases[] = {
      {"bent connector", 33, thick, u"", true, 3, true},
      {"bent connector with five legs", 36, thick, u"", true, 3, true},
      {"curved connector", 38, thick, u"", true, 3, true},
      {"curved connector with five legs", 40, thick, u"", true, 3, true},
      {"arc", 19, thick, u"", false},
      {"curved arrow by vertices", 100, drawn, u"", false},
      {"free form by vertices", 0, drawn, u"", false},
      {"free form with text", 0, drawn_filled, u"Loop back", true, 0, false, Rgb{0, 255, 255}},
      {"arc with text", 19, thick, u"Loop back", true, 0, false},
      {"a rectangle keeps its box", 1, thick, u"", true, 0, true},
  };
  for (const Case& c : cases) {
    Raw r = shape(c.type, c.props);
    if (!c.words.empty()) r.text = text(c.words);
    auto got = convert(r, ctx(), false);
    ASSERT_EQ(got.has_value(), c.shown) << c.what;
    if (!got) continue;
    ASSERT_TRUE(got->geom) << c.what;
    EXPECT_EQ(got->geom->index(), c.geom) << c.what;
    EXPECT_EQ(got->line.has_value(), c.line) << c.what;
    if (got->line) {
      EXPECT_NEAR(got->line->width, 4.507f, 0.001f) << "EMU, not points: " << c.what;
    }
    EXPECT_EQ(got->fill, c.fill) << c.what;
  }
}

// The page paints a shape in one colour: a two-colour pattern in its
// background colour, a texture (a tiled picture) not at all.
TEST(PptConvert, PatternAndTextureFills) {
  constexpr uint32_t cyan = 0x00FFB800, black = 0, light = 0x00E3E0BB;
  struct Case {
    const char* what;
    Props props;
    bool shown;
    std::optional<Rgb> fill = std::nullopt;
  };
  const Case cases[] = {
      {"pattern on its background colour", {{0x0180, 1}, {0x0181, cyan}, {0x0183, light}, {0x01BF, kFillOn}}, true,
       Rgb{0xBB, 0xE0, 0xE3}},
      {"pattern without a background colour", {{0x0180, 1}, {0x0181, cyan}, {0x01BF, kFillOn}}, true,
       Rgb{255, 255, 255}},
      {"texture with a line", {{0x0180, 2}, {0x0181, cyan}, {0x0183, black}, {0x0186, 5}, {0x01FF, kLineOn}}, true},
      {"texture alone", {{0x0180, 2}, {0x0181, cyan}, {0x0183, black}, {0x01BF, kFillOn}}, false},
      {"solid stays in its colour", {{0x0180, 0}, {0x0181, cyan}}, true, Rgb{0, 0xB8, 0xFF}},
  };
  for (const Case& c : cases) {
    auto got = convert(shape(1, c.props), ctx(), false);
    ASSERT_EQ(got.has_value(), c.shown) << c.what;
    if (got) {
      EXPECT_EQ(got->fill, c.fill) << c.what;
    }
  }
  // Under text, a texture leaves the text on the slide's own ground.
  Raw cell = shape(1, {{0x0180, 2}, {0x0181, cyan}, {0x01BF, kFillOn}});
  cell.text = text(u"reserved for assembler");
  auto got = convert(cell, ctx(), false);
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->fill);
  EXPECT_EQ(text_of(*got), "reserved for assembler");
}

ppt_bytes::B utf16(const std::u16string& s) {
  ppt_bytes::B b;
  for (char16_t c : s) b.u16(c);
  return b.u16(0);
}

TEST(PptConvert, WordArt) {
  const std::vector<uint8_t> abc = utf16(u"abc"), face = utf16(u"Impact"), blank = utf16(u"  ");
  Raw r = shape(136, {{0x0181, 0x0000FF}}, Anchor{0, 0, 300, 60});
  r.complex[0x00C0] = abc;
  r.complex[0x00C5] = face;
  auto got = convert(r, ctx(), false);
  ASSERT_TRUE(got);
  const auto& p = std::get<body::Text>(got->body).paras;
  ASSERT_EQ(p.size(), 1u);
  const tavix_render::Run& run = p[0].runs.at(0);
  EXPECT_EQ(run.text, "abc");
  EXPECT_FLOAT_EQ(*run.size, 50);
  EXPECT_EQ(run.font, "Impact");
  EXPECT_EQ(run.color, (Rgb{255, 0, 0}));
  EXPECT_TRUE(run.bold && run.italic);
  EXPECT_EQ(p[0].align, Align::Center);
  EXPECT_EQ(got->width, 300);
  EXPECT_EQ(got->x, 0);
  EXPECT_EQ(got->anchor, 1);
  EXPECT_FALSE(got->fill);
  EXPECT_EQ(got->insets, (std::array<float, 4>{0, 0, 0, 0}));

  // Narrow: the text sets the width, centred on the box; the line colour
  // wins when the line is on.
  r.anchor = Anchor{100, 5, 20, 60};
  r.props[0x01FF] = kLineOn;
  r.props[0x01C0] = 0x00FF00;
  got = convert(r, ctx(), false);
  const float size = std::max(std::min(60 / 1.2f, 20 / (3 * 0.52f)), 6.0f);
  EXPECT_FLOAT_EQ(*std::get<body::Text>(got->body).paras[0].runs[0].size, size);
  EXPECT_FLOAT_EQ(got->width, size * 0.7f * 3);
  EXPECT_FLOAT_EQ(got->x, 110 - size * 0.7f * 3 / 2);
  EXPECT_EQ(std::get<body::Text>(got->body).paras[0].runs[0].color, (Rgb{0, 255, 0}));

  // Turned a quarter: sized in its own 300 x 60 box, which the stored
  // 60 x 300 one is turned, and turned as the shape is.
  Raw turned = shape(136, {{0x0181, 0x0000FF}, {0x0004, 90u << 16}}, Anchor{120, -120, 60, 300});
  turned.complex[0x00C0] = abc;
  got = convert(turned, ctx(), false);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->rotation, 90);
  EXPECT_FLOAT_EQ(*std::get<body::Text>(got->body).paras[0].runs[0].size, 50);
  EXPECT_EQ(got->x, 0);
  EXPECT_EQ(got->y, 0);
  EXPECT_EQ(got->width, 300);
  EXPECT_EQ(got->height, 60);

  // White-space WordArt text is a plain box.
  r.complex[0x00C0] = blank;
  got = convert(r, ctx(), false);
  ASSERT_TRUE(got);
  EXPECT_TRUE(std::holds_alternative<body::Empty>(got->body));
  EXPECT_EQ(got->geom->index(), 0u);
}

}  // namespace
