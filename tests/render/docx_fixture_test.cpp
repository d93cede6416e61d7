#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "render/html.hpp"
#include "render/readers.hpp"
#include "render/render.hpp"
#include "tests/render/fixture_file.hpp"

namespace {

using namespace tavix_render;

using render_fixture::text_of;
std::vector<uint8_t> fixture(const char* name) { return render_fixture::bytes(name); }

// Made by LibreOffice from a flat OpenDocument source (make-docx-fixtures.sh).
TEST(DocxFixture, ReportWithHeadingsListsFieldsAndTwoSections) {
  auto bytes = fixture("report.docx");
  ASSERT_FALSE(bytes.empty());
  auto sniffed = sniff(bytes, "docx", Limits{});
  ASSERT_TRUE(sniffed);
  EXPECT_EQ(*sniffed, DocFormat::Docx);
  auto r = parse(bytes, "docx", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const Document& d = *r;
  EXPECT_EQ(d.title, "Quarterly report");
  EXPECT_TRUE(d.notices.empty());

  struct Want {
    const char* text;  // nullptr: a page break
    std::optional<uint8_t> heading;
    ListKind list;
    uint8_t level;
  };
  std::vector<Want> want = {
      {"Overview", 1, ListKind::None, 0},
      {"The quarter closed with record sales and a few risks.", std::nullopt, ListKind::None, 0},
      {"Highlights", 2, ListKind::None, 0},
      {"New customers", std::nullopt, ListKind::Bulleted, 0},
      {"Mostly in the north", std::nullopt, ListKind::Bulleted, 1},
      {"Lower costs", std::nullopt, ListKind::Bulleted, 0},
      {"Next steps", 2, ListKind::None, 0},
      {"Hire two engineers", std::nullopt, ListKind::Numbered, 0},
      {"Open the new office", std::nullopt, ListKind::Numbered, 0},
      {"Tab\tseparated\nand a second line.", std::nullopt, ListKind::None, 0},
      {nullptr, std::nullopt, ListKind::None, 0},
      {"Appendix", 1, ListKind::None, 0},
      {"The appendix is on an A4 page without a header.", std::nullopt, ListKind::None, 0},
  };
  const auto& flow = std::get<Flow>(d.content);
  ASSERT_EQ(flow.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    if (!want[i].text) {
      EXPECT_TRUE(std::holds_alternative<PageBreak>(flow[i].v)) << i;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Para>(flow[i].v)) << i;
    const Para& p = std::get<Para>(flow[i].v);
    EXPECT_EQ(text_of(flow[i]), want[i].text) << i;
    EXPECT_EQ(p.heading, want[i].heading) << i;
    EXPECT_EQ(p.list, want[i].list) << i;
    EXPECT_EQ(p.level, want[i].level) << i;
  }
  const Para& intro = std::get<Para>(flow[1].v);
  ASSERT_EQ(intro.runs.size(), 5u);
  EXPECT_TRUE(intro.runs[1].bold);
  EXPECT_TRUE(intro.runs[3].italic);
  EXPECT_EQ(intro.runs[3].color, (Rgb{0xC0, 0, 0}));
  EXPECT_EQ(intro.runs[0].size, 11.0f);
  EXPECT_EQ(std::get<Para>(flow[0].v).runs[0].size, 18.0f);

  // The first section is the longer one: Letter with one-inch side margins.
  ASSERT_TRUE(d.page);
  EXPECT_EQ(d.page->width, 612);
  EXPECT_EQ(d.page->height, 792);
  EXPECT_EQ(d.page->margin_left, 72);
  EXPECT_EQ(d.decor.header_space, 36);
  ASSERT_EQ(d.decor.header.size(), 1u);
  EXPECT_EQ(text_of(d.decor.header[0]), "Quarterly report header");
  ASSERT_EQ(d.decor.footer.size(), 1u);
  EXPECT_EQ(text_of(d.decor.footer[0]), "Page \xEE\x80\x80 of \xEE\x80\x81");

  // The page writer numbers the two pages.
  std::string page, html_page = html::html(d, {});
  bool tag = false;
  for (char c : html_page) {
    if (c == '<') tag = true;
    if (!tag) page += c;
    if (c == '>') tag = false;
  }
  EXPECT_NE(page.find("Page 1 of 2"), std::string::npos);
  EXPECT_NE(page.find("Page 2 of 2"), std::string::npos);
  EXPECT_NE(page.find("Mostly in the north"), std::string::npos);
  EXPECT_EQ(html_page.find("\xEE\x80\x80"), std::string::npos);
  EXPECT_EQ(html_page.find("\xEE\x80\x81"), std::string::npos);
}

}  // namespace
