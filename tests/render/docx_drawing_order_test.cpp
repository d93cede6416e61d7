// Word drawings as Word paints them: theme colours of shapes, positions given
// as shares of the page, the stacking order of the drawings of one
// paragraph, and text boxes whose text is not wrapped.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "render/docx/reader.hpp"
#include "render/html.hpp"
#include "render/readers.hpp"
#include "render/render.hpp"
#include "tests/render/crafted.hpp"
#include "tests/render/fixture_file.hpp"

namespace {

using namespace tavix_render;
using namespace tavix_render::docx;

const xml::ThemeColors kTheme = {{"dk1", {0, 0, 0}},          {"lt1", {255, 255, 255}}, {"dk2", {0x44, 0x54, 0x6A}},
                                 {"lt2", {0xE7, 0xE6, 0xE6}}, {"accent1", {0x5B, 0x9B, 0xD5}}};

std::vector<Block> walk(const std::string& body, bool theme = true) {
  static const Limits limits;
  static const docstyles::Styles styles;
  static const Numbering numbering;
  Walker w(nullptr, limits, styles, {}, numbering, {});
  if (theme) w.set_theme_colors(kTheme);
  w.walk("<w:document xmlns:w=\"w\"><w:body>" + body + "</w:body></w:document>");
  return std::move(w).finish();
}

// An anchored rectangle in front of the text, at a page position (points),
// its stacking order z and its shape properties.
std::string shape(int z, float x, float y, float w, float h, const std::string& sppr, const std::string& text = "",
                  const char* wrap = "<wp:wrapNone/>", const char* behind = "0") {
  auto emu = [](float pt) { return std::to_string(static_cast<long long>(pt * 12700)); };
  std::string box = text.empty() ? "" : "<wps:txbx><w:txbxContent><w:p><w:r><w:t>" + text +
                                            "</w:t></w:r></w:p></w:txbxContent></wps:txbx>";
  return "<w:r><w:drawing><wp:anchor distL=\"0\" distR=\"0\" relativeHeight=\"" + std::to_string(z) +
         "\" behindDoc=\"" + behind + "\"><wp:positionH relativeFrom=\"page\"><wp:posOffset>" + emu(x) +
         "</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"page\"><wp:posOffset>" + emu(y) +
         "</wp:posOffset></wp:positionV><wp:extent cx=\"" + emu(w) + "\" cy=\"" + emu(h) + "\"/>" + wrap +
         "<wps:wsp><wps:spPr><a:xfrm><a:ext cx=\"" + emu(w) + "\" cy=\"" + emu(h) + "\"/></a:xfrm>" + sppr +
         "</wps:spPr>" + box + "</wps:wsp></wp:anchor></w:drawing></w:r>";
}

std::string para(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }

const Frame& frame(const std::vector<Block>& blocks, size_t i) { return std::get<Frame>(blocks.at(i).v); }

std::string solid(const std::string& color) { return "<a:solidFill>" + color + "</a:solidFill>"; }

TEST(DocxDrawingOrder, ShapeColoursFromTheTheme) {
  struct Case {
    std::string fill;
    bool theme;
    std::optional<Rgb> want;
  };
  const std::vector<Case> cases = {
      {solid("<a:schemeClr val=\"tx2\"/>"), true, Rgb{0x44, 0x54, 0x6A}},
      {solid("<a:schemeClr val=\"bg1\"/>"), true, Rgb{255, 255, 255}},
      {solid("<a:schemeClr val=\"accent1\"/>"), true, Rgb{0x5B, 0x9B, 0xD5}},
      {solid("<a:schemeClr val=\"dk2\"/>"), true, Rgb{0x44, 0x54, 0x6A}},
      // Modifiers apply to the colour they stand in, whatever its kind.
      {solid("<a:schemeClr val=\"bg2\"><a:lumMod val=\"50000\"/></a:schemeClr>"), true, Rgb{0x76, 0x71, 0x71}},
      {solid("<a:schemeClr val=\"accent1\"><a:lumMod val=\"20000\"/><a:lumOff val=\"80000\"/></a:schemeClr>"), true,
       Rgb{0xDD, 0xEB, 0xF7}},
      {solid("<a:srgbClr val=\"FF0000\"><a:shade val=\"50000\"/></a:srgbClr>"), true, Rgb{128, 0, 0}},
      {solid("<a:srgbClr val=\"000000\"><a:tint val=\"25000\"/></a:srgbClr>"), true, Rgb{191, 191, 191}},
      {solid("<a:sysClr val=\"windowText\" lastClr=\"102030\"/>"), true, Rgb{0x10, 0x20, 0x30}},
      {solid("<a:srgbClr val=\"00FF00\"/>"), false, Rgb{0, 255, 0}},
      // Without a theme, or with a slot it lacks, the shape has no fill.
      {solid("<a:schemeClr val=\"tx2\"/>"), false, std::nullopt},
      {solid("<a:schemeClr val=\"accent6\"/>"), true, std::nullopt},
  };
  std::vector<Block> blocks;
  for (const Case& c : cases) {
    blocks = walk(para(shape(1, 300, 20, 200, 200, c.fill + "<a:ln><a:noFill/></a:ln>", "white words")), c.theme);
    ASSERT_FALSE(blocks.empty()) << c.fill;
    EXPECT_EQ(frame(blocks, 0).background, c.want) << c.fill;
  }
  // VML names the theme colour after the colour itself.
  blocks = walk(para("<w:r><w:pict><v:rect style=\"position:absolute;width:100pt;height:50pt\""
                     " fillcolor=\"#44546a [3215]\" strokecolor=\"#747070 [1614]\"><v:textbox><w:txbxContent>"
                     "<w:p><w:r><w:t>v</w:t></w:r></w:p></w:txbxContent></v:textbox></v:rect></w:pict></w:r>"));
  EXPECT_EQ(frame(blocks, 0).background, (Rgb{0x44, 0x54, 0x6A}));
  EXPECT_EQ(frame(blocks, 0).border->color, (Rgb{0x74, 0x70, 0x70}));
  // A scheme colour of the outline.
  blocks = walk(para(shape(1, 0, 0, 10, 10, "<a:ln w=\"12700\">" + solid("<a:schemeClr val=\"tx2\"/>") + "</a:ln>")));
  ASSERT_TRUE(frame(blocks, 0).border);
  EXPECT_EQ(frame(blocks, 0).border->color, (Rgb{0x44, 0x54, 0x6A}));
}

TEST(DocxDrawingOrder, PositionsAsSharesOfThePage) {
  auto anchored = [](const std::string& h, const std::string& v) {
    return para("<w:r><w:drawing><wp:anchor relativeHeight=\"1\" behindDoc=\"0\">" + h + v +
                "<wp:extent cx=\"127000\" cy=\"127000\"/><wp:wrapNone/><wps:wsp><wps:spPr>"
                "<a:xfrm><a:ext cx=\"127000\" cy=\"127000\"/></a:xfrm>" +
                solid("<a:srgbClr val=\"000000\"/>") + "</wps:spPr></wps:wsp></wp:anchor></w:drawing></w:r>");
  };
  auto pct = [](const char* axis, const char* from, int v) {
    return std::string("<wp:position") + axis + " relativeFrom=\"" + from + "\"><wp14:pctPos" + axis + "Offset>" +
           std::to_string(v) + "</wp14:pctPos" + axis + "Offset></wp:position" + axis + ">";
  };
  // Of the page (612 x 792), and of the area inside the margins (90 and 72 pt).
  auto blocks = walk(anchored(pct("H", "page", 45500), pct("V", "page", 2500)));
  auto a = std::get<pos::Anchored>(frame(blocks, 0).pos);
  EXPECT_TRUE(a.x_from_page);
  EXPECT_TRUE(a.y_from_page);
  EXPECT_NEAR(a.x, 278.46f, 0.01f);
  EXPECT_NEAR(a.y, 19.8f, 0.01f);
  blocks = walk(anchored(pct("H", "margin", 50000), pct("V", "margin", 10000)));
  a = std::get<pos::Anchored>(frame(blocks, 0).pos);
  EXPECT_FALSE(a.x_from_page);
  EXPECT_NEAR(a.x, 216.0f, 0.01f);
  EXPECT_NEAR(a.y, 64.8f, 0.01f);
}

TEST(DocxDrawingOrder, DrawingsOfAParagraphInTheirStackingOrder) {
  const std::string fill = solid("<a:srgbClr val=\"44546A\"/>");
  const std::string none = "<a:noFill/><a:ln><a:noFill/></a:ln>";
  const char* square = "<wp:wrapSquare wrapText=\"bothSides\"/>";
  struct Case {
    const char* name;
    std::string runs;
    const char* want;  // per block: its text or "-" for a frame without text, then A anchored, F float, b behind
  };
  const std::vector<Case> cases = {
      {"the file's order is not the painting order",
       shape(300, 0, 0, 50, 50, fill, "top") + shape(100, 0, 0, 50, 50, fill, "low") +
           shape(200, 0, 0, 50, 50, fill, "mid"),
       "lowA midA topA "},
      {"behind the text comes first, whatever its order",
       shape(100, 0, 0, 50, 50, fill, "front") + shape(900, 0, 0, 50, 50, fill, "back", "<wp:wrapNone/>", "1"),
       "backAb frontA "},
      {"a box the text flows around, over a drawing below it, keeps its place on the page",
       shape(300, 300, 300, 200, 100, none, "title", square) + shape(100, 280, 20, 240, 500, fill),
       "-A titleA "},
      {"one beside the drawing stays a float",
       shape(300, 100, 600, 100, 50, none, "aside", square) + shape(100, 280, 20, 240, 500, fill),
       "asideF -A "},
      {"one stacked below the drawing stays a float",
       shape(50, 300, 300, 200, 100, none, "under", square) + shape(100, 280, 20, 240, 500, fill),
       "underF -A "},
      {"one over a drawing behind the text stays a float",
       shape(300, 300, 300, 200, 100, none, "over", square) +
           shape(100, 280, 20, 240, 500, fill, "", "<wp:wrapNone/>", "1"),
       "overF -Ab "},
  };
  for (const Case& c : cases) {
    std::string got;
    for (const Block& b : walk(para(c.runs))) {
      const auto* f = std::get_if<Frame>(&b.v);
      if (!f) continue;
      std::string text;
      for (const Block& inner : f->blocks)
        if (const auto* p = std::get_if<Para>(&inner.v))
          for (const auto& r : p->runs) text += r.text;
      const auto* a = std::get_if<pos::Anchored>(&f->pos);
      got += (text.empty() ? "-" : text) + (a ? "A" : "F") + (a && a->behind ? "b" : "") + " ";
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
  // The box laid over the drawing stands where Word puts it on the page.
  auto blocks = walk(para(shape(300, 300, 300, 200, 100, none, "title", square) + shape(100, 280, 20, 240, 500, fill)));
  const auto& a = std::get<pos::Anchored>(frame(blocks, 1).pos);
  EXPECT_TRUE(a.x_from_page && a.y_from_page && !a.behind);
  EXPECT_NEAR(a.x, 300.0f, 0.01f);
  EXPECT_NEAR(a.y, 300.0f, 0.01f);
}

// The cover page written as Word writes its cover pages (make-word-cover-lists.py).
TEST(DocxDrawingOrder, WordCoverPage) {
  auto r = tavix_render::parse(render_fixture::bytes("word-cover.docx"), "docx", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const auto& flow = std::get<Flow>(r->content);
  std::vector<std::string> got;
  for (const Block& b : flow) {
    const auto* f = std::get_if<Frame>(&b.v);
    if (!f) continue;
    std::string text = f->blocks.empty() ? "frame" : render_fixture::text_of(f->blocks.front());
    const auto& a = std::get<pos::Anchored>(f->pos);
    char line[160];
    std::snprintf(line, sizeof line, "%s at %.0f,%.0f %s%s", text.c_str(), a.x, a.y,
                  f->background ? ("#" + std::to_string(f->background->r) + "." + std::to_string(f->background->g) +
                                   "." + std::to_string(f->background->b))
                                      .c_str()
                                : "clear",
                  a.behind ? " behind" : "");
    got.push_back(line);
  }
  std::vector<std::string> want = {"frame at 269,20 #255.255.255", "Harbour Authority annual review at 278,20 #68.84.106",
                                   "Tides and Traffic at 278,277 clear", "Port office, north quay at 278,523 clear"};
  EXPECT_EQ(got, want);
}

// A box whose text is not wrapped is as wide as its text: Word keeps the
// size it had when drawn in the extent, and says so in the body properties
// that follow the text (VML in the shape's style).
TEST(DocxDrawingOrder, UnwrappedTextSetsTheWidthOfItsBox) {
  const std::string text = "<w:txbxContent><w:p><w:r><w:t>long unwrapped words</w:t></w:r></w:p></w:txbxContent>";
  auto dml = [&](const char* wrap, const char* h) {
    return "<w:r><w:drawing><wp:anchor relativeHeight=\"5\" behindDoc=\"0\"><wp:positionH relativeFrom=\"column\">" +
           std::string(h) +
           "</wp:positionH><wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset></wp:positionV>"
           "<wp:extent cx=\"1828800\" cy=\"914400\"/><wp:wrapSquare wrapText=\"bothSides\"/><wps:wsp><wps:spPr>"
           "<a:xfrm><a:ext cx=\"1828800\" cy=\"914400\"/></a:xfrm><a:noFill/><a:ln><a:noFill/></a:ln></wps:spPr>"
           "<wps:txbx>" + text + "</wps:txbx><wps:bodyPr wrap=\"" + wrap +
           "\"><a:spAutoFit/></wps:bodyPr></wps:wsp></wp:anchor></w:drawing></w:r>";
  };
  auto vml = [&](const char* wrap) {
    return "<w:r><w:pict><v:shape style=\"position:absolute;margin-left:0;margin-top:0;width:2in;height:1in;"
           "mso-wrap-style:" + std::string(wrap) + ";mso-position-horizontal-relative:text\" filled=\"f\" stroked=\"f\">"
           "<v:textbox style=\"mso-fit-shape-to-text:t\">" + text + "</v:textbox></v:shape></w:pict></w:r>";
  };
  const char* offset = "<wp:posOffset>0</wp:posOffset>";
  struct Case {
    const char* name;
    std::string runs;
    float width;
    const char* where;  // A anchored, L float left, R float right
  };
  const std::vector<Case> cases = {
      {"DrawingML, not wrapped", dml("none", offset), 0, "L"},
      {"DrawingML, wrapped at the box", dml("square", offset), 144, "L"},
      // Placed by the width Word gives it: at the right margin, it floats right.
      {"DrawingML, not wrapped, at the right", dml("none", "<wp:align>right</wp:align>"), 0, "R"},
      {"VML, not wrapped", vml("none"), 0, "A"},
      {"VML, wrapped at the box", vml("square"), 144, "A"},
  };
  for (const Case& c : cases) {
    auto blocks = walk(para(c.runs));
    ASSERT_FALSE(blocks.empty()) << c.name;
    const Frame& f = frame(blocks, 0);
    EXPECT_EQ(f.width, c.width) << c.name;
    EXPECT_EQ(f.nowrap, c.width == 0) << c.name;
    EXPECT_EQ(f.min_height, 72) << c.name;
    const char* where = std::holds_alternative<pos::Anchored>(f.pos)    ? "A"
                        : std::holds_alternative<pos::FloatLeft>(f.pos)  ? "L"
                        : std::holds_alternative<pos::FloatRight>(f.pos) ? "R"
                                                                         : "?";
    EXPECT_STREQ(where, c.where) << c.name;
    ASSERT_EQ(f.blocks.size(), 1u) << c.name;
    EXPECT_EQ(render_fixture::text_of(f.blocks[0]), "long unwrapped words") << c.name;
  }
}

// Word art with a table, as Word writes it (make-word-cover-lists.py): the
// box keeps its place at the paragraph and takes the width of its text and
// its five columns, not the two inches of its extent.
TEST(DocxDrawingOrder, WordArtWithATable) {
  auto r = tavix_render::parse(render_fixture::bytes("word-unwrapped-box.docx"), "docx", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const auto& flow = std::get<Flow>(r->content);
  std::vector<const Frame*> frames;
  for (const Block& b : flow)
    if (const auto* f = std::get_if<Frame>(&b.v)) frames.push_back(f);
  ASSERT_EQ(frames.size(), 1u);
  const Frame& f = *frames[0];
  EXPECT_EQ(f.width, 0);
  EXPECT_TRUE(f.nowrap);
  EXPECT_EQ(f.min_height, 144);
  const auto& a = std::get<pos::Anchored>(f.pos);
  EXPECT_FALSE(a.x_from_page || a.y_from_page || a.behind);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 0);
  ASSERT_EQ(f.blocks.size(), 4u);
  EXPECT_EQ(render_fixture::text_of(f.blocks[0]), "Harbour lights word art");
  const Table& t = std::get<Table>(f.blocks[2].v);
  ASSERT_EQ(t.widths.size(), 5u);
  float sum = 0;
  for (float w : t.widths) sum += w;
  EXPECT_NEAR(sum, 424.05f, 0.01f);
  EXPECT_EQ(render_fixture::text_of(flow.back()), "The body goes on below the word art.");
}

// The white-space in force at the first place of a phrase in a page: that of
// the innermost element open there whose style sets it, else "normal".
std::string white_space_at(const std::string& page, const std::string& phrase) {
  const size_t at = page.find(phrase);
  if (at == std::string::npos) return "not on the page";
  std::vector<std::pair<std::string, std::string>> open;  // tag, white-space it sets
  for (size_t i = page.find("<body"); i < at; i = page.find('<', i + 1)) {
    const size_t end = page.find('>', i);
    const std::string tag = page.substr(i + 1, end - i - 1);
    const std::string name = tag.substr(0, tag.find_first_of(" >"));
    if (name.starts_with("/")) {
      while (!open.empty() && open.back().first != name.substr(1)) open.pop_back();
      if (!open.empty()) open.pop_back();
      continue;
    }
    if (name == "br" || name == "img" || name == "col" || name == "hr") continue;
    std::string value;
    if (size_t ws = tag.find("white-space:"); ws != std::string::npos)
      value = tag.substr(ws + 12, tag.find_first_of(";\"", ws) - ws - 12);
    open.emplace_back(name, value);
  }
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    if (!it->second.empty()) return it->second;
  return "normal";
}

// A box whose text is not wrapped breaks none of its lines, so the browser
// never measures the places where this page lets a long word break (it
// took 11 s for 200,000 letters). Its table's cells still wrap at their
// widths, and a line that keeps its tab stays whole; a box wrapped at its
// width is written as before.
TEST(DocxDrawingOrder, UnwrappedTextIsNeverBroken) {
  const std::string line(2'000, 'x');
  for (auto kind : {crafted::Box::Beside, crafted::Box::InFront, crafted::Box::Vml})
    for (bool wrapped : {false, true}) {
      const crafted::File file = crafted::unwrapped_box(line.size(), kind, wrapped);
      auto doc = tavix_render::parse(file.bytes, "docx", Limits{});
      ASSERT_TRUE(doc) << file.name << ": " << doc.error().to_string();
      const std::string page = html::html(*doc, html::View{});
      const std::vector<std::pair<std::string, std::string>> want = {
          {line, wrapped ? "normal" : "nowrap"},
          {"Tabbed", wrapped ? "pre-wrap" : "pre"},
          {"cell words", "normal"},
          {"Below the box.", "normal"},
      };
      for (const auto& [phrase, ws] : want)
        EXPECT_EQ(white_space_at(page, phrase), ws) << file.name << ": " << phrase.substr(0, 12);
      // As wide as its line, but no wider than the room left of its margins or offset.
      EXPECT_EQ(page.find("max-width:-webkit-fill-available") != std::string::npos, !wrapped) << file.name;
    }
}

}  // namespace
