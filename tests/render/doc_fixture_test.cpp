// The Word 97 fixture that LibreOffice wrote ("MS Word 97") from
// doc-report.fodt (make-doc-fixtures.sh), read as the preview shows it.
#include <gtest/gtest.h>

#include "golden_lines.hpp"
#include "render/html.hpp"
#include "render/render.hpp"
#include "tests/render/fixture_file.hpp"

namespace {

using namespace tavix_render;
using render_fixture::text_of;
using render_fixture::visible_text;

std::string texts(const std::vector<Block>& blocks) {
  std::string s;
  for (const auto& b : blocks) s += text_of(b);
  return s;
}

TEST(WordBinFixture, ReportFromLibreOffice) {
  auto bytes = render_fixture::bytes("doc-report.doc");
  ASSERT_FALSE(bytes.empty());
  auto r = parse(bytes, "doc", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const Document& d = *r;
  EXPECT_EQ(d.title, "Field survey");
  EXPECT_TRUE(d.notices.empty());
  const auto& flow = std::get<Flow>(d.content);

  // One letter per block: P paragraph, T table, S section break, F frame.
  std::string kinds;
  for (const auto& b : flow)
    kinds += std::holds_alternative<Para>(b.v)           ? 'P'
             : std::holds_alternative<Table>(b.v)        ? 'T'
             : std::holds_alternative<SectionBreak>(b.v) ? 'S'
             : std::holds_alternative<Frame>(b.v)        ? 'F'
                                                         : '?';
  ASSERT_EQ(kinds, "PPPPPPPPPPPPPPPPTFPSPP");
  auto para = [&](size_t i) -> const Para& { return std::get<Para>(flow[i].v); };

  const Para& title = para(0);
  EXPECT_EQ(text_of(flow[0]), "Field survey");
  EXPECT_EQ(title.align, Align::Center);
  EXPECT_EQ(title.runs[0].size, 24.0f);
  EXPECT_TRUE(title.runs[0].bold);
  EXPECT_EQ(title.runs[0].font, "Liberation Sans");
  EXPECT_EQ(para(1).heading, 1);
  EXPECT_EQ(text_of(flow[1]), "Overview");

  const auto& runs = para(2).runs;
  ASSERT_EQ(runs.size(), 9u);
  EXPECT_EQ(runs[1].text, "seven sites");
  EXPECT_TRUE(runs[1].bold);
  EXPECT_EQ(runs[3].text, "two at risk");
  EXPECT_TRUE(runs[3].italic);
  EXPECT_EQ(runs[3].color, (Rgb{0xC0, 0, 0}));
  EXPECT_TRUE(runs[5].underline);
  EXPECT_EQ(runs[7].size, 16.0f);
  EXPECT_EQ(runs[0].size, 12.0f);
  EXPECT_EQ(runs[0].font, "Liberation Serif");
  EXPECT_EQ(para(2).space_after, 6.0f);

  EXPECT_EQ(para(3).line_height, 2.0f);
  EXPECT_EQ(para(4).shading, (Rgb{0xFF, 0xFF, 0x99}));
  ASSERT_TRUE(para(4).border_top);
  EXPECT_EQ(para(4).border_top->color, (Rgb{0, 0, 0xFF}));
  EXPECT_TRUE(para(5).right_tab);
  EXPECT_TRUE(para(5).leader);
  EXPECT_EQ(text_of(flow[5]), "Contents\t7");
  EXPECT_EQ(para(6).align, Align::Right);
  EXPECT_EQ(para(6).margin_left, 36.0f);

  // The emoji takes two character positions: the bold run starts on "bold".
  const auto& emoji = para(7).runs;
  ASSERT_EQ(emoji.size(), 3u);
  EXPECT_EQ(emoji[0].text, "Smile \xF0\x9F\x98\x80 ");
  EXPECT_EQ(emoji[1].text, "bold");
  EXPECT_TRUE(emoji[1].bold);
  EXPECT_FALSE(emoji[2].bold);

  EXPECT_EQ(para(8).heading, 2);
  struct Item {
    const char* text;
    ListKind list;
    uint8_t level;
  };
  const Item items[] = {{"North field", ListKind::Bulleted, 0},
                        {"Wet in spring", ListKind::Bulleted, 1},
                        {"South field", ListKind::Bulleted, 0},
                        {"1.\xC2\xA0\xC2\xA0" "Drain the north field", ListKind::None, 0},
                        {"a)\xC2\xA0\xC2\xA0" "Dig the ditch", ListKind::None, 0},
                        {"b)\xC2\xA0\xC2\xA0" "Lay the pipe", ListKind::None, 0},
                        {"2.\xC2\xA0\xC2\xA0" "Fence the south field", ListKind::None, 0}};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(text_of(flow[9 + i]), items[i].text) << i;
    EXPECT_EQ(para(9 + i).list, items[i].list) << i;
    EXPECT_EQ(para(9 + i).level, items[i].level) << i;
  }

  const Table& t = std::get<Table>(flow[16].v);
  EXPECT_TRUE(t.borders);
  EXPECT_EQ(t.widths, (std::vector<float>{144, 144, 144}));
  ASSERT_EQ(t.rows.size(), 2u);
  ASSERT_EQ(t.rows[0].size(), 3u);
  EXPECT_EQ(texts(t.rows[0][2].blocks), "Risk");
  EXPECT_EQ(t.rows[0][2].shading, (Rgb{0xC0, 0xE0, 0xFF}));
  EXPECT_FALSE(t.rows[0][0].shading);
  EXPECT_EQ(texts(t.rows[1][1].blocks), "12 ha");

  // The anchor's count is 0, as Word writes it: the shape's story entry
  // names it, so the box shows its text at its place, filled as it is.
  const Frame& shape = std::get<Frame>(flow[17].v);
  EXPECT_EQ(texts(shape.blocks), "Boxed note");
  EXPECT_TRUE(shape.background);
  EXPECT_EQ(shape.width, 180.0f);
  EXPECT_TRUE(std::holds_alternative<pos::Anchored>(shape.pos));
  EXPECT_EQ(text_of(flow[18]), "The text box above holds a note.");
  EXPECT_FALSE(para(18).heading);  // it ends at the section's last character
  EXPECT_EQ(para(18).runs.at(0).size, 12.0f);
  EXPECT_EQ(para(20).heading, 1);
  EXPECT_EQ(text_of(flow[20]), "Appendix");

  ASSERT_TRUE(d.page);
  EXPECT_EQ(d.page->width, 612);
  EXPECT_EQ(d.page->height, 792);
  EXPECT_EQ(d.page->margin_left, 72);
  EXPECT_EQ(d.page->margin_right, 72);

  const auto& s = d.decor.sections;
  ASSERT_EQ(s.size(), 2u);
  EXPECT_TRUE(s[0].title_page);
  EXPECT_EQ(texts(s[0].first_header), "Survey cover page");
  EXPECT_EQ(texts(s[0].header), "Field survey \xE2\x80\x94 Page \xEE\x80\x80 of \xEE\x80\x81");
  EXPECT_FALSE(s[0].first_page_number);
  EXPECT_EQ(s[1].first_page_number, 5u);
  EXPECT_FALSE(s[1].title_page);
  EXPECT_EQ(texts(s[1].header), texts(s[0].header));

  // Two pages, as LibreOffice prints the file: the cover header, then page 5.
  const std::string page = html::html(d, {});
  EXPECT_EQ(d.pages(), 2u);
  std::string shown = visible_text(page);
  EXPECT_NE(shown.find("Survey cover page"), std::string::npos);
  EXPECT_NE(shown.find("Field survey \xE2\x80\x94 Page 5 of 2"), std::string::npos);
  EXPECT_EQ(shown.find("Page 1 of"), std::string::npos);
  size_t b = page.find("<body>"), e = page.rfind("</body>");
  golden_lines::check("doc_report", page.substr(b + 6, e - b - 6), {"<p", "<h", "<ul", "<tr", "<table", "<div"});
}

}  // namespace
