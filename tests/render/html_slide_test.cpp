#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "render/html.hpp"
#include "tests/render/golden_lines.hpp"

namespace {

using namespace tavix_render;
using html::View;

Para text(std::string t) {
  Para p;
  tavix_render::Run r;
  r.text = std::move(t);
  p.runs.push_back(std::move(r));
  return p;
}

Para item(std::string t, ListKind kind, uint8_t level = 0) {
  Para p = text(std::move(t));
  p.list = kind;
  p.level = level;
  return p;
}

Image picture(const char* mime, std::string bytes, std::string alt) {
  Image img;
  img.mime = mime;
  img.data.assign(bytes.begin(), bytes.end());
  img.alt = std::move(alt);
  return img;
}

std::string body_of(const std::string& page) {
  size_t b = page.find("<body>");
  size_t e = page.rfind("</body>");
  return page.substr(b + 6, e - b - 6);
}

std::string slide_html(const Slide& s, std::vector<std::string> terms = {}) {
  html::Writer w;
  w.terms = html::terms_of(terms);
  html::write_slide(w, s);
  return w.out;
}

std::string shape_html(const Shape& sh, size_t index = 0) {
  Slide s;
  for (size_t i = 0; i < index; ++i) s.shapes.emplace_back();
  s.shapes.push_back(sh);
  std::string all = slide_html(s);
  // The last shape's box: from its "<div class=\"shape\"" to the slide's end.
  size_t at = all.rfind("<div class=\"shape");
  return all.substr(at, all.size() - at - 6);
}

bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

TEST(SlideHtml, GoldenSlideWithEveryGeometryAndBody) {
  Slide s;
  s.width = 720;
  s.height = 405;
  s.bg_color = Rgb{0x0a, 0x1b, 0x2c};
  s.bg_gradient = Gradient{{{0, {255, 0, 0}}, {1, {0, 0, 255}}}, 90};
  s.bg_image = picture("image/png", "bg", "");

  Shape title;  // a text box with every list kind, no geometry
  title.x = 36;
  title.y = 20.5f;
  title.width = 648;
  title.height = 60;
  title.anchor = 1;
  title.body = body::Text{{text("Quarterly <review>"), item("one", ListKind::Bulleted),
                           item("deep", ListKind::Numbered, 1), item("two", ListKind::Bulleted)}};
  title.wrap = false;
  title.rotation = 30;
  title.flip_h = true;  // a text box is never mirrored

  Shape rect;  // rectangle: fill and outline in CSS, insets given
  rect.geom = geom::Rect{};
  rect.fill = Rgb{255, 0, 0};
  rect.line = ShapeLine{1.5f, {0, 0, 0}};
  rect.insets = std::array<float, 4>{1, 2, 3, 4};
  rect.anchor = 2;
  rect.x = 10;
  rect.y = 100;
  rect.width = 100;
  rect.height = 40;
  rect.body = body::Text{{text("boxed review")}};

  Shape oval;  // ellipse with a gradient that wins over the fill
  oval.geom = geom::Ellipse{};
  oval.fill = Rgb{1, 2, 3};
  oval.gradient = Gradient{{{-0.2f, {0, 0, 0}}, {0.333f, {0x80, 0x80, 0x80}}, {1.7f, {255, 255, 255}}}, 0};
  oval.x = 120;
  oval.y = 100;
  oval.width = 50;
  oval.height = 50;

  Shape rounded;  // rounded box with a cropped, mirrored picture
  rounded.geom = geom::RoundRect{0.1f};
  rounded.x = 180;
  rounded.y = 100;
  rounded.width = 100;
  rounded.height = 40;
  rounded.crop = std::array<float, 4>{0.1f, 0, 0, 0.05f};
  rounded.flip_h = true;
  rounded.body = body::Picture{picture("image/jpeg", "abc", "a \"photo\"")};

  Shape line;  // line with both arrow heads
  line.geom = geom::Line{};
  line.line = ShapeLine{2, {0x11, 0x22, 0x33}};
  line.arrow_start = 1;
  line.arrow_end = 1;
  line.x = 300;
  line.y = 100;
  line.width = 80;
  line.height = 0;

  Shape path;  // free path, filled, no outline; flipped vertically at a rotation
  path.geom = geom::Path{"  M0 0L10 0L5 10Z \"x\"  ", 10, 10};
  path.fill = Rgb{0, 0, 255};
  path.gradient = Gradient{{{0, {9, 9, 9}}}, 45};
  path.rotation = -45;
  path.flip_v = true;
  path.x = 400;
  path.y = 100;
  path.width = 40;
  path.height = 40;

  Shape table;
  table.x = 36;
  table.y = 200;
  table.width = 300;
  table.height = 80;
  body::Table t;
  t.widths = {100, 200};
  SlideCell head;
  head.paras = {text("Head")};
  head.colspan = 2;
  head.fill = Rgb{0xee, 0xee, 0xee};
  head.padding = {7.2f, 3.6f, 7.2f, 3.6f};
  head.borders = {SlideBorder{1, {0, 0, 0}}, SlideBorder{2, {0, 0, 0}}, std::nullopt, SlideBorder{4, {0, 0, 0}}};
  head.anchor = 1;
  SlideCell covered;
  covered.covered = true;
  covered.paras = {text("never written")};
  SlideCell a;
  a.paras = {item("x", ListKind::Numbered)};
  a.anchor = 2;
  SlideCell b;
  b.paras = {text("review")};
  t.rows = {SlideRow{{head, covered}, 20}, SlideRow{{a, b}, 30.25f}};
  table.body = std::move(t);

  Shape plain;  // uncropped picture, no geometry
  plain.x = 500;
  plain.y = 200;
  plain.width = 50;
  plain.height = 50;
  Image img = picture("image/gif", "gif", "logo");
  img.width = 40;
  plain.body = body::Picture{img};

  Shape empty;  // nothing inside; flipped both ways
  empty.x = 600;
  empty.y = 200;
  empty.width = 10;
  empty.height = 10;
  empty.flip_h = true;
  empty.flip_v = true;

  s.shapes = {title, rect, oval, rounded, line, path, table, plain, empty};
  Document d;
  d.content = std::vector<Slide>{Slide{}, s};
  std::string body = body_of(html::html(d, View{{"review"}, 1}));
  golden_lines::check("slide", body, {"<div class=\"shape\"", "<tr", "<svg"});
}

TEST(SlideHtml, WhichSlide) {
  auto numbered = [](float width) {
    Slide s;
    s.width = width;
    return s;
  };
  Document d;
  d.content = std::vector<Slide>{numbered(1), numbered(2), numbered(3), numbered(4)};
  EXPECT_TRUE(has(body_of(html::html(d, View{{}, 2})), "width:3pt;"));
  EXPECT_TRUE(has(body_of(html::html(d, View{{}, 9})), "width:1pt;"));
  d.content = std::vector<Slide>{};
  d.notices = {"note"};
  EXPECT_EQ(body_of(html::html(d, View{})), "<div class=\"notes\">note</div>");
}

TEST(SlideHtml, SlideBox) {
  Slide s;
  s.width = std::numeric_limits<float>::quiet_NaN();
  s.height = 540;
  EXPECT_EQ(slide_html(s), "<div class=\"slide\" style=\"width:0pt;height:540pt;background-color:#ffffff\"></div>");
  s.bg_gradient = Gradient{{{0, {255, 0, 0}}, {1, {0, 0, 255}}}, 90};
  EXPECT_TRUE(has(slide_html(s), "background-color:#ffffff;background-image:linear-gradient(90deg,#ff0000 0%,#0000ff 100%)\">"));
}

size_t count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

std::string page_of(const Slide& s) {
  Document d;
  d.content = std::vector<Slide>{s};
  return html::html(d, View{});
}

TEST(SlideHtml, PictureFills) {
  Image img = picture("image/png", "ab", "");
  Image tile = img, once = img;
  tile.cover = Cover::Tile;
  tile.width = 72;
  tile.height = 36;
  once.cover = Cover::Once;
  struct Case {
    const Image& img;
    std::string want;
  } cases[] = {
      {img, "background-size:100% 100%;background-repeat:no-repeat"},
      {tile, "background-size:72pt 36pt;background-repeat:repeat"},
      {once, "background-size:auto;background-repeat:no-repeat;background-position:center"},
  };
  for (const Case& c : cases) {
    // The slide's picture wins over its gradient; a shape's wins over its
    // gradient and colour, and its box's rounding clips it. The picture is
    // written once, in a rule of the page's head, for the slide and both
    // shapes.
    Slide s;
    s.bg_image = c.img;
    s.bg_gradient = Gradient{{{0, {255, 0, 0}}}, 0};
    Shape sh;
    sh.fill_image = c.img;
    sh.gradient = Gradient{{{0, {255, 0, 0}}}, 0};
    sh.fill = Rgb{255, 0, 0};
    sh.geom = geom::Ellipse{};
    s.shapes = {sh, sh};
    const std::string page = page_of(s);
    EXPECT_TRUE(has(page, "<style>.fill-0{background-image:url('data:image/png;base64,YWI=')}</style></head>"))
        << page;
    EXPECT_EQ(count(page, "YWI="), 1u) << page;
    EXPECT_TRUE(has(page, "<div class=\"slide fill-0\" style=\"width:0pt;height:0pt;background-color:#ffffff;" + c.want +
                              "\">")) << page;
    EXPECT_EQ(count(page, "<div class=\"shape fill-0\" style=\"left:0pt;top:0pt;width:0pt;height:0pt;" + c.want +
                              ";border-radius:50%;\">"), 2u) << page;
    EXPECT_FALSE(has(page, "#ff0000")) << page;
  }
}

TEST(SlideHtml, PicturesAreWrittenOnce) {
  // However small: two picture shapes of one picture share a rule, and a fill
  // of it has a rule of its own; the same bytes in another buffer are the
  // same picture. A picture shown once keeps its source in place.
  Image ab = picture("image/png", "ab", "one"), copy = picture("image/png", "ab", "two");
  Shape a;
  a.body = body::Picture{ab};
  Shape cropped;
  cropped.body = body::Picture{copy};
  cropped.crop = std::array<float, 4>{0.1f, 0, 0, 0};
  Shape filled;
  filled.fill_image = ab;
  Shape gif;
  gif.body = body::Picture{picture("image/gif", "gif", "")};
  Slide s;
  s.shapes = {a, cropped, filled, gif};
  const std::string page = page_of(s);
  EXPECT_TRUE(has(page, "<style>.shared-0{content:url('data:image/png;base64,YWI=')}"
                        ".fill-0{background-image:url('data:image/png;base64,YWI=')}</style></head>")) << page;
  EXPECT_EQ(count(page, "YWI="), 2u) << page;
  EXPECT_TRUE(has(page, "<img class=\"shared-0\" alt=\"one\" style=\"\">")) << page;
  EXPECT_TRUE(has(page, "<img class=\"shared-0\" alt=\"two\" style=\"position:absolute;")) << page;
  EXPECT_TRUE(has(page, "<div class=\"shape fill-0\"")) << page;
  EXPECT_TRUE(has(page, "<img src=\"data:image/gif;base64,Z2lm\" alt=\"\"")) << page;
}

TEST(SlideHtml, GradientCss) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Gradient g;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {{{{-0.2f, {0, 0, 0}}, {0.333f, {1, 1, 1}}, {1.7f, {2, 2, 2}}}, 0},
            "linear-gradient(180deg,#000000 0%,#010101 33%,#020202 100%)"},
           {{{{0.125f, {0, 0, 0}}, {0.135f, {0, 0, 0}}, {nan, {0, 0, 0}}}, 270},
            "linear-gradient(-90deg,#000000 13%,#000000 14%,#000000 0%)"},
           {{{{0.5f, {0xab, 0xcd, 0xef}}}, 22.5f}, "linear-gradient(157.5deg,#abcdef 50%)"},
           {{{}, nan}, "linear-gradient(0deg,)"},
       })
    EXPECT_EQ(html::gradient_css(c.g), c.want);
}

TEST(SlideHtml, ShapeBoxes) {
  Shape rect;
  rect.fill = Rgb{255, 0, 0};
  rect.line = ShapeLine{1.5f, {0, 0, 0}};
  rect.width = 100;
  rect.height = 40;
  EXPECT_EQ(shape_html(rect),
            "<div class=\"shape\" style=\"left:0pt;top:0pt;width:100pt;height:40pt;background:#ff0000;"
            "border:1.5pt solid #000000;\"></div>");

  Shape rr = rect;
  rr.geom = geom::RoundRect{0.1f};
  EXPECT_TRUE(has(shape_html(rr), "border-radius:4pt;border:1.5pt"));

  // A level line has no height: its SVG keeps a pixel and its line stays level.
  Shape level;
  level.geom = geom::Line{};
  level.width = 100;
  std::string flat = shape_html(level);
  EXPECT_TRUE(has(flat, "min-height:1px")) << flat;
  EXPECT_TRUE(has(flat, "<line x1=\"0\" y1=\"0\" x2=\"100%\" y2=\"0\"")) << flat;

  Shape line;
  line.geom = geom::Line{};
  line.width = 100;
  line.height = 50;
  line.arrow_start = 1;
  line.arrow_end = 1;
  line.fill = Rgb{255, 0, 0};
  std::string out = shape_html(line, 3);
  EXPECT_TRUE(has(out, "<marker id=\"ar3\""));
  EXPECT_TRUE(has(out, "fill=\"#000\"/></marker>"));
  EXPECT_TRUE(has(out, "<line x1=\"0\" y1=\"0\" x2=\"100%\" y2=\"100%\" marker-start=\"url(#ar3)\" marker-end=\"url(#ar3)\"/>"));
  EXPECT_FALSE(has(out, " stroke="));
  EXPECT_FALSE(has(out, "background"));
  line.arrow_start = 0;
  line.arrow_end = 0;
  EXPECT_FALSE(has(shape_html(line), "<defs>"));

  Shape path;
  path.geom = geom::Path{"M0 0Z", 1, 1};
  path.line = ShapeLine{0.75f, {1, 2, 3}};
  out = shape_html(path);
  EXPECT_TRUE(has(out, "fill=\"none\" fill-rule=\"evenodd\" stroke=\"#010203\" stroke-width=\"0.75\" "
                       "vector-effect=\"non-scaling-stroke\" stroke-linejoin=\"round\"/>"));
  EXPECT_FALSE(has(out, "border:"));

  // Text on an outline is set above it: the outline is positioned, so text
  // in the flow would lie under its fill.
  path.body = body::Text{{text("on top")}};
  out = shape_html(path);
  EXPECT_TRUE(has(out, "</svg><div style=\"position:relative\"><p")) << out;
  rect.body = body::Text{{text("plain")}};
  EXPECT_FALSE(has(shape_html(rect), "position:relative")) << "no outline, no wrapper";
}

// A frame or line with nothing inside stands over text the reader sees
// through it: the pointer (a click, a text selection) goes through to that
// text. What paints or holds anything keeps the pointer.
TEST(SlideHtml, FramesWithNothingInsideLetThePointerThrough) {
  Shape frame;
  frame.line = ShapeLine{2, {255, 0, 0}};
  frame.width = 100;
  frame.height = 40;
  Shape line = frame;
  line.geom = geom::Line{};
  Shape filled = frame;
  filled.fill = Rgb{0, 0, 255};
  Shape shaded = frame;
  shaded.gradient = Gradient{{{0, {0, 0, 0}}, {1, {255, 255, 255}}}, 0};
  Shape worded = frame;
  worded.body = body::Text{{text("callee can clobber")}};
  struct Case {
    const char* what;
    const Shape& shape;
    bool through;
  } cases[] = {
      {"empty frame", frame, true}, {"line", line, true},          {"filled box", filled, false},
      {"shaded box", shaded, false}, {"box with words", worded, false},
  };
  for (const Case& c : cases) EXPECT_EQ(has(shape_html(c.shape), "pointer-events:none"), c.through) << c.what;
}

TEST(SlideHtml, Transforms) {
  struct Case {
    ShapeBody body;
    float rotation;
    bool flip_h, flip_v;
    const char* want;  // the transform declaration, or "" for none
  };
  const std::vector<Case> cases = {
      {body::Empty{}, 0, false, false, ""},
      {body::Text{}, 30, false, false, "transform:rotate(30deg);"},
      {body::Picture{}, 0, true, false, "transform:scale(-1,1);"},
      {body::Empty{}, 90, false, true, "transform:rotate(90deg) scale(1,-1);"},
      {body::Text{}, 0, true, true, ""},
      {body::Table{}, 0, true, false, ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    Shape s;
    s.body = cases[i].body;
    s.rotation = cases[i].rotation;
    s.flip_h = cases[i].flip_h;
    s.flip_v = cases[i].flip_v;
    std::string out = shape_html(s);
    if (*cases[i].want) EXPECT_TRUE(has(out, cases[i].want)) << i << ": " << out;
    else EXPECT_FALSE(has(out, "transform")) << i << ": " << out;
  }
}

// Text that must shrink to fit is marked for the page's script, which alone
// can tell whether it overflows; nothing else is marked.
TEST(SlideHtml, TextToShrinkIsMarked) {
  Shape body;
  body.body = body::Text{{text("many items")}};
  body.width = 100;
  body.height = 40;
  body.shrink = true;
  EXPECT_TRUE(shape_html(body).starts_with("<div class=\"shape\" data-fit=\"1\" style=\"left:0pt;")) << shape_html(body);
  body.fill_image = picture("image/png", "ab", "");
  EXPECT_TRUE(has(shape_html(body), "\" data-fit=\"1\" style=")) << "after a picture's class";
  Shape fits = body;
  fits.shrink = false;
  EXPECT_FALSE(has(shape_html(fits), "data-fit"));
  Shape empty;
  empty.shrink = true;
  empty.fill = Rgb{1, 2, 3};
  EXPECT_FALSE(has(shape_html(empty), "data-fit")) << "no text, nothing to fit";
}

TEST(SlideHtml, TextBoxDefaults) {
  Shape s;
  s.body = body::Text{{text("hi")}};
  s.wrap = false;
  EXPECT_EQ(shape_html(s),
            "<div class=\"shape\" style=\"left:0pt;top:0pt;width:0pt;height:0pt;display:flex;flex-direction:column;"
            "justify-content:flex-start;padding:3.6pt 7.2pt 3.6pt 7.2pt;overflow:visible;white-space:nowrap;\">"
            "<p style=\"\">hi</p></div>");
  // A line that keeps its tab stays on one line where the text is not wrapped.
  s.body = body::Text{{text("one\ttwo")}};
  EXPECT_TRUE(has(shape_html(s), "<p style=\"white-space:pre;\">one\ttwo</p>")) << shape_html(s);
  s.wrap = true;
  EXPECT_TRUE(has(shape_html(s), "<p style=\"white-space:pre-wrap;\">one\ttwo</p>")) << shape_html(s);
}

TEST(SlideHtml, TableCells) {
  auto cell_html = [](SlideCell c) {
    Shape s;
    body::Table t;
    t.rows = {SlideRow{{c}, 10}};
    s.body = t;
    std::string out = shape_html(s);
    size_t b = out.find("<td");
    return out.substr(b, out.find("</td>") + 5 - b);
  };
  SlideCell c;
  c.padding = {7.2f, 3.6f, 7.2f, 1};
  c.borders[1] = SlideBorder{2, {0, 0, 0}};
  c.borders[3] = SlideBorder{4, {0, 0, 0}};
  EXPECT_EQ(cell_html(c),
            "<td style=\"vertical-align:top;padding:2.6pt 7.2pt 0pt 7.2pt;overflow-wrap:anywhere;border-left:none;"
            "border-top:2pt solid #000000;border-right:none;border-bottom:4pt solid #000000;\"></td>");
  SlideCell spans;
  spans.colspan = 5000;
  spans.rowspan = 2;
  EXPECT_TRUE(cell_html(spans).starts_with("<td colspan=\"1000\" rowspan=\"2\" style="));
  SlideCell single;
  EXPECT_TRUE(cell_html(single).starts_with("<td style="));
}

}  // namespace
