#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "render/cell_grid.hpp"
#include "render/html.hpp"
#include "tests/render/golden_lines.hpp"

namespace {

using namespace tavix_render;
using html::View;

SheetCell cell(std::string text) {
  SheetCell c;
  c.text = std::move(text);
  return c;
}

std::vector<SheetCell> row_of(std::initializer_list<const char*> texts) {
  std::vector<SheetCell> r;
  for (const char* t : texts) r.push_back(cell(t));
  return r;
}

std::string sheet_html(const Sheet& s, std::vector<std::string> terms = {}) {
  html::Writer w;
  w.terms = html::terms_of(terms);
  html::write_sheet(w, s);
  return w.out;
}

std::string body_of(const std::string& page) {
  size_t b = page.find("<body>");
  size_t e = page.rfind("</body>");
  return page.substr(b + 6, e - b - 6);
}

// The cells of one data row (0-based), without the row-number cell.
std::string row_html(const std::string& sheet, size_t r) {
  size_t at = 0;
  for (size_t i = 0; i <= r + 1; ++i) at = sheet.find("<tr>", at) + 4;
  at = sheet.find("</th>", at) + 5;
  return sheet.substr(at, sheet.find("</tr>", at) - at);
}

bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

TEST(SheetHtml, GoldenSheetWithClippedMerges) {
  Sheet s;
  s.name = "Q&A <2024>";
  s.widths = {60, 80.5f, std::numeric_limits<float>::quiet_NaN()};
  s.rows = {row_of({"Region", "Sales", "", "Total"}), row_of({"North", "1,200"}), row_of({}),
            row_of({"a<b", "line\none", "x"})};
  s.rows[0][0].bold = true;
  s.rows[0][0].fill = Rgb{0xee, 0xee, 0xee};
  s.rows[0][3].italic = true;
  s.rows[0][3].color = Rgb{255, 0, 0};
  s.rows[0][3].align = Align::Right;
  s.rows[1][1].align = Align::Center;
  s.rows[3][1].align = Align::Justify;
  s.merges = {
      {0, 1, 2, 2},            // inside: 2 × 2 at B1
      {2, 0, 1, 3},            // on an empty row, past its cells
      {3, 2, 7, 9},            // reaches past the last row and column: cut to 1 × 2
      {1, 3, 1, std::numeric_limits<size_t>::max()},  // a width that would overflow
      {9, 0, 2, 2},            // starts below the rows: covers nothing
  };
  s.total_rows = 1234567;
  Document d;
  d.content = std::vector<Sheet>{Sheet{}, s};
  std::string body = body_of(html::html(d, View{{"b", "north"}, 1}));
  golden_lines::check("sheet", body, {"<tr", "<div class=\"cap\"", "<colgroup"});
}

TEST(SheetHtml, WhichSheet) {
  auto named = [](std::string name) {
    Sheet s;
    s.name = std::move(name);
    return s;
  };
  Document d;
  d.content = std::vector<Sheet>{named("one"), named("two"), named("three")};
  EXPECT_TRUE(has(body_of(html::html(d, View{{}, 1})), "<h2>two</h2>"));
  EXPECT_TRUE(has(body_of(html::html(d, View{{}, 5})), "<h2>one</h2>"));
  d.content = std::vector<Sheet>{};
  EXPECT_EQ(body_of(html::html(d, View{})), "");
}

TEST(SheetHtml, EmptySheetAndCaption) {
  Sheet s;
  s.name = "S";
  const std::string bare =
      "<div class=\"sheet\"><h2>S</h2><table class=\"s\"><colgroup><col></colgroup><tr><th class=\"r\"></th></tr>"
      "</table>";
  EXPECT_EQ(sheet_html(s), bare + "</div>");
  s.total_rows = 3;
  EXPECT_EQ(sheet_html(s), bare + "<div class=\"cap\">Showing the first 0 of 3 rows</div></div>");

  Sheet big;
  big.rows.resize(100000);
  big.total_rows = 250000;
  EXPECT_TRUE(sheet_html(big).ends_with("<div class=\"cap\">Showing the first 100,000 of 250,000 rows</div></div>"));
  big.total_rows = 100000;
  EXPECT_FALSE(has(sheet_html(big), "cap"));
}

TEST(SheetHtml, ColumnCountAndNames) {
  Sheet s;
  s.widths = {10, 20, 30};
  s.rows = {row_of({"a", "b"}), row_of({"c"})};
  std::string out = sheet_html(s);
  EXPECT_TRUE(has(out, "<colgroup><col><col style=\"width:10pt\"><col style=\"width:20pt\"><col style=\"width:30pt\"></colgroup>"));
  EXPECT_EQ(row_html(out, 0), "<td>a</td><td>b</td><td></td>");
  EXPECT_EQ(row_html(out, 1), "<td>c</td><td></td><td></td>");
  // The table is as wide as its columns (and the row numbers), so a window
  // narrower than the sheet does not squeeze them.
  EXPECT_TRUE(has(out, "<table class=\"s\" style=\"width:96pt\">"));
  s.widths = {10};
  EXPECT_TRUE(has(sheet_html(s), "<table class=\"s\" style=\"width:94pt\">"));  // 36 + 10 + 48

  // Widths count up to 100 columns; longer rows still widen the table.
  Sheet wide;
  wide.widths.assign(150, 5);
  out = sheet_html(wide);
  EXPECT_TRUE(has(out, "<th>CV</th></tr>"));
  EXPECT_FALSE(has(out, "<th>CW</th>"));
  wide.rows = {std::vector<SheetCell>(703)};
  out = sheet_html(wide);
  EXPECT_TRUE(has(out, "<col style=\"width:5pt\"><col><col>"));
  for (const char* name : {"<th>A</th>", "<th>Z</th><th>AA</th><th>AB</th>", "<th>AZ</th><th>BA</th>",
                           "<th>ZZ</th><th>AAA</th></tr>"})
    EXPECT_TRUE(has(out, name)) << name;
}

TEST(SheetHtml, Merges) {
  std::string empties;
  for (int k = 0; k < 98; ++k) empties += "<td></td>";
  struct Case {
    std::vector<Merge> merges;
    size_t rows, cols;
    std::vector<std::string> want;  // the cells of every row
  };
  const std::vector<Case> cases = {
      {{{0, 1, 2, 3}}, 2, 4, {"<td></td><td colspan=\"3\" rowspan=\"2\"></td>", "<td></td>"}},
      // Cut at the last column and the last row; a span of 1 after the cut is still written.
      {{{0, 98, 1, 5}}, 1, 100, {empties + "<td colspan=\"2\"></td>"}},
      {{{1, 0, 4, 1}}, 2, 1, {"<td></td>", "<td rowspan=\"1\"></td>"}},
      // Sums that would overflow saturate.
      {{{0, 0, std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max()}}, 2, 2,
       {"<td colspan=\"2\" rowspan=\"2\"></td>", ""}},
      {{{std::numeric_limits<size_t>::max(), std::numeric_limits<size_t>::max(), 5, 5}}, 1, 1, {"<td></td>"}},
      // The later merge with the same first cell gives the spans; both cover.
      {{{0, 0, 1, 3}, {0, 0, 2, 1}}, 2, 3, {"<td rowspan=\"2\"></td>", "<td></td><td></td>"}},
      // Overlapping merges: a first cell under another merge is covered.
      {{{0, 0, 2, 2}, {1, 1, 2, 2}}, 3, 3,
       {"<td colspan=\"2\" rowspan=\"2\"></td><td></td>", "", "<td></td>"}},
      // Empty merges cover nothing, yet their first cells take the spans.
      {{{0, 0, 0, 3}, {0, 1, 2, 0}}, 1, 3, {"<td colspan=\"3\"></td><td rowspan=\"1\"></td><td></td>"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Sheet s;
    s.rows.assign(c.rows, {});
    s.widths.assign(c.cols, 1);
    s.merges = c.merges;
    std::string out = sheet_html(s);
    for (size_t r = 0; r < c.rows; ++r) {
      EXPECT_EQ(row_html(out, r), c.want[r]) << "case " << i << " row " << r;
    }
  }
}

TEST(SheetHtml, CellStylesAndMarks) {
  Sheet s;
  s.rows = {row_of({"plain", "loud", "a<b", "x\ny"})};
  s.rows[0][1].bold = true;
  s.rows[0][1].color = Rgb{255, 0, 0};
  s.rows[0][1].align = Align::Right;
  EXPECT_EQ(row_html(sheet_html(s, {"B"}), 0),
            "<td>plain</td><td style=\"font-weight:bold;color:#ff0000;text-align:right;\">loud</td>"
            "<td>a&lt;<mark>b</mark></td><td>x<br>y</td>");
}

TEST(SheetHtml, Thousands) {
  struct Case {
    size_t n;
    const char* want;
  };
  for (Case c : {Case{0, "0"}, Case{7, "7"}, Case{999, "999"}, Case{1000, "1,000"}, Case{1234, "1,234"},
                 Case{100000, "100,000"}, Case{1234567, "1,234,567"},
                 Case{std::numeric_limits<size_t>::max(), "18,446,744,073,709,551,615"}})
    EXPECT_EQ(html::thousands(c.n), c.want) << c.n;
}

TEST(SheetHtml, GridOutputFeedsTheWriter) {
  // A sheet filled through the grid is written as the readers will leave it.
  Sheet s;
  s.name = "Grid";
  size_t budget = 100;
  ASSERT_TRUE(place_cell(s, 1, 2, cell("late"), budget));
  set_col_width(s.widths, 0, 0, 30);
  s.merges = {{1, 0, 1, 2}, {5, 0, 1, 1}};
  keep_visible_merges(s);
  s.total_rows = 2;
  std::string out = sheet_html(s);
  EXPECT_TRUE(has(out, "<colgroup><col><col style=\"width:30pt\"><col><col></colgroup>"));
  EXPECT_EQ(row_html(out, 0), "<td></td><td></td><td></td>");
  EXPECT_EQ(row_html(out, 1), "<td colspan=\"2\"></td><td>late</td>");
}

}  // namespace
