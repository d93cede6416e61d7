// A LibreOffice deck of shapes and formatted text read whole, and a crafted
// deck whose one outline text is shown by many shapes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "render/html.hpp"
#include "render/ppt/reader.hpp"
#include "render/readers.hpp"
#include "render/render.hpp"
#include "tests/extract/office_builders.hpp"
#include "tests/formats/ppt_builder.hpp"
#include "tests/render/fixture_file.hpp"
#include "tests/render/golden_lines.hpp"

namespace {

using namespace tavix_render;

const std::vector<Slide>& slides_of(const Document& doc) { return std::get<std::vector<Slide>>(doc.content); }

const std::vector<Para>& paras_of(const Shape& s) { return std::get<body::Text>(s.body).paras; }

std::string text_of(const Para& p) {
  std::string s;
  for (const tavix_render::Run& r : p.runs) s += r.text;
  return s;
}

TEST(PptShapesFixture, LibreOfficeDeck) {
  auto read = legacy_ppt::read(render_fixture::bytes("shapes.ppt"), Limits{});
  ASSERT_TRUE(read);
  const Document& doc = *read;
  EXPECT_TRUE(doc.notices.empty());
  const auto& s = slides_of(doc);
  ASSERT_EQ(s.size(), 3u);

  // Two levels, Wingdings and Symbol bullets, a bold red run, Greek from the
  // Symbol face and a link in the scheme's link colour.
  const auto& body = paras_of(s[0].shapes.at(1));
  ASSERT_EQ(body.size(), 4u);
  EXPECT_EQ(body[0].bullet, U'\u25CF');  // Wingdings' l, as the faces' table has it
  EXPECT_EQ(body[1].bullet, U'\u2022');
  EXPECT_GT(*body[1].margin_left, *body[0].margin_left);
  EXPECT_EQ(body[0].runs.at(1).text, "bold red");
  EXPECT_TRUE(body[0].runs[1].bold);
  EXPECT_EQ(body[0].runs[1].color, (Rgb{0xc0, 0, 0}));
  EXPECT_EQ(body[2].runs.at(1).text, "\u03B1\u03B2\u03B3");
  EXPECT_FALSE(body[2].runs[1].font);
  EXPECT_EQ(text_of(body[3]), "Read more at example.com today");
  EXPECT_TRUE(body[3].runs.at(1).underline);
  EXPECT_EQ(body[3].runs[1].color, (Rgb{0xcc, 0xcc, 0xff})) << "scheme entry 6";

  // Preset outlines in file order, the group's two shapes, the turned box,
  // the picture.
  const auto& shapes = s[1].shapes;
  std::vector<size_t> kinds;
  for (const Shape& sh : shapes) kinds.push_back(sh.geom ? sh.geom->index() : 99);
  // Title, diamond, triangle, arrow, chevron, hexagon, ellipse, rounded
  // rectangle, line, the group's rectangle and ellipse, the text box, the
  // picture.
  const std::vector<size_t> want{0, 4, 4, 4, 4, 4, 1, 2, 3, 0, 1, 0, 0};
  EXPECT_EQ(kinds, want);
  EXPECT_EQ(std::get<geom::Path>(*shapes[1].geom).d, "M50 0 L100 50 L50 100 L0 50 Z");
  EXPECT_EQ(std::get<geom::Path>(*shapes[4].geom).d, "M0 0 L75 0 L100 50 L75 100 L0 100 L25 50 Z");
  EXPECT_EQ(shapes[2].fill, (Rgb{0xed, 0x7d, 0x31}));
  EXPECT_EQ(shapes[8].line->color, (Rgb{0xc0, 0, 0}));
  EXPECT_NEAR(shapes[10].x, 5 / 2.54 * 72, 0.5) << "the group's child keeps its place";
  const Shape& turned = shapes[11];
  EXPECT_EQ(turned.rotation, 90);
  EXPECT_NEAR(turned.width, 6 / 2.54 * 72, 0.5);
  EXPECT_NEAR(turned.height, 1.5 / 2.54 * 72, 0.5);
  // Drawn turned about its centre, it stands where LibreOffice shows it:
  // left of x = 12 cm, from y = 12 cm down.
  EXPECT_NEAR(turned.x + turned.width / 2, 12 / 2.54 * 72 - turned.height / 2, 0.5);
  EXPECT_NEAR(turned.y + turned.height / 2, 15 / 2.54 * 72, 0.5);

  const Shape& picture = shapes[12];
  ASSERT_TRUE(std::holds_alternative<body::Picture>(picture.body));
  EXPECT_EQ(std::get<body::Picture>(picture.body).image.mime, std::string("image/png"));
  ASSERT_TRUE(picture.crop);
  EXPECT_NEAR((*picture.crop)[3], 0.25, 0.001) << "cropped from the left by a quarter";
  EXPECT_EQ((*picture.crop)[0], 0);

  // LibreOffice writes Fontwork as WordArt with its text.
  const Shape& art = s[2].shapes.at(1);
  ASSERT_EQ(paras_of(art).size(), 1u);
  EXPECT_EQ(paras_of(art)[0].runs.at(0).text, "Tavix");
  EXPECT_TRUE(paras_of(art)[0].runs[0].italic);
  EXPECT_EQ(art.anchor, 1);

  for (size_t i = 0; i < s.size(); ++i)
    golden_lines::check("ppt_shapes" + std::to_string(i + 1), html::html(doc, {{}, i}),
                        {"<div", "<p", "<li", "<svg", "<img"});
}

// LibreOffice's deck of turned and flipped shapes: every shape keeps its
// turn about the centre LibreOffice shows it at, its own box upright, and
// the pictures are turned too, with no outline or fill.
TEST(PptShapesFixture, TurnedAndFlipped) {
  auto read = legacy_ppt::read(render_fixture::bytes("turns.ppt"), Limits{});
  ASSERT_TRUE(read);
  const auto& shapes = slides_of(*read).at(0).shapes;
  ASSERT_EQ(shapes.size(), 15u);
  struct Case {
    const char* what;
    float rotation, cx, cy, w, h;  // centimetres
    bool flip_h = false, flip_v = false, picture = false;
  };
  const Case cases[] = {
      {"arrow", 0, 3.5f, 6, 4, 2},
      {"arrow turned a quarter", 90, 8, 5.8f, 4, 2},
      {"arrow turned a half", 180, 13, 6, 4, 2},
      {"arrow turned three quarters", 270, 18, 5.8f, 4, 2},
      {"arrow turned 30 degrees", 30, 21.724f, 5.6f, 3, 1.5f},
      {"triangle", 0, 3.5f, 10.8f, 4, 3},
      {"triangle mirrored", 0, 8.5f, 10.8f, 4, 3, true},
      {"triangle flipped", 0, 13.5f, 10.8f, 4, 3, false, true},
      {"arrow mirrored", 0, 18.5f, 10.8f, 4, 2, true},
      {"arrow turned 120 degrees", 120, 22.6f, 10.924f, 3, 1.5f},
      {"picture", 0, 3.75f, 15.5f, 4.5f, 3, false, false, true},
      {"picture turned a quarter", 90, 9.5f, 15.55f, 4.5f, 3, false, false, true},
      {"picture turned 30 degrees", 30, 14.7f, 16.024f, 4.5f, 3, false, false, true},
      // LibreOffice mirrors the picture's pixels instead of flipping the frame.
      {"picture mirrored", 0, 21.75f, 15.5f, 4.5f, 3, false, false, true},
  };
  constexpr float kPt = 72 / 2.54f;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Shape& s = shapes[i + 1];
    EXPECT_NEAR(std::fmod(s.rotation + 360, 360), c.rotation, 0.1) << c.what;
    EXPECT_NEAR(s.x + s.width / 2, c.cx * kPt, 1.5) << c.what;
    EXPECT_NEAR(s.y + s.height / 2, c.cy * kPt, 1.5) << c.what;
    EXPECT_NEAR(s.width, c.w * kPt, 1.5) << c.what;
    EXPECT_NEAR(s.height, c.h * kPt, 1.5) << c.what;
    EXPECT_EQ(s.flip_h, c.flip_h) << c.what;
    EXPECT_EQ(s.flip_v, c.flip_v) << c.what;
    const auto* pic = std::get_if<body::Picture>(&s.body);
    ASSERT_EQ(pic != nullptr, c.picture) << c.what;
    if (!pic) continue;
    EXPECT_FALSE(s.fill) << c.what;
    EXPECT_FALSE(s.line) << c.what;
    EXPECT_FALSE(s.gradient) << c.what;
    EXPECT_EQ(pic->image.width, s.width) << c.what;
    EXPECT_EQ(pic->image.height, s.height) << c.what;
  }
}

// LibreOffice's deck of turned and cropped pictures, one group bent to be
// turned a quarter by its own property table as PowerPoint writes it (make-
// ppt-inherited-fixtures.sh): each picture stands turned and cropped where
// LibreOffice shows it, the turned group carrying its pictures round its
// centre.
TEST(PptShapesFixture, TurnedAndCroppedPictures) {
  auto read = legacy_ppt::read(render_fixture::bytes("turned-cropped.ppt"), Limits{});
  ASSERT_TRUE(read);
  const auto& shapes = slides_of(*read).at(0).shapes;
  ASSERT_EQ(shapes.size(), 7u);
  struct Case {
    const char* what;
    float rotation, cx, cy, w, h;  // centimetres
    float crop_left;
  };
  const Case cases[] = {
      {"turned in a group", 90, 4.5f, 6.85f, 4.5f, 3, 0},
      {"upright in a group", 0, 10.25f, 6.1f, 4.5f, 3, 0},
      {"cropped and turned", 90, 17.5f, 16.25f, 4.5f, 3, 0.5f},
      {"turned by its group", 90, 6.965f, 14.239f, 4.498f, 2.994f, 0},
      {"turned by its group too", 90, 3.53f, 14.239f, 4.498f, 2.994f, 0},
      {"cropped", 0, 17.25f, 7, 4.5f, 6, 0.5f},
  };
  constexpr float kPt = 72 / 2.54f;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Shape& s = shapes[i + 1];
    ASSERT_TRUE(std::holds_alternative<body::Picture>(s.body)) << c.what;
    EXPECT_NEAR(std::fmod(s.rotation + 360, 360), c.rotation, 0.1) << c.what;
    EXPECT_NEAR(s.x + s.width / 2, c.cx * kPt, 1.5) << c.what;
    EXPECT_NEAR(s.y + s.height / 2, c.cy * kPt, 1.5) << c.what;
    EXPECT_NEAR(s.width, c.w * kPt, 1.5) << c.what;
    EXPECT_NEAR(s.height, c.h * kPt, 1.5) << c.what;
    if (c.crop_left == 0) {
      EXPECT_FALSE(s.crop) << c.what;
    } else {
      ASSERT_TRUE(s.crop) << c.what;
      EXPECT_NEAR((*s.crop)[3], c.crop_left, 0.01) << c.what;
      EXPECT_EQ((*s.crop)[0] + (*s.crop)[1] + (*s.crop)[2], 0) << c.what;
    }
  }
}

// LibreOffice's deck of two logos with transparent parts, bent to name a
// yellow fill colour, one without the fill switch and one with it over the
// picture fill type: LibreOffice draws no box behind either.
TEST(PptShapesFixture, LogosStandOnNoBox) {
  auto read = legacy_ppt::read(render_fixture::bytes("logo.ppt"), Limits{});
  ASSERT_TRUE(read);
  const auto& shapes = slides_of(*read).at(0).shapes;
  ASSERT_EQ(shapes.size(), 3u);
  for (size_t i : {1u, 2u}) {
    ASSERT_TRUE(std::holds_alternative<body::Picture>(shapes[i].body)) << i;
    EXPECT_FALSE(shapes[i].fill) << i;
    EXPECT_FALSE(shapes[i].gradient) << i;
    EXPECT_FALSE(shapes[i].line) << i;
  }
}

// PowerPoint's MIPS register slide: its four thick curved arrows (shapes
// drawn by vertices of their own) are no boxes over the table, and its
// texture-filled cells are no solid cyan under their words.
TEST(PptShapesFixture, ReportCurvesAndTexturesStandOverNoText) {
  auto read = legacy_ppt::read(render_fixture::bytes("../reports/44770.ppt"), Limits{});
  ASSERT_TRUE(read);
  ASSERT_GE(slides_of(*read).size(), 7u);
  const auto& shapes = slides_of(*read)[6].shapes;
  size_t thick = 0, thin = 0;
  for (const Shape& s : shapes) {
    EXPECT_NE(s.fill, (Rgb{0x00, 0xB8, 0xFF})) << "a texture in its foreground colour at " << s.x << "," << s.y;
    // Only the frame of the code A() { B(); } is a 4.5 pt box.
    if (s.line && s.line->width > 4) ++thick;
    // The cells keep their 2 pt borders (25,560 EMU).
    if (s.line && std::abs(s.line->width - 2.0126f) < 0.001f) ++thin;
  }
  EXPECT_EQ(thick, 1u);
  EXPECT_EQ(thin, 9u);
}

// PowerPoint's title slide whose master has a title placeholder only: the
// slide's two body placeholders stand on the dark background, unfilled and
// unlined, not on the drawing's default fill colour.
TEST(PptShapesFixture, ReportBodyWithoutMasterPlaceholderIsUnfilled) {
  auto read = legacy_ppt::read(render_fixture::bytes("../reports/44296.ppt"), Limits{});
  ASSERT_TRUE(read);
  size_t bodies = 0;
  for (const Shape& s : slides_of(*read).at(0).shapes) {
    if (!std::holds_alternative<body::Text>(s.body)) continue;
    const std::string words = text_of(paras_of(s).at(0));
    if (words != "John Developer" && !words.starts_with("#E123")) continue;
    ++bodies;
    EXPECT_FALSE(s.fill) << words;
    EXPECT_FALSE(s.line) << words;
  }
  EXPECT_EQ(bodies, 2u);
}

// PowerPoint fits body placeholders' text to their boxes: only they are
// marked to shrink, not titles, subtitles or free text boxes, in
// LibreOffice's deck and on PowerPoint's slides 1 and 3 of 37625.ppt.
TEST(PptShapesFixture, BodyPlaceholdersShrinkToFit) {
  struct Case {
    const char* file;
    size_t slide;
    std::vector<std::pair<std::string, bool>> shapes;  // first words, marked
  };
  const Case cases[] = {
      {"shrink.ppt", 0, {{"Body items that overflow", false}, {"First item", true}, {"A free text box", false}}},
      {"../reports/37625.ppt", 0, {{"A Maintenance Program", false}, {"Lessons from a Potential", false}}},
      {"../reports/37625.ppt", 2, {{"Urban transport in India", false}, {"Large urban population", true}}},
  };
  for (const Case& c : cases) {
    auto read = legacy_ppt::read(render_fixture::bytes(c.file), Limits{});
    ASSERT_TRUE(read) << c.file;
    std::vector<std::pair<std::string, bool>> got;
    for (const Shape& s : slides_of(*read).at(c.slide).shapes) {
      if (!std::holds_alternative<body::Text>(s.body)) {
        EXPECT_FALSE(s.shrink) << c.file;
        continue;
      }
      const std::string words = text_of(paras_of(s).at(0));
      for (const auto& [start, marked] : c.shapes)
        if (words.starts_with(start)) got.emplace_back(start, s.shrink);
    }
    EXPECT_EQ(got, c.shapes) << c.file << " slide " << c.slide;
  }
}

// LibreOffice's deck of an EMF and a WMF picture of a table: no fill behind
// the pictures, the EMF's table a part of its frame, not the whole box; the
// cells hatched in the transparent background mode (lines, no solid fill)
// and keeping the rules the pictures blit over them.
TEST(PptShapesFixture, MetafileTables) {
  auto read = legacy_ppt::read(render_fixture::bytes("metafiles.ppt"), Limits{});
  ASSERT_TRUE(read);
  std::vector<std::string> svgs;
  for (const Shape& s : slides_of(*read).at(0).shapes)
    if (const auto* pic = std::get_if<body::Picture>(&s.body)) {
      EXPECT_EQ(pic->image.mime, std::string("image/svg+xml"));
      // The drawing's defaults would fill the frame behind the table.
      EXPECT_FALSE(s.fill);
      EXPECT_FALSE(s.line);
      svgs.emplace_back(pic->image.data.begin(), pic->image.data.end());
    }
  ASSERT_EQ(svgs.size(), 2u);
  const std::string& emf = svgs[0];
  const std::string& wmf = svgs[1];
  EXPECT_NE(emf.find("viewBox=\"0 0 800 300\""), std::string::npos) << emf.substr(0, 300);
  for (const std::string* svg : {&emf, &wmf}) {
    EXPECT_NE(svg->find("<pattern id=\"h1\""), std::string::npos) << svg->substr(0, 300);
    EXPECT_EQ(svg->find("<rect width="), std::string::npos) << "no background under the hatch";
    EXPECT_EQ(svg->find("fill=\"#00ffff\""), std::string::npos) << "no solid cyan";
  }
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(wmf, "fill=\"#000000\" stroke=\"none\""), 7u) << "the cell rules";
  EXPECT_EQ(count(emf, "fill=\"#000000\""), 7u) << "the cell rules";
}

// One slide whose outline text of a million characters is shown by 200
// shapes: the converted text stops at the deck's cap, with a notice.
TEST(PptShapesFixture, SharedOutlineTextIsBounded) {
  using namespace ppt_test;
  std::u16string big(1 << 20, u'w');
  std::vector<ppt_test::Bytes> tree{sp({fspgr(0, 0, 1, 1), fsp(0, 0x5)})};
  for (int i = 0; i < 200; ++i)
    tree.push_back(sp({fsp(202, 0xA00), anchor8(0, 0, 800, 400), container(0xF00D, {atom(0x0F9E, u32s({0}))})}));
  Stream s;
  s.add(atom(0x0FF6, {}));
  s.object(2, container(1016, {drawing({})}));
  s.object(3, container(1006, {slide_atom(0x80000000u, 7), drawing(spgr(tree))}));
  s.object(1, container(1000, {document_atom(5760, 4320),
                               container(4080, {slide_persist(3, 256), text_header(1), chars(big)}, 0),
                               container(4080, {slide_persist(2, 0x80000000u)}, 1)}));
  const uint32_t edit = s.edit_all(1);
  auto read = legacy_ppt::read(office_test::compound({{"PowerPoint Document", s.bytes}, {"Current User", current_user(edit)}}),
                               Limits{});
  ASSERT_TRUE(read);
  size_t with_text = 0;
  for (const Shape& sh : slides_of(*read).at(0).shapes)
    if (std::holds_alternative<body::Text>(sh.body)) ++with_text;
  EXPECT_EQ(with_text, ppt_shapes::kMaxDeckText / ((1 << 20) + ppt_shapes::kPieceCost));
  ASSERT_EQ(read->notices.size(), 1u);
  EXPECT_EQ(read->notices[0], legacy_ppt::kLongTextNotice);
}

}  // namespace

namespace {

// LibreOffice's slide of text and a bullet in faces of symbols
// (make-symbol-face-fixtures.sh), saved as PowerPoint 97-2003, PowerPoint
// 2007 and OpenDocument: each shows the faces' characters, and the bullet
// Wingdings' arrowhead, where LibreOffice's page shows them.
TEST(SymbolFaceFixtures, SlidesShowTheFacesCharacters) {
  for (const char* file : {"symbol-faces.ppt", "symbol-faces.pptx", "symbol-faces.odp"}) {
    auto read = render_file(std::string(TAVIX_FIXTURES) + "/render/" + file, Limits{});
    ASSERT_TRUE(read.ok()) << file;
    const auto& slides = slides_of(*read);
    ASSERT_EQ(slides.size(), 1u) << file;
    std::vector<std::string> texts;
    std::vector<char32_t> bullets;
    for (const Shape& s : slides[0].shapes)
      if (std::holds_alternative<body::Text>(s.body))
        for (const Para& p : paras_of(s)) {
          texts.push_back(text_of(p));
          if (p.bullet) bullets.push_back(*p.bullet);
        }
    for (const char* want : {"x=y \u21D2 x+z=y+z", "go \u2794 next", "\u25A1 yes \u25A1 no", "Arrow item"})
      EXPECT_NE(std::find(texts.begin(), texts.end(), want), texts.end()) << file << ": " << want;
    EXPECT_EQ(bullets, std::vector<char32_t>{U'\u27A2'}) << file;
  }
}

}  // namespace
