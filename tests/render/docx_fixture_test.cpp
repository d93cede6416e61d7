/*
 * Parses three stored Word files from bytes to a Document and checks the result block by block.
 * Each test stops if the parse failed, then opens the flow and compares its paragraphs, tables,
 * pictures and frames with written-down expectations. The same Document goes on to the HTML
 * writer, whose output is either searched as plain text or compared with golden lines. Small
 * helpers reduce pages and cells to strings so that the expectations stay short.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "golden_lines.hpp"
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

  // The rows line up with the flow by index, so a block added to the source document shifts the
  // rows after it. For a row with a null text the other fields are not looked at.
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
  // This has to stop the test on a mismatch, because the loop indexes both by the same i.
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
  // Bold and italic pieces stay runs of their own: the second run is bold and the fourth italic,
  // with one run before, between and after them.
  const Para& intro = std::get<Para>(flow[1].v);
  ASSERT_EQ(intro.runs.size(), 5u);
  EXPECT_TRUE(intro.runs[1].bold);
  EXPECT_TRUE(intro.runs[3].italic);
  EXPECT_EQ(intro.runs[3].color, (Rgb{0xC0, 0, 0}));
  EXPECT_EQ(intro.runs[0].size, 11.0f);
  EXPECT_EQ(std::get<Para>(flow[0].v).runs[0].size, 18.0f);

  // The first section is the longer one: Letter with one-inch side margins.
  ASSERT_TRUE(d.page);
  // Sizes are in points, 72 to the inch: Letter is 8.5 x 72 = 612 by 11 x 72 = 792.
  EXPECT_EQ(d.page->width, 612);
  EXPECT_EQ(d.page->height, 792);
  EXPECT_EQ(d.page->margin_left, 72);
  EXPECT_EQ(d.decor.header_space, 36);
  ASSERT_EQ(d.decor.header.size(), 1u);
  EXPECT_EQ(text_of(d.decor.header[0]), "Quarterly report header");
  ASSERT_EQ(d.decor.footer.size(), 1u);
  // The parser leaves one mark where the page number goes and another for the page count. The page
  // writer fills them in, so further down the text reads 1 of 2 and neither mark may be left in
  // the HTML.
  EXPECT_EQ(text_of(d.decor.footer[0]), "Page \xEE\x80\x80 of \xEE\x80\x81");

  // The page writer numbers the two pages.
  std::string page, html_page = html::html(d, {});
  // Drops the tags so that text split by elements is found in one piece. The flag is set before
  // the copy and cleared after it, so neither bracket gets into the text.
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

std::string body_of(const std::string& page) {
  // Needs a page with both tags. The 6 is the length of the opening tag: with that tag at 1 and
  // the closing one at 9, the result is the 9 - 1 - 6 = 2 characters from 7 on.
  size_t b = page.find("<body>");
  size_t e = page.rfind("</body>");
  return page.substr(b + 6, e - b - 6);
}

std::string texts(const std::vector<Block>& blocks) {
  std::string s;
  for (const auto& b : blocks) s += text_of(b);
  return s;
}

TEST(DocxFixture, TablesWithMergesShadingNestingAndNoBorders) {
  auto r = parse(fixture("docx-tables.docx"), "docx", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const auto& flow = std::get<Flow>(r->content);
  ASSERT_EQ(flow.size(), 5u);
  const Table& t = std::get<Table>(flow[1].v);
  EXPECT_TRUE(t.borders);
  ASSERT_EQ(t.widths.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(t.widths[i], (std::vector<float>{144, 180, 144})[i], 0.1f);
  ASSERT_EQ(t.rows.size(), 3u);
  // Two cells fill three grid columns: the first spans two columns, the second spans two rows and
  // so takes the third column of the next row as well.
  ASSERT_EQ(t.rows[0].size(), 2u);
  EXPECT_EQ(texts(t.rows[0][0].blocks), "Two columns wide");
  EXPECT_EQ(t.rows[0][0].colspan, 2u);
  EXPECT_EQ(t.rows[0][1].rowspan, 2u);
  EXPECT_EQ(t.rows[0][1].shading, (Rgb{0xFF, 0xE0, 0x80}));
  ASSERT_EQ(t.rows[1].size(), 2u);  // the merged cell's continuation is left out
  EXPECT_FALSE(t.rows[1][0].shading);
  EXPECT_EQ(std::get<Para>(t.rows[1][0].blocks.at(0).v).shading, (Rgb{0xC0, 0xE0, 0xFF}));
  const auto& nested = t.rows[1][1].blocks;
  ASSERT_GE(nested.size(), 2u);
  const Table& inner = std::get<Table>(nested[0].v);
  ASSERT_EQ(inner.rows.size(), 1u);
  EXPECT_EQ(texts(inner.rows[0][1].blocks), "Inner 2");
  EXPECT_EQ(texts({nested[1]}), "Below the inner table");
  // The row span of two has ended, so this row has its full three cells again.
  EXPECT_EQ(t.rows[2].size(), 3u);
  EXPECT_FALSE(std::get<Table>(flow[3].v).borders);
  golden_lines::check("docx_tables", body_of(html::html(*r, {})), {"<tr", "<table", "<p"});
}

TEST(DocxFixture, DrawingsWithPicturesFloatsTextBoxFreeformAndMetafile) {
  auto r = parse(fixture("docx-drawings.docx"), "docx", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const auto& flow = std::get<Flow>(r->content);
  // One letter per block: P paragraph, I image, and frames by placement:
  // A aligned, L and R floats, X absolute.
  std::string kinds;
  // The pointers lead into the flow held by r, so they hold only while r is alive and unchanged.
  std::vector<const Frame*> frames;
  for (const auto& b : flow) {
    if (std::holds_alternative<Para>(b.v)) kinds += "P";
    else if (std::holds_alternative<Image>(b.v)) kinds += "I";
    else if (const auto* f = std::get_if<Frame>(&b.v)) {
      frames.push_back(f);
      kinds += std::holds_alternative<pos::Aligned>(f->pos)      ? "A"
               : std::holds_alternative<pos::FloatLeft>(f->pos)  ? "L"
               : std::holds_alternative<pos::FloatRight>(f->pos) ? "R"
               : std::holds_alternative<pos::Anchored>(f->pos)   ? "X"
                                                                 : "?";
    } else kinds += "?";
  }
  EXPECT_EQ(kinds, "PPALPRPXPXPPPIP");
  ASSERT_EQ(frames.size(), 5u);
  const Image& centred = std::get<Image>(frames[0]->blocks.at(0).v);
  EXPECT_STREQ(centred.mime, "image/png");
  EXPECT_EQ(centred.alt, "Centred gradient");
  EXPECT_EQ(centred.width, 72.0f);
  EXPECT_EQ(centred.height, 36.0f);
  const Frame& box = *frames[3];
  EXPECT_EQ(texts(box.blocks), "A filled text box");
  EXPECT_EQ(box.background, (Rgb{0xD0, 0xF0, 0xD0}));
  EXPECT_TRUE(box.border);
  const Frame& freeform = *frames[4];
  EXPECT_TRUE(freeform.blocks.empty());
  EXPECT_EQ(freeform.background, (Rgb{0xFF, 0x80, 0x40}));
  EXPECT_NEAR(std::get<pos::Anchored>(freeform.pos).x, 36.0f, 0.1f);
  const Image& metafile = std::get<Image>(flow[13].v);
  EXPECT_STREQ(metafile.mime, "image/svg+xml");
  golden_lines::check("docx_drawings", body_of(html::html(*r, {})), {"<div", "<p", "<img", "<svg"});
}

}  // namespace
