#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "render/odf/reader.hpp"
#include "render/readers.hpp"
#include "tests/render/crafted.hpp"
#include "tests/render/metafile_bytes.hpp"
#include "tests/render/zip_writer.hpp"
#include "tests/support/late_work.hpp"

namespace {

using namespace tavix_render;

const std::string kDeckNs =
    "xmlns:office=\"o\" xmlns:text=\"t\" xmlns:style=\"s\" xmlns:fo=\"f\" xmlns:table=\"tb\" xmlns:draw=\"d\" "
    "xmlns:presentation=\"p\" xmlns:svg=\"v\" xmlns:xlink=\"x\"";

// Page styles: footer, date and number on; only the number; a fill; no fill.
const std::string kPageStyles =
    "<style:style style:name=\"all\" style:family=\"drawing-page\"><style:drawing-page-properties "
    "presentation:display-footer=\"true\" presentation:display-date-time=\"true\" "
    "presentation:display-page-number=\"true\"/></style:style>"
    "<style:style style:name=\"num\" style:family=\"drawing-page\"><style:drawing-page-properties "
    "presentation:display-page-number=\"true\"/></style:style>"
    "<style:style style:name=\"red\" style:family=\"drawing-page\"><style:drawing-page-properties "
    "draw:fill=\"solid\" draw:fill-color=\"#ff0000\"/></style:style>"
    "<style:style style:name=\"bare\" style:family=\"drawing-page\"><style:drawing-page-properties "
    "draw:fill=\"none\"/></style:style>"
    "<style:style style:name=\"g\" style:family=\"graphic\"><style:graphic-properties draw:fill=\"solid\" "
    "draw:fill-color=\"#00ff00\" draw:stroke=\"solid\" svg:stroke-color=\"#0000ff\" svg:stroke-width=\"0.1pt\" "
    "draw:textarea-vertical-align=\"bottom\"/></style:style>"
    "<style:style style:name=\"none\" style:family=\"graphic\"><style:graphic-properties draw:fill=\"none\" "
    "draw:stroke=\"none\"/></style:style>";

// Two masters: "M" with a footer, a date, a number and a title placeholder,
// a band shape and a blue background; "Empty" written as an empty-element
// tag right before it.
const std::string kMasters =
    "<office:document-styles " + kDeckNs + "><office:automatic-styles>"
    "<style:page-layout style:name=\"L\"><style:page-layout-properties fo:page-width=\"10in\" "
    "fo:page-height=\"5in\"/></style:page-layout>"
    "<style:style style:name=\"blue\" style:family=\"drawing-page\"><style:drawing-page-properties "
    "draw:fill=\"solid\" draw:fill-color=\"#0000ff\"/></style:style></office:automatic-styles>"
    "<office:master-styles>"
    "<style:master-page style:name=\"Empty\" style:page-layout-name=\"L\"/>"
    "<style:master-page style:name=\"M\" style:page-layout-name=\"L\" draw:style-name=\"blue\">"
    "<draw:rect draw:style-name=\"g\" svg:x=\"0in\" svg:y=\"0in\" svg:width=\"10in\" svg:height=\"0.5in\"/>"
    "<draw:frame presentation:class=\"title\" svg:x=\"1in\" svg:y=\"1in\" svg:width=\"8in\" svg:height=\"1in\">"
    "<draw:text-box><text:p>Title placeholder</text:p></draw:text-box></draw:frame>"
    "<draw:frame presentation:class=\"footer\" svg:x=\"1in\" svg:y=\"4in\" svg:width=\"3in\" svg:height=\"1in\">"
    "<draw:text-box><text:p>F: <presentation:footer/></text:p></draw:text-box></draw:frame>"
    "<draw:frame presentation:class=\"date-time\" svg:x=\"4in\" svg:y=\"4in\" svg:width=\"3in\" "
    "svg:height=\"1in\"><draw:text-box><text:p>D: <presentation:date-time/></text:p></draw:text-box></draw:frame>"
    "<draw:frame presentation:class=\"page-number\" svg:x=\"7in\" svg:y=\"4in\" svg:width=\"3in\" "
    "svg:height=\"1in\"><draw:text-box><text:p>N: <text:page-number>9</text:page-number></text:p></draw:text-box></draw:frame>"
    "</style:master-page></office:master-styles></office:document-styles>";

RenderResult<Document> read_deck(const std::string& body, const std::string& styles = kMasters,
                                 const std::vector<zip_test::Entry>& more = {}) {
  const std::string content = "<office:document-content " + kDeckNs + "><office:automatic-styles>" + kPageStyles +
                              "</office:automatic-styles><office:body><office:presentation>" + body +
                              "</office:presentation></office:body></office:document-content>";
  std::vector<zip_test::Entry> entries{{"mimetype", "application/vnd.oasis.opendocument.presentation"},
                                       {"content.xml", content},
                                       {"Pictures/a.png", "\x89PNG\r\n\x1a\nfake"},
                                       {"Pictures/a.svg", "<svg/>"}};
  if (!styles.empty()) entries.push_back({"styles.xml", styles});
  entries.insert(entries.end(), more.begin(), more.end());
  return odf::read(zip_test::write(entries), Limits{});
}

const std::vector<Slide>& slides(const RenderResult<Document>& d) { return std::get<std::vector<Slide>>(d->content); }

std::string text(const Shape& s) {
  std::string out;
  if (const auto* t = std::get_if<body::Text>(&s.body))
    for (const Para& p : t->paras) {
      if (!out.empty()) out += "/";
      for (const Run& r : p.runs) out += r.text;
    }
  return out;
}

// The texts of a slide's shapes, "[]" for a shape without text.
std::string texts(const Slide& s) {
  std::string out;
  for (const Shape& shape : s.shapes) out += "[" + text(shape) + "]";
  return out;
}

const std::string kDecls =
    "<presentation:footer-decl presentation:name=\"f\">  R&amp;D &#x263A;  </presentation:footer-decl>"
    "<presentation:footer-decl presentation:name=\"blank\"></presentation:footer-decl>"
    "<presentation:date-time-decl presentation:name=\"d\">1 May</presentation:date-time-decl>";

std::string page(const std::string& attrs, const std::string& shapes = "") {
  return "<draw:page" + attrs + ">" + shapes + "</draw:page>";
}

TEST(OdpPages, ShowFlagsPickTheMasterFrames) {
  struct Case {
    const char* what;
    std::string attrs;
    std::string texts;
  };
  const std::vector<Case> cases = {
      {"all on, with declarations",
       " draw:master-page-name=\"M\" draw:style-name=\"all\" presentation:use-footer-name=\"f\" "
       "presentation:use-date-time-name=\"d\"",
       "[][F: R&D \xE2\x98\xBA][D: 1 May][N: 1]"},
      {"an empty footer declaration hides the footer",
       " draw:master-page-name=\"M\" draw:style-name=\"all\" presentation:use-footer-name=\"blank\"", "[][N: 1]"},
      {"an unknown declaration counts as empty",
       " draw:master-page-name=\"M\" draw:style-name=\"all\" presentation:use-footer-name=\"nope\"", "[][N: 1]"},
      {"only the number switched on",
       " draw:master-page-name=\"M\" draw:style-name=\"num\" presentation:use-footer-name=\"f\" "
       "presentation:use-date-time-name=\"d\"",
       "[][N: 1]"},
      {"no flags", " draw:master-page-name=\"M\" presentation:use-footer-name=\"f\"", "[]"},
      {"no master page named: no master shapes", " draw:style-name=\"all\" presentation:use-footer-name=\"f\"", ""},
      {"an empty-element master gives nothing", " draw:master-page-name=\"Empty\" draw:style-name=\"all\"", ""},
      {"an unknown master gives nothing", " draw:master-page-name=\"Other\" draw:style-name=\"all\"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = read_deck(kDecls + page(c.attrs));
    ASSERT_TRUE(d);
    ASSERT_EQ(slides(d).size(), 1u);
    EXPECT_EQ(texts(slides(d)[0]), c.texts);
  }
}

TEST(OdpPages, SizesBackgroundsAndNumbers) {
  const std::string number_box =
      "<draw:frame svg:width=\"1in\" svg:height=\"1in\"><draw:text-box><text:p>"
      "<text:page-number>9</text:page-number> of <text:page-count>9</text:page-count></text:p></draw:text-box></draw:frame>";
  auto d = read_deck(kDecls + page(" draw:master-page-name=\"M\" draw:style-name=\"num\"") +
                     "<draw:page/>" + page(" draw:style-name=\"red\"") +
                     page(" draw:master-page-name=\"M\" draw:style-name=\"bare\"") +
                     page(" draw:master-page-name=\"Empty\"", number_box) + "<presentation:settings/>");
  ASSERT_TRUE(d);
  const auto& s = slides(d);
  ASSERT_EQ(s.size(), 4u);  // the empty-element page gives no slide
  EXPECT_EQ(s[0].width, 720.0f);
  EXPECT_EQ(s[0].height, 360.0f);
  EXPECT_EQ(s[0].bg_color, (Rgb{0, 0, 0xFF}));  // the master's
  EXPECT_EQ(texts(s[0]), "[][N: 1]");
  EXPECT_EQ(s[1].bg_color, (Rgb{0xFF, 0, 0}));  // the page's own, no master named
  EXPECT_EQ(s[1].width, 720.0f);                // the first master's size
  EXPECT_EQ(s[2].bg_color, std::nullopt);       // fill none wins over the master
  EXPECT_EQ(s[3].bg_color, std::nullopt);       // the master has no style
  // Slide numbers count the slides kept; the count is not shown.
  EXPECT_EQ(texts(s[3]), "[4 of ]");

  // Without a styles part: 720 x 405 and only the pages' own shapes.
  d = read_deck(page(" draw:master-page-name=\"M\""), "");
  ASSERT_TRUE(d);
  EXPECT_EQ(slides(d)[0].width, 720.0f);
  EXPECT_EQ(slides(d)[0].height, 405.0f);
  EXPECT_TRUE(slides(d)[0].shapes.empty());
}

TEST(OdpPages, MasterNumbersFollowEachSlide) {
  std::string body = kDecls;
  for (int i = 0; i < 3; ++i)
    body += page(" draw:master-page-name=\"M\" draw:style-name=\"all\" presentation:use-footer-name=\"" +
                 std::string(i == 1 ? "blank" : "f") + "\"");
  auto d = read_deck(body);
  ASSERT_TRUE(d);
  const auto& s = slides(d);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(texts(s[0]), "[][F: R&D \xE2\x98\xBA][N: 1]");
  EXPECT_EQ(texts(s[1]), "[][N: 2]");
  EXPECT_EQ(texts(s[2]), "[][F: R&D \xE2\x98\xBA][N: 3]");
}

TEST(OdpShapes, FramesAndSimpleShapes) {
  const std::string shapes =
      "<draw:frame svg:x=\"1in\" svg:y=\"2in\" svg:width=\"2in\" svg:height=\"1in\"><draw:image "
      "xlink:href=\"Pictures/a.png\"/></draw:frame>"
      "<draw:frame svg:width=\"2in\" svg:height=\"1in\"><draw:image xlink:href=\"Pictures/a.svg\"/></draw:frame>"
      "<draw:frame draw:style-name=\"g\" svg:width=\"1in\" svg:height=\"1in\"><draw:image "
      "xlink:href=\"Pictures/a.svg\"/></draw:frame>"
      "<draw:frame svg:width=\"1in\" svg:height=\"1in\"><draw:text-box><text:p>   </text:p></draw:text-box>"
      "</draw:frame>"
      "<draw:frame svg:width=\"1in\" svg:height=\"1in\"><draw:text-box><text:p>boxed<draw:frame svg:width=\"1in\" "
      "svg:height=\"1in\"><draw:text-box><text:p>inner</text:p></draw:text-box></draw:frame></text:p>"
      "</draw:text-box></draw:frame>"
      "<draw:frame presentation:class=\"title\" svg:width=\"1in\" svg:height=\"1in\"><draw:text-box><text:p>page "
      "title</text:p></draw:text-box></draw:frame>"
      "<draw:frame svg:x=\"1in\"><draw:text-box><text:p>no size</text:p></draw:text-box></draw:frame>"
      "<draw:rect draw:style-name=\"none\" svg:width=\"1in\" svg:height=\"1in\"/>"
      "<draw:frame draw:style-name=\"none\" svg:width=\"1in\" svg:height=\"1in\"/>"
      "<draw:frame draw:style-name=\"none\" svg:width=\"1in\" svg:height=\"1in\"><draw:text-box/></draw:frame>"
      "<draw:custom-shape draw:style-name=\"g\" svg:width=\"1in\" svg:height=\"1in\"><text:p>round</text:p>"
      "<draw:enhanced-geometry draw:type=\"round-rectangle\"/></draw:custom-shape>"
      "<draw:custom-shape svg:width=\"1in\" svg:height=\"1in\"><draw:enhanced-geometry draw:type=\"ellipse\"/>"
      "</draw:custom-shape>"
      "<draw:custom-shape svg:width=\"1in\" svg:height=\"1in\"><draw:enhanced-geometry draw:type=\"star5\"/>"
      "</draw:custom-shape>"
      "<draw:custom-shape svg:width=\"1in\" svg:height=\"1in\"/>"
      "<draw:circle svg:width=\"1in\" svg:height=\"1in\"/>"
      "<draw:g><draw:ellipse svg:x=\"3in\" svg:y=\"1in\" svg:width=\"1in\" svg:height=\"1in\"/></draw:g>"
      "<draw:rect draw:transform=\"rotate(1) translate(5in 5in)\" svg:width=\"2in\" svg:height=\"1in\"/>"
      "<draw:line draw:style-name=\"none\" svg:x1=\"100pt\" svg:y1=\"50pt\" svg:x2=\"20pt\" svg:y2=\"10pt\">"
      "<text:p>dropped</text:p></draw:line>"
      "<draw:connector draw:style-name=\"g\" svg:x1=\"0pt\" svg:y1=\"0pt\" svg:x2=\"10pt\" svg:y2=\"0pt\"/>"
      "<draw:line svg:x1=\"0pt\" svg:y1=\"0pt\" svg:x2=\"10pt\"/>"
      "<presentation:notes><draw:frame svg:width=\"1in\" svg:height=\"1in\"><draw:text-box><text:p>notes</text:p>"
      "</draw:text-box></draw:frame></presentation:notes>";
  auto d = read_deck(page("", shapes));
  ASSERT_TRUE(d);
  const auto& s = slides(d)[0].shapes;
  ASSERT_EQ(s.size(), 13u);
  // The PNG picture at the frame's place and size; the SVG one gives nothing
  // but the filled frame.
  const auto* pic = std::get_if<body::Picture>(&s[0].body);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(pic->image.width, 144.0f);
  EXPECT_EQ(s[0].x, 72.0f);
  EXPECT_EQ(s[0].y, 144.0f);
  EXPECT_TRUE(std::holds_alternative<body::Empty>(s[1].body));
  EXPECT_EQ(s[1].fill, (Rgb{0, 0xFF, 0}));
  ASSERT_TRUE(s[1].line);
  EXPECT_EQ(s[1].line->width, 0.25f);
  EXPECT_EQ(s[1].line->color, (Rgb{0, 0, 0xFF}));
  EXPECT_EQ(s[1].anchor, 2);
  // A nested frame's paragraphs stand in its place; a page's title frame shows.
  EXPECT_EQ(text(s[2]), "boxed/inner");
  EXPECT_EQ(text(s[3]), "page title");
  // An invisible rectangle is kept; a frame in the same state is not.
  EXPECT_TRUE(std::holds_alternative<geom::Rect>(*s[4].geom));
  EXPECT_FALSE(s[4].fill || s[4].line);
  EXPECT_TRUE(std::holds_alternative<geom::RoundRect>(*s[5].geom));
  EXPECT_EQ(std::get<geom::RoundRect>(*s[5].geom).radius, 0.17f);
  EXPECT_EQ(text(s[5]), "round");
  EXPECT_TRUE(std::holds_alternative<geom::Ellipse>(*s[6].geom));
  EXPECT_TRUE(std::holds_alternative<geom::Rect>(*s[7].geom));
  EXPECT_TRUE(std::holds_alternative<geom::Ellipse>(*s[8].geom));  // the circle
  // A group's shapes keep their own places; a transform is not read.
  EXPECT_EQ(s[9].x, 216.0f);
  EXPECT_EQ(s[10].x, 0.0f);
  EXPECT_EQ(s[10].y, 0.0f);
  EXPECT_EQ(s[10].width, 144.0f);
  // A line keeps its box, its direction as flips, and is always stroked.
  const Shape& line = s[11];
  EXPECT_TRUE(std::holds_alternative<geom::Line>(*line.geom));
  EXPECT_EQ(line.x, 20.0f);
  EXPECT_EQ(line.y, 10.0f);
  EXPECT_EQ(line.width, 80.0f);
  EXPECT_EQ(line.height, 40.0f);
  EXPECT_TRUE(line.flip_h && line.flip_v);
  ASSERT_TRUE(line.line);
  EXPECT_EQ(line.line->width, 0.75f);
  EXPECT_EQ(line.line->color, (Rgb{0, 0, 0}));
  EXPECT_TRUE(std::holds_alternative<body::Empty>(line.body));
  EXPECT_EQ(s[12].line->color, (Rgb{0, 0, 0xFF}));
  EXPECT_FALSE(s[12].flip_h || s[12].flip_v);
  EXPECT_EQ(s[12].height, 0.0f);  // the connector; the line without y2 is left out
  for (const Shape& x : s) EXPECT_NE(text(x), "notes");
}

// A styles part of common styles and fill images, and one master page "P"
// of the given shapes.
std::string styles_part(const std::string& styles, const std::string& master_shapes = "") {
  return "<office:document-styles " + kDeckNs + "><office:styles>"
         "<draw:fill-image draw:name=\"Pic\" xlink:href=\"Pictures/a.png\"/>"
         "<draw:fill-image draw:name=\"Vector\" xlink:href=\"Pictures/a.svg\"/>"
         "<draw:fill-image draw:name=\"Gone\" xlink:href=\"Pictures/gone.png\"/>" +
         styles + "</office:styles><office:master-styles><style:master-page style:name=\"P\">" + master_shapes +
         "</style:master-page></office:master-styles></office:document-styles>";
}

std::string graphic(const std::string& name, const std::string& props, const std::string& parent = "") {
  return "<style:style style:name=\"" + name + "\" style:family=\"graphic\"" +
         (parent.empty() ? "" : " style:parent-style-name=\"" + parent + "\"") + "><style:graphic-properties " +
         props + "/></style:style>";
}

TEST(OdpShapes, FillKindIsInheritedApartFromItsColour) {
  const std::string styles =
      graphic("off", "draw:fill=\"none\"") + graphic("on", "draw:fill=\"solid\" draw:fill-color=\"#0000ff\"") +
      graphic("white-on-off", "draw:fill-color=\"#ffffff\"", "off") +
      graphic("solid-on-on", "draw:fill=\"solid\"", "on") + graphic("white", "draw:fill-color=\"#ffffff\"") +
      graphic("bitmap-red", "draw:fill=\"bitmap\" draw:fill-color=\"#ff0000\"") +
      "<style:style style:name=\"pres-off\" style:family=\"presentation\"><style:graphic-properties "
      "draw:fill=\"none\"/></style:style>";
  struct Case {
    const char* what;
    std::string shape;
    std::optional<Rgb> fill;
  } cases[] = {
      {"a colour under a parent without fill", "<draw:rect draw:style-name=\"white-on-off\"", std::nullopt},
      {"a solid fill takes its parent's colour", "<draw:rect draw:style-name=\"solid-on-on\"", Rgb{0, 0, 0xff}},
      {"a colour where nothing says the kind", "<draw:rect draw:style-name=\"white\"", Rgb{0xff, 0xff, 0xff}},
      {"a bitmap that cannot be shown is no fill", "<draw:rect draw:style-name=\"bitmap-red\"", std::nullopt},
      {"the presentation style's kind under the frame's colour",
       "<draw:frame draw:style-name=\"white\" presentation:style-name=\"pres-off\"", std::nullopt},
  };
  std::string shapes;
  for (const Case& c : cases)
    shapes += c.shape + " svg:width=\"1in\" svg:height=\"1in\">" +
              (c.shape.starts_with("<draw:frame") ? "<draw:text-box><text:p>x</text:p></draw:text-box></draw:frame>"
                                                  : "<text:p>x</text:p></draw:rect>");
  auto d = read_deck(page("", shapes), styles_part(styles));
  ASSERT_TRUE(d);
  const auto& s = slides(d)[0].shapes;
  ASSERT_EQ(s.size(), std::size(cases));
  for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].fill, cases[i].fill) << cases[i].what;

  // The default graphic style's kind stands under every shape's styles.
  const std::string off_by_default =
      "<style:default-style style:family=\"graphic\"><style:graphic-properties draw:fill=\"none\" "
      "draw:fill-color=\"#729fcf\"/></style:default-style>";
  d = read_deck(page("", "<draw:rect draw:style-name=\"white\" svg:width=\"1in\" svg:height=\"1in\"/>"
                         "<draw:rect draw:style-name=\"solid-on-on\" svg:width=\"1in\" svg:height=\"1in\"/>"),
                styles_part(off_by_default + styles));
  ASSERT_TRUE(d);
  ASSERT_EQ(slides(d)[0].shapes.size(), 2u);
  EXPECT_EQ(slides(d)[0].shapes[0].fill, std::nullopt);
  EXPECT_EQ(slides(d)[0].shapes[1].fill, (Rgb{0, 0, 0xff}));
}

TEST(OdpShapes, BitmapFills) {
  const std::string styles =
      "<style:style style:name=\"back\" style:family=\"drawing-page\"><style:drawing-page-properties "
      "draw:fill=\"bitmap\" draw:fill-image-name=\"Pic\" style:repeat=\"stretch\" draw:fill-color=\"#ffffff\"/>"
      "</style:style>"
      "<style:style style:name=\"vector-back\" style:family=\"drawing-page\"><style:drawing-page-properties "
      "draw:fill=\"bitmap\" draw:fill-image-name=\"Vector\"/></style:style>" +
      graphic("tiles", "draw:fill=\"bitmap\" draw:fill-image-name=\"Pic\" draw:fill-image-width=\"1in\" "
                       "draw:fill-image-height=\"0.5in\" draw:stroke=\"none\"") +
      graphic("once", "draw:fill-image-name=\"Pic\" style:repeat=\"no-repeat\"", "tiles") +
      graphic("gone", "draw:fill=\"bitmap\" draw:fill-image-name=\"Gone\" draw:fill-color=\"#ffffff\"") +
      graphic("unnamed", "draw:fill=\"bitmap\" draw:fill-image-name=\"Nobody\"") +
      graphic("specks", "draw:fill-image-width=\"0.1pt\" draw:fill-image-height=\"0.1pt\"", "tiles");
  auto box = [](const std::string& tag, const std::string& style, const std::string& inner = "") {
    return "<draw:" + tag + " draw:style-name=\"" + style + "\" svg:width=\"2in\" svg:height=\"1in\">" + inner +
           "</draw:" + tag + ">";
  };
  const std::string shapes = box("frame", "tiles") + box("custom-shape", "once", "<text:p>on a picture</text:p>") +
                             box("frame", "gone") + box("rect", "gone") + box("rect", "unnamed") +
                             box("rect", "specks");
  auto d = read_deck(page(" draw:style-name=\"back\"", shapes) + page(" draw:style-name=\"back\"") +
                         page(" draw:style-name=\"vector-back\""),
                     styles_part(styles));
  ASSERT_TRUE(d);
  const auto& sl = slides(d);
  ASSERT_EQ(sl.size(), 3u);
  // The page's picture, stretched; its colour is not painted.
  ASSERT_TRUE(sl[0].bg_image);
  EXPECT_EQ(sl[0].bg_image->cover, Cover::Stretch);
  EXPECT_STREQ(sl[0].bg_image->mime, "image/png");
  EXPECT_FALSE(sl[0].bg_color);
  ASSERT_TRUE(sl[1].bg_image);
  EXPECT_EQ(sl[1].bg_image->data.data(), sl[0].bg_image->data.data());  // loaded once
  EXPECT_FALSE(sl[2].bg_image || sl[2].bg_color);  // a picture that cannot be shown: no fill, not white
  const auto& s = sl[0].shapes;
  ASSERT_EQ(s.size(), 5u);  // the frame whose picture is gone has nothing to show
  ASSERT_TRUE(s[0].fill_image);
  EXPECT_EQ(s[0].fill_image->cover, Cover::Tile);
  EXPECT_EQ(s[0].fill_image->width, 72.0f);
  EXPECT_EQ(s[0].fill_image->height, 36.0f);
  EXPECT_FALSE(s[0].fill);
  ASSERT_TRUE(s[1].fill_image);
  EXPECT_EQ(s[1].fill_image->cover, Cover::Once);
  EXPECT_EQ(text(s[1]), "on a picture");
  for (size_t i = 2; i < 4; ++i) EXPECT_FALSE(s[i].fill_image || s[i].fill) << i;
  // Tiles too small to draw keep the picture's own size.
  ASSERT_TRUE(s[4].fill_image);
  EXPECT_FALSE(s[4].fill_image->width || s[4].fill_image->height);
}

// A chart or text object shows its replacement picture, told by its content
// since its name says no kind, or "[picture]" where that cannot be shown. Its
// frame is filled and outlined only where its own style says so: neither the
// default style's fill, nor a colour alone, nor the fill and line of a named
// style it hangs under (as LibreOffice hangs every object under "standard")
// paints a box over the picture.
TEST(OdpShapes, ObjectFramesShowTheirPicturesWithoutBorrowedFills) {
  const std::string styles =
      "<style:default-style style:family=\"graphic\"><style:graphic-properties draw:fill=\"solid\" "
      "draw:fill-color=\"#00b8ff\"/></style:default-style>" +
      graphic("colour", "draw:fill-color=\"#00b8ff\"") + graphic("solid", "draw:fill=\"solid\"", "colour") +
      graphic("outlined", "draw:stroke=\"solid\" svg:stroke-color=\"#ff0000\"") +
      graphic("standard", "draw:fill=\"solid\" draw:fill-color=\"#00b8ff\" draw:stroke=\"solid\" "
              "svg:stroke-width=\"0cm\" svg:stroke-color=\"#000000\"") +
      graphic("aspect", "draw:ole-draw-aspect=\"1\"", "standard") +
      graphic("own-fill", "draw:fill=\"solid\" draw:fill-color=\"#ffff00\"", "standard") +
      "<style:style style:name=\"pres-solid\" style:family=\"presentation\"><style:graphic-properties "
      "draw:fill=\"solid\" draw:fill-color=\"#ffffff\"/></style:style>";
  struct Case {
    const char* what;
    std::string attrs, inner;
    std::string body;  // "picture TYPE", "text TEXT", "empty"
    std::optional<Rgb> fill;
    bool line = false;
  };
  const std::string object = "<draw:object xlink:href=\"./Object 1\"/>";
  const auto image = [](const char* name) {
    return std::string("<draw:image xlink:href=\"./ObjectReplacements/") + name + "\"/>";
  };
  const Rgb blue{0, 0xb8, 0xff};
  const Case cases[] = {
      {"an EMF replacement", "", object + image("emf"), "picture image/svg+xml", std::nullopt},
      {"a WMF replacement", "", object + image("wmf"), "picture image/svg+xml", std::nullopt},
      {"a PNG replacement", "", object + image("png"), "picture image/png", std::nullopt},
      {"an OLE object", "", "<draw:object-ole><x/></draw:object-ole>" + image("emf"), "picture image/svg+xml",
       std::nullopt},
      {"LibreOffice's own metafile", "", object + image("svm"), "text [picture]", std::nullopt},
      {"no replacement", "", object, "text [picture]", std::nullopt},
      {"a colour alone", " draw:style-name=\"colour\"", object + image("svm"), "text [picture]", std::nullopt},
      {"a solid fill of its own", " draw:style-name=\"solid\"", object + image("emf"), "picture image/svg+xml",
       blue},
      {"a presentation style's fill", " presentation:style-name=\"pres-solid\"", object + image("emf"),
       "picture image/svg+xml", Rgb{0xff, 0xff, 0xff}},
      {"an outline of its own", " draw:style-name=\"outlined\"", object, "text [picture]", std::nullopt, true},
      {"a named parent's fill and line", " draw:style-name=\"aspect\"", object + image("wmf"),
       "picture image/svg+xml", std::nullopt},
      {"a fill of its own over a named parent", " draw:style-name=\"own-fill\"", object + image("wmf"),
       "picture image/svg+xml", Rgb{0xff, 0xff, 0}},
      // Frames of text keep the default style's fill under a colour.
      {"a text box", " draw:style-name=\"colour\"", "<draw:text-box><text:p>words</text:p></draw:text-box>",
       "text words", blue},
  };
  std::string shapes;
  for (const Case& c : cases)
    shapes += "<draw:frame" + c.attrs + " svg:width=\"2in\" svg:height=\"1in\">" + c.inner + "</draw:frame>";
  const std::vector<zip_test::Entry> pictures{
      {"ObjectReplacements/emf", metafile_test::small_emf()},
      {"ObjectReplacements/wmf", metafile_test::small_wmf()},
      {"ObjectReplacements/png", "\x89PNG\r\n\x1a\nfake"},
      {"ObjectReplacements/svm", "VCLMTF\x01"}};
  auto body_of = [](const Shape& shape) {
    if (const auto* pic = std::get_if<body::Picture>(&shape.body)) return std::string("picture ") + pic->image.mime;
    if (std::holds_alternative<body::Text>(shape.body)) return "text " + text(shape);
    return std::string("empty");
  };
  auto d = read_deck(page("", shapes), styles_part(styles), pictures);
  ASSERT_TRUE(d);
  const auto& s = slides(d)[0].shapes;
  ASSERT_EQ(s.size(), std::size(cases));
  for (size_t i = 0; i < s.size(); ++i) {
    EXPECT_EQ(body_of(s[i]), cases[i].body) << cases[i].what;
    EXPECT_EQ(s[i].fill, cases[i].fill) << cases[i].what;
    EXPECT_EQ(s[i].line.has_value(), cases[i].line) << cases[i].what;
  }
  // On a master page the objects show their pictures but leave no mark, which
  // would stand on every slide.
  d = read_deck(page(" draw:master-page-name=\"P\""), styles_part(styles, shapes), pictures);
  ASSERT_TRUE(d);
  std::string want, got;
  for (const Case& c : cases) {
    const std::string body = c.body == "text [picture]" ? "empty" : c.body;
    if (body != "empty" || c.fill || c.line) want += "[" + body + "]";
  }
  for (const Shape& shape : slides(d)[0].shapes) got += "[" + body_of(shape) + "]";
  EXPECT_EQ(got, want);
}

TEST(OdpPages, PlainMasterFooterShowsWithTheFooterFlag) {
  const std::string master =
      "<draw:frame presentation:class=\"footer\" svg:width=\"3in\" svg:height=\"1in\"><draw:text-box>"
      "<text:p>Company confidential</text:p></draw:text-box></draw:frame>";
  const std::string styles =
      "<style:style style:name=\"foot\" style:family=\"drawing-page\"><style:drawing-page-properties "
      "presentation:display-footer=\"true\"/></style:style>"
      "<style:style style:name=\"nofoot\" style:family=\"drawing-page\"><style:drawing-page-properties "
      "presentation:display-footer=\"false\"/></style:style>";
  const std::string on = " draw:master-page-name=\"P\" draw:style-name=\"foot\"";
  auto d = read_deck(kDecls + page(on) + page(on + " presentation:use-footer-name=\"f\"") +
                         page(" draw:master-page-name=\"P\" draw:style-name=\"nofoot\"") +
                         page(" draw:master-page-name=\"P\""),
                     styles_part(styles, master));
  ASSERT_TRUE(d);
  const auto& s = slides(d);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(texts(s[0]), "[Company confidential]");  // no footer named
  EXPECT_EQ(texts(s[1]), "[Company confidential]");
  EXPECT_EQ(texts(s[2]), "");
  EXPECT_EQ(texts(s[3]), "");
}

TEST(OdpShapes, SlideTables) {
  std::string rows;
  for (int r = 0; r < 3; ++r) {
    rows += "<table:table-row>";
    for (int c = 0; c < 4; ++c) rows += "<table:table-cell><text:p>" + std::to_string(r * 4 + c) + "</text:p></table:table-cell>";
    rows += "</table:table-row>";
  }
  const std::string frame = "<draw:frame draw:style-name=\"g\" svg:width=\"300pt\" svg:height=\"90pt\"><table:table>"
                            "<table:table-column/><table:table-column/>" + rows + "</table:table></draw:frame>";
  auto d = read_deck(page("", frame + "<draw:frame><table:table>" + rows + "</table:table></draw:frame>"));
  ASSERT_TRUE(d);
  const auto& s = slides(d)[0].shapes;
  ASSERT_EQ(s.size(), 1u);  // the frame without a position is dropped
  const auto& t = std::get<body::Table>(s[0].body);
  EXPECT_EQ(t.widths, (std::vector<float>{75, 75, 75, 75}));
  ASSERT_EQ(t.rows.size(), 3u);
  EXPECT_EQ(t.rows[0].height, 30.0f);
  const SlideCell& c = t.rows[2].cells[3];
  ASSERT_EQ(c.paras.size(), 1u);
  EXPECT_EQ(c.paras[0].runs[0].text, "11");
  EXPECT_EQ(c.padding, (std::array<float, 4>{3.6f, 2, 3.6f, 2}));
  EXPECT_FALSE(c.borders[0]);
  EXPECT_FALSE(s[0].fill || s[0].line);  // the table's frame box is not drawn
}

// A master's outline styles: 24 pt on the first level, 16 pt on the second,
// 12 pt on the third and none further; a title style; a frame's automatic
// style under the first level, and a paragraph style of its own size.
const std::string kOutlineStyles =
    "<office:document-styles " + kDeckNs + "><office:styles>"
    "<style:style style:name=\"M-title\" style:family=\"presentation\"><style:text-properties "
    "fo:font-size=\"32pt\"/></style:style>"
    "<style:style style:name=\"M-outline1\" style:family=\"presentation\"><style:text-properties "
    "fo:font-size=\"24pt\"/></style:style>"
    "<style:style style:name=\"M-outline2\" style:family=\"presentation\" style:parent-style-name=\"M-outline1\">"
    "<style:text-properties fo:font-size=\"16pt\"/></style:style>"
    "<style:style style:name=\"M-outline3\" style:family=\"presentation\" style:parent-style-name=\"M-outline2\">"
    "<style:text-properties fo:font-size=\"12pt\"/></style:style>"
    "</office:styles><office:automatic-styles>"
    "<style:style style:name=\"pr\" style:family=\"presentation\" style:parent-style-name=\"M-outline1\"/>"
    "<style:style style:name=\"small\" style:family=\"paragraph\"><style:text-properties fo:font-size=\"10pt\"/>"
    "</style:style></office:automatic-styles>"
    "<office:master-styles><style:master-page style:name=\"M\"/></office:master-styles></office:document-styles>";

// The sizes of a frame's paragraphs on the first four list levels, the
// fourth paragraph standing in the paragraph style "small" when asked.
std::string sizes(const std::string& frame_attrs, bool small_fourth = false) {
  std::string items;
  for (int level = 4; level >= 1; --level) {
    const std::string p = level == 4 && small_fourth ? "<text:p text:style-name=\"small\">" : "<text:p>";
    items = "<text:list><text:list-item>" + p + "L" + std::to_string(level) + "</text:p>" + items +
            "</text:list-item></text:list>";
  }
  const std::string frame = "<draw:frame" + frame_attrs +
                            " svg:x=\"1in\" svg:y=\"1in\" svg:width=\"6in\" svg:height=\"3in\"><draw:text-box>" +
                            items + "</draw:text-box></draw:frame>";
  auto d = read_deck(page(" draw:master-page-name=\"M\"", frame), kOutlineStyles);
  if (!d || slides(d).size() != 1 || slides(d)[0].shapes.size() != 1) return "no shape";
  std::string out;
  for (const Para& p : std::get<body::Text>(slides(d)[0].shapes[0].body).paras) {
    if (!out.empty()) out += " ";
    out += p.runs.empty() || !p.runs[0].size ? "-" : std::to_string(static_cast<int>(*p.runs[0].size));
  }
  return out;
}

TEST(OdpShapes, OutlineLevelsTakeTheMastersLevelStyles) {
  struct Case {
    const char* what;
    std::string attrs;
    bool small_fourth;
    const char* sizes;
  };
  const std::vector<Case> cases = {
      {"an outline under the first level's style", " presentation:class=\"outline\" presentation:style-name=\"pr\"",
       false, "24 16 12 12"},
      {"an outline naming the first level's style itself",
       " presentation:class=\"outline\" presentation:style-name=\"M-outline1\"", false, "24 16 12 12"},
      {"a paragraph's own style wins on its level",
       " presentation:class=\"outline\" presentation:style-name=\"pr\"", true, "24 16 12 10"},
      {"an outline under another style keeps one size",
       " presentation:class=\"outline\" presentation:style-name=\"M-title\"", false, "32 32 32 32"},
      {"a frame of another class keeps one size", " presentation:class=\"subtitle\" presentation:style-name=\"pr\"",
       false, "24 24 24 24"},
      {"a frame without a class keeps one size", " presentation:style-name=\"pr\"", false, "24 24 24 24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(sizes(c.attrs, c.small_fourth), c.sizes);
  }
}

// An outline's list style: level 1 placed by space before and label width,
// level 2 by label alignment, level 3 left out. The presentation style holds
// a list style of its own whose label font is not the text's; the default
// graphic style gives the text its font.
const std::string kListStyles =
    "<office:document-styles " + kDeckNs + "><office:styles>"
    "<style:default-style style:family=\"graphic\"><style:text-properties style:font-name=\"Base\" "
    "fo:font-size=\"18pt\"/></style:default-style>"
    "<style:style style:name=\"Pres\" style:family=\"presentation\"><style:graphic-properties>"
    "<text:list-style style:name=\"Pres\"><text:list-level-style-bullet text:level=\"1\" text:bullet-char=\"o\">"
    "<style:list-level-properties/><style:text-properties fo:font-family=\"Nested\" fo:font-size=\"9pt\"/>"
    "</text:list-level-style-bullet></text:list-style></style:graphic-properties>"
    "<style:text-properties fo:font-size=\"20pt\"/></style:style>"
    "<style:style style:name=\"plain\" style:family=\"graphic\"/>"
    "<style:style style:name=\"pad\" style:family=\"graphic\"><style:graphic-properties "
    "fo:padding-left=\"1cm\" fo:padding-top=\"-1cm\"/></style:style>"
    "<text:list-style style:name=\"Pos\">"
    "<text:list-level-style-bullet text:level=\"1\" text:bullet-char=\"*\"><style:list-level-properties "
    "text:space-before=\"1in\" text:min-label-width=\"0.5in\"/></text:list-level-style-bullet>"
    "<text:list-level-style-bullet text:level=\"2\" text:bullet-char=\"-\"><style:list-level-properties "
    "text:list-level-position-and-space-mode=\"label-alignment\"><style:list-level-label-alignment "
    "fo:margin-left=\"2in\" fo:text-indent=\"-0.5in\"/></style:list-level-properties>"
    "</text:list-level-style-bullet></text:list-style>"
    "</office:styles><office:automatic-styles><style:page-layout style:name=\"L\"><style:page-layout-properties "
    "fo:page-width=\"10in\" fo:page-height=\"5in\"/></style:page-layout></office:automatic-styles>"
    "<office:master-styles><style:master-page style:name=\"M\" style:page-layout-name=\"L\"/>"
    "</office:master-styles></office:document-styles>";

const std::string kOutline =
    "<draw:frame presentation:class=\"outline\" presentation:style-name=\"Pres\" svg:x=\"0in\" svg:y=\"0in\" "
    "svg:width=\"8in\" svg:height=\"4in\"><draw:text-box><text:list text:style-name=\"Pos\">"
    "<text:list-header><text:p>head</text:p></text:list-header>"
    "<text:list-item><text:p>one</text:p><text:p>one more</text:p>"
    "<text:list><text:list-item><text:p>two</text:p>"
    "<text:list><text:list-item><text:p>three</text:p></text:list-item></text:list>"
    "</text:list-item></text:list></text:list-item></text:list></draw:text-box></draw:frame>";

TEST(OdpShapes, OutlineItemsStandWhereTheirListStyleSays) {
  auto d = read_deck(page(" draw:master-page-name=\"M\"", kOutline), kListStyles);
  ASSERT_TRUE(d);
  ASSERT_EQ(slides(d).size(), 1u);
  ASSERT_EQ(slides(d)[0].shapes.size(), 1u);
  const auto& paras = std::get<body::Text>(slides(d)[0].shapes[0].body).paras;
  struct Case {
    const char* what;
    std::optional<char32_t> bullet;
    float margin, indent;
  };
  const Case cases[] = {
      {"head", std::nullopt, 108, 0},  // a header: at the text, no label
      {"one", U'*', 108, -36},         // space before and label width
      {"one more", std::nullopt, 108, 0},
      {"two", U'-', 144, -36},   // label alignment
      {"three", U'\u2022', 99, -27},  // a level the style leaves out
  };
  ASSERT_EQ(paras.size(), std::size(cases));
  for (size_t i = 0; i < paras.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const Para& p = paras[i];
    ASSERT_EQ(p.runs.size(), 1u);
    EXPECT_EQ(p.runs[0].text, c.what);
    EXPECT_EQ(p.bullet, c.bullet);
    EXPECT_NEAR(p.margin_left.value_or(-1), c.margin, 0.01f);
    EXPECT_NEAR(p.indent.value_or(-1), c.indent, 0.01f);
  }
}

TEST(OdpShapes, TextLooksAndInsetsComeFromTheShapesStyles) {
  const std::string shapes =
      kOutline +
      "<draw:frame draw:style-name=\"plain\" svg:x=\"0in\" svg:y=\"0in\" svg:width=\"2in\" svg:height=\"1in\">"
      "<draw:text-box><text:p>plain</text:p></draw:text-box></draw:frame>"
      "<draw:frame draw:style-name=\"pad\" svg:x=\"0in\" svg:y=\"0in\" svg:width=\"2in\" svg:height=\"1in\">"
      "<draw:text-box><text:p>padded</text:p></draw:text-box></draw:frame>"
      "<draw:rect draw:style-name=\"pad\" svg:x=\"0in\" svg:y=\"0in\" svg:width=\"2in\" svg:height=\"1in\">"
      "<text:p>rect</text:p></draw:rect>";
  auto d = read_deck(page(" draw:master-page-name=\"M\"", shapes), kListStyles);
  ASSERT_TRUE(d);
  const auto& s = slides(d)[0].shapes;
  ASSERT_EQ(s.size(), 4u);
  using Insets = std::optional<std::array<float, 4>>;
  struct Case {
    const char* what;
    size_t shape;
    std::optional<float> size;
    Insets insets;
  };
  const Case cases[] = {
      // The presentation style's size over the default style's font; no
      // insets its styles do not name.
      {"outline", 0, 20.0f, Insets{{0, 0, 0, 0}}},
      // A drawing style naming no padding keeps the page's insets.
      {"plain", 1, 18.0f, std::nullopt},
      // The sides it names, none below 0, the others the page's.
      {"padded", 2, 18.0f, Insets{{28.35f, 0, 7.2f, 3.6f}}},
      {"rect", 3, 18.0f, Insets{{28.35f, 0, 7.2f, 3.6f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Shape& shape = s[c.shape];
    const auto& paras = std::get<body::Text>(shape.body).paras;
    ASSERT_FALSE(paras.empty());
    ASSERT_FALSE(paras[0].runs.empty());
    EXPECT_EQ(paras[0].runs[0].font, "Base");
    EXPECT_EQ(paras[0].runs[0].size, c.size);
    ASSERT_EQ(shape.insets.has_value(), c.insets.has_value());
    if (c.insets) {
      for (size_t i = 0; i < 4; ++i) EXPECT_NEAR((*shape.insets)[i], (*c.insets)[i], 0.01f) << i;
    }
  }
}

TEST(OdpShapes, QualifiedAttributes) {
  const std::string doc =
      "<e a:x=\"no\" draw:style-name=\"d\" presentation:style-name=\"p\" bad:name=\"&unknown;\" draw:w=\"1\"/>";
  xml::px::Parser p(doc);
  p.next();
  EXPECT_EQ(odf_draw::attr_q(p, "draw:style-name"), "d");
  EXPECT_EQ(odf_draw::attr_q(p, "presentation:style-name"), "p");
  EXPECT_EQ(odf_draw::attr_q(p, "style-name"), std::nullopt);
  EXPECT_EQ(odf_draw::attr_q(p, "bad:name"), std::nullopt);
  EXPECT_EQ(odf_draw::attr_q(p, "x"), std::nullopt);
}

TEST(OdpPages, PagesPastTheCapAreLeftOutWithTheNotice) {
  auto d = read_deck(crafted::repeat(page(" draw:master-page-name=\"M\" draw:style-name=\"num\""), 2'001));
  ASSERT_TRUE(d);
  EXPECT_EQ(slides(d).size(), odf_draw::kMaxSlides);
  EXPECT_EQ(texts(slides(d).back()), "[][N: 2000]");
  ASSERT_EQ(d->notices.size(), 1u);
  EXPECT_EQ(d->notices[0], odf::kLongNotice);
}

}  // namespace

namespace {

// Sheets and slides both stop once the render is abandoned.
TEST(OdsOdp, ReadingEndsSoonAfterTheDeadline) {
  struct Case {
    std::vector<uint8_t> bytes;
    size_t whole;
  };
  const std::vector<Case> cases = {
      {crafted::odf("spreadsheet", "<table:table>" +
                                       crafted::repeat("<table:table-row><table:table-cell><text:p>x</text:p>"
                                                       "</table:table-cell></table:table-row>",
                                                       45'000) +
                                       "</table:table>"),
       45'000},
      {crafted::odf("presentation",
                    crafted::repeat("<draw:page><draw:frame svg:width=\"1cm\" svg:height=\"1cm\"><draw:text-box>"
                                    "<text:p>slide</text:p></draw:text-box></draw:frame></draw:page>",
                                    2'000)),
       2'000},
  };
  for (const Case& c : cases) {
    auto bytes = std::make_shared<const std::vector<uint8_t>>(c.bytes);
    const size_t kept = late_work::after_the_deadline("t-odf", [bytes] {
      Limits limits;
      limits.budget = 10'000'000;
      auto doc = odf::read(*bytes, limits);
      size_t n = 0;
      if (doc) {
        if (const auto* sheets = std::get_if<std::vector<Sheet>>(&doc->content)) n = sheets->at(0).rows.size();
        else n = std::get<std::vector<Slide>>(doc->content).size();
      }
      return n;
    });
    EXPECT_LT(kept, c.whole);
  }
}

}  // namespace
