#include <gtest/gtest.h>

#include <string>

#include "render/docx/reader.hpp"

namespace {

using namespace tavix_render;
using namespace tavix_render::docx;

std::string paras(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "<w:p><w:r><w:t>x</w:t></w:r></w:p>";
  return s;
}

std::string doc(const std::string& body) { return "<w:document><w:body>" + body + "</w:body></w:document>"; }

TEST(DocxSections, DefaultsAndInheritance) {
  auto none = read_sections(doc(paras(3)));
  EXPECT_TRUE(none.empty());

  auto s = read_sections(doc(
      "<w:p><w:pPr><w:sectPr><w:headerReference w:type=\"default\" r:id=\"h1\"/>"
      "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:left=\"1440\" w:right=\"bad\" w:top=\"720\" w:bottom=\"720\""
      " w:header=\"360\" w:footer=\"400\"/><w:titlePg/>"
      "<w:pgBorders w:offsetFrom=\"page\"><w:top w:val=\"single\" w:sz=\"8\"/></w:pgBorders>"
      "</w:sectPr></w:pPr></w:p>" +
      paras(2) + "<w:sectPr><w:type w:val=\"continuous\"/><w:pgMar w:top=\"NaN\"/></w:sectPr>"));
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].paragraphs, 1u);
  EXPECT_FLOAT_EQ(s[0].width, 595.3f);
  EXPECT_FLOAT_EQ(s[0].height, 841.9f);
  EXPECT_FLOAT_EQ(s[0].margin_left, 72);
  EXPECT_FLOAT_EQ(s[0].margin_right, 90);  // unparsable: kept
  EXPECT_FLOAT_EQ(s[0].header_distance, 18);
  EXPECT_FLOAT_EQ(s[0].footer_distance, 20);
  EXPECT_TRUE(s[0].title_page);
  EXPECT_EQ(s[0].border_kind, 0);
  EXPECT_FLOAT_EQ(s[0].border_width, 1);
  EXPECT_FALSE(s[0].continuous);
  // The second keeps size, margins, distances and ids, but not the border or title page.
  EXPECT_EQ(s[1].paragraphs, 2u);
  EXPECT_FLOAT_EQ(s[1].width, 595.3f);
  EXPECT_FLOAT_EQ(s[1].margin_top, 36);
  EXPECT_FLOAT_EQ(s[1].header_distance, 18);
  EXPECT_EQ(s[1].default_header, "h1");
  EXPECT_EQ(s[1].border_kind, 2);
  EXPECT_FALSE(s[1].title_page);
  EXPECT_TRUE(s[1].continuous);
}

TEST(DocxSections, HeaderAndFooterReferences) {
  auto s = read_sections(doc(
      "<w:sectPr><w:headerReference r:id=\"a\"/><w:headerReference w:type=\"even\" r:id=\"e\"/>"
      "<w:headerReference w:type=\"first\" r:id=\"f\"/><w:footerReference w:type=\"default\" r:id=\"ft\"/>"
      "<w:footerReference w:type=\"first\" r:id=\"ff\"/></w:sectPr>"
      "<w:sectPr><w:footerReference w:type=\"default\"/></w:sectPr>"));
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].default_header, "a");
  EXPECT_EQ(s[0].first_header, "f");
  EXPECT_EQ(s[0].default_footer, "ft");
  EXPECT_EQ(s[0].first_footer, "ff");
  EXPECT_EQ(s[1].default_header, "a");
  EXPECT_FALSE(s[1].default_footer);  // a reference without id clears its slot
  EXPECT_EQ(s[1].first_footer, "ff");
}

TEST(DocxSections, PageBorders) {
  struct Case {
    const char* borders;
    uint8_t kind;
    float width, space;
    Rgb color;
  };
  for (const Case& c : std::vector<Case>{
           {"<w:pgBorders w:offsetFrom=\"text\"><w:top w:val=\"nil\" w:sz=\"24\"/>"
            "<w:left w:val=\"single\" w:sz=\"4\" w:color=\"FF0000\"/><w:bottom w:val=\"double\" w:sz=\"40\"/>"
            "</w:pgBorders>",
            1, 0.5f, 24, Rgb{255, 0, 0}},
           {"<w:pgBorders><w:top w:val=\"single\" w:sz=\"200\" w:space=\"10\" w:color=\"auto\"/></w:pgBorders>", 0,
            12, 10, Rgb{0, 0, 0}},
           {"<w:pgBorders><w:right w:val=\"single\" w:sz=\"1\" w:space=\"x\"/></w:pgBorders>", 0, 0.25f, 24,
            Rgb{0, 0, 0}},
           {"<w:pgBorders><w:top w:val=\"single\" w:sz=\"zz\"/></w:pgBorders>", 0, 0.5f, 24, Rgb{0, 0, 0}},
           {"<w:pgBorders><w:top w:val=\"none\"/><w:left/></w:pgBorders>", 2, 0, 0, Rgb{0, 0, 0}}}) {
    auto s = read_sections(doc(std::string("<w:sectPr>") + c.borders + "</w:sectPr>"));
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].border_kind, c.kind) << c.borders;
    EXPECT_FLOAT_EQ(s[0].border_width, c.width) << c.borders;
    EXPECT_FLOAT_EQ(s[0].border_space, c.space) << c.borders;
    EXPECT_EQ(s[0].border_color, c.color) << c.borders;
  }
}

TEST(DocxSections, CountsEveryParagraphAndStopsAtError) {
  auto s = read_sections(doc("<w:tbl><w:tr><w:tc><w:p/><w:p/></w:tc></w:tr></w:tbl>" + paras(1) +
                             "<w:p><w:pPr><w:sectPr/></w:pPr></w:p>" + paras(4) + "<w:sectPr>" + "</w:oops>"));
  ASSERT_EQ(s.size(), 1u);  // the open section at the error is dropped
  EXPECT_EQ(s[0].paragraphs, 4u);
}

TEST(DocxSections, EverySectionPastTheBlockCap) {
  auto s = read_sections(doc(paras(99) + "<w:p><w:pPr><w:sectPr/></w:pPr></w:p>" + paras(59'999) +
                             "<w:p><w:pPr><w:sectPr><w:type w:val=\"continuous\"/></w:sectPr></w:pPr></w:p>" +
                             paras(10) + "<w:sectPr/>"));
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].paragraphs, 100u);
  EXPECT_EQ(s[1].paragraphs, 60'000u);
  EXPECT_TRUE(s[1].continuous);
  EXPECT_EQ(s[2].paragraphs, 10u);
}

TEST(DocxNumbering, LevelsAndInstances) {
  auto n = read_numbering(
      "<w:numbering><w:abstractNum w:abstractNumId=\"1\">"
      "<w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/></w:lvl>"
      "<w:lvl w:ilvl=\"+1\"><w:numFmt w:val=\"bullet\"/></w:lvl>"
      "<w:lvl w:ilvl=\"2\"><w:numFmt w:val=\"none\"/></w:lvl>"
      "<w:lvl w:ilvl=\"3\"><w:numFmt w:val=\"lowerRoman\"/><w:numFmt w:val=\"bullet\"/></w:lvl>"
      "<w:lvl w:ilvl=\"x\"><w:numFmt w:val=\"decimal\"/></w:lvl>"
      "</w:abstractNum>"
      "<w:num w:numId=\"5\"><w:abstractNumId w:val=\"9\"/></w:num>"
      "<w:num w:numId=\"5\"><w:abstractNumId w:val=\"1\"/></w:num>"
      "<w:num w:numId=\"6\"><w:abstractNumId w:val=\"77\"/></w:num>"
      "</w:numbering>");
  struct Case {
    const char* num;
    uint8_t level;
    bool numbered;
  };
  for (Case c : {Case{"5", 0, true}, Case{"5", 1, false}, Case{"5", 2, false}, Case{"5", 3, true},
                 Case{"5", 4, false}, Case{"6", 0, false}, Case{"404", 0, false}}) {
    EXPECT_EQ(n.numbered(c.num, c.level), c.numbered) << c.num << "/" << int(c.level);
  }
  EXPECT_EQ(n.nums.at("5"), "1");
}

}  // namespace
