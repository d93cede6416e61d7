/*
 * Builds small PowerPoint packages in memory, runs them through the reader and checks the slides,
 * texts, pictures, tables and notices that come out. Most tests fill in a Deck, which package()
 * turns into zip bytes; read_ok() hands those to pptx::read and slides_of() takes the slides from
 * the Document. Finer points of shapes, colours and text go through walk_one() instead, which
 * walks one part's XML with a fixed theme and colour map and gives raw shapes before anything is
 * inherited from a layout or master. Lengths in the XML are in EMU, 12700 to the point, and a
 * Document's are in points. The last tests read decks from the fixtures folder and compare the
 * HTML of one of them with stored lines.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "core/deadline_thread.hpp"
#include "render/html.hpp"
#include "render/pptx/reader.hpp"
#include "render/readers.hpp"
#include "tests/render/abandoned.hpp"
#include "tests/render/golden_lines.hpp"
#include "tests/render/metafile_bytes.hpp"
#include "tests/render/zip_writer.hpp"

namespace {

using namespace tavix_render;
using tavix_render::pptx::Parsed;

// Must stand before kTheme, which is built from it: strings at namespace scope are initialised in
// the order they are defined within a file. Since part() puts these declarations on the root,
// fragments can use the a, r and p prefixes without declaring them.
const std::string kNs = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                        "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";

// Tests lean on these values: accent1 and accent2 are the only accents, so a table style that asks
// for another finds none; text without a face of its own comes out in "Minor Face"; and the three
// line widths are 1, 2 and 3 points. Changing a colour here changes the expected fills below.
const std::string kTheme =
    "<a:theme " + kNs + "><a:themeElements><a:clrScheme name=\"t\">"
    "<a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1>"
    "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>"
    "<a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1><a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2>"
    "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink></a:clrScheme>"
    "<a:fontScheme name=\"f\"><a:majorFont><a:latin typeface=\"Major Face\"/></a:majorFont>"
    "<a:minorFont><a:latin typeface=\"Minor Face\"/></a:minorFont></a:fontScheme>"
    "<a:fmtScheme><a:lnStyleLst><a:ln w=\"12700\"/><a:ln w=\"25400\"/><a:ln w=\"38100\"/></a:lnStyleLst>"
    "</a:fmtScheme></a:themeElements></a:theme>";

// Takes EMU. Dividing by 12700 gives the points to expect from a Document: box(12700, 25400,
// 254000, 127000) is a box at (1, 2), 20 wide and 10 high.
std::string box(int x, int y, int w, int h) {
  return "<a:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/><a:ext cx=\"" +
         std::to_string(w) + "\" cy=\"" + std::to_string(h) + "\"/></a:xfrm>";
}

// An empty ph makes a plain text box, and an empty xfrm leaves the shape without a box, so that it
// has to inherit one from the placeholder it matches. The paragraphs go in as raw XML, and list
// fills the shape's own list style, which ranks above those of the layout and master.
std::string text_shape(const std::string& ph, const std::string& xfrm, const std::string& paras,
                       const std::string& list = "") {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"s\"/><p:cNvSpPr/><p:nvPr>" + ph + "</p:nvPr></p:nvSpPr><p:spPr>" +
         xfrm + "</p:spPr><p:txBody><a:bodyPr/><a:lstStyle>" + list + "</a:lstStyle>" + paras + "</p:txBody></p:sp>";
}

// The text is not escaped, so tests can pass character references such as &#xF06C; and a bare
// ampersand or angle bracket would break the XML. The ppr argument is a whole a:pPr element and
// rpr a whole a:rPr element.
std::string para(const std::string& text, const std::string& ppr = "", const std::string& rpr = "") {
  return "<a:p>" + ppr + "<a:r>" + rpr + "<a:t>" + text + "</a:t></a:r></a:p>";
}

// The before argument lands inside p:cSld ahead of the shapes, where a background belongs, and
// after follows p:cSld, where a colour map and text styles belong. The attrs argument is appended
// straight after the namespaces, so it has to begin with a space.
std::string part(const std::string& root, const std::string& tree, const std::string& before = "",
                 const std::string& after = "", const std::string& attrs = "") {
  return "<p:" + root + " " + kNs + attrs + "><p:cSld>" + before + "<p:spTree>" + tree + "</p:spTree></p:cSld>" + after +
         "</p:" + root + ">";
}

// Each default makes a complete deck once slides is filled, so a test sets just the parts it is
// about. Left with no slides at all, it still packs into a presentation whose slide list is empty.
struct Deck {
  std::vector<std::string> slides;  // slide parts; all use layout 1
  std::string layout = part("sldLayout", "");
  // The colour map ties the names slides use to the theme's: bg1 is lt1 (white) and tx1 is dk1
  // (black).
  std::string master = part("sldMaster", "", "", "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\"/>");
  std::string theme = kTheme;
  // 9144000 by 6858000 EMU is 720 by 540 points.
  std::string size = "<p:sldSz cx=\"9144000\" cy=\"6858000\"/>";
  // A target may be repeated, which shows one slide part many times, or may name a part that is
  // not in the package.
  std::vector<std::string> order;  // slide targets by list position (empty: one per slide)
  // Further parts by their full name in the zip, written after all the others. A name that
  // package() already writes would then be in the zip twice.
  std::map<std::string, std::string> extra;
  // The text in slide_rels goes to each slide's relationships alike, so slides that need different
  // pictures need different ids.
  std::string slide_rels, layout_rels, master_rels;  // more relationships
};

std::string rels(const std::string& inner) { return "<Relationships>" + inner + "</Relationships>"; }
// Just Id and Target are written, with no Type, so what a relationship leads to has to be told
// from its id, its target or the place it is used.
std::string rel(const std::string& id, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Target=\"" + target + "\"/>";
}

// Wires the parts into the chain the reader follows: the presentation lists slides by relationship
// id, each slide points to layout 1, the layout to master 1 and the master to theme 1. Targets are
// relative to the folder of the part that holds them, hence the "../" from the slides down.
std::vector<uint8_t> package(const Deck& d) {
  std::vector<zip_test::Entry> e;
  std::string list, prels;
  std::vector<std::string> order = d.order;
  // An empty order lists each slide part once, in turn. With no slides either, the list stays
  // empty, which is how the test for a deck without slides gets its input.
  if (order.empty())
    for (size_t i = 0; i < d.slides.size(); ++i) order.push_back("slides/slide" + std::to_string(i + 1) + ".xml");
  for (size_t i = 0; i < order.size(); ++i) {
    // Ids come from the position in the list and not from the target, so a repeated slide has a
    // fresh id each time: position 0 is rId10 with slide id 256, position 1 is rId11 with 257.
    const std::string id = "rId" + std::to_string(i + 10);
    list += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"" + id + "\"/>";
    prels += rel(id, order[i]);
  }
  e.push_back({"ppt/presentation.xml", "<p:presentation " + kNs + "><p:sldIdLst>" + list + "</p:sldIdLst>" + d.size +
                                           "</p:presentation>"});
  e.push_back({"ppt/_rels/presentation.xml.rels", rels(prels)});
  // Slide parts are written once each whatever the order says, so a list of 1,000 entries can rest
  // on a single part and the package stays small.
  for (size_t i = 0; i < d.slides.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    e.push_back({"ppt/slides/slide" + n + ".xml", d.slides[i]});
    e.push_back({"ppt/slides/_rels/slide" + n + ".xml.rels",
                 rels(rel("rL", "../slideLayouts/slideLayout1.xml") + d.slide_rels)});
  }
  e.push_back({"ppt/slideLayouts/slideLayout1.xml", d.layout});
  e.push_back({"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
               rels(rel("rM", "../slideMasters/slideMaster1.xml") + d.layout_rels)});
  e.push_back({"ppt/slideMasters/slideMaster1.xml", d.master});
  e.push_back({"ppt/slideMasters/_rels/slideMaster1.xml.rels", rels(rel("rT", "../theme/theme1.xml") + d.master_rels)});
  // Clearing the theme leaves its part out, though the master's relationship still points to it. A
  // test can then supply that part through extra without writing the name twice.
  if (!d.theme.empty()) e.push_back({"ppt/theme/theme1.xml", d.theme});
  for (const auto& [name, data] : d.extra) e.push_back({name, data});
  return zip_test::write(e);
}

// The reference points into doc, so the Document must outlive it and must not be assigned to while
// it is in use. std::get throws if the content is not slides.
const std::vector<Slide>& slides_of(const Document& doc) { return std::get<std::vector<Slide>>(doc.content); }

// Uses EXPECT and not ASSERT because gtest's fatal checks cannot leave a function that returns a
// value. After a failed read the test goes on with an empty Document. The package's bytes end with
// this call, so whatever a caller looks at afterwards must be held by the Document itself.
Document read_ok(const Deck& d, const Limits& limits = {}) {
  const auto bytes = package(d);
  auto doc = pptx::read(bytes, limits);
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().to_string());
  return doc ? std::move(*doc) : Document{};
}

// Works for text bodies alone; std::get throws for a picture or a table. The notes that stand in
// for pictures left out are text bodies too, so tests read them the same way.
const std::vector<Para>& paras(const Shape& s) { return std::get<body::Text>(s.body).paras; }

TEST(PptxPackage, SizeTitleAndFailures) {
  Deck d;
  d.slides = {part("sld", text_shape("", box(0, 0, 12700, 12700), para("Hi")))};
  // 12700000 / 12700 is 1000 points and 6350000 / 12700 is 500.
  d.size = "<p:sldSz cx=\"12700000\" cy=\"6350000\"/>";
  d.extra["docProps/core.xml"] = "<cp:coreProperties xmlns:cp=\"c\" xmlns:dc=\"d\"><dc:title>Deck</dc:title></cp:coreProperties>";
  Document doc = read_ok(d);
  ASSERT_EQ(slides_of(doc).size(), 1u);
  EXPECT_FLOAT_EQ(slides_of(doc)[0].width, 1000);
  EXPECT_FLOAT_EQ(slides_of(doc)[0].height, 500);
  EXPECT_EQ(doc.title, "Deck");

  // A width of zero discards the whole size: the height, good in itself, is dropped as well and
  // the slide falls back to 720 by 540.
  d.size = "<p:sldSz cx=\"0\" cy=\"6350000\"/>";
  // A title of nothing but spaces counts as no title, so doc.title has to be empty and not a blank
  // string.
  d.extra["docProps/core.xml"] = "<cp:coreProperties xmlns:cp=\"c\" xmlns:dc=\"d\"><dc:title>  </dc:title></cp:coreProperties>";
  doc = read_ok(d);
  EXPECT_FLOAT_EQ(slides_of(doc)[0].width, 720);
  EXPECT_FLOAT_EQ(slides_of(doc)[0].height, 540);
  EXPECT_FALSE(doc.title);

  // Two failures are kept apart: a zip without ppt/presentation.xml has no slide list at all,
  // while an empty Deck has a list with nothing in it. Each has its own message.
  auto none = pptx::read(zip_test::write({{"ppt/other.xml", "<x/>"}}), {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), RenderError::unreadable(pptx::kNoSlideList));
  Deck empty;
  auto no_slides = pptx::read(package(empty), {});
  ASSERT_FALSE(no_slides);
  EXPECT_EQ(no_slides.error(), RenderError::unreadable(pptx::kNoSlides));
}

TEST(PptxPackage, LayersBackgroundsAndHiding) {
  const std::string logo = "<p:sp><p:nvSpPr><p:cNvPr id=\"9\" name=\"logo\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>" +
                           box(0, 0, 127000, 127000) +
                           "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></p:spPr></p:sp>";
  // The layout in this test has no placeholder, so the slide's title must look past it to this one
  // on the master for its box. The master's title is also text the slide must not show, hence the
  // shape count of two and not three.
  const std::string title_ph = text_shape("<p:ph type=\"title\"/>", box(12700, 25400, 254000, 127000), "");
  Deck d;
  d.master = part("sldMaster", logo + title_ph,
                  "<p:bg><p:bgPr><a:solidFill><a:schemeClr val=\"accent2\"/></a:solidFill></p:bgPr></p:bg>",
                  "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\"/>");
  // No box is given, and the type is ctrTitle where the master says title: the two have to be
  // treated as the same placeholder for the slide's title to get its place and size.
  const std::string title = text_shape("<p:ph type=\"ctrTitle\"/>", "", para("Title"));
  d.slides = {part("sld", title), part("sld", title, "", "", " showMasterSp=\"0\""),
              part("sld", title, "<p:bg><p:bgPr><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></p:bgPr></p:bg>"),
              part("sld", title, "", "", " showMasterSp=\"false\"")};
  Document doc = read_ok(d);
  const auto& s = slides_of(doc);
  // Fatal, because the lines below index the slides; the same goes for the ASSERT on a size before
  // shapes are indexed elsewhere.
  ASSERT_EQ(s.size(), 4u);
  // The master's logo comes first, then the slide's title in the master placeholder's box.
  ASSERT_EQ(s[0].shapes.size(), 2u);
  EXPECT_EQ(s[0].shapes[0].fill, (Rgb{255, 0, 0}));
  EXPECT_FLOAT_EQ(s[0].shapes[1].x, 1);
  EXPECT_FLOAT_EQ(s[0].shapes[1].width, 20);
  // The background names accent2, which the theme resolves to C0504D.
  EXPECT_EQ(s[0].bg_color, (Rgb{0xC0, 0x50, 0x4D}));
  // Hidden master: no logo and no master background.
  ASSERT_EQ(s[1].shapes.size(), 1u);
  EXPECT_FALSE(s[1].bg_color);
  EXPECT_EQ(s[2].bg_color, (Rgb{0, 255, 0}));
  EXPECT_EQ(s[3].shapes.size(), 2u);

  // A layout that hides the master hides its background too.
  d.layout = part("sldLayout", "", "", "", " showMasterSp=\"0\"");
  doc = read_ok(d);
  EXPECT_EQ(slides_of(doc)[0].shapes.size(), 1u);
  EXPECT_FALSE(slides_of(doc)[0].bg_color);
}

TEST(PptxPackage, SlideListCapNumbersAndRepeats) {
  Deck d;
  // The field's stored text is 99, a number that no check below expects, so a right answer shows
  // that it was worked out from the slide's place in the list and not copied.
  const std::string num = "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"n\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>" +
                          box(0, 0, 12700, 12700) +
                          "</p:spPr><p:txBody><a:bodyPr/><a:p><a:fld type=\"slidenum\"><a:t>99</a:t></a:fld></a:p>"
                          "</p:txBody></p:sp>";
  d.slides = {part("sld", num)};
  // Three entries, of which the middle one leads nowhere: two slides come back, numbered 1 and 3.
  // Both come from one part, so the number cannot be settled when the part is parsed.
  d.order = {"slides/slide1.xml", "slides/missing.xml", "slides/slide1.xml"};
  Document doc = read_ok(d);
  const auto& s = slides_of(doc);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(paras(s[0].shapes[0])[0].runs[0].text, "1");
  EXPECT_EQ(paras(s[1].shapes[0])[0].runs[0].text, "3");  // the missing slide still counts

  // One entry over the cap of 1,000: the extra one is dropped, the rest are kept and the notice
  // says so once.
  d.order.assign(1001, "slides/slide1.xml");
  doc = read_ok(d);
  EXPECT_EQ(slides_of(doc).size(), 1000u);
  EXPECT_EQ(paras(slides_of(doc)[999].shapes[0])[0].runs[0].text, "1000");
  EXPECT_EQ(doc.notices, std::vector<std::string>{pptx::kLongNotice});
  // Exactly at the cap there is nothing to tell, so a comparison that is off by one would show up
  // here.
  d.order.resize(1000);
  EXPECT_TRUE(read_ok(d).notices.empty());
}

TEST(PptxPackage, ShapesAreCappedPerDocument) {
  Deck d;
  // The slide has no shapes of its own, so the 250 come from the master anew on each of the 1,000
  // slides. That makes the case a small file that grows large when read, which a cap per slide or
  // per part would not catch.
  std::string many;
  for (int i = 0; i < 250; ++i)
    many += "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"n\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>" +
            box(0, 0, 12700, 12700) + "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></p:spPr></p:sp>";
  d.master = part("sldMaster", many);
  d.slides = {part("sld", "")};
  d.order.assign(pptx::kMaxSlides, "slides/slide1.xml");  // 250,000 shapes in all
  Document doc = read_ok(d);
  size_t total = 0;
  for (const Slide& s : slides_of(doc)) total += s.shapes.size();
  // The total has to match the cap exactly: shapes past it are dropped one by one instead of the
  // whole document failing, and a single notice is left however many slides are cut short.
  EXPECT_EQ(total, pptx::kMaxShapes);
  EXPECT_EQ(doc.notices, std::vector<std::string>{pptx::kManyShapesNotice});
}

// A render that is abandoned ends soon: the slide loop sees the stop flag.
TEST(PptxPackage, StopsWhenAbandoned) {
  Deck d;
  // 150 text shapes of two paragraphs each, repeated on 1,000 slides, come to 150,000 shapes and
  // 300,000 paragraphs, enough work for the stop to arrive before the end.
  std::string many;
  for (int i = 0; i < 150; ++i)
    many += text_shape("", box(0, 0, 12700, 12700), para("shape text") + para("more", "<a:pPr lvl=\"1\"/>"));
  d.master = part("sldMaster", many);
  d.slides = {part("sld", "")};
  d.order.assign(pptx::kMaxSlides, "slides/slide1.xml");
  // The lambda takes its own share of the bytes, so they last as long as it does, even if it is
  // still running when this test has moved on.
  auto bytes = std::make_shared<std::vector<uint8_t>>(package(d));
  // The lambda returns how many slides it got, or 0 for an error. A read that ignored the stop and
  // ran to its end would return kMaxSlides, which the check rejects.
  EXPECT_LT(abandoned::kept("t-pptx", [bytes] {
              auto doc = pptx::read(*bytes, Limits{});
              return doc ? slides_of(*doc).size() : 0;
            }),
            pptx::kMaxSlides);
}

TEST(PptxPackage, DamagedSlideAndThemeAreSkipped) {
  Deck d;
  d.slides = {part("sld", text_shape("", box(0, 0, 12700, 12700), para("one"))),
              part("sld", text_shape("", box(0, 0, 12700, 12700), para("two")))};
  std::vector<zip_test::Entry> e;
  auto bytes = package(d);
  // Rebuild with slide 2 and the theme damaged.
  std::vector<zip_test::Entry> entries;
  {
    // Slide 2 and the theme move from their usual places into extra, which puts them at the end of
    // the zip; both are taken out of the copy first so that neither name is written twice. The
    // order has to be spelled out, since one slide part would otherwise give a list of one.
    Deck copy = d;
    copy.theme.clear();
    copy.slides.pop_back();
    copy.order = {"slides/slide1.xml", "slides/slide2.xml"};
    copy.extra["ppt/slides/slide2.xml"] = d.slides[1];
    copy.extra["ppt/theme/theme1.xml"] = kTheme;
    bytes = package(copy);
  }
  // Corrupt the two entries' deflate data in place: find their names and flip bytes.
  auto damage = [&](const std::string& name) {
    const std::string hay(bytes.begin(), bytes.end());
    // The first match is the name in the entry's local header: in a zip those come before the
    // central directory, and the relationship targets leave out the leading "ppt/". The data
    // starts just after that name, so the eight bytes overwritten are its beginning.
    const size_t at = hay.find(name);
    // A fatal check inside a lambda leaves the lambda and not the test around it.
    ASSERT_NE(at, std::string::npos);
    for (size_t i = at + name.size(); i < at + name.size() + 8 && i < bytes.size(); ++i) bytes[i] = 0xFF;
  };
  damage("ppt/slides/slide2.xml");
  damage("ppt/theme/theme1.xml");
  auto doc = pptx::read(bytes, {});
  ASSERT_TRUE(doc) << doc.error().to_string();
  const auto& s = slides_of(*doc);
  // The damaged slide keeps its place and carries a message in place of its text, so later slides
  // do not shift. The damaged theme costs no slide and the read as a whole succeeds.
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(paras(s[0].shapes[0])[0].runs[0].text, "one");
  EXPECT_EQ(paras(s[1].shapes[0])[0].runs[0].text, pptx::kSlideUnreadable);
}

TEST(PptxPackage, SharedPicturesArePaidOnce) {
  // A 4 MiB master background on 1,000 slides: 4 GiB if every slide paid for it.
  std::string png = "\x89PNG\r\n\x1a\n";
  // Just the signature is real PNG and the rest is filler: this test is about how many bytes are
  // held, not about what they show.
  png.resize(4u << 20, 'x');
  Deck d;
  d.master = part("sldMaster", "", "<p:bg><p:bgPr><a:blipFill><a:blip r:embed=\"rP\"/></a:blipFill></p:bgPr></p:bg>");
  // The picture hangs on the master's relationships, not the slide's, so the id rP has to be
  // looked up in the part that names it.
  d.master_rels = rel("rP", "../media/bg.png");
  d.extra["ppt/media/bg.png"] = png;
  d.slides = {part("sld", "")};
  d.order.assign(pptx::kMaxSlides, "slides/slide1.xml");
  Document doc = read_ok(d);
  ASSERT_EQ(slides_of(doc).size(), pptx::kMaxSlides);
  // Comparing addresses and not just contents is what tells a shared buffer from 1,000 equal
  // copies.
  const uint8_t* held = slides_of(doc)[0].bg_image->data.data();
  for (const Slide& s : slides_of(doc)) {
    ASSERT_TRUE(s.bg_image);
    EXPECT_EQ(s.bg_image->data.size(), png.size());
    EXPECT_EQ(s.bg_image->data.data(), held);  // one buffer for all
    // The background is as wide as the slide, whatever the picture's own size.
    EXPECT_FLOAT_EQ(*s.bg_image->width, 720);
  }
}

TEST(PptxPackage, PictureTotalAndTexts) {
  // The pictures are 5 MiB each, under the 6 MiB limit set below, so a refusal can come from the
  // total alone.
  std::string big = "\x89PNG";
  big.resize(5u << 20, 'x');
  std::string pics, slide_rels;
  for (int i = 0; i < 14; ++i) {
    // Each picture has its own id, target and part. Were they one part, its bytes might be counted
    // once and the total would never be reached.
    const std::string id = "p" + std::to_string(i);
    pics += "<p:pic><p:nvPicPr><p:cNvPr id=\"4\" name=\"p\" descr=\"alt" + std::to_string(i) +
            "\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"" + id +
            "\"/><a:srcRect t=\"10000\" l=\"99000\"/></p:blipFill><p:spPr>" + box(0, 0, 127000, 127000) +
            "</p:spPr></p:pic>";
    slide_rels += rel(id, "../media/p" + std::to_string(i) + ".png");
  }
  Deck d;
  d.slides = {part("sld", pics)};
  d.slide_rels = slide_rels;
  // The last picture is four bytes long. It comes after the one refused, which shows that a
  // refusal neither ends the count nor uses up room: 12 x 5 is 60 MiB, a thirteenth would make 65,
  // and 60 MiB plus four bytes still fits in 64.
  for (int i = 0; i < 14; ++i) d.extra["ppt/media/p" + std::to_string(i) + ".png"] = i == 13 ? std::string("\x89PNG") : big;
  Limits limits;
  limits.max_picture = 6u << 20;
  Document doc = read_ok(d, limits);
  const auto& shapes = slides_of(doc)[0].shapes;
  ASSERT_EQ(shapes.size(), 14u);
  // Twelve 5 MiB pictures fit in 64 MiB; the thirteenth does not; the small last one does.
  for (int i = 0; i < 12; ++i) {
    const auto& pic = std::get<body::Picture>(shapes[i].body).image;
    EXPECT_EQ(pic.alt, "alt" + std::to_string(i));
    // The crop runs top, right, bottom, left, as fractions of the picture. The top's 10000 out of
    // 100000 is 0.1; the left's 99000 would be 0.99 but is held at 0.95, which leaves a strip to
    // show.
    EXPECT_EQ(*shapes[i].crop, (std::array<float, 4>{0.1f, 0, 0, 0.95f}));
  }
  // A refused picture keeps its shape, with an italic note as its text, so the count of shapes
  // stays 14.
  EXPECT_EQ(paras(shapes[12])[0].runs[0].text, "[picture too large to show]");
  EXPECT_TRUE(paras(shapes[12])[0].runs[0].italic);
  EXPECT_TRUE(std::holds_alternative<body::Picture>(shapes[13].body));
}

// An EMF over the picture limit says it is too large to show, as other
// pictures do; one at the limit is drawn.
TEST(PptxPackage, MetafilesOverThePictureLimitSayTheyAreTooLarge) {
  Limits limits;
  limits.max_picture = 64u << 10;
  // EMF records are a multiple of four bytes long, so four more is the smallest step over the
  // limit. Running both sizes pins the comparison from either side.
  for (size_t size : {limits.max_picture + 4, limits.max_picture}) {
    // Adds the size to any failure message, since both rounds run the same checks.
    SCOPED_TRACE(size);
    Deck d;
    d.slides = {part("sld", "<p:pic><p:nvPicPr><p:cNvPr id=\"4\" name=\"p\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>"
                            "<p:blipFill><a:blip r:embed=\"m\"/></p:blipFill><p:spPr>" +
                                box(0, 0, 127000, 127000) + "</p:spPr></p:pic>")};
    d.slide_rels = rel("m", "../media/big.emf");
    d.extra["ppt/media/big.emf"] = metafile_test::of_size(true, size);
    Document doc = read_ok(d, limits);
    const auto& shapes = slides_of(doc)[0].shapes;
    ASSERT_EQ(shapes.size(), 1u);
    if (size > limits.max_picture) {
      EXPECT_EQ(paras(shapes[0])[0].runs[0].text, "[picture too large to show]");
    } else {
      ASSERT_TRUE(std::holds_alternative<body::Picture>(shapes[0].body));
      // EMF is not a format browsers draw, so one within the limit comes out converted to SVG.
      EXPECT_STREQ(std::get<body::Picture>(shapes[0].body).image.mime, "image/svg+xml");
    }
  }
}

// One shape walked alone, with the test theme.
Parsed walk_one(const std::string& tree, const std::string& root = "sld") {
  // Built on the first call and shared by later ones. It takes colours, fonts and line widths from
  // the same kTheme that whole decks use, so expected values agree between the two kinds of test.
  static const pptx::Theme theme = [] {
    pptx::Theme t;
    t.scheme = xml::theme_scheme(kTheme);
    t.fonts = xml::theme_fonts(kTheme);
    t.line_widths = pptx::theme_line_widths(kTheme);
    return t;
  }();
  // Maps bg1 to dk1, the reverse of the default master's map, so that a colour named bg1 comes out
  // black if the map is used and white if it is not.
  static const pptx::ColorMap map{{"bg1", "dk1"}};
  // No layout or master takes part, so a value the XML does not give stays unset in the result.
  // The root argument chooses which kind of part the tree is wrapped in.
  return pptx::walk(part(root, tree), theme, map);
}

TEST(PptxWalk, ColourModifiers) {
  // Values are in thousandths of a percent. A tint of 50% moves black halfway to white (127.5,
  // rounded to 128) and a shade of 50% halves C8 from 200 to 100. A lumMod works on luminance and
  // keeps hue and saturation: halving 4F81BD gives 254061, where halving each channel would give
  // about 28415F. A modifier with no value, or one that is no number, leaves the colour as it was.
  struct Case {
    std::string colour;
    Rgb want;
  } cases[] = {
      {"<a:srgbClr val=\"FFFFFF\"><a:lumMod val=\"75000\"/><a:lumOff val=\"25000\"/></a:srgbClr>", {255, 255, 255}},
      {"<a:srgbClr val=\"4F81BD\"><a:tint/></a:srgbClr>", {0x4F, 0x81, 0xBD}},
      {"<a:srgbClr val=\"000000\"><a:tint val=\"50000\"/></a:srgbClr>", {128, 128, 128}},
      {"<a:srgbClr val=\"C8C8C8\"><a:shade val=\"50000\"/></a:srgbClr>", {100, 100, 100}},
      {"<a:srgbClr val=\"4F81BD\"><a:lumMod val=\"50000\"/></a:srgbClr>", {0x25, 0x40, 0x61}},
      {"<a:srgbClr val=\"FF0000\"><a:lumMod val=\"nan\"/></a:srgbClr>", {255, 0, 0}},
      {"<a:schemeClr val=\"bg1\"/>", {0, 0, 0}},  // mapped to dk1
      {"<a:sysClr val=\"windowText\" lastClr=\"123456\"/>", {0x12, 0x34, 0x56}},
  };
  for (const Case& c : cases) {
    Parsed p = walk_one("<p:sp><p:spPr>" + box(0, 0, 1, 1) + "<a:solidFill>" + c.colour + "</a:solidFill></p:spPr></p:sp>");
    ASSERT_EQ(p.shapes.size(), 1u);
    EXPECT_EQ(p.shapes[0].fill, c.want) << c.colour;
  }
  // A fill inside an extension list belongs to the extension, not to the shape, so it must not be
  // picked up although it sits within p:spPr.
  Parsed ext = walk_one("<p:sp><p:spPr><a:extLst><a:ext><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ext>"
                        "</a:extLst></p:spPr></p:sp>");
  EXPECT_FALSE(ext.shapes[0].fill);
}

TEST(PptxWalk, GeometryAndGroups) {
  // A wanted value of nullopt means the shape is kept but has no geometry, as for a preset that is
  // not handled or a custom path of zero width, by which nothing could be scaled. The corner
  // adjustment of 80000 would be 0.8 of the shorter side and is held at 0.5, where the corners
  // meet.
  struct Case {
    std::string spgeom;
    std::optional<Geom> want;
  } cases[] = {
      {"<a:prstGeom prst=\"ellipse\"/>", geom::Ellipse{}},
      {"<a:prstGeom prst=\"triangle\"/>", std::nullopt},
      {"<a:prstGeom prst=\"straightConnector1\"/>", geom::Line{}},
      {"<a:prstGeom prst=\"roundRect\"><a:avLst><a:gd name=\"adj\" fmla=\"val 80000\"/></a:avLst></a:prstGeom>",
       geom::RoundRect{0.5f}},
      {"<a:custGeom><a:pathLst><a:path w=\"200\" h=\"100\"><a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo>"
       "<a:lnTo><a:pt x=\"25\" y=\"100\"/></a:lnTo><a:cubicBezTo><a:pt x=\"1\" y=\"2\"/><a:pt x=\"3\" y=\"4\"/>"
       "<a:pt x=\"5\" y=\"6\"/></a:cubicBezTo><a:close/></a:path></a:pathLst></a:custGeom>",
       geom::Path{"M0 0 L25 100 C1 2 3 4 5 6 Z ", 200, 100}},
      {"<a:custGeom><a:pathLst><a:path w=\"0\" h=\"100\"><a:moveTo><a:pt x=\"0\" y=\"0\"/></a:moveTo></a:path>"
       "</a:pathLst></a:custGeom>",
       std::nullopt},
  };
  for (const Case& c : cases) {
    Parsed p = walk_one("<p:sp><p:spPr>" + box(0, 0, 1, 1) + c.spgeom + "</p:spPr></p:sp>");
    ASSERT_EQ(p.shapes.size(), 1u);
    ASSERT_EQ(p.shapes[0].geom.has_value(), c.want.has_value()) << c.spgeom;
    if (!c.want) continue;
    // Compares which kind of geometry it is first, since the std::get calls below throw on the
    // wrong kind.
    ASSERT_EQ(p.shapes[0].geom->index(), c.want->index()) << c.spgeom;
    if (auto* r = std::get_if<geom::RoundRect>(&*c.want)) {
      EXPECT_FLOAT_EQ(std::get<geom::RoundRect>(*p.shapes[0].geom).radius, r->radius);
    }
    if (auto* path = std::get_if<geom::Path>(&*c.want)) {
      EXPECT_EQ(std::get<geom::Path>(*p.shapes[0].geom).d, path->d);
    }
  }
  // The children's space of 200 by 200 points is drawn in 100 by 100, starting 10 points in, so
  // the group halves its children and then moves them right by 10.
  const std::string group_open =
      "<p:grpSp><p:grpSpPr><a:xfrm><a:off x=\"127000\" y=\"0\"/><a:ext cx=\"1270000\" cy=\"1270000\"/>"
      "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"2540000\" cy=\"2540000\"/></a:xfrm></p:grpSpPr>";
  const std::string inner = "<p:sp><p:spPr>" + box(127000, 127000, 254000, 254000) + "</p:spPr></p:sp>";
  // The child at (10, 10), 20 wide, lands at x = 10 + 10 x 0.5 = 15, y = 5 and width 10.
  Parsed one = walk_one(group_open + inner + "</p:grpSp>");
  ASSERT_TRUE(one.shapes[0].has_box);
  EXPECT_FLOAT_EQ(one.shapes[0].x, 15);
  EXPECT_FLOAT_EQ(one.shapes[0].y, 5);
  EXPECT_FLOAT_EQ(one.shapes[0].w, 10);
  // Nesting applies the mapping twice, inner group first: x goes 10, 15, then 10 + 15 x 0.5 =
  // 17.5, and the width 20, 10, 5. The second shape comes after the inner group has closed, so it
  // shows that closing a group restores the mapping outside it.
  Parsed two = walk_one(group_open + group_open + inner + "</p:grpSp>" + inner + "</p:grpSp>");
  ASSERT_EQ(two.shapes.size(), 2u);
  EXPECT_FLOAT_EQ(two.shapes[0].w, 5);
  EXPECT_FLOAT_EQ(two.shapes[0].x, 10 + 5 + 2.5f);
  EXPECT_FLOAT_EQ(two.shapes[1].w, 10);  // back in the outer group only
}

TEST(PptxWalk, AlternateContentTakesOneBranch) {
  // Each branch holds one shape whose width says which it is.
  auto sp = [](int w) { return "<p:sp><p:spPr>" + box(0, 0, w, 1) + "</p:spPr></p:sp>"; };
  // The two declarations differ in whether their namespace is one the reader handles. The prefix q
  // stands for the namespace usually written p, so a choice has to be judged by the address its
  // prefix is bound to and not by the prefix itself.
  const std::string vml = " xmlns:v=\"urn:schemas-microsoft-com:vml\"";
  const std::string pml = " xmlns:q=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
  auto alt = [&](const std::string& branches) {
    return "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">" + branches +
           "</mc:AlternateContent>";
  };
  // The attrs argument carries the Requires list and any declarations it needs, each with a
  // leading space. A prefix declared there counts for that choice's own Requires.
  auto choice = [&](const std::string& attrs, int w) { return "<mc:Choice" + attrs + ">" + sp(w) + "</mc:Choice>"; };
  const std::string fallback = "<mc:Fallback>" + sp(9) + "</mc:Fallback>";
  // The wanted widths also give the order and number of shapes, so taking two branches, or none,
  // fails as surely as taking the wrong one. In the last case v is declared on the outer choice
  // alone; the alternate content in the fallback is outside that element, finds v undeclared and
  // takes its own fallback (9), after which the shapes that follow it (3) and the whole block (4)
  // are still read.
  struct Case {
    const char* what;
    std::string tree;
    std::vector<int64_t> want;
  } cases[] = {
      {"an embedded object's VML choice gives way to its picture",
       alt(choice(vml + " Requires=\"v\"", 1) + fallback),
       {9}},
      {"a choice in the namespaces read", alt(choice(pml + " Requires=\"q\"", 1) + fallback), {1}},
      {"a prefix declared on the root", alt(choice(" Requires=\"p\"", 1) + fallback), {1}},
      {"every prefix must be read", alt(choice(pml + vml + " Requires=\"q v\"", 1) + fallback), {9}},
      {"an undeclared prefix", alt(choice(" Requires=\"a14\"", 1) + fallback), {9}},
      {"no Requires", alt(choice("", 1) + fallback), {9}},
      {"the first choice that can be read",
       alt(choice(vml + " Requires=\"v\"", 1) + choice(pml + " Requires=\" q \"", 2) +
           choice(pml + " Requires=\"q\"", 3) + fallback),
       {2}},
      {"an empty choice taken leaves out the fallback", alt("<mc:Choice Requires=\"p\"/>" + fallback), {}},
      {"a declaration ends with its element",
       "<p:grpSp" + pml + "></p:grpSp>" + alt(choice(" Requires=\"q\"", 1) + fallback), {9}},
      {"an inner declaration hides an outer one until it ends",
       "<p:grpSp" + pml + "><p:grpSp xmlns:q=\"urn:schemas-microsoft-com:vml\">" +
           alt(choice(" Requires=\"q\"", 1) + fallback) + "</p:grpSp>" + alt(choice(" Requires=\"q\"", 2) + fallback) +
           "</p:grpSp>",
       {9, 2}},
      {"alternate content inside a branch",
       alt(choice(vml + " Requires=\"v\"", 1) + "<mc:Fallback>" + alt(choice(" Requires=\"v\"", 2) + fallback) + sp(3) +
           "</mc:Fallback>") + sp(4),
       {9, 3, 4}},
  };
  for (const Case& c : cases) {
    Parsed p = walk_one(c.tree);
    std::vector<int64_t> widths;
    // The raw extent is in EMU, before any scaling, so the widths given to sp() come back as they
    // were.
    for (const auto& shape : p.shapes) widths.push_back(shape.ext->first);
    EXPECT_EQ(widths, c.want) << c.what;
  }
}

// Three branches, each declaring 10,000 prefixes and requiring 100,000 of
// them; the last one also needs a prefix nobody declares.
std::string long_requires() {
  auto sp = [](int w) { return "<p:sp><p:spPr>" + box(0, 0, w, 1) + "</p:spPr></p:sp>"; };
  std::string decls, needs;
  for (int i = 0; i < 10000; ++i)
    decls += " xmlns:n" + std::to_string(i) + "=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
  // Cycles through the 10,000 prefixes ten times, so a reader that remembers its answer for a
  // prefix does a tenth of the lookups. The trailing space keeps the last name apart from
  // "undeclared" in the third branch.
  for (int i = 0; i < 100000; ++i) needs += "n" + std::to_string(i % 10000) + " ";
  std::string tree;
  for (int k = 1; k <= 3; ++k)
    tree += "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
            "<mc:Choice" + decls + " Requires=\"" + needs + (k == 3 ? "undeclared" : "") + "\">" + sp(k) +
            "</mc:Choice><mc:Fallback>" + sp(9) + "</mc:Fallback></mc:AlternateContent>";
  return tree;
}

TEST(PptxWalk, LongRequiresListsAreReadOncePerPrefix) {
  // Each required prefix was looked for through every declaration of the
  // branch and of its scope: seconds for one such slide, which no stop flag
  // could end. Its time is the lying-parts bench's (bench/render); here, that
  // the choices stay right.
  Parsed p = walk_one(long_requires());
  std::vector<int64_t> widths;
  for (const auto& shape : p.shapes) widths.push_back(shape.ext->first);
  // The first two choices are taken (1 and 2). The third differs by one name at the very end of
  // its list, so the list has to be read through before the fallback (9) is chosen.
  EXPECT_EQ(widths, (std::vector<int64_t>{1, 2, 9}));
}

TEST(PptxWalk, NumbersThatAreNotFinite) {
  // The text 1e999 is a plain number too large for a double, so it turns infinite when parsed; nan
  // and inf are spelled out. Each has to count as not given, which leaves the rotation at 0 and
  // the rest unset, so they can still be inherited and never reach later sums.
  Parsed p = walk_one("<p:sp><p:spPr><a:xfrm rot=\"nan\"><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1\" cy=\"1\"/></a:xfrm>"
                      "<a:ln w=\"inf\"/></p:spPr><p:txBody><a:bodyPr lIns=\"nan\"><a:normAutofit fontScale=\"nan\"/>"
                      "</a:bodyPr><a:p><a:r><a:rPr sz=\"1e999\"/><a:t>x</a:t></a:r></a:p></p:txBody></p:sp>");
  ASSERT_EQ(p.shapes.size(), 1u);
  const pptx::Raw& r = p.shapes[0];
  EXPECT_EQ(r.rotation, 0);
  EXPECT_FALSE(r.line_width);
  EXPECT_FALSE(r.insets[0]);
  EXPECT_FALSE(r.font_scale);
  EXPECT_FALSE(r.paras[0].runs[0].lvl.size);
}

TEST(PptxText, LevelChainBulletsAndSpacing) {
  Deck d;
  // The master gives level 1 of the body 32 points, a dash, a 27 point hanging indent and 20%
  // space before, and level 2 28 points, a Wingdings bullet and 150% lines. Title, body and other
  // text have separate styles, with sizes far enough apart that a mix-up shows.
  d.master = part("sldMaster",
                  text_shape("<p:ph type=\"body\" idx=\"1\"/>", box(0, 0, 1270000, 1270000), ""), "",
                  "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\"/><p:txStyles>"
                  "<p:titleStyle><a:lvl1pPr><a:defRPr sz=\"4400\"><a:latin typeface=\"+mj-lt\"/></a:defRPr></a:lvl1pPr></p:titleStyle>"
                  "<p:bodyStyle><a:lvl1pPr marL=\"342900\" indent=\"-342900\"><a:spcBef><a:spcPct val=\"20000\"/></a:spcBef>"
                  "<a:buFont typeface=\"Arial\"/><a:buChar char=\"&#8211;\"/><a:defRPr sz=\"3200\"/></a:lvl1pPr>"
                  "<a:lvl2pPr><a:lnSpc><a:spcPct val=\"150000\"/></a:lnSpc><a:buFont typeface=\"Wingdings\"/>"
                  "<a:buChar char=\"q\"/><a:defRPr sz=\"2800\"/></a:lvl2pPr></p:bodyStyle>"
                  "<p:otherStyle><a:lvl1pPr><a:defRPr sz=\"1000\"/></a:lvl1pPr></p:otherStyle></p:txStyles>");
  // Names the placeholder by idx alone while the master's also has a type, so the match must work
  // without one. It sets a size for level 1 and nothing else: the bullet and indent still come
  // from the master, and level 2 keeps the master's 28 points.
  d.layout = part("sldLayout", text_shape("<p:ph idx=\"1\"/>", box(12700, 12700, 127000, 127000), "",
                                          "<a:lvl1pPr><a:defRPr sz=\"2400\"/></a:lvl1pPr>"));
  // The slide's body has no box and no sizes of its own except in its last paragraph. The
  // attribute lvl counts from 0, so lvl="1" takes its looks from lvl2pPr.
  const std::string body =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"b\"/><p:cNvSpPr/><p:nvPr><p:ph idx=\"1\"/></p:nvPr></p:nvSpPr><p:spPr/>"
      "<p:txBody><a:bodyPr><a:normAutofit fontScale=\"62500\"/></a:bodyPr>" +
      para("first") + para("second") + "<a:p><a:pPr lvl=\"1\"/><a:r><a:t>third</a:t></a:r></a:p>" +
      "<a:p><a:pPr lvl=\"1\"/><a:endParaRPr sz=\"2800\"/></a:p>" +
      para("big", "", "<a:rPr sz=\"3200\" b=\"1\"/>") + "</p:txBody></p:sp>";
  // No placeholder, so this text falls under the master's other style and not its body style. The
  // face is written in capitals to show that names are matched without regard to case.
  const std::string other = text_shape("", box(0, 0, 12700, 12700),
                                       "<a:p><a:r><a:rPr><a:sym typeface=\"WINGDINGS\"/></a:rPr><a:t>&#xF06C;</a:t>"
                                       "</a:r></a:p>" +
                                           para("link", "", "<a:rPr><a:hlinkClick r:id=\"x\"/></a:rPr>"));
  d.slides = {part("sld", body + other)};
  Document doc = read_ok(d);
  const auto& shapes = slides_of(doc)[0].shapes;
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_FLOAT_EQ(shapes[0].x, 1);  // the layout placeholder's box
  const auto& p = paras(shapes[0]);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_FLOAT_EQ(*p[0].runs[0].size, 24 * 0.625f);  // layout over master, scaled
  EXPECT_EQ(p[0].runs[0].font, "Minor Face");
  // The first paragraph of a shape drops its space before; the second has 20% of its scaled size,
  // 0.2 x 15 = 3 points.
  EXPECT_FALSE(p[0].space_before);
  EXPECT_FLOAT_EQ(*p[1].space_before, 0.2f * 24 * 0.625f);
  EXPECT_EQ(p[0].bullet, U'\u2013');
  EXPECT_TRUE(p[0].bullet_arial);
  // 342900 / 12700 is 27, and the negative indent hangs the bullet in that margin.
  EXPECT_FLOAT_EQ(*p[0].margin_left, 27);
  EXPECT_FLOAT_EQ(*p[0].indent, -27);
  EXPECT_EQ(p[2].bullet, U'\u2751');  // Wingdings' q, the shadowed square, as its face draws it
  // A private-use bullet character of an unknown symbol font shows as a plain bullet.
  Parsed pua = walk_one(text_shape("", box(0, 0, 1, 1),
                                   "<a:p><a:pPr><a:buFont typeface=\"starbats\"/><a:buChar char=\"&#xF095;\"/></a:pPr>"
                                   "<a:r><a:t>x</a:t></a:r></a:p>"));
  EXPECT_EQ(pua.shapes[0].paras[0].own.bullet, U'\u2022');
  // Unicode's own arrowhead, which the text faces lack, shows as the one they draw.
  Parsed head = walk_one(text_shape("", box(0, 0, 1, 1),
                                    "<a:p><a:pPr><a:buFont typeface=\"Arial\"/><a:buChar char=\"&#x2B9A;\"/></a:pPr>"
                                    "<a:r><a:t>x</a:t></a:r></a:p>"));
  EXPECT_EQ(head.shapes[0].paras[0].own.bullet, U'\u27A2');
  // Line spacing in percent counts from a single line of 1.2 times the size, so 150% is 1.5 x 1.2
  // = 1.8.
  EXPECT_FLOAT_EQ(*p[2].line_height, 1.8f);
  EXPECT_FLOAT_EQ(*p[2].runs[0].size, 17.5f);
  EXPECT_FALSE(p[3].bullet);  // empty paragraph
  // An empty paragraph has no run to take a height from, so the size of its end mark is kept,
  // scaled like the rest: 28 x 0.625 = 17.5.
  EXPECT_FLOAT_EQ(*p[3].mark_size, 17.5f);
  // The run's own 32 points beats the layout's 24 and is scaled as well: 32 x 0.625 = 20.
  EXPECT_FLOAT_EQ(*p[4].runs[0].size, 20);
  EXPECT_TRUE(p[4].runs[0].bold);
  const auto& q = paras(shapes[1]);
  EXPECT_EQ(q[0].runs[0].text, "\u25CF");
  EXPECT_FLOAT_EQ(*q[0].runs[0].size, 10);  // the master's other style
  // The link has no colour of its own, so it takes the theme's hlink colour, and an underline with
  // it.
  EXPECT_EQ(q[1].runs[0].color, (Rgb{0, 0, 255}));
  EXPECT_TRUE(q[1].runs[0].underline);
}

TEST(PptxText, SymbolFaceDrawsOnlySymbols) {
  // The face in a:sym changes private-use codes alone, because some programs put it on runs of
  // plain words. Letters change when the run's own a:latin or a:cs is a symbol face, and that face
  // may differ from the one in a:sym: with Symbol as a:latin and Wingdings as a:sym, the letter l
  // becomes a lambda and not a disc.
  struct Case {
    std::string rpr, text, want;
  } cases[] = {
      {"<a:sym typeface=\"Wingdings\"/>", "Available LLMs \u2013 who manages?", "Available LLMs \u2013 who manages?"},
      {"<a:sym typeface=\"Wingdings\"/>", "go &#xF0E8; next", "go \u2794 next"},
      {"<a:latin typeface=\"Wingdings\"/><a:sym typeface=\"Wingdings\"/>", "l", "\u25CF"},
      {"<a:latin typeface=\"Arial\"/><a:cs typeface=\"wingdings\"/><a:sym typeface=\"Wingdings\"/>", "n", "\u25FC"},
      // A run's own face of symbols draws its letters (LibreOffice writes a
      // Symbol run so, with no a:sym), and its codes when a:sym names none.
      {"<a:latin typeface=\"Symbol\"/><a:sym typeface=\"Wingdings\"/>", "l", "\u03BB"},
      {"<a:latin typeface=\"Wingdings\"/>", "l", "\u25CF"},
      {"<a:latin typeface=\"Symbol\"/>", "&#xF0DE; a", "\u21D2 \u03B1"},
      {"<a:latin typeface=\"Wingdings 2\"/>", "&#xF0A3;", "\u25A1"},
      // GeomLec1.pptx: a:sym names Symbol on every run; only its codes change.
      {"<a:sym typeface=\"Symbol\"/>", "x=y &#xF0DE; x+z", "x=y \u21D2 x+z"},
      {"<a:latin typeface=\"Arial\"/>", "&#xF0DE;", "\uF0DE"},  // no face says what it draws
  };
  for (const Case& c : cases) {
    Parsed p = walk_one(text_shape("", box(0, 0, 1, 1), "<a:p><a:r><a:rPr>" + c.rpr + "</a:rPr><a:t>" + c.text +
                                                            "</a:t></a:r></a:p>"));
    ASSERT_EQ(p.shapes.size(), 1u);
    EXPECT_EQ(p.shapes[0].paras[0].runs[0].text, c.want) << c.rpr << c.text;
  }
  // A face in a list style says nothing of a run's own face.
  Parsed listed = walk_one(text_shape("", box(0, 0, 1, 1),
                                      "<a:p><a:r><a:rPr><a:sym typeface=\"Wingdings\"/></a:rPr><a:t>l</a:t></a:r>"
                                      "</a:p>",
                                      "<a:lvl1pPr><a:defRPr><a:latin typeface=\"Wingdings\"/></a:defRPr></a:lvl1pPr>"));
  EXPECT_EQ(listed.shapes[0].paras[0].runs[0].text, "l");
}

TEST(PptxText, WingdingsMap) {
  using tavix_formats::SymbolFace;
  // A symbol can be stored as its plain byte or as the same byte in the private-use area, so "l"
  // and U+F06C both give the black circle. A code the map lacks (U+F0FF) and a character outside
  // the face's range (the en dash) pass through unchanged.
  const std::pair<std::string, std::string> cases[] = {{"l", "\u25CF"},         {"\uF06C", "\u25CF"},
                                                       {"\u00FC", "\u2713"},    {"\uF0FE", "\u2611"},
                                                       {"\uF0FF", "\uF0FF"},    {"\u2013", "\u2013"}};
  for (auto [in, want] : cases) EXPECT_EQ(pptx::symbol_text(in, SymbolFace::None, SymbolFace::Wingdings), want) << in;
  // Numbers are written as briefly as they can be: no trailing zeros, no point left at the end,
  // and digits too fine to matter rounded away, so 1.005 gives "1".
  EXPECT_EQ(pptx::fmt(12.5), "12.5");
  EXPECT_EQ(pptx::fmt(3), "3");
  EXPECT_EQ(pptx::fmt(1.005), "1");
}

// The frame is 200 by 100 points with two columns of 100. The style's id is written with spaces
// around it, so each table test also needs the reader to trim it.
std::string table(const std::string& style, const std::string& tblpr_attrs, const std::string& rows) {
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"5\" name=\"t\"/><p:cNvGraphicFramePr/><p:nvPr/>"
         "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"2540000\" cy=\"1270000\"/></p:xfrm>"
         "<a:graphic><a:graphicData><a:tbl><a:tblPr " + tblpr_attrs + "><a:tableStyleId> " + style +
         " </a:tableStyleId></a:tblPr><a:tblGrid><a:gridCol w=\"1270000\"/><a:gridCol w=\"1270000\"/></a:tblGrid>" +
         rows + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}

// The tcpr argument continues an open a:tcPr tag, so the caller has to close it: pass "/>" for an
// empty one, or attributes, ">", the contents and "</a:tcPr>". The attrs argument needs a leading
// space.
std::string cell(const std::string& text, const std::string& tcpr = "", const std::string& attrs = "") {
  return "<a:tc" + attrs + "><a:txBody><a:bodyPr/>" + para(text) + "</a:txBody><a:tcPr" + tcpr + "</a:tc>";
}

// 254000 EMU makes each row 20 points high.
std::string row(const std::string& cells) { return "<a:tr h=\"254000\">" + cells + "</a:tr>"; }

TEST(PptxTable, StyleLooks) {
  const std::string plain_row = row(cell("a", "/>") + cell("b", "/>"));
  const Rgb accent{0x4F, 0x81, 0xBD}, white{255, 255, 255}, black{0, 0, 0};
  // Looks wanted for the first cell of each of the three rows: the header, then one row of each
  // band. The banding starts after the header, so row 1 has the stronger tint (0.4) and row 2 the
  // weaker (0.2). The second entry is the first one's id in lower case without braces and must
  // give the same table.
  struct Case {
    std::string id;
    std::optional<Rgb> fill0, fill1, fill2;
    std::optional<SlideBorder> bottom0;
    bool bold0;
  } cases[] = {
      {"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}", accent, pptx::tint_mix(accent, 0.4f), pptx::tint_mix(accent, 0.2f),
       SlideBorder{3, white}, true},
      {"5c22544a-7ee6-4342-b048-85bdc9fd1c3a", accent, pptx::tint_mix(accent, 0.4f), pptx::tint_mix(accent, 0.2f),
       SlideBorder{3, white}, true},
      {"{5940675A-B579-460E-94D1-54222C63F5DA}", std::nullopt, std::nullopt, std::nullopt, SlideBorder{1, black}, false},
      {"{00000000-0000-0000-0000-000000000000}", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
      // An accent the theme lacks.
      {"{7DF18680-E054-41AD-8BC1-D1AEF772440D}", std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    Deck d;
    d.slides = {part("sld", table(c.id, "firstRow=\"1\" bandRow=\"1\"", plain_row + plain_row + plain_row))};
    Document doc = read_ok(d);
    const auto& t = std::get<body::Table>(slides_of(doc)[0].shapes[0].body);
    ASSERT_EQ(t.rows.size(), 3u) << c.id;
    EXPECT_EQ(t.rows[0].cells[0].fill, c.fill0) << c.id;
    EXPECT_EQ(t.rows[1].cells[0].fill, c.fill1) << c.id;
    EXPECT_EQ(t.rows[2].cells[0].fill, c.fill2) << c.id;
    // Whether there is a border is compared first, so its width and colour are read just where
    // both sides have one. Index 3 is the bottom edge.
    EXPECT_EQ(t.rows[0].cells[0].borders[3].has_value(), c.bottom0.has_value()) << c.id;
    if (c.bottom0 && t.rows[0].cells[0].borders[3]) {
      EXPECT_FLOAT_EQ(t.rows[0].cells[0].borders[3]->width, c.bottom0->width);
      EXPECT_EQ(t.rows[0].cells[0].borders[3]->color, c.bottom0->color);
    }
    EXPECT_EQ(t.rows[0].cells[0].paras[0].runs[0].bold, c.bold0) << c.id;
    EXPECT_FLOAT_EQ(t.rows[0].height, 20);
    EXPECT_EQ(t.widths, (std::vector<float>{100, 100}));
  }
  // The colour is mixed with white in linear light, not on the stored values. For red, 79 is about
  // 0.078 in linear light; 0.4 x 0.078 + 0.6 is 0.631, which is 208 when turned back. Mixing the
  // stored values directly would give 185.
  EXPECT_EQ(pptx::tint_mix(accent, 0.4f), (Rgb{208, 216, 232}));
  EXPECT_EQ(pptx::tint_mix(accent, 0.2f), (Rgb{233, 237, 244}));
}

TEST(PptxTable, CellsOwnLooksAndMerges) {
  // Row one has a cell spanning both columns, followed by the merged cell it covers, which stays
  // in the row so that cells and columns keep matching up. Row two asks for no fill and no bottom
  // line, which is not the same as leaving them out: it has to override the table style.
  const std::string cells =
      row(cell("own", "><a:lnB><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></a:lnB><a:solidFill><a:srgbClr "
                      "val=\"123456\"/></a:solidFill></a:tcPr>",
               " gridSpan=\"2\"") +
          cell("", "/>", " hMerge=\"1\"")) +
      row(cell("nf", " marL=\"0\" anchor=\"ctr\"><a:lnB><a:noFill/></a:lnB><a:noFill/></a:tcPr>") + cell("z", "/>"));
  Deck d;
  d.slides = {part("sld", table("{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}", "", cells))};
  Document doc = read_ok(d);
  const auto& t = std::get<body::Table>(slides_of(doc)[0].shapes[0].body);
  const SlideCell& own = t.rows[0].cells[0];
  EXPECT_EQ(own.fill, (Rgb{0x12, 0x34, 0x56}));
  ASSERT_TRUE(own.borders[3]);
  // The line gives a colour but no width, so it takes 1 point.
  EXPECT_FLOAT_EQ(own.borders[3]->width, 1);
  EXPECT_EQ(own.borders[3]->color, (Rgb{0, 255, 0}));
  EXPECT_EQ(own.colspan, 2u);
  EXPECT_TRUE(t.rows[0].cells[1].covered);
  const SlideCell& nf = t.rows[1].cells[0];
  EXPECT_FALSE(nf.fill);
  EXPECT_FALSE(nf.borders[3]);
  // Padding runs left, top, right, bottom, unlike a picture's crop. The left is the cell's own 0;
  // the others are the defaults, 7.2 points at the sides and 3.6 above and below.
  EXPECT_EQ(nf.padding, (std::array<float, 4>{0, 3.6f, 7.2f, 3.6f}));
  EXPECT_EQ(nf.anchor, 1);
}

}  // namespace

namespace {

// A file that cannot be opened gives an empty vector and no error here; the read that follows then
// fails and the test's ASSERT reports it. Binary mode keeps the zip's bytes as they are.
std::vector<uint8_t> fixture(const char* name) {
  std::ifstream in(std::string(TAVIX_FIXTURES) + "/render/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Puts a bar after each run, so a search can tell where runs end as well as what they say. Tables
// are read row by row, and shapes with other bodies add nothing.
std::string all_text(const Slide& s) {
  std::string out;
  for (const Shape& sh : s.shapes) {
    if (const auto* t = std::get_if<body::Text>(&sh.body))
      for (const Para& p : t->paras)
        for (const Run& r : p.runs) out += r.text + "|";
    if (const auto* t = std::get_if<body::Table>(&sh.body))
      for (const SlideRow& r : t->rows)
        for (const SlideCell& c : r.cells)
          for (const Para& p : c.paras)
            for (const Run& run : p.runs) out += run.text + "|";
  }
  return out;
}

// A deck LibreOffice wrote (make-pptx-fixtures.sh): bullets on two levels,
// preset shapes, a group, a picture, a table, slide numbers, a master logo
// and a master background.
TEST(PptxFixture, LibreOfficeDeck) {
  auto doc = pptx::read(fixture("deck.pptx"), Limits{});
  ASSERT_TRUE(doc) << doc.error().to_string();
  EXPECT_EQ(doc->title, "Quarterly deck");
  const auto& s = slides_of(*doc);
  ASSERT_EQ(s.size(), 3u);
  for (size_t i = 0; i < s.size(); ++i) {
    EXPECT_EQ(s[i].bg_color, (Rgb{0xe8, 0xf0, 0xfa})) << i;
    // The slide number is a run of its own after "Slide ", so the bar between them is expected.
    // Each slide must show its own number.
    EXPECT_NE(all_text(s[i]).find("Slide |" + std::to_string(i + 1) + "|"), std::string::npos) << all_text(s[i]);
    // The master's logo box is on every slide.
    bool logo = false;
    // Looks for the logo by its fill, since its place among the shapes is not fixed here.
    for (const Shape& sh : s[i].shapes) logo = logo || sh.fill == Rgb{0x1f, 0x4e, 0x79};
    EXPECT_TRUE(logo) << i;
    // Keeps one stored set of lines per slide, limited to the tags listed, so a change elsewhere
    // in the page does not disturb the comparison.
    golden_lines::check("pptx_slide" + std::to_string(i + 1), html::html(*doc, {{}, i}),
                        {"<div", "<p", "<li", "<table", "<tr", "<svg", "<img"});
  }
  bool picture = false, ellipse = false;
  for (const Shape& sh : s[1].shapes) {
    picture = picture || std::holds_alternative<body::Picture>(sh.body);
    ellipse = ellipse || (sh.geom && std::holds_alternative<geom::Ellipse>(*sh.geom));
  }
  EXPECT_TRUE(picture);
  EXPECT_TRUE(ellipse);
  // Cells in reading order, heading row first, which checks the table's layout along with its
  // text.
  EXPECT_NE(all_text(s[2]).find("Region|Q1|Q2|North|12|15|South|9|11|"), std::string::npos) << all_text(s[2]);
}

// LibreOffice's deck rewritten as PowerPoint 2010 writes it
// (make-pptx-object-fixtures.sh): an embedded spreadsheet whose choice needs
// VML and whose fallback holds its picture, and the Wingdings symbol face on
// every run of a slide of letters and symbols.
TEST(PptxFixture, EmbeddedObjectAndSymbolRuns) {
  auto doc = pptx::read(fixture("objects.pptx"), Limits{});
  ASSERT_TRUE(doc) << doc.error().to_string();
  const auto& s = slides_of(*doc);
  ASSERT_EQ(s.size(), 2u);
  // Ends up at the last picture found. The shape count further down shows that there is no second
  // one beside it.
  const Shape* object = nullptr;
  for (const Shape& sh : s[0].shapes)
    if (std::holds_alternative<body::Picture>(sh.body)) object = &sh;
  ASSERT_NE(object, nullptr) << "the fallback's picture";
  EXPECT_STREQ(std::get<body::Picture>(object->body).image.mime, "image/svg+xml");  // its EMF, converted
  // Place and size come from the deck in EMU, so they are divided here as the reader does: 1800000
  // / 12700 is about 141.7 points.
  EXPECT_FLOAT_EQ(object->x, 1800000 / 12700.0f);
  EXPECT_FLOAT_EQ(object->width, 4320000 / 12700.0f);
  EXPECT_EQ(s[0].shapes.size(), 2u);  // the title and the picture: the choice is not drawn as well
  // Plain words stay as typed although each run names Wingdings as its symbol face, while the
  // private-use codes turn into an arrow and a tick.
  EXPECT_EQ(all_text(s[1]),
            "Letters and symbols in one face|Available LLMs \u2013 who manages?|\u2794| |the next step|\u2713| |done "
            "and signed|");
}

}  // namespace
