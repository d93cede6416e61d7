#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "render/container.hpp"
#include "render/docx/reader.hpp"
#include "render/html.hpp"
#include "render/readers.hpp"
#include "tests/render/zip_writer.hpp"

namespace {

using namespace tavix_render;

const std::string kRels =
    "<Relationships><Relationship Id=\"rH1\" Target=\"header1.xml\"/><Relationship Id=\"rH2\" "
    "Target=\"header2.xml\"/><Relationship Id=\"rF1\" Target=\"/word/footer1.xml\"/>"
    "<Relationship Id=\"rX\" Target=\"http://example.com/h.xml\" TargetMode=\"External\"/>"
    "<Relationship Id=\"rGone\" Target=\"missing.xml\"/></Relationships>";

std::string part(const std::string& text) {
  return "<w:hdr><w:p><w:r><w:t>" + text + "</w:t></w:r></w:p></w:hdr>";
}

std::vector<zip_test::Entry> package(const std::string& body) {
  return {{"word/document.xml", "<w:document><w:body>" + body + "</w:body></w:document>"},
          {"word/_rels/document.xml.rels", kRels},
          {"word/header1.xml", part("first page")},
          {"word/header2.xml", part("every page")},
          {"word/footer1.xml",
           "<w:ftr><w:p><w:pPr><w:pStyle w:val=\"F\"/></w:pPr><w:r><w:t>Page </w:t></w:r>"
           "<w:fldSimple w:instr=\"PAGE\"><w:r><w:t>1</w:t></w:r></w:fldSimple></w:p></w:ftr>"},
          {"word/styles.xml", "<w:styles><w:style w:styleId=\"F\"><w:name w:val=\"footer\"/><w:rPr>"
                              "<w:sz w:val=\"16\"/></w:rPr></w:style></w:styles>"}};
}

RenderResult<Document> read(const std::vector<zip_test::Entry>& entries, Limits limits = {}) {
  auto bytes = zip_test::write(entries);
  return docx::read(bytes, limits);
}

std::string first_text(const std::vector<Block>& blocks) {
  if (blocks.empty() || !std::holds_alternative<Para>(blocks[0].v)) return "<none>";
  std::string s;
  for (const auto& r : std::get<Para>(blocks[0].v).runs) s += r.text;
  return s;
}

std::string paras(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "<w:p><w:r><w:t>x</w:t></w:r></w:p>";
  return s;
}

TEST(DocxRead, Failures) {
  auto no_body = read({{"word/styles.xml", "<w:styles/>"}});
  ASSERT_FALSE(no_body);
  EXPECT_EQ(no_body.error(), RenderError::unreadable("the document body is missing"));

  std::vector<uint8_t> junk = {'P', 'K', 3, 4, 1, 2, 3};
  auto damaged = docx::read(junk, Limits{});
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().kind, RenderError::Kind::Unreadable);

  auto bad_styles = package(paras(1));
  bad_styles.back().corrupt = true;
  auto r = read(bad_styles);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().reason, container::kPartDamaged);

  Limits small;
  small.max_part = 64;
  auto big = read({{"word/document.xml", "<w:document><w:body>" + paras(20) + "</w:body></w:document>"}}, small);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), RenderError::too_large());
}

TEST(DocxRead, BarePackageGetsLetterPageAndTenPointText) {
  auto r = read({{"word/document.xml", "<w:document><w:body>" + paras(2) + "</w:body></w:document>"}});
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->page);
  EXPECT_EQ(r->page->width, 612);
  EXPECT_EQ(r->page->height, 792);
  EXPECT_EQ(r->page->margin_left, 90);
  EXPECT_EQ(r->page->margin_right, 90);
  EXPECT_EQ(r->page->margin_top, 72);
  EXPECT_EQ(r->page->margin_bottom, 72);
  EXPECT_EQ(r->decor.border_kind, 2);
  EXPECT_TRUE(r->decor.header.empty());
  EXPECT_TRUE(r->decor.sections.empty());
  EXPECT_FALSE(r->title);
  const auto& flow = std::get<Flow>(r->content);
  ASSERT_EQ(flow.size(), 2u);
  EXPECT_EQ(std::get<Para>(flow[0].v).runs[0].size, 10.0f);
}

TEST(DocxRead, HeaderAndFooterChoice) {
  struct Case {
    std::string body;
    std::string header, footer;
  };
  const std::string refs =
      "<w:headerReference w:type=\"first\" r:id=\"rH1\"/><w:headerReference w:type=\"default\" r:id=\"rH2\"/>"
      "<w:footerReference r:id=\"rF1\"/>";
  for (const Case& c : std::vector<Case>{
           {paras(1) + "<w:sectPr>" + refs + "<w:titlePg/></w:sectPr>", "first page", "Page \xEE\x80\x80"},
           {paras(1) + "<w:sectPr>" + refs + "</w:sectPr>", "every page", "Page \xEE\x80\x80"},
           // The page-box section is the second: its default header even with a title page.
           {"<w:p><w:pPr><w:sectPr/></w:pPr></w:p>" + paras(3) + "<w:sectPr>" + refs + "<w:titlePg/></w:sectPr>",
            "every page", "Page \xEE\x80\x80"},
           {paras(1) + "<w:sectPr><w:headerReference r:id=\"rX\"/><w:footerReference r:id=\"rGone\"/></w:sectPr>",
            "<none>", "<none>"},
           {paras(1) + "<w:sectPr><w:headerReference r:id=\"nope\"/><w:headerReference w:type=\"even\" "
                       "r:id=\"rH1\"/></w:sectPr>",
            "<none>", "<none>"}}) {
    auto r = read(package(c.body));
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(first_text(r->decor.header), c.header) << c.body;
    EXPECT_EQ(first_text(r->decor.footer), c.footer) << c.body;
    if (!r->decor.footer.empty()) {
      EXPECT_EQ(std::get<Para>(r->decor.footer[0].v).runs[0].size, 8.0f);  // the style sheet read again
    }
  }
}

TEST(DocxRead, PageBoxFromTheLongestSection) {
  auto sect = [](int w, const char* extra) {
    return "<w:sectPr><w:pgSz w:w=\"" + std::to_string(w) + "\" w:h=\"15840\"/>" + extra + "</w:sectPr>";
  };
  auto body = [&](int a, int b, int c) {
    return paras(a - 1) + "<w:p><w:pPr>" + sect(10000, "<w:pgMar w:header=\"100\"/>") + "</w:pPr></w:p>" +
           paras(b - 1) + "<w:p><w:pPr>" + sect(11000, "") + "</w:pPr></w:p>" + paras(c) +
           sect(12000, "<w:pgBorders><w:top w:val=\"single\"/></w:pgBorders>");
  };
  struct Case {
    int a, b, c;
    float width;
    uint8_t border;
  };
  for (Case c : {Case{5, 40, 40, 600, 0}, Case{50, 3, 3, 500, 2}, Case{3, 50, 3, 550, 2}}) {
    auto r = read({{"word/document.xml", "<w:document><w:body>" + body(c.a, c.b, c.c) + "</w:body></w:document>"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->page->width, c.width) << c.a;
    EXPECT_EQ(r->decor.border_kind, c.border) << c.a;
    EXPECT_EQ(r->decor.header_space, 5.0f) << c.a;  // inherited from the first section
    // Each inner section ends with a page break; its empty carrier paragraph is not shown.
    const auto& flow = std::get<Flow>(r->content);
    EXPECT_EQ(flow.size(), static_cast<size_t>(c.a + c.b + c.c));
    EXPECT_EQ(std::count_if(flow.begin(), flow.end(), [](const Block& b) { return std::holds_alternative<PageBreak>(b.v); }), 2);
  }
}

// The cap counts the blocks shown: the paragraphs of a long table, not its
// rows and cells, and the section scan still sees every section after it.
TEST(DocxRead, LongTablesAndSectionsPastTheBlockCap) {
  std::string rows;
  for (int i = 0; i < 20'000; ++i) rows += "<w:tr><w:tc>" + paras(1) + "</w:tc><w:tc>" + paras(1) + "</w:tc></w:tr>";
  auto table = read({{"word/document.xml", "<w:document><w:body><w:tbl>" + rows + "</w:tbl>" + paras(1) +
                                               "</w:body></w:document>"}});
  ASSERT_TRUE(table);
  EXPECT_TRUE(table->notices.empty());
  const auto& flow = std::get<Flow>(table->content);
  EXPECT_EQ(flow.size(), 2u);
  EXPECT_EQ(std::get<Table>(flow.at(0).v).rows.size(), 20'000u);

  // 100 paragraphs on 500 pt pages, 60,000 on 550 pt pages from a new page,
  // then 10 on 600 pt pages that go on in the same page.
  auto sect = [](int w, const char* type) {
    return "<w:sectPr><w:type w:val=\"" + std::string(type) + "\"/><w:pgSz w:w=\"" + std::to_string(w) +
           "\" w:h=\"15840\"/></w:sectPr>";
  };
  std::string body = paras(99) + "<w:p><w:pPr>" + sect(10000, "nextPage") + "</w:pPr></w:p>" + paras(59'999) +
                     "<w:p><w:pPr>" + sect(11000, "nextPage") + "</w:pPr></w:p>" + paras(10) +
                     sect(12000, "continuous");
  auto r = read({{"word/document.xml", "<w:document><w:body>" + body + "</w:body></w:document>"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->notices, std::vector<std::string>{docx::kLongNotice});
  EXPECT_EQ(r->page->width, 550.0f);
  const auto& long_flow = std::get<Flow>(r->content);
  // The first section's empty last paragraph gives way to its page break.
  ASSERT_GT(long_flow.size(), 100u);
  EXPECT_TRUE(std::holds_alternative<PageBreak>(long_flow[99].v));
}

TEST(DocxRead, TitleAndLongDocumentNotice) {
  auto with_title = [](const std::string& title) {
    return std::vector<zip_test::Entry>{
        {"word/document.xml", "<w:document><w:body>" + paras(1) + "</w:body></w:document>"},
        {"docProps/core.xml", "<cp:coreProperties><dc:title>" + title + "</dc:title></cp:coreProperties>"}};
  };
  auto r = read(with_title("Q &amp; A"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title, "Q & A");
  EXPECT_TRUE(r->notices.empty());
  auto blank = read(with_title("   "));
  ASSERT_TRUE(blank);
  EXPECT_FALSE(blank->title);

  auto long_doc = read({{"word/document.xml", "<w:document><w:body>" + paras(50'001) + "</w:body></w:document>"}});
  ASSERT_TRUE(long_doc);
  EXPECT_EQ(std::get<Flow>(long_doc->content).size(), docx::kMaxBlocks);
  ASSERT_EQ(long_doc->notices.size(), 1u);
  EXPECT_EQ(long_doc->notices[0], "This document is long, so only the first part is shown.");
}

}  // namespace
