/*
 * Tests the OpenDocument reader at two levels: odf::paragraphs() turns an XML string into text and
 * returns the page count, and odf::read() takes a whole zip package, built in memory, and combines
 * its content, styles and metadata parts. Helpers wrap a fragment in its outer elements so that a
 * case shows little more than the piece under test. Expected texts keep their final newlines,
 * because neither function trims.
 */
#include "extract/odf.hpp"

#include <gtest/gtest.h>

#include "tests/support/zip_maker.hpp"

using namespace tavix_extract;
using tavix_test::make_zip;

namespace {

// Only the text prefix is declared, while cases also use draw, table and svg, so they rely on
// element names being matched as written, without resolving namespaces.
std::string content(const std::string& body) {
  return "<?xml version=\"1.0\"?><office:document-content xmlns:text=\"t\"><office:body>" + body +
         "</office:body></office:document-content>";
}

// A paragraph's newline comes with its end tag, which is why the broken-off last case ends in
// "half" without one. Pages are counted by draw:page elements, self-closing ones included. A
// repeated table cell gives its text once, and the unknown entity &nbsp; is dropped.
TEST(OdfParagraphs, TextRules) {
  struct Case {
    std::string xml;
    std::string text;
    uint32_t pages;
  };
  // A space element without a count, or with one that does not parse, such as "2x" or a number too
  // large to hold, gives one space. "0" gives none, "+2" gives two, and 5000 is capped at 1000.
  // Written with separate start and end tags, the element adds nothing.
  const Case cases[] = {
      {content("<text:p><text:span>Hello</text:span><text:s text:c=\"3\"/><text:span>World</text:span></text:p>"),
       "Hello   World\n", 0},
      {content("<text:p>a<text:s/>b<text:s text:c=\"0\"/>c<text:s text:c=\"2x\"/>d<text:s text:c=\"+2\"/>e</text:p>"),
       "a bc d  e\n", 0},
      {content("<text:p>x<text:s text:c=\"5000\"/>y</text:p>"), "x" + std::string(1000, ' ') + "y\n", 0},
      {content("<text:p>x<text:s text:c=\"99999999999999999999999\"/>y</text:p>"), "x y\n", 0},
      {content("<text:p>x<text:s text:c=\"3\"></text:s>y</text:p>"), "xy\n", 0},
      {content("<text:h>Head</text:h><text:p>a<text:tab/>b<text:line-break/>c</text:p>"), "Head\na\tb\nc\n", 0},
      // Outside paragraphs only empty paragraph elements count.
      {content("<text:tab/><text:line-break/><text:s/>loose<text:p/><draw:frame><svg:desc>alt</svg:desc></draw:frame>"),
       "\n", 0},
      {content("<text:p>x &amp; &#x263A;&nbsp;&lt;y</text:p>"), "x & \u263A<y\n", 0},
      // A note's paragraphs inside a paragraph are written where they stand.
      {content("<text:p>main<text:note><text:note-body><text:p>note</text:p></text:note-body></text:note> more</text:p>"),
       "mainnote\n more\n", 0},
      {content("<draw:page><text:p>s1</text:p><presentation:notes><text:p>n1</text:p></presentation:notes></draw:page>"
               "<draw:page/><draw:page><text:p>s3</text:p></draw:page>"),
       "s1\nn1\ns3\n", 3},
      {content("<table:table-cell table:number-columns-repeated=\"3\"><text:p>cell</text:p></table:table-cell>"),
       "cell\n", 0},
      {"<o><text:p>kept</text:p><draw:page/><text:p>half", "kept\nhalf", 1},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(odf::paragraphs(c.xml, out), c.pages) << c.xml;
    EXPECT_EQ(out, c.text) << c.xml;
  }
}

std::string meta(const std::string& inner) {
  return "<office:document-meta><office:meta>" + inner + "</office:meta></office:document-meta>";
}

// Slides counted in the content win over the stated page count: 5 and not 12. Otherwise the
// statistic is used, unless it is zero, missing or malformed: "+4" is read as 4, but " 4" is
// refused. A self-closing title means no title, while an empty pair of tags gives an empty string.
// An unclosed title is ignored.
TEST(OdfRead, TitlePagesAndStyles) {
  struct Case {
    tavix_test::Files files;
    std::string text;
    std::optional<std::string> title;
    std::optional<uint32_t> pages;
  };
  const std::string slides5 = content("<draw:page/><draw:page/><draw:page/><draw:page/><draw:page/>");
  const Case cases[] = {
      {{{"content.xml", content("<text:p>body</text:p>")},
        {"styles.xml", "<office:document-styles><style:header><text:p>header</text:p></style:header></office:document-styles>"},
        {"meta.xml", meta("<dc:title>Title &amp; more</dc:title><meta:document-statistic meta:page-count=\"12\"/>")}},
       "body\nheader\n", "Title & more", 12u},
      {{{"content.xml", slides5},
        {"meta.xml", meta("<meta:document-statistic meta:page-count=\"12\"/>")}},
       "", std::nullopt, 5u},
      {{{"content.xml", slides5}}, "", std::nullopt, 5u},
      {{{"content.xml", content("<text:p>x</text:p>")},
        {"meta.xml", meta("<dc:title/><meta:document-statistic meta:page-count=\"0\"/>")}},
       "x\n", std::nullopt, std::nullopt},
      {{{"content.xml", content("<text:p>x</text:p>")},
        {"meta.xml", meta("<dc:title></dc:title><meta:document-statistic meta:cell-count=\"4\"/>")}},
       "x\n", "", std::nullopt},
      // Only the first statistics element counts.
      {{{"content.xml", content("")},
        {"meta.xml", meta("<meta:document-statistic/><meta:document-statistic meta:page-count=\"4\"/>")}},
       "", std::nullopt, std::nullopt},
      {{{"content.xml", content("")}, {"meta.xml", meta("<meta:document-statistic meta:page-count=\" 4\"/>")}},
       "", std::nullopt, std::nullopt},
      {{{"content.xml", content("")}, {"meta.xml", meta("<meta:document-statistic meta:page-count=\"+4\"/>")}},
       "", std::nullopt, 4u},
      // A damaged content part keeps its text before the damage, and the styles follow.
      {{{"content.xml", "<o><text:p>before</text:p><text:p>cut"},
        {"styles.xml", "<s><text:p>footer</text:p></s>"},
        {"meta.xml", meta("<dc:title>cut title")}},
       "before\ncutfooter\n", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = odf::read(make_zip(c.files));
    // The first file is content.xml in every case, so its XML identifies the failing row.
    ASSERT_TRUE(std::holds_alternative<DocText>(r)) << c.files[0].second;
    const DocText& d = std::get<DocText>(r);
    EXPECT_EQ(d.text, c.text) << c.files[0].second;
    EXPECT_EQ(d.title, c.title) << c.files[0].second;
    EXPECT_EQ(d.pages, c.pages) << c.files[0].second;
  }
}

// Each failure needs its own answer, since a user can act on an encrypted file but not on a
// damaged one.
TEST(OdfRead, EncryptionAndMissingContent) {
  // The word stands only in an XML comment, so finding it anywhere in the manifest is enough. It
  // outranks content that could be read perfectly well.
  auto encrypted = odf::read(make_zip({
      {"META-INF/manifest.xml", "<manifest:manifest><!-- encryption-data --></manifest:manifest>"},
      {"content.xml", content("<text:p>x</text:p>")},
  }));
  ASSERT_TRUE(std::holds_alternative<ReadFailure>(encrypted));
  EXPECT_EQ(std::get<ReadFailure>(encrypted).kind, ReadFailure::Kind::Encrypted);

  // The counterpart: a manifest alone must not make a package count as encrypted.
  auto plain = odf::read(make_zip({
      {"META-INF/manifest.xml", "<manifest:manifest><manifest:file-entry/></manifest:manifest>"},
      {"content.xml", content("<text:p>x</text:p>")},
  }));
  EXPECT_TRUE(std::holds_alternative<DocText>(plain));

  // The container opens, so the message has to name the absent content part and not a damaged zip.
  auto none = odf::read(make_zip({{"styles.xml", "<s/>"}}));
  ASSERT_TRUE(std::holds_alternative<ReadFailure>(none));
  EXPECT_EQ(std::get<ReadFailure>(none).message, "the OpenDocument file has no content");

  // Starts like a zip entry but ends after six bytes, so there is no directory to open.
  std::vector<uint8_t> junk = {'P', 'K', 3, 4, 0, 0};
  auto damaged = odf::read(junk);
  ASSERT_TRUE(std::holds_alternative<ReadFailure>(damaged));
  EXPECT_EQ(std::get<ReadFailure>(damaged).message,
            "the OpenDocument file is damaged (its zip container could not be opened)");
}

}  // namespace
