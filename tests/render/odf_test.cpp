/*
 * Builds small OpenDocument text packages in memory, runs them through the reader and compares the
 * resulting page flow, header, footer, notices and pictures with expected values. Most tests
 * follow one path: XML fragments are wrapped into a content part, the parts become an ordered list
 * of zip entries, the zipped bytes are read, and the Flow is taken out of the result. The style
 * tests go a shorter way and parse styles directly into a Styles table. The tests share constant
 * strings and helpers but no changing state, so they can run in any order. Several of them fix
 * limits, such as nesting depth, repeated cells, picture bytes and total flow size, so a change to
 * a limit shows up here.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "formats/zip.hpp"
#include "render/container.hpp"
#include "render/odf/reader.hpp"
#include "render/readers.hpp"
#include "tests/render/metafile_bytes.hpp"
#include "tests/render/zip_writer.hpp"
#include "tests/support/late_work.hpp"

namespace {

using namespace tavix_render;
using odf::len_pt;

// Each prefix is bound to a one or two letter string instead of the real OpenDocument namespace
// name. The tests pass with these, so what the reader recognises has to rest on the prefixes as
// written.
const std::string kNs =
    "xmlns:office=\"o\" xmlns:text=\"t\" xmlns:style=\"s\" xmlns:fo=\"f\" xmlns:table=\"tb\" xmlns:draw=\"d\" "
    "xmlns:xlink=\"x\" xmlns:svg=\"v\" xmlns:loext=\"l\"";

// Styles given here land in the automatic styles of the content part, which the reader takes in
// besides the common ones from styles.xml. The body goes straight inside office:text, so loose
// text and frames outside a paragraph can be tested too.
std::string content(const std::string& body, const std::string& styles = "") {
  return "<office:document-content " + kNs + "><office:automatic-styles>" + styles +
         "</office:automatic-styles><office:body><office:text>" + body +
         "</office:text></office:body></office:document-content>";
}

// The order is fixed, because some tests damage an entry by its index: 0 is mimetype, 1 is
// content.xml, and 2 is styles.xml when given. An empty styles_xml adds no entry at all, which is
// how a package without that part is made; whatever a test appends then starts at index 2.
std::vector<zip_test::Entry> package(const std::string& content_xml, const std::string& styles_xml = "") {
  std::vector<zip_test::Entry> e{{"mimetype", "application/vnd.oasis.opendocument.text"},
                                 {"content.xml", content_xml}};
  if (!styles_xml.empty()) e.push_back({"styles.xml", styles_xml});
  return e;
}

// The zipped bytes are a local that is gone when this returns, yet callers go on to look at text
// and picture data. The Document must therefore not point into the buffer it was read from.
RenderResult<Document> read(const std::vector<zip_test::Entry>& entries, Limits limits = {}) {
  auto bytes = zip_test::write(entries);
  return odf::read(bytes, limits);
}

// Shortcut for tests that only care about the blocks. A fatal gtest assertion can't be used in a
// function that returns a value, so a failed read is reported with the body that caused it and an
// empty Flow comes back; the size check in the caller then stops the test.
Flow flow_of(const std::string& body, const std::string& styles = "") {
  auto r = read(package(content(body, styles)));
  EXPECT_TRUE(r) << body;
  if (!r) return {};
  return std::get<Flow>(r->content);
}

// Joins the runs, so a comparison sees the words and not how they are split by formatting. Another
// kind of block gives a marker string instead of an exception, so a wrong block shows up as a
// readable mismatch.
std::string text(const Block& b) {
  if (!std::holds_alternative<Para>(b.v)) return "<not a paragraph>";
  std::string s;
  for (const auto& r : std::get<Para>(b.v).runs) s += r.text;
  return s;
}

// Returns a reference into the flow, so the flow has to outlive it. A wrong index or a block that
// is not a paragraph throws, which gtest reports as a failure of the test.
const Para& para(const Flow& f, size_t i) { return std::get<Para>(f.at(i).v); }

TEST(OdfLength, Units) {
  struct Case {
    const char* in;
    // Unset means that the text must be refused, which is different from a length of zero.
    std::optional<float> pt;
  };
  // The values follow from 72 points to the inch: 10px is 10 * 72 / 96 = 7.5, and 3mm is 3 / 25.4
  // * 72 = 8.5039. Spaces around the length and a minus sign are accepted. A bare number, a
  // percentage, an em, a unit with a letter too many, a unit without a number and exponent
  // notation are all refused.
  for (const Case& c : std::vector<Case>{{"2.54cm", 72.0f},
                                         {"1in", 72.0f},
                                         {"10px", 7.5f},
                                         {"1pc", 12.0f},
                                         {"  3mm ", 8.5039f},
                                         {"12pt", 12.0f},
                                         {"-0.5in", -36.0f},
                                         {"5", std::nullopt},
                                         {"50%", std::nullopt},
                                         {"1e2pt", std::nullopt},
                                         {"1ptx", std::nullopt},
                                         {"cm", std::nullopt},
                                         {"1em", std::nullopt},
                                         {"1e39pt", std::nullopt}}) {
    auto v = len_pt(c.in);
    // Stops the test when one side has a value and the other has none, so the comparison below can
    // read both.
    ASSERT_EQ(v.has_value(), c.pt.has_value()) << c.in;
    if (v) {
      EXPECT_NEAR(*v, *c.pt, 0.001) << c.in;
    }
  }
}

// Top inherits from Mid and Mid from Base, while Self names itself as its parent and would loop
// forever if the chain were followed without a bound. The weights 600 and 599 sit on either side
// of the step to bold. The font name carries spaces and quotes that have to be stripped.
const std::string kChainStyles =
    "<style:style style:name=\"Base\"><style:text-properties fo:font-size=\"10pt\" fo:color=\"#112233\" "
    "style:font-name=\" 'Liberation Serif' \"/></style:style>"
    "<style:style style:name=\"Mid\" style:parent-style-name=\"Base\"><style:text-properties "
    "fo:font-weight=\"600\"/></style:style>"
    "<style:style style:name=\"Top\" style:parent-style-name=\"Mid\"><style:text-properties fo:font-size=\"14pt\" "
    "fo:font-weight=\"599\" style:text-position=\"super 58%\"/></style:style>"
    "<style:style style:name=\"Self\" style:parent-style-name=\"Self\"><style:text-properties "
    "fo:font-style=\"oblique\"/></style:style>"
    "<style:style style:name=\"Neg\"><style:text-properties style:text-position=\"-33% 58%\"/></style:style>"
    "<style:style style:name=\"Zero\"><style:text-properties style:text-position=\"0%\" "
    "fo:font-weight=\"bold\"/></style:style>";

// Checks that a style's own values win over inherited ones, that unset values stay unset, and that
// the walk up the parents ends after a fixed number of steps.
TEST(OdfStyles, ChainResolution) {
  odf::Styles styles;
  std::string deep;
  // A chain of 14: only the named style and 11 ancestors are applied.
  for (int i = 0; i < 14; ++i) {
    // D0 has no parent and each later style names the one before it. The size sits on D0 and the
    // colour on D2, so which of the two a style still receives tells how far up the walk went.
    deep += "<style:style style:name=\"D" + std::to_string(i) + "\"" +
            (i ? " style:parent-style-name=\"D" + std::to_string(i - 1) + "\"" : "") + ">" +
            (i == 0 ? "<style:text-properties fo:font-size=\"3pt\"/>" : "") +
            (i == 2 ? "<style:text-properties fo:color=\"#00FF00\"/>" : "") + "</style:style>";
  }
  // The root is an arbitrary element and the styles sit directly in it, without the usual office
  // containers; read_styles finds them all the same.
  odf::read_styles("<x " + kNs + ">" + kChainStyles + deep + "</x>", styles);
  struct Case {
    const char* name;
    std::optional<float> size;
    std::optional<std::string> font;
    std::optional<bool> bold, italic;
    std::optional<uint8_t> baseline;
    std::optional<Rgb> color;
  };
  // A Ctx can't be made without an archive. This lookup needs no part from it, so a package with
  // one meaningless entry will do.
  auto zip_bytes = zip_test::write({{"a", "b"}});
  auto zip = tavix_formats::ZipArchive::open(zip_bytes);
  ASSERT_TRUE(zip);
  Limits limits;
  odf::Ctx ctx(styles, *zip, limits);
  // Top keeps its own 14pt and its explicit "not bold" from 599, although Mid is bold, and takes
  // font and colour from Base. D11 with 11 ancestors reaches D0 and gets 3pt; D13 with 11
  // ancestors ends at D2, so it has the colour but no size. Superscript is baseline 1, a negative
  // position 2, and "0%" an explicit 0, which is not the same as unset. An unknown name gives an
  // empty style.
  for (const Case& c : std::vector<Case>{
           {"Top", 14.0f, "Liberation Serif", false, std::nullopt, 1, Rgb{0x11, 0x22, 0x33}},
           {"Mid", 10.0f, "Liberation Serif", true, std::nullopt, std::nullopt, Rgb{0x11, 0x22, 0x33}},
           {"Self", std::nullopt, std::nullopt, std::nullopt, true, std::nullopt, std::nullopt},
           {"Neg", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2, std::nullopt},
           {"Zero", std::nullopt, std::nullopt, true, std::nullopt, 0, std::nullopt},
           {"D11", 3.0f, std::nullopt, std::nullopt, std::nullopt, std::nullopt, Rgb{0, 0xFF, 0}},
           {"D13", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, Rgb{0, 0xFF, 0}},
           {"Missing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}}) {
    odf::Style s = ctx.style(std::string(c.name));
    EXPECT_EQ(s.size, c.size) << c.name;
    EXPECT_EQ(s.font, c.font) << c.name;
    EXPECT_EQ(s.bold, c.bold) << c.name;
    EXPECT_EQ(s.italic, c.italic) << c.name;
    EXPECT_EQ(s.baseline, c.baseline) << c.name;
    EXPECT_EQ(s.color, c.color) << c.name;
    // A resolved style has its ancestors merged in and carries no parent any more, even where the
    // walk was cut short as for D13.
    EXPECT_FALSE(s.parent) << c.name;
  }
}

// Covers how list levels are clamped and filled in, and what happens when two parts define a style
// of the same name.
TEST(OdfStyles, ListLevelsAndContentReplacesCommonStyles) {
  odf::Styles styles;
  // Only levels 3, 0 and 25 are given, out of order and partly out of range, to show where each
  // one is stored and what stands in the gaps.
  odf::read_styles("<x " + kNs +
                       "><style:style style:name=\"P\"><style:paragraph-properties fo:margin-left=\"1in\" "
                       "fo:background-color=\"#FF0000\"/><style:text-properties fo:font-size=\"20pt\"/></style:style>"
                       "<text:list-style style:name=\"L\"><text:list-level-style-bullet text:level=\"3\" "
                       "text:bullet-char=\"-\"/><text:list-level-style-bullet text:level=\"0\" "
                       "text:bullet-char=\" \"/><text:list-level-style-number text:level=\"25\" "
                       "style:num-format=\"1\"/></text:list-style></x>",
                   styles);
  // The second call reads into the same Styles, as happens when the content part follows the
  // common styles. Its P replaces the first P whole: nothing is merged, so the margin and the font
  // size of the first are lost.
  odf::read_styles("<x " + kNs +
                       "><style:style style:name=\"P\"><style:paragraph-properties "
                       "fo:background-color=\"transparent\"/></style:style></x>",
                   styles);
  const auto& marks = styles.lists.at("L");
  // Marks are stored by level minus one. Level 25 is clamped to 21 and becomes index 20, so the
  // list has 21 entries. Level 3 is at index 2.
  ASSERT_EQ(marks.size(), 21u);
  EXPECT_EQ(marks[0].kind, odf::Mark::Kind::None);  // level 0 counts as level 1
  // Level 2 was not in the file. The gap is filled with the default round bullet, whereas the
  // blank bullet given for the first level means no mark.
  EXPECT_EQ(marks[1].kind, odf::Mark::Kind::Bullet);
  EXPECT_EQ(marks[1].bullet, U'\u2022');
  EXPECT_EQ(marks[2].bullet, U'-');
  EXPECT_EQ(marks[20].kind, odf::Mark::Kind::Number);
  // Every numbered paragraph copies its level's prefix and suffix: they are
  // kept short, as is the count of levels a label shows.
  odf::Styles numbered;
  odf::read_styles("<x " + kNs + "><text:list-style style:name=\"N\"><text:list-level-style-number text:level=\"1\" "
                       "style:num-format=\"a\" style:num-prefix=\"" + std::string(1000, 'x') +
                       "\" text:display-levels=\"99\" text:start-value=\"5000000\"/></text:list-style></x>",
                   numbered);
  // The prefix of 1000 characters is cut to 8, the 99 shown levels to 10 and the start value of
  // 5,000,000 to 1,000,000. Number style 4 is the code for the format "a".
  const odf::NumberFormat& nf = numbered.lists.at("N").at(0).number;
  EXPECT_EQ(nf.prefix, "xxxxxxxx");
  EXPECT_EQ(nf.levels, 10);
  EXPECT_EQ(nf.style, 4);
  EXPECT_EQ(nf.start, 1'000'000u);
  const odf::Style& p = styles.styles.at("P");
  EXPECT_FALSE(p.margin_left);
  EXPECT_FALSE(p.size);
  // "transparent" is read as no background, so the red of the first P does not come through
  // either.
  EXPECT_FALSE(p.background);
}

// Tells apart three ways to fail: no content part at all, content that holds no text document, and
// a content part whose bytes are damaged.
TEST(OdfRead, Failures) {
  // styles.xml alone is not enough. The whole error is compared here, message included, because
  // this text is what a missing content.xml has to give.
  auto no_content = read({{"mimetype", "x"}, {"styles.xml", "<a/>"}});
  ASSERT_FALSE(no_content);
  EXPECT_EQ(no_content.error(), RenderError::unreadable("the file has no content"));

  // A drawing body, no body, an empty-element office:text and mismatched tags all end as
  // Unsupported. A body that is present but yields no blocks is not an error, as the test with the
  // repeated table cells shows.
  for (const std::string& c : {std::string("<office:document-content " + kNs +
                                           "><office:body><office:drawing/></office:body></office:document-content>"),
                               std::string("<office:document-content " + kNs + "/>"),
                               std::string("<office:document-content " + kNs +
                                           "><office:body><office:text/></office:body></office:document-content>"),
                               std::string("<a><b></a>")}) {
    auto r = read(package(c));
    ASSERT_FALSE(r) << c;
    EXPECT_EQ(r.error().kind, RenderError::Kind::Unsupported) << c;
  }

  auto damaged = package(content("<text:p>x</text:p>"));
  // Index 1 is content.xml in the order that package gives. Without that part there is nothing to
  // show, so the damage fails the whole read.
  damaged[1].corrupt = true;
  auto r = read(damaged);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().reason, container::kPartDamaged);
}

// The styles and the metadata are extras: when they can't be unpacked, the document is still read
// without them.
TEST(OdfRead, DamagedOptionalPartsAreLeftOut) {
  // The styles string must not be empty here. Otherwise package would add no styles.xml, the
  // metadata would move to index 2 and index 3 would be out of range.
  auto entries = package(content("<text:p>kept</text:p>"), "<office:document-styles/>");
  entries.push_back({"meta.xml", "<office:meta><dc:title>T</dc:title></office:meta>"});
  entries[2].corrupt = true;
  entries[3].corrupt = true;
  auto r = read(entries);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->title);
  EXPECT_EQ(text(std::get<Flow>(r->content).at(0)), "kept");
}

// The page size is reached in two steps: the master page names the layout pm1, and pm1 holds the
// measurements. The header contains a note, the left-page header must not be mixed in with the
// ordinary one, and the footer holds two fields with stored values that have to be replaced.
const std::string kStylesXml =
    "<office:document-styles " + kNs +
    "><office:styles><style:style style:name=\"Common\"><style:text-properties fo:font-size=\"30pt\"/>"
    "</style:style></office:styles><office:automatic-styles><style:page-layout style:name=\"pm1\">"
    "<style:page-layout-properties fo:page-width=\"21cm\" fo:page-height=\"29.7cm\" fo:margin-left=\"1in\"/>"
    "</style:page-layout></office:automatic-styles><office:master-styles><style:master-page "
    "style:name=\"Standard\" style:page-layout-name=\"pm1\"><style:header><text:p>Head<text:note><text:note-citation>"
    "h</text:note-citation><text:note-body><text:p>in header</text:p></text:note-body></text:note></text:p>"
    "</style:header><style:header-left><text:p>left</text:p></style:header-left><style:footer><text:p>Page "
    "<text:page-number>3</text:page-number> of <text:page-count>9</text:page-count></text:p></style:footer>"
    "</style:master-page></office:master-styles></office:document-styles>";

// Runs one full package through the reader and checks everything outside the body text, then
// repeats it without styles.xml to see what each part contributes.
TEST(OdfRead, PageBoxDecorTitleAndNotices) {
  // The style Common exists only in styles.xml, so the 30pt checked below proves that the body
  // uses the common styles as well as those in its own part.
  auto entries = package(content("<text:p text:style-name=\"Common\">x<text:note><text:note-citation>1"
                                 "</text:note-citation><text:note-body><text:p>Body one.</text:p></text:note-body>"
                                 "</text:note></text:p>"),
                         kStylesXml);
  entries.push_back({"meta.xml", "<office:document-meta><office:meta><dc:title>  My title </dc:title>"
                                 "</office:meta></office:document-meta>"});
  auto r = read(entries);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->page);
  // 21cm is 21 / 2.54 * 72 = 595.28 points, and 29.7cm gives 841.89 in the same way.
  EXPECT_NEAR(r->page->width, 595.28f, 0.01);
  EXPECT_NEAR(r->page->height, 841.89f, 0.01);
  EXPECT_EQ(r->page->margin_left, 72);
  EXPECT_EQ(r->page->margin_top, 72);  // unset margins
  // The spaces around the title in the metadata are trimmed.
  EXPECT_EQ(r->title, "My title");
  ASSERT_EQ(r->decor.header.size(), 1u);
  // The citation "h" stays in the line where the note was, and the size of one shows that the
  // left-page header was not added.
  EXPECT_EQ(text(r->decor.header[0]), "Headh");
  ASSERT_EQ(r->decor.footer.size(), 1u);
  // The stored "3" and "9" are dropped. U+E000 stands for the page number and U+E001 for the page
  // count, because neither is known before the pages are laid out.
  EXPECT_EQ(text(r->decor.footer[0]), "Page \xEE\x80\x80 of \xEE\x80\x81");
  EXPECT_EQ(r->decor.border_kind, 2);
  // The body's note went to the flow; the header's note is a notice.
  ASSERT_EQ(r->notices, std::vector<std::string>{"h in header"});
  const auto& f = std::get<Flow>(r->content);
  // The paragraph, then a rule, then the note. A body note is moved out of its paragraph and set
  // after the text, with only the citation left behind.
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(para(f, 0).runs[0].size, 30.0f);
  // The citation is a run of its own, set as superscript. It is why the paragraph has a second run
  // at all.
  EXPECT_EQ(para(f, 0).runs[1].baseline, 1);
  // The rule above the notes is itself a paragraph of text: twelve box-drawing dashes, U+2500, set
  // in 8pt.
  std::string rule;
  for (int i = 0; i < 12; ++i) rule += "\xE2\x94\x80";
  EXPECT_EQ(text(f[1]), rule);
  EXPECT_EQ(para(f, 1).runs[0].size, 8.0f);
  // A note begins with its citation and one space, so it can be matched with the mark in the text.
  // It is set in 9pt, whatever the size of the paragraph that it came from.
  EXPECT_EQ(text(f[2]), "1 Body one.");
  EXPECT_EQ(para(f, 2).runs[0].size, 9.0f);

  // Without styles.xml: no page box and no header, content styles still apply.
  auto bare = read(package(content("<text:p text:style-name=\"A\">y</text:p>",
                                   "<style:style style:name=\"A\"><style:text-properties fo:font-weight=\"bold\"/>"
                                   "</style:style>")));
  ASSERT_TRUE(bare);
  // No layout was read, so the page stays unset instead of being filled with a default size.
  EXPECT_FALSE(bare->page);
  EXPECT_TRUE(bare->decor.header.empty());
  EXPECT_TRUE(para(std::get<Flow>(bare->content), 0).runs[0].bold);
}

// Shows which spellings of the header element are found in styles.xml. None of the cases makes the
// read itself fail, not even the one whose header is never closed.
TEST(OdfRead, HeaderSearch) {
  struct Case {
    std::string styles;
    size_t header;
  };
  // The element name has to match exactly, prefix included: another prefix or "header-first" finds
  // nothing, while a line break right after the name is accepted. The empty form "<style:header/>"
  // is passed over and the next header is used; with a space before the slash the expected result
  // is no header. An unclosed header gives none.
  for (const Case& c : std::vector<Case>{{"<r><style:header /><style:header><text:p>a</text:p></style:header></r>", 0},
                                         {"<r><style:header/><style:header><text:p>a</text:p></style:header></r>", 1},
                                         {"<r><s:header><text:p>a</text:p></s:header></r>", 0},
                                         {"<r><style:header-first><text:p>a</text:p></style:header-first></r>", 0},
                                         {"<r><style:header\n><text:p>a</text:p></style:header></r>", 1},
                                         {"<r><style:header><text:p>a</text:p></r>", 0}}) {
    auto r = read(package(content("<text:p>x</text:p>"), c.styles));
    ASSERT_TRUE(r) << c.styles;
    EXPECT_EQ(r->decor.header.size(), c.header) << c.styles;
  }
}

// White space typed in the XML collapses, while spaces, tabs and breaks given as elements are
// kept.
TEST(OdfBody, WhiteSpace) {
  struct Case {
    std::string in, out;
  };
  // Collapsing goes on across a span, so "a " followed by " b" has one space. Leading space is
  // dropped but one trailing space stays. The s element stands for one space by default, none for
  // a count of 0, and at most 500, so a short attribute can't ask for unbounded text. A typed
  // space right after it is swallowed. Unknown entities vanish.
  for (const Case& c : std::vector<Case>{{"a   b", "a b"},
                                         {"  \n\t lead", "lead"},
                                         {"a<text:s text:c=\"3\"/>b", "a   b"},
                                         {"a<text:s/>b", "a b"},
                                         {"a<text:s text:c=\"0\"/>b", "ab"},
                                         {"a<text:s text:c=\"1000\"/>b", "a" + std::string(500, ' ') + "b"},
                                         {"a <text:span> b</text:span>", "a b"},
                                         {"end  ", "end "},
                                         {"a<text:tab/>b<text:line-break/>c", "a\tb\nc"},
                                         {"x&amp;y&#x41;&unknown;z", "x&yAz"},
                                         {"<text:s/> x", " x"}}) {
    auto f = flow_of("<text:p>" + c.in + "</text:p>");
    ASSERT_EQ(f.size(), 1u) << c.in;
    EXPECT_EQ(text(f[0]), c.out) << c.in;
  }
}

// B and B2 have different names but the same formatting, which is what the merging of runs is
// tested with. The list style has a number at level 1, a bullet at level 2 and an empty bullet at
// level 3, which has to act as no list mark.
const std::string kBodyStyles =
    "<style:style style:name=\"B\"><style:text-properties fo:font-weight=\"bold\"/></style:style>"
    "<style:style style:name=\"B2\"><style:text-properties fo:font-weight=\"bold\"/></style:style>"
    "<style:style style:name=\"I\"><style:text-properties fo:font-style=\"italic\"/></style:style>"
    "<style:style style:name=\"Brk\"><style:paragraph-properties fo:break-before=\"page\" "
    "fo:text-align=\"center\" fo:margin-top=\"6pt\"/></style:style>"
    "<text:list-style style:name=\"L\"><text:list-level-style-number text:level=\"1\" style:num-format=\"1\"/>"
    "<text:list-level-style-bullet text:level=\"2\" text:bullet-char=\"*\"/>"
    "<text:list-level-style-bullet text:level=\"3\" text:bullet-char=\"\"/></text:list-style>";

// Packs several rules about paragraphs into one body; the checks below then walk the flow by
// index, so adding a block to the body shifts them.
TEST(OdfBody, RunsHeadingsAndBreaks) {
  auto f = flow_of(
      "stray<text:h text:outline-level=\"9\">H</text:h><text:h>G</text:h>"
      "<text:p text:style-name=\"Brk\">first</text:p>"
      "<text:p><text:span text:style-name=\"B\">a</text:span><text:span text:style-name=\"B2\">b</text:span>"
      "<text:span text:style-name=\"I\">c<text:span text:style-name=\"B\">d</text:span></text:span>"
      "<text:a>link</text:a><office:annotation><text:p>gone</text:p></office:annotation></text:p>"
      "<text:p text:style-name=\"Brk\"><text:note><text:note-citation>2</text:note-citation><text:note-body>"
      "<text:p>N one</text:p><text:p>two</text:p></text:note-body></text:note></text:p><text:p "
      "text:style-name=\"Brk\"/><text:p><text:note><text:note-citation>3</text:note-citation><text:note-body/>"
      "</text:note></text:p>",
      kBodyStyles);
  // In order: two headings, break, "first", the mixed paragraph, break, "2", the empty paragraph,
  // "3", the rule and one note. The loose word "stray" adds no block, and the note cited as 3 has
  // an empty body, so it leaves its mark in the text but no entry at the end.
  ASSERT_EQ(f.size(), 11u);
  // Outline level 9 is clamped to 6, and a heading without a level counts as 1.
  EXPECT_EQ(para(f, 0).heading, 6);
  EXPECT_EQ(para(f, 1).heading, 1);
  EXPECT_EQ(text(f[0]), "H");
  // Run merging: a and b share formatting; c italic; d bold italic; link plain.
  const Para& runs = para(f, 4);
  // The runs are "ab", "c", "d" and "link". A nested span adds to the formatting around it, which
  // makes "d" bold and italic. The annotation and the paragraph inside it leave no run.
  ASSERT_EQ(runs.runs.size(), 4u);
  EXPECT_EQ(runs.runs[0].text, "ab");
  EXPECT_TRUE(runs.runs[2].bold && runs.runs[2].italic);
  EXPECT_EQ(runs.runs[3].text, "link");
  EXPECT_TRUE(std::holds_alternative<PageBreak>(f[2].v));
  EXPECT_EQ(para(f, 3).align, Align::Center);
  EXPECT_EQ(para(f, 3).space_before, 6.0f);
  // No note is gathered before the second break; that paragraph's own note
  // comes at the end.
  EXPECT_TRUE(std::holds_alternative<PageBreak>(f[5].v));
  EXPECT_EQ(text(f[6]), "2");
  EXPECT_EQ(text(f[7]), "");  // the empty-element form makes no break
  EXPECT_EQ(text(f[8]), "3");
  // The two paragraphs of the note body become one, joined by a space, after the citation.
  EXPECT_EQ(text(f[10]), "2 N one two");
}

// A break asked for by the very first block would only make an empty page, so it is left out.
// Notes gathered so far are set before the next break, which keeps them with the page that cites
// them.
TEST(OdfBody, FirstBlockBreakAndNotesBeforeBreak) {
  auto f = flow_of(
      "<text:p text:style-name=\"Brk\">a<text:note><text:note-citation>1</text:note-citation><text:note-body>"
      "<text:p>n</text:p></text:note-body></text:note></text:p><text:p text:style-name=\"Brk\">b</text:p>",
      kBodyStyles);
  // The blocks are "a1", the rule, "1 n", the break and "b". Nothing follows "b", because the
  // gathered notes have been used up.
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(text(f[0]), "a1");
  EXPECT_EQ(text(f[2]), "1 n");
  EXPECT_TRUE(std::holds_alternative<PageBreak>(f[3].v));
  EXPECT_EQ(text(f[4]), "b");
}

// Nested lists without a style name take the style of the list around them at the next level, and
// text in a list but outside any item is dropped.
TEST(OdfBody, Lists) {
  auto f = flow_of(
      "<text:list text:style-name=\"L\"><text:list-item><text:p>one</text:p><text:list><text:list-item>"
      "<text:p>inner</text:p><text:list><text:list-item><text:p>plain</text:p></text:list-item></text:list>"
      "</text:list-item></text:list></text:list-item><text:list-header><text:p>hdr</text:p></text:list-header>"
      "<text:p>skipped</text:p></text:list><text:list><text:list-item><text:p>unknown</text:p></text:list-item>"
      "</text:list><text:list/>",
      kBodyStyles);
  // Five of the six paragraphs survive: "skipped" stands directly in the list, and the empty list
  // at the end adds nothing.
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(para(f, 0).list, ListKind::Numbered);
  EXPECT_EQ(para(f, 0).level, 0);
  EXPECT_EQ(para(f, 1).list, ListKind::Bulleted);
  EXPECT_EQ(para(f, 1).level, 1);
  // The third level of L has an empty bullet, so the paragraph is no list paragraph and its level
  // falls back to 0 instead of 2.
  EXPECT_EQ(para(f, 2).list, ListKind::None);
  EXPECT_EQ(para(f, 2).level, 0);
  EXPECT_EQ(text(f[3]), "hdr");
  EXPECT_EQ(para(f, 3).list, ListKind::Numbered);
  EXPECT_EQ(text(f[4]), "unknown");
  // A list with no style name at the outermost level has nothing to inherit and gets bullets.
  EXPECT_EQ(para(f, 4).list, ListKind::Bulleted);
}

// Each paragraph as the page will label it: the list kind and level, the
// number the reader counted and its style, "-" for an item without a label,
// then the text (a label the page cannot draw stands in it).
std::string labels(const Flow& f) {
  // For example, "n1=4/2 b4" is a numbered paragraph at level 1 (counted from 0) with the number 4
  // in number style 2, and "n0- header" is a numbered one without a label.
  std::string out;
  for (const Block& b : f) {
    const auto* p = std::get_if<Para>(&b.v);
    // Blocks that are not paragraphs are passed over, so a break or a picture would not appear in
    // the result.
    if (!p) continue;
    if (p->heading) out += "h" + std::to_string(*p->heading) + " ";
    if (p->list != ListKind::None) out += (p->list == ListKind::Bulleted ? "b" : "n") + std::to_string(p->level);
    if (p->number) out += "=" + std::to_string(*p->number) + "/" + std::to_string(p->number_style);
    if (p->unlabelled) out += "-";
    if (p->list != ListKind::None) out += " ";
    out += text(b) + "\n";
  }
  return out;
}

// The outline labels read "1." and, as level 2 shows two levels, "1.a)"; level 3 has an empty
// format and so no label. Abc counts "A." and inside it "i." from 4. Par gives "(I)" with nothing
// between label and text, a form that the reader writes into the text itself. Dot is a list of
// dashes.
const std::string kNumberStyles =
    "<text:outline-style style:name=\"Outline\">"
    "<text:outline-level-style text:level=\"1\" style:num-format=\"1\" style:num-suffix=\".\"/>"
    "<text:outline-level-style text:level=\"2\" style:num-format=\"a\" style:num-suffix=\")\" "
    "text:display-levels=\"2\"/>"
    "<text:outline-level-style text:level=\"3\" style:num-format=\"\"/></text:outline-style>"
    "<text:list-style style:name=\"Abc\"><text:list-level-style-number text:level=\"1\" style:num-format=\"A\" "
    "style:num-suffix=\".\"/><text:list-level-style-number text:level=\"2\" style:num-format=\"i\" "
    "style:num-suffix=\".\" text:start-value=\"4\"/></text:list-style>"
    "<text:list-style style:name=\"Par\"><text:list-level-style-number text:level=\"1\" style:num-format=\"I\" "
    "style:num-prefix=\"(\" style:num-suffix=\")\"><style:list-level-properties><style:list-level-label-alignment "
    "text:label-followed-by=\"nothing\"/></style:list-level-properties></text:list-level-style-number>"
    "</text:list-style>"
    "<text:list-style style:name=\"Dot\"><text:list-level-style-bullet text:level=\"1\" text:bullet-char=\"-\"/>"
    "</text:list-style>";

// Headings count through the outline; lists count by their level's own
// format, skip headers and later paragraphs of an item, and go on across
// interruptions as the document says: a list continues the one just before
// it only when that has its style.
TEST(OdfBody, NumberingAcrossTheDocument) {
  // The list "first" holds a header, an item with two paragraphs and a nested list, an item that
  // has only a nested list, an empty item and one with its own start value. The lists after it ask
  // to continue in three ways: right after a paragraph, after a list of another style, and by
  // naming the list.
  auto f = flow_of(
      "<text:h text:outline-level=\"1\">One</text:h>"
      "<text:h text:outline-level=\"2\">Sub</text:h><text:h text:outline-level=\"2\">Sub</text:h>"
      "<text:h text:outline-level=\"3\">Plain</text:h>"
      "<text:h text:outline-level=\"1\">Two</text:h><text:h text:outline-level=\"2\">Sub</text:h>"
      "<text:h text:outline-level=\"1\" text:is-list-header=\"true\">Unnumbered</text:h>"
      "<text:h text:outline-level=\"1\" text:restart-numbering=\"true\" text:start-value=\"7\">Seven</text:h>"
      "<text:list xml:id=\"first\" text:style-name=\"Abc\">"
      "<text:list-header><text:p>header</text:p></text:list-header>"
      "<text:list-item><text:p>a</text:p></text:list-item>"
      "<text:list-item><text:p>b</text:p><text:p>more of b</text:p>"
      "<text:list><text:list-item><text:p>b4</text:p></text:list-item></text:list></text:list-item>"
      "<text:list-item><text:list><text:list-item><text:p>still b</text:p></text:list-item></text:list>"
      "</text:list-item>"
      "<text:list-item><text:p/></text:list-item>"
      "<text:list-item text:start-value=\"10\"><text:p>j</text:p>"
      "<text:list><text:list-item><text:p>anew</text:p></text:list-item></text:list></text:list-item>"
      "</text:list>"
      "<text:p>between</text:p>"
      "<text:list text:style-name=\"Abc\" text:continue-numbering=\"true\"><text:list-item><text:p>k</text:p>"
      "</text:list-item></text:list>"
      "<text:list text:style-name=\"Dot\"><text:list-item><text:p>other</text:p></text:list-item></text:list>"
      "<text:list text:style-name=\"Abc\" text:continue-numbering=\"true\"><text:list-item><text:p>restart"
      "</text:p></text:list-item></text:list>"
      "<text:list text:style-name=\"Abc\" text:continue-list=\"first\"><text:list-item><text:p>l</text:p>"
      "</text:list-item></text:list>"
      "<text:list text:style-name=\"Par\"><text:list-item><text:p>roman</text:p></text:list-item>"
      "<text:list-item><text:h text:outline-level=\"2\">heading item</text:h></text:list-item></text:list>"
      "<text:list text:style-name=\"Dot\"><text:list-item><text:p>dot</text:p></text:list-item>"
      "<text:list-header><text:p>dot header</text:p></text:list-header>"
      "<text:list-item><text:h>dot heading</text:h></text:list-item></text:list>",
      kNumberStyles);
  // The second level restarts with each new first-level heading, hence "2.a)". An item with only a
  // nested list does not count, so "still b" goes on to 5 and the empty item is 3. After "j" the
  // inner count starts at 4 again. "k" continues from 10 to 11, "restart" follows a list of
  // another style and gets 1, and "l" names the first list and gets 12. A heading inside a list
  // takes the label of the list, not that of the outline.
  EXPECT_EQ(labels(f),
            "h1 1. One\n"
            "h2 1.a) Sub\n"
            "h2 1.b) Sub\n"
            "h3 Plain\n"
            "h1 2. Two\n"
            "h2 2.a) Sub\n"
            "h1 Unnumbered\n"
            "h1 7. Seven\n"
            "n0- header\n"
            "n0=1/3 a\n"
            "n0=2/3 b\n"
            "n0- more of b\n"
            "n1=4/2 b4\n"
            "n1=5/2 still b\n"
            "n0=3/3 \n"
            "n0=10/3 j\n"
            "n1=4/2 anew\n"
            "between\n"
            "n0=11/3 k\n"
            "b0 other\n"
            "n0=1/3 restart\n"
            "n0=12/3 l\n"
            "n0- (I)roman\n"
            "h2 (II)heading item\n"
            "b0 dot\n"
            "b0- dot header\n"
            "h1 - dot heading\n");
}

// The ground behind light text comes with it: a paragraph's background (or
// its area fill alone) and a run's own.
TEST(OdfBody, GroundsOfParagraphsAndRuns) {
  // Each style isolates one source of colour: the paragraph background, a solid area fill, a fill
  // colour that is switched off by "none", the background of a span, a transparent span inside it,
  // and a text background set by a paragraph style.
  auto f = flow_of(
      "<text:p text:style-name=\"Blue\">yellow</text:p><text:p text:style-name=\"Filled\">filled</text:p>"
      "<text:p text:style-name=\"Unfilled\">unfilled</text:p>"
      "<text:p>plain <text:span text:style-name=\"Night\">white<text:span text:style-name=\"Clear\"> on"
      "</text:span></text:span> navy</text:p><text:p text:style-name=\"Marked\">marked</text:p>",
      "<style:style style:name=\"Blue\" style:family=\"paragraph\"><style:paragraph-properties "
      "fo:background-color=\"#1f3a93\"/><style:text-properties fo:color=\"#ffff00\"/></style:style>"
      "<style:style style:name=\"Filled\" style:family=\"paragraph\"><loext:graphic-properties draw:fill=\"solid\" "
      "draw:fill-color=\"#102030\"/></style:style>"
      "<style:style style:name=\"Unfilled\" style:family=\"paragraph\"><loext:graphic-properties draw:fill=\"none\" "
      "draw:fill-color=\"#102030\"/></style:style>"
      "<style:style style:name=\"Night\" style:family=\"text\"><style:text-properties fo:color=\"#ffffff\" "
      "fo:background-color=\"#000080\"/></style:style>"
      "<style:style style:name=\"Clear\" style:family=\"text\"><style:text-properties "
      "fo:background-color=\"transparent\"/></style:style>"
      "<style:style style:name=\"Marked\" style:family=\"paragraph\"><style:text-properties "
      "fo:background-color=\"#ffff00\"/></style:style>");
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(para(f, 0).shading, (Rgb{0x1f, 0x3a, 0x93}));
  EXPECT_EQ(para(f, 1).shading, (Rgb{0x10, 0x20, 0x30}));
  // The fill colour is present in the style, but a fill of "none" means that it is not painted.
  EXPECT_FALSE(para(f, 2).shading);
  const auto& runs = para(f, 3).runs;
  // The runs are "plain ", "white on" and " navy". The inner span resolves to the same look as the
  // one around it, so both pieces merge into one run.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_FALSE(runs[0].background);
  // The inner span's clear ground lets the outer one through, as it does on
  // the page.
  EXPECT_EQ(runs[1].text, "white on");
  EXPECT_EQ(runs[1].background, (Rgb{0, 0, 0x80}));
  EXPECT_FALSE(runs[2].background);
  // A text background in a paragraph style lies behind the words alone, so it goes to the run and
  // not to the shading of the paragraph.
  EXPECT_EQ(para(f, 4).runs.at(0).background, (Rgb{0xff, 0xff, 0}));
  EXPECT_FALSE(para(f, 4).shading);
}

// Nesting past the limit must cost neither the text inside it nor the balance of the closing tags:
// what follows the deep part has to be read as if nothing had happened.
TEST(OdfBody, DeepNestingIsFlattened) {
  // Far deeper than any stack would take by recursion.
  const int depth = 100'000;
  std::string body;
  body.reserve(depth * 40);
  for (int i = 0; i < depth; ++i) body += "<text:list><text:list-item>";
  body += "<text:p>deep</text:p>";
  for (int i = 0; i < depth; ++i) body += "</text:list-item></text:list>";
  body += "<text:p>after</text:p>";
  auto f = flow_of(body);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(text(f[0]), "deep");
  // Levels count from 0, so the deepest one is one less than the limit. The paragraph lies 100,000
  // lists deep and is kept at that level.
  EXPECT_EQ(para(f, 0).level, odf::kMaxNesting - 1);
  EXPECT_EQ(text(f[1]), "after");

  // Tables take their own way through the nesting. Here 5000 of them, each in a cell of the last,
  // must still end as a single block at the top.
  std::string tables;
  for (int i = 0; i < 5000; ++i) tables += "<table:table><table:table-row><table:table-cell>";
  tables += "<text:p>cell</text:p>";
  for (int i = 0; i < 5000; ++i) tables += "</table:table-cell></table:table-row></table:table>";
  auto t = flow_of(tables);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Table>(t[0].v));
}

// The flow stops at exactly its budget, with a notice to the user, and the read still succeeds.
TEST(OdfBody, BudgetEndsTheFlow) {
  std::string body;
  for (int i = 0; i < 200'005; ++i) body += "<text:p/>";
  // The last paragraph brings a note. Its rule and text are added at the end of the document, so
  // they are a second way in which the flow could grow past the budget.
  body += "<text:p>x<text:note><text:note-citation>1</text:note-citation><text:note-body><text:p>late note"
          "</text:p></text:note-body></text:note></text:p>";
  auto r = read(package(content(body)));
  ASSERT_TRUE(r);
  EXPECT_EQ(std::get<Flow>(r->content).size(), odf::kFlowBudget);
  EXPECT_EQ(r->notices.back(), odf::kLongNotice);
}

// The window's font colour is the automatic one: it wins over a colour
// inherited from a parent style (LibreOffice's table headings are white in
// their common style and automatic in the automatic one), stays unset on a
// light ground and turns white on a dark one.
TEST(OdfBody, WindowFontColourIsAutomatic) {
  // The styles set the window colour against a parent, against a colour in the same style, and
  // against a child with a colour of its own. NotWindow says "false", which must leave the
  // inherited white alone. Dark, Navy and Pale supply the grounds against which the automatic
  // colour is chosen.
  const std::string styles =
      "<style:style style:name=\"White\" style:family=\"paragraph\"><style:text-properties fo:color=\"#ffffff\" "
      "fo:font-weight=\"bold\"/></style:style>"
      "<style:style style:name=\"Window\" style:family=\"paragraph\" style:parent-style-name=\"White\">"
      "<style:text-properties style:use-window-font-color=\"true\"/></style:style>"
      "<style:style style:name=\"Both\" style:family=\"paragraph\"><style:text-properties fo:color=\"#ff0000\" "
      "style:use-window-font-color=\"true\"/></style:style>"
      "<style:style style:name=\"NotWindow\" style:family=\"paragraph\" style:parent-style-name=\"White\">"
      "<style:text-properties style:use-window-font-color=\"false\"/></style:style>"
      "<style:style style:name=\"Red\" style:family=\"text\" style:parent-style-name=\"WindowSpan\">"
      "<style:text-properties fo:color=\"#ff0000\"/></style:style>"
      "<style:style style:name=\"WindowSpan\" style:family=\"text\"><style:text-properties "
      "style:use-window-font-color=\"true\"/></style:style>"
      "<style:style style:name=\"Dark\" style:family=\"paragraph\" style:parent-style-name=\"Window\">"
      "<style:paragraph-properties fo:background-color=\"#1f1f5f\"/></style:style>"
      "<style:style style:name=\"Navy\" style:family=\"table-cell\"><style:table-cell-properties "
      "fo:background-color=\"#000080\"/></style:style>"
      "<style:style style:name=\"Pale\" style:family=\"table-cell\"><style:table-cell-properties "
      "fo:background-color=\"#dde8ff\"/></style:style>";
  auto f = flow_of(
      "<text:p text:style-name=\"Window\">window</text:p><text:p text:style-name=\"Both\">both</text:p>"
      "<text:p text:style-name=\"NotWindow\">not window</text:p>"
      "<text:p text:style-name=\"White\">white <text:span text:style-name=\"WindowSpan\">span</text:span> "
      "<text:span text:style-name=\"Red\">red</text:span></text:p>"
      "<text:p text:style-name=\"Dark\">dark</text:p>"
      "<table:table><table:table-row><table:table-cell table:style-name=\"Pale\"><text:p "
      "text:style-name=\"Window\">Item</text:p></table:table-cell><table:table-cell table:style-name=\"Navy\">"
      "<text:p text:style-name=\"Window\">English</text:p><text:p text:style-name=\"White\">German</text:p>"
      "</table:table-cell></table:table-row></table:table><text:p text:style-name=\"Window\">after</text:p>",
      styles);
  // Five paragraphs, the table and one more paragraph.
  ASSERT_EQ(f.size(), 7u);
  const Rgb white{255, 255, 255}, red{255, 0, 0};
  EXPECT_FALSE(para(f, 0).runs.at(0).color);
  EXPECT_TRUE(para(f, 0).runs.at(0).bold);
  // When one style has both a colour and the window colour, the window colour wins, so the red is
  // dropped.
  EXPECT_FALSE(para(f, 1).runs.at(0).color);
  EXPECT_EQ(para(f, 2).runs.at(0).color, white);
  const auto& runs = para(f, 3).runs;
  // The runs are "white ", "span", a single space and "red". Red inherits the window colour from
  // its parent style but sets its own colour, and the style nearest to the text decides.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].color, white);
  EXPECT_FALSE(runs[1].color);
  EXPECT_EQ(runs[2].color, white);
  EXPECT_EQ(runs[3].color, red);
  // The ground is the paragraph's own here, #1f1f5f. The window colour is inherited, and being
  // automatic it turns white because of the dark ground.
  EXPECT_EQ(para(f, 4).runs.at(0).color, white);
  const Table& t = std::get<Table>(f.at(5).v);
  ASSERT_EQ(t.rows.at(0).size(), 2u);
  // The paragraphs in the two cells use the same style; the ground comes from the cell. On the
  // pale one the colour stays unset, on the navy one it becomes white.
  EXPECT_FALSE(std::get<Para>(t.rows[0][0].blocks.at(0).v).runs.at(0).color);
  EXPECT_EQ(std::get<Para>(t.rows[0][1].blocks.at(0).v).runs.at(0).color, white);
  EXPECT_EQ(std::get<Para>(t.rows[0][1].blocks.at(1).v).runs.at(0).color, white);
  // The dark ground of the cell must not linger once the table has ended.
  EXPECT_FALSE(para(f, 6).runs.at(0).color);
}

// Checks column widths, spans and repeats, and the caps that keep a small file from asking for a
// huge table.
TEST(OdfTables, CellsColumnsAndSpans) {
  // Bd turns all borders off and then sets the top one, which has to count as having borders. C0
  // is a column style without a width.
  const std::string styles =
      "<style:style style:name=\"C1\"><style:table-column-properties style:column-width=\"1in\"/></style:style>"
      "<style:style style:name=\"C0\"><style:table-column-properties/></style:style>"
      "<style:style style:name=\"Bd\"><style:table-cell-properties fo:border=\"none\" "
      "fo:border-top=\"0.5pt solid #000000\" fo:background-color=\"#00FF00\"/></style:style>";
  // In the first table a row repeated five times holds just a covered cell, and the last row asks
  // for far more than the caps allow. The second table has a column without a width and repeat
  // counts of 0.
  auto f = flow_of(
      "<table:table><table:table-column table:style-name=\"C1\" table:number-columns-repeated=\"2\"/>"
      "<table:table-header-rows><table:table-row><table:table-cell table:number-columns-spanned=\"2\" "
      "table:style-name=\"Bd\"><text:p>wide</text:p></table:table-cell><table:covered-table-cell/>"
      "</table:table-row></table:table-header-rows>"
      "<table:table-row table:number-rows-repeated=\"5\"><table:covered-table-cell/></table:table-row>"
      "<table:table-row><table:table-cell table:number-rows-spanned=\"5000\"/><table:table-cell "
      "table:number-columns-repeated=\"1000\"/></table:table-row></table:table>"
      "<table:table><table:table-column table:style-name=\"C1\"/><table:table-column table:style-name=\"C0\"/>"
      "<table:table-column table:number-columns-repeated=\"0\"/><table:table-row><table:table-cell "
      "table:number-columns-repeated=\"0\"/><table:table-cell><text:p>a</text:p></table:table-cell>"
      "</table:table-row></table:table>",
      styles);
  ASSERT_EQ(f.size(), 2u);
  const Table& t = std::get<Table>(f[0].v);
  EXPECT_TRUE(t.borders);
  // One column element repeated twice gives two widths of an inch each.
  EXPECT_EQ(t.widths, (std::vector<float>{72, 72}));
  // The repeated row has nothing of its own to show, as its one cell is covered by a neighbour, so
  // none of its five copies is kept.
  ASSERT_EQ(t.rows.size(), 2u);
  // The covered cell adds no cell. The space it takes is already told by the column span of 2
  // beside it.
  ASSERT_EQ(t.rows[0].size(), 1u);
  EXPECT_EQ(t.rows[0][0].colspan, 2u);
  EXPECT_EQ(t.rows[0][0].shading, (Rgb{0, 0xFF, 0}));
  EXPECT_EQ(text(t.rows[0][0].blocks.at(0)), "wide");
  // One cell with the row span, cut from 5000 to 1000, and then 64 of the 1000 repeated cells: 1 +
  // 64 = 65.
  ASSERT_EQ(t.rows[1].size(), 65u);
  EXPECT_EQ(t.rows[1][0].rowspan, 1000u);
  const Table& u = std::get<Table>(f[1].v);
  EXPECT_FALSE(u.borders);
  // One column with a width and others without do not give a partial list: the widths are left
  // empty as a whole.
  EXPECT_TRUE(u.widths.empty());
  ASSERT_EQ(u.rows.size(), 1u);
  // A cell repeated 0 times is left out, so the cell with "a" is the first and only one.
  EXPECT_EQ(u.rows[0].size(), 1u);

  std::string cols = "<table:table>";
  for (int i = 0; i < 3; ++i) cols += "<table:table-column table:style-name=\"C1\" table:number-columns-repeated=\"1000\"/>";
  auto g = flow_of(cols + "<table:table-row><table:table-cell/></table:table-row></table:table>", styles);
  // The three column elements ask for 3000 columns, and 600 widths are kept.
  EXPECT_EQ(std::get<Table>(g.at(0).v).widths.size(), 600u);
}

// Repeated cells are paid for one by one even when they are empty: 40 rows of 100 elements, each
// standing for 64 cells, are 40 * 100 * 64 = 256,000.
TEST(OdfTables, RepeatedEmptyCellsAreCharged) {
  std::string row = "<table:table-row>";
  for (int i = 0; i < 100; ++i) row += "<table:table-cell table:number-columns-repeated=\"64\"/>";
  row += "</table:table-row>";
  std::string body = "<table:table>";
  for (int i = 0; i < 40; ++i) body += row;  // 256,000 cells asked for
  body += "</table:table>";
  auto r = read(package(content(body)));
  ASSERT_TRUE(r);
  const auto& f = std::get<Flow>(r->content);
  ASSERT_EQ(f.size(), 0u);  // the table itself no longer fits
  EXPECT_EQ(r->notices, std::vector<std::string>{odf::kLongNotice});
}

// A PNG signature filled up with "x" to the size wanted. It is no picture that could be decoded,
// which is enough because the reader tells the kind by the first bytes and passes the data on.
std::string png_bytes(size_t n) {
  std::string s = "\x89PNG\r\n\x1a\n";
  s.resize(n, 'x');
  return s;
}

// Goes through what a frame can hold and what is left in the flow when it can't be shown. A frame
// in the middle of a paragraph splits it, so one paragraph can give three blocks.
TEST(OdfFrames, PicturesAndTextBoxes) {
  auto entries = package(content(
      "<text:p>before<draw:frame svg:width=\"2in\" svg:height=\"1in\"><svg:title>Alt</svg:title><draw:image "
      "xlink:href=\"./Pictures/a.png\"/></draw:frame>after</text:p>"
      "<text:p><draw:frame><draw:image xlink:href=\"http://example.com/a.png\"/></draw:frame></text:p>"
      "<text:p><draw:frame><draw:image xlink:href=\"Pictures/b.svg\"/></draw:frame></text:p>"
      "<text:p><draw:frame><draw:object xlink:href=\"./Object 1\"><x/></draw:object><draw:image "
      "xlink:href=\"./Pictures/a.png\"/></draw:frame></text:p>"
      "<text:p><draw:frame svg:width=\"3cm\"><draw:text-box><text:p>one</text:p><text:p>two</text:p>"
      "</draw:text-box></draw:frame></text:p>"
      "<text:p><draw:frame><draw:text-box/></draw:frame></text:p>"
      "<text:p><draw:frame><draw:image xlink:href=\"Pictures/big.png\"/></draw:frame></text:p>"
      "<draw:frame><draw:image xlink:href=\"Pictures/a.png\"/></draw:frame><text:p/>"));
  entries.push_back({"Pictures/a.png", png_bytes(100)});
  entries.push_back({"Pictures/b.svg", "<svg/>"});
  // This is 9 MiB, more than a single picture may have; the test of the picture total below shows
  // that 8 MiB are still accepted.
  entries.push_back({"Pictures/big.png", png_bytes(9 << 20)});
  auto r = read(entries);
  ASSERT_TRUE(r);
  const auto& f = std::get<Flow>(r->content);
  // A paragraph that adds nothing right after a picture or box leaves no
  // empty line either (the empty text box, the oversized picture).
  ASSERT_EQ(f.size(), 9u);
  // The text before the frame ends its paragraph there, the picture becomes a block, and the rest
  // of the text starts a new paragraph.
  EXPECT_EQ(text(f[0]), "before");
  const Image& img = std::get<Image>(f[1].v);
  EXPECT_EQ(img.alt, "Alt");
  // 2in are 144 points and 1in is 72. The size comes from the frame, not from the picture data.
  EXPECT_EQ(img.width, 144.0f);
  EXPECT_EQ(img.height, 72.0f);
  EXPECT_STREQ(img.mime, "image/png");
  EXPECT_EQ(img.data.size(), 100u);
  EXPECT_EQ(text(f[2]), "after");
  EXPECT_EQ(text(f[3]), "");  // a web address: no picture, so an empty paragraph
  // An SVG cannot be shown: it leaves its mark.
  const Frame& svg = std::get<Frame>(f[4].v);
  ASSERT_EQ(svg.blocks.size(), 1u);
  EXPECT_EQ(text(svg.blocks[0]), "[picture]");
  // The object is shown by the picture that stands in the same frame after it. Its link starts
  // with "./" while the entry in the package does not, so that prefix has to be removed before the
  // lookup.
  EXPECT_TRUE(std::holds_alternative<Image>(f[5].v));
  const Frame& box = std::get<Frame>(f[6].v);
  // The text box keeps its two paragraphs together in one Frame. Its width of 3cm is 3 / 2.54 * 72
  // = 85.04 points.
  EXPECT_EQ(box.blocks.size(), 2u);
  EXPECT_NEAR(box.width, 85.04f, 0.01);
  // This frame stands directly in the body, without a paragraph around it, and is read like the
  // others.
  EXPECT_TRUE(std::holds_alternative<Image>(f[7].v));
  EXPECT_EQ(text(f[8]), "");  // an empty-element paragraph is kept even after a picture
}

// A shape's title and description are its alternative text, never body text.
TEST(OdfBody, ShapesInTheLineKeepTheirOwnText) {
  // The shapes differ in what they hold: title and text, text of several paragraphs, a title and
  // description alone, nothing at all, and a group that contains other shapes.
  auto f = flow_of(
      "<text:p>before <draw:rect svg:width=\"2in\" svg:height=\"1in\"><svg:title>Rectangle Title</svg:title>"
      "<svg:desc>A blue rectangle</svg:desc><text:p>inside</text:p></draw:rect> after</text:p>"
      "<text:p>a <draw:custom-shape><svg:title>T</svg:title><text:p>six</text:p><text:p>sides</text:p>"
      "<draw:enhanced-geometry draw:type=\"hexagon\"/></draw:custom-shape></text:p>"
      "<text:p>x<draw:ellipse><svg:title>Only a title</svg:title><svg:desc>and a description</svg:desc>"
      "</draw:ellipse>y<draw:line/>z</text:p>"
      "<text:p><draw:g><svg:desc>group</svg:desc><draw:circle><text:p>one</text:p></draw:circle>"
      "<draw:polygon><svg:title>no text</svg:title></draw:polygon></draw:g></text:p>");
  std::string got;
  for (const Block& b : f) got += text(b) + "|";
  // Text in a shape becomes paragraphs that split the line, and the space before "after" goes
  // because it now leads a paragraph. Shapes without text do not split, hence "xyz". A paragraph
  // that ends with a shape holding text leaves an empty one behind it, as after "sides" and after
  // "one". No title or description appears.
  EXPECT_EQ(got, "before |inside|after|a |six|sides||xyz|one||");
}

// Metafiles are drawn as SVG; an embedded picture of a kind that cannot be
// shown stands as "[picture]" unless a later one in the frame shows.
TEST(OdfFrames, MetafilesAndPicturesThatCannotBeShown) {
  const std::string emf = metafile_test::small_emf();
  // A WMF header, a window of 100 x 50, a red brush, a rectangle and the end
  // record, in 16-bit words.
  auto words = [](std::initializer_list<uint16_t> ws) {
    std::string r;
    for (uint16_t w : ws) zip_test::le(r, w, 2);
    return r;
  };
  // Each record starts with its own length in words, as two words with the low one first, so an
  // edit has to keep these in step. The header gives the total, 40, which is 9 for the header plus
  // 5 + 5 + 7 + 4 + 7 + 3. The arguments run backwards: 50, 100 is height, then width.
  const std::string wmf = words({1, 9, 0x300, 40, 0, 1, 7, 0, 0}) + words({5, 0, 0x20B, 0, 0}) +
                          words({5, 0, 0x20C, 50, 100}) + words({7, 0, 0x2FC, 0, 0xFF, 0, 0}) +
                          words({4, 0, 0x12D, 0}) + words({7, 0, 0x41B, 40, 90, 10, 10}) + words({3, 0, 0});
  struct Case {
    const char* name;
    std::string frame;
    std::string want;  // I: a picture of that type, F: a box of one paragraph
  };
  const auto image = [](const char* href) { return std::string("<draw:image xlink:href=\"") + href + "\"/>"; };
  // A metafile is recognised by its content even under the wrong name, and the extension may be in
  // capitals. One that fails to draw leaves the mark just like an SVG or SVM. A picture that is
  // missing from the package, or that is a link to the web, leaves no mark, because there is
  // nothing embedded to point out.
  const Case cases[] = {
      {"WMF", image("Pictures/a.wmf"), "I image/svg+xml"},
      {"EMF named by its content", image("Pictures/e.wmf"), "I image/svg+xml"},
      {"EMF", image("./Pictures/e.EMF"), "I image/svg+xml"},
      {"a metafile that does not draw", image("Pictures/bad.wmf"), "F [picture]"},
      {"SVG", image("Pictures/b.svg"), "F [picture]"},
      {"SVM", image("Pictures/c.svm"), "F [picture]"},
      {"SVG with a PNG after it", image("Pictures/b.svg") + image("Pictures/a.png"), "I image/png"},
      {"a missing SVG", image("Pictures/gone.svg"), ""},
      {"a linked WMF", image("http://example.com/a.wmf"), ""},
  };
  for (const Case& c : cases) {
    auto entries = package(content("<text:p><draw:frame>" + c.frame + "</draw:frame></text:p>"));
    entries.push_back({"Pictures/a.wmf", wmf});
    entries.push_back({"Pictures/e.wmf", emf});
    entries.push_back({"Pictures/e.EMF", emf});
    entries.push_back({"Pictures/bad.wmf", std::string(64, '\x7f')});
    entries.push_back({"Pictures/b.svg", "<svg/>"});
    entries.push_back({"Pictures/c.svm", "VCLMTF"});
    entries.push_back({"Pictures/a.png", png_bytes(100)});
    auto r = read(entries);
    ASSERT_TRUE(r) << c.name;
    const auto& f = std::get<Flow>(r->content);
    std::string got;
    // An expected empty string fits both an empty flow and one that starts with a plain paragraph,
    // since neither branch below then sets anything.
    if (!f.empty()) {
      if (const auto* img = std::get_if<Image>(&f[0].v)) {
        got = std::string("I ") + img->mime;
        if (got == "I image/svg+xml") {
          // The type alone would not show that a conversion took place. The data has to start with
          // "<svg", so the bytes of the metafile have been replaced and not just relabelled.
          EXPECT_EQ(std::string(img->data.begin(), img->data.end()).rfind("<svg", 0), 0u) << c.name;
        }
      } else if (const auto* box = std::get_if<Frame>(&f[0].v); box && box->blocks.size() == 1) {
        got = "F " + text(box->blocks[0]);
      }
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// An embedded object shows through the replacement picture beside it, whose
// name says no kind: its content tells it.
TEST(OdfFrames, ObjectsShowTheirReplacementPictures) {
  struct Case {
    const char* name;
    std::string frame;
    std::string want;  // I: a picture of that type, F: a box of one paragraph
  };
  // The object has an element inside it, which has to be skipped without taking the picture that
  // follows in the same frame with it.
  const std::string object = "<draw:object xlink:href=\"./Object 1\"><x/></draw:object>";
  const auto replacement = [](const char* name) {
    return std::string("<draw:image xlink:href=\"./ObjectReplacements/") + name + "\"/>";
  };
  // With an object in the frame the mark is left even when its picture is missing or was never
  // there, because something embedded is lost to the user. A text box in the same frame is shown
  // instead of the mark.
  const Case cases[] = {
      {"a PNG", object + replacement("png"), "I image/png"},
      {"a JPEG", object + replacement("jpeg"), "I image/jpeg"},
      {"an EMF", object + replacement("emf"), "I image/svg+xml"},
      {"a WMF", object + replacement("wmf"), "I image/svg+xml"},
      {"an OLE object", "<draw:object-ole xlink:href=\"./Obj1\"/>" + replacement("emf"), "I image/svg+xml"},
      {"LibreOffice's own metafile", object + replacement("svm"), "F [picture]"},
      {"a missing picture", object + replacement("gone"), "F [picture]"},
      {"no picture", object, "F [picture]"},
      {"a picture of no kind without an object", replacement("svm"), "F [picture]"},
      {"a text box beside the object", object + "<draw:text-box><text:p>words</text:p></draw:text-box>", "F words"},
  };
  for (const Case& c : cases) {
    auto entries = package(content("<text:p><draw:frame svg:width=\"4cm\" svg:height=\"2cm\">" + c.frame +
                                   "</draw:frame></text:p>"));
    // The names have no extension, so the first bytes are all there is to tell a PNG, a JPEG or a
    // metafile. The entries are in the package for every case; the frame decides which one is
    // used.
    entries.push_back({"ObjectReplacements/png", png_bytes(100)});
    entries.push_back({"ObjectReplacements/jpeg", "\xFF\xD8\xFF\xE0jfif"});
    entries.push_back({"ObjectReplacements/emf", metafile_test::small_emf()});
    entries.push_back({"ObjectReplacements/wmf", metafile_test::small_wmf()});
    entries.push_back({"ObjectReplacements/svm", "VCLMTF\x01"});
    auto r = read(entries);
    ASSERT_TRUE(r) << c.name;
    const auto& f = std::get<Flow>(r->content);
    std::string got;
    if (!f.empty()) {
      if (const auto* img = std::get_if<Image>(&f[0].v)) {
        got = std::string("I ") + img->mime;
        // 4cm are 4 / 2.54 * 72 = 113.39 points. A converted metafile takes the size of the frame
        // too.
        EXPECT_NEAR(*img->width, 113.39f, 0.01) << c.name;
      } else if (const auto* box = std::get_if<Frame>(&f[0].v); box && box->blocks.size() == 1) {
        got = "F " + text(box->blocks[0]);
      }
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// A picture shown by many frames is read and converted once: every frame's
// picture holds the same bytes, and each is still paid for.
TEST(OdfFrames, EachPictureIsConvertedOnce) {
  // Four rounds over three pictures give twelve frames, so the frames i and i % 3 show the same
  // picture. One of the links is written with "./" in front.
  std::string body;
  for (int i = 0; i < 4; ++i)
    for (const char* href : {"Pictures/e.emf", "./Pictures/w.wmf", "Pictures/p.png"})
      body += std::string("<text:p><draw:frame><draw:image xlink:href=\"") + href + "\"/></draw:frame></text:p>";
  auto entries = package(content(body));
  entries.push_back({"Pictures/e.emf", metafile_test::small_emf()});
  entries.push_back({"Pictures/w.wmf", metafile_test::small_wmf()});
  entries.push_back({"Pictures/p.png", png_bytes(100)});
  auto r = read(entries);
  ASSERT_TRUE(r);
  std::vector<const Image*> images;
  for (const auto& b : std::get<Flow>(r->content))
    if (const auto* img = std::get_if<Image>(&b.v)) images.push_back(img);
  ASSERT_EQ(images.size(), 12u);
  // Compares addresses and not contents: equal bytes in separate buffers would mean that the
  // picture had been read and converted again.
  for (size_t i = 3; i < images.size(); ++i)
    EXPECT_EQ(images[i]->data.data(), images[i % 3]->data.data()) << "frame " << i;
  // Guards against a cache that returns the first picture for every name.
  EXPECT_NE(images[1]->data.data(), images[0]->data.data());
  EXPECT_STREQ(images[0]->mime, "image/svg+xml");
  EXPECT_STREQ(images[1]->mime, "image/svg+xml");
}

TEST(OdfFrames, PictureTotalIsCapped) {
  // Ten pictures of 8 MiB: the total keeps eight. One of them shown ten
  // times is read once and costs once.
  for (bool same : {false, true}) {
    std::string body;
    for (int i = 0; i < 10; ++i)
      body += "<text:p><draw:frame><draw:image xlink:href=\"Pictures/p" + std::to_string(same ? 0 : i) +
              ".png\"/></draw:frame></text:p>";
    auto entries = package(content(body));
    for (int i = 0; i < (same ? 1 : 10); ++i)
      entries.push_back({"Pictures/p" + std::to_string(i) + ".png", png_bytes(8 << 20)});
    auto r = read(entries);
    ASSERT_TRUE(r);
    // Collects the addresses of the picture data, so its size is the number of buffers in memory,
    // while the count below is the number of pictures shown.
    std::set<const uint8_t*> copies;
    for (const auto& b : std::get<Flow>(r->content))
      if (const auto* img = std::get_if<Image>(&b.v)) copies.insert(img->data.data());
    size_t pictures = 0;
    for (const auto& b : std::get<Flow>(r->content)) pictures += std::holds_alternative<Image>(b.v);
    EXPECT_EQ(pictures, same ? 10u : 8u);
    EXPECT_EQ(copies.size(), same ? 1u : 8u);
  }
}

// A read that runs past its time has to give up partway through the body and not work on to the
// end.
TEST(OdfRead, EndsSoonAfterTheDeadline) {
  std::string body;
  for (int i = 0; i < 190'000; ++i) body += "<text:p>abc</text:p>";
  // The bytes are held by a shared pointer that the callback copies, so they live as long as the
  // callback does, even if that is longer than this test.
  auto bytes = std::make_shared<const std::vector<uint8_t>>(zip_test::write(package(content(body))));
  const size_t kept = late_work::after_the_deadline("t-odf", [bytes]() -> size_t {
    auto doc = odf::read(*bytes, Limits{});
    // The paragraphs that were kept are the measure of how far the read went; a read that returns
    // no document counts as 0.
    return doc ? std::get<Flow>(doc->content).size() : 0;
  });
  // Fewer paragraphs than went in means that the loop over the body looked at the time while it
  // was running.
  EXPECT_LT(kept, 190'000u);
}

}  // namespace

namespace {

// Text and bullets in faces of symbols show the characters the faces draw, in
// the text face: a face named through its declaration (LibreOffice's
// "Wingdings1"), a face named outright, OpenSymbol's private-use marks. A
// text face keeps its characters, and the page's number markers stay.
TEST(OdfBody, SymbolFacesShowTheirCharacters) {
  // The style below names "Wingdings1", which is no real face. Only this declaration links it to
  // Wingdings, so the reader has to look the name up before it can choose a table of symbols.
  const std::string decls =
      "<office:font-face-decls><style:font-face style:name=\"Wingdings1\" svg:font-family=\"Wingdings\"/>"
      "<style:font-face style:name=\"Symbol\" svg:font-family=\"Symbol\"/></office:font-face-decls>";
  // Each style reaches its face in a different way: W through a declaration, W2 by a quoted family
  // name, O by a name that is not declared, and A as an ordinary text face for contrast. The first
  // bullet has a face of its own, the second names none.
  const std::string styles =
      "<style:style style:name=\"W\" style:family=\"text\"><style:text-properties style:font-name=\"Wingdings1\"/>"
      "</style:style><style:style style:name=\"W2\" style:family=\"text\"><style:text-properties "
      "fo:font-family=\"'Wingdings 2'\"/></style:style><style:style style:name=\"S\" style:family=\"text\">"
      "<style:text-properties style:font-name=\"Symbol\"/></style:style><style:style style:name=\"O\" "
      "style:family=\"text\"><style:text-properties style:font-name=\"OpenSymbol\"/></style:style>"
      "<style:style style:name=\"A\" style:family=\"text\"><style:text-properties style:font-name=\"Arial\"/>"
      "</style:style>"
      "<text:list-style style:name=\"L\"><text:list-level-style-bullet text:level=\"1\" text:bullet-char=\"\uF0D8\">"
      "<style:text-properties style:font-name=\"Wingdings1\"/></text:list-level-style-bullet>"
      "<text:list-level-style-bullet text:level=\"2\" text:bullet-char=\"\uE00A\"/></text:list-style>";
  // The content part is written out by hand because the helper for it has no place for font
  // declarations.
  const std::string doc = "<office:document-content " + kNs + ">" + decls + "<office:automatic-styles>" + styles +
                          "</office:automatic-styles><office:body><office:text>"
                          "<text:p>go <text:span text:style-name=\"W\">\uF0E8</text:span> next</text:p>"
                          "<text:p><text:span text:style-name=\"W2\">&#xF0A3;</text:span> ja</text:p>"
                          "<text:p>x <text:span text:style-name=\"S\">\uF0DE a</text:span></text:p>"
                          "<text:p><text:span text:style-name=\"O\">\uE00A \uE011</text:span></text:p>"
                          "<text:p><text:span text:style-name=\"A\">\uF0E8 l</text:span></text:p>"
                          "<text:p><text:span text:style-name=\"W\"><text:page-number>1</text:page-number></text:span></text:p>"
                          "</office:text></office:body></office:document-content>";
  auto r = read(package(doc));
  ASSERT_TRUE(r);
  const Flow& f = std::get<Flow>(r->content);
  ASSERT_GE(f.size(), 6u);
  EXPECT_EQ(text(f[0]), "go \u2794 next");
  // The type is qualified because the bare name Run inside a test body would find the member
  // function of testing::Test. The font has to be cleared along with the change of character,
  // since the symbol face would draw something else for U+2794.
  for (const tavix_render::Run& run : para(f, 0).runs) EXPECT_FALSE(run.font) << "the arrow is shown in the text face";
  // The character comes as a numeric reference here, so references are resolved before the symbols
  // are looked up.
  EXPECT_EQ(text(f[1]), "\u25A1 ja");
  // Both ways of writing a symbol are translated: the private-use code U+F0DE becomes the double
  // arrow, and the plain letter "a" becomes alpha. The space between them stays.
  EXPECT_EQ(text(f[2]), "x \u21D2 \u03B1");
  EXPECT_EQ(text(f[3]), "\u25A0 \uE011") << "a pictograph with no common form stays";
  // The same code that became an arrow in Wingdings is left alone in Arial, so the face decides
  // and not the code.
  EXPECT_EQ(text(f[4]), "\uF0E8 l");
  // The marker for the page number is itself a private-use character and stands in a Wingdings
  // span here. It has to be exempt, or the page could no longer put the number in its place.
  EXPECT_EQ(text(f[5]), "\uE000") << "the page number's marker";

  // The marks of a list are looked at in the style table, since bullets are translated while the
  // styles are read and not when a paragraph uses them.
  odf::Styles read_back;
  odf::read_styles("<x " + kNs + ">" + decls + styles + "</x>", read_back);
  const auto& marks = read_back.lists.at("L");
  ASSERT_GE(marks.size(), 2u);
  EXPECT_EQ(marks[0].bullet, U'\u27A2');  // Wingdings' arrowhead
  EXPECT_EQ(marks[1].bullet, U'\u25A0');  // OpenSymbol's square, LibreOffice's face of bullets
}

}  // namespace
