#include <gtest/gtest.h>

#include <string>

#include "render/cell_grid.hpp"
#include "render/odf/reader.hpp"
#include "render/readers.hpp"
#include "tests/render/zip_writer.hpp"

namespace {

using namespace tavix_render;

const std::string kSheetNs =
    "xmlns:office=\"o\" xmlns:text=\"t\" xmlns:style=\"s\" xmlns:fo=\"f\" xmlns:table=\"tb\" xmlns:draw=\"d\"";

const std::string kStyles =
    "<style:style style:name=\"wide\" style:family=\"table-column\"><style:table-column-properties "
    "style:column-width=\"1in\"/></style:style>"
    "<style:style style:name=\"mid\" style:family=\"table-cell\"><style:paragraph-properties "
    "fo:text-align=\"center\"/><style:text-properties fo:font-weight=\"bold\" fo:color=\"#112233\"/>"
    "<style:table-cell-properties fo:background-color=\"#ffeedd\"/></style:style>";

RenderResult<Document> read_sheets(const std::string& body, Limits limits = {}) {
  const std::string content = "<office:document-content " + kSheetNs + "><office:automatic-styles>" + kStyles +
                              "</office:automatic-styles><office:body><office:spreadsheet>" + body +
                              "</office:spreadsheet></office:body></office:document-content>";
  auto bytes = zip_test::write(
      {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
  return odf::read(bytes, limits);
}

std::string table(const std::string& rows) { return "<table:table table:name=\"S\">" + rows + "</table:table>"; }
std::string row(const std::string& cells, const std::string& attrs = "") {
  return "<table:table-row" + attrs + ">" + cells + "</table:table-row>";
}
std::string cell(const std::string& text, const std::string& attrs = "") {
  return "<table:table-cell" + attrs + "><text:p>" + text + "</text:p></table:table-cell>";
}

// Rows as lines, cells joined by "|".
std::string grid(const Sheet& s) {
  std::string out;
  for (size_t r = 0; r < s.rows.size(); ++r) {
    if (r) out += "\n";
    for (size_t c = 0; c < s.rows[r].size(); ++c) out += (c ? "|" : "") + s.rows[r][c].text;
  }
  return out;
}

const std::vector<Sheet>& sheets(const RenderResult<Document>& d) { return std::get<std::vector<Sheet>>(d->content); }

TEST(OdsCells, TextValuesAndCaps) {
  struct Case {
    const char* what;
    std::string body;
    std::string grid;
  };
  const std::string s500(500, ' '), long_text(40'000, 'w');
  const std::vector<Case> cases = {
      {"an empty paragraph between two leaves a line",
       row("<table:table-cell><text:p>A</text:p><text:p></text:p><text:p>B</text:p></table:table-cell>"), "A\n\nB"},
      {"an empty-element paragraph adds nothing",
       row("<table:table-cell><text:p>A</text:p><text:p/><text:p>B</text:p></table:table-cell>"), "A\nB"},
      {"the value stands in for missing text",
       row("<table:table-cell office:value-type=\"float\" office:value=\"3.5\"><text:p/></table:table-cell>"
           "<table:table-cell office:value-type=\"date\" office:date-value=\"2024-02-29\"/>"
           "<table:table-cell office:value-type=\"time\" office:time-value=\"PT1H\"/>"),
       "3.5|2024-02-29|PT1H"},
      {"a boolean without text shows nothing",
       row("<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/>" + cell("after")),
       "|after"},
      {"spaces, tabs and breaks", row(cell("a<text:s text:c=\"3\"/>b<text:tab/>c<text:line-break/>d<text:s/>")),
       "a   b\tc\nd "},
      {"at most 500 spaces at once", row(cell("a<text:s text:c=\"10000\"/>b")), "a" + s500 + "b"},
      {"references, spans and links", row(cell("R&amp;D <text:span>in <text:a>a link</text:a></text:span>")),
       "R&D in a link"},
      {"comments and pictures stay out",
       row("<table:table-cell><office:annotation><text:p>note</text:p></office:annotation><text:p>seen"
           "<draw:frame><draw:text-box><text:p>boxed</text:p></draw:text-box></draw:frame></text:p>"
           "</table:table-cell>"),
       "seen"},
      {"a cell keeps at most 32,767 characters", row(cell(long_text)), std::string(odf_calc::kMaxCellChars, 'w')},
      {"a gap puts the cell in its column",
       row("<table:table-cell table:number-columns-repeated=\"3\"/>" + cell("d")), "|||d"},
      {"a repeated cell is copied at most 64 times, the next one after it",
       row(cell("x", " table:number-columns-repeated=\"3\"") + cell("y", " table:number-columns-repeated=\"1000\"") +
           cell("next")),
       "x|x|x|" + [] {
         std::string s;
         for (int i = 0; i < 64; ++i) s += i ? "|y" : "y";
         return s;
       }() + "|next"},
      {"columns from 100 on are kept, a gap filled with at most 1,024 blanks",
       row(cell("a") + "<table:table-cell table:number-columns-repeated=\"16000\"/>" + cell("far")),
       "a" + std::string(1025, '|') + "far"},
      {"covered cells keep their columns",
       row(cell("m", " table:number-columns-spanned=\"2\"") + "<table:covered-table-cell/>" + cell("n")), "m||n"},
      {"blank rows are written before a row with content",
       row("<table:table-cell/>", " table:number-rows-repeated=\"2\"") + "<table:table-row/>" + row(cell("c")),
       "\n\n\nc"},
      {"a row with content is copied at most 50 times",
       row(cell("r"), " table:number-rows-repeated=\"200\"") + row(cell("end")),
       [] {
         std::string s;
         for (int i = 0; i < 50; ++i) s += "r\n";
         return s + "end";
       }()},
      {"LibreOffice's million repeated rows at the end cost nothing",
       row(cell("only")) + row("<table:table-cell table:number-columns-repeated=\"1024\"/>",
                               " table:number-rows-repeated=\"1048575\""),
       "only"},
      {"header rows and row groups are read like rows",
       "<table:table-header-rows>" + row(cell("h")) + "</table:table-header-rows><table:table-row-group>" +
           row(cell("g")) + "</table:table-row-group>",
       "h\ng"},
      {"shapes and named ranges are skipped",
       "<table:shapes><draw:frame><draw:text-box><text:p>shape</text:p></draw:text-box></draw:frame></table:shapes>"
       "<table:named-expressions><text:p>x</text:p></table:named-expressions>" + row(cell("kept")),
       "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = read_sheets(table(c.body));
    ASSERT_TRUE(d);
    ASSERT_EQ(sheets(d).size(), 1u);
    EXPECT_EQ(grid(sheets(d)[0]), c.grid);
    EXPECT_TRUE(d->notices.empty());
  }
}

TEST(OdsCells, RowsPastTheCapAreDroppedWithTheNotice) {
  auto d = read_sheets(table(row("<table:table-cell/>", " table:number-rows-repeated=\"1048576\"") + row(cell("lost"))) +
                       table(row(cell("next sheet"))));
  ASSERT_TRUE(d);
  ASSERT_EQ(sheets(d).size(), 2u);
  EXPECT_TRUE(sheets(d)[0].rows.empty());
  EXPECT_EQ(grid(sheets(d)[1]), "next sheet");
  ASSERT_EQ(d->notices.size(), 1u);
  EXPECT_EQ(d->notices[0], odf::kLongNotice);
}

TEST(OdsCells, StylesAlignmentMergesAndWidths) {
  auto d = read_sheets(
      "<table:table table:name=\"First\"><table:table-column table:style-name=\"wide\" "
      "table:number-columns-repeated=\"3\"/>" +
      row(cell("merged", " table:number-columns-spanned=\"2\" table:number-rows-spanned=\"3\" "
                         "table:style-name=\"mid\"") +
          "<table:covered-table-cell/>" + cell("7", " office:value-type=\"float\"") +
          cell("9", " office:value-type=\"percentage\" table:style-name=\"mid\"")) +
      row("<table:table-cell table:number-columns-spanned=\"2\"/>" + cell("t")) +
      "</table:table><table:table table:name=\"Second\"><table:table-column table:style-name=\"wide\"/>"
      "<table:table-column/>" +
      row(cell("a") + cell("b")) + "</table:table><table:table table:name=\"Empty\"></table:table><table:table/>");
  ASSERT_TRUE(d);
  const auto& s = sheets(d);
  ASSERT_EQ(s.size(), 3u);  // an empty-element table makes no sheet
  EXPECT_EQ(s[0].name, "First");
  const SheetCell& m = s[0].rows[0][0];
  EXPECT_EQ(m.align, Align::Center);
  EXPECT_TRUE(m.bold);
  EXPECT_FALSE(m.italic);
  EXPECT_EQ(m.color, (Rgb{0x11, 0x22, 0x33}));
  EXPECT_EQ(m.fill, (Rgb{0xFF, 0xEE, 0xDD}));
  EXPECT_EQ(s[0].rows[0][2].align, Align::Right);
  EXPECT_EQ(s[0].rows[0][3].align, Align::Center);  // the style wins over the number
  ASSERT_EQ(s[0].rows[1].size(), 2u);  // no covered cell after the empty spanned one
  EXPECT_EQ(s[0].rows[1][1].align, Align::Left);
  // The top-left cell of the second merge is empty: not recorded.
  ASSERT_EQ(s[0].merges.size(), 1u);
  EXPECT_EQ(s[0].merges[0].row, 0u);
  EXPECT_EQ(s[0].merges[0].col, 0u);
  EXPECT_EQ(s[0].merges[0].rows, 3u);
  EXPECT_EQ(s[0].merges[0].cols, 2u);
  // Three styled columns for a longest row of four: cut to the row, so kept.
  ASSERT_EQ(s[0].widths.size(), 3u);
  EXPECT_EQ(s[0].widths[0], 72.0f);
  EXPECT_EQ(s[0].columns, 4u);
  EXPECT_EQ(s[0].total_rows, 2u);
  EXPECT_TRUE(s[1].widths.empty());  // one column without a width: none kept
  EXPECT_EQ(s[2].name, "Empty");
  EXPECT_TRUE(s[2].rows.empty());
}

TEST(OdsCells, SharedBudgetPaysForStoredCellsOnly) {
  Limits limits;
  limits.budget = 10;
  std::string cells;
  for (int i = 0; i < 11; ++i) cells += row(cell(std::to_string(i)));
  auto d = read_sheets(table(cells) + table(row(cell("later"))), limits);
  ASSERT_TRUE(d);
  const auto& s = sheets(d);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].rows.size(), 10u);
  EXPECT_TRUE(s[1].rows.empty());
  ASSERT_EQ(d->notices.size(), 1u);
  EXPECT_EQ(d->notices[0], odf::kLongNotice);

  // Blank cells and rows before a stored cell cost nothing.
  limits.budget = 2;
  d = read_sheets(table("<table:table-row table:number-rows-repeated=\"9\"/>" +
                        row("<table:table-cell table:number-columns-repeated=\"10\"/>" + cell("far") + cell("end"))),
                  limits);
  ASSERT_TRUE(d);
  EXPECT_EQ(grid(sheets(d)[0]), std::string(9, '\n') + std::string(10, '|') + "far|end");
  EXPECT_TRUE(d->notices.empty());
}

// Text in columns A and BH of 3,000 rows: 6,000 stored cells, the whole sheet.
TEST(OdsCells, SparseWideSheetIsShownWhole) {
  std::string rows;
  for (int r = 0; r < 3000; ++r)
    rows += row(cell("a" + std::to_string(r)) + "<table:table-cell table:number-columns-repeated=\"58\"/>" +
                cell("bh" + std::to_string(r)));
  auto d = read_sheets(table(rows));
  ASSERT_TRUE(d);
  const Sheet& s = sheets(d)[0];
  ASSERT_EQ(s.rows.size(), 3000u);
  EXPECT_EQ(s.rows[2999][59].text, "bh2999");
  EXPECT_EQ(s.total_rows, 3000u);
  EXPECT_TRUE(d->notices.empty());
}

// A row holds at most 1,024 cells; the page of a sheet holds a bounded
// number of cells, blank ones included, and a sheet cut there gets its notice.
TEST(OdsCells, RowAndPageCaps) {
  std::string full;
  for (int i = 0; i < 16; ++i) full += cell("c" + std::to_string(i), " table:number-columns-repeated=\"64\"");
  auto d = read_sheets(table(row(full + cell("dropped"))));
  ASSERT_TRUE(d);
  ASSERT_EQ(sheets(d)[0].rows.size(), 1u);
  EXPECT_EQ(sheets(d)[0].rows[0].size(), 1024u);
  ASSERT_EQ(d->notices.size(), 1u);
  EXPECT_EQ(d->notices[0], odf::kLongNotice);

  // Two cells 1,024 columns apart in 300 rows would be 307,500 cells on the page.
  const std::string wide = row(cell("x") + "<table:table-cell table:number-columns-repeated=\"1023\"/>" + cell("y"),
                               " table:number-rows-repeated=\"50\"");
  std::string rows;
  for (int i = 0; i < 6; ++i) rows += wide;
  d = read_sheets("<table:table table:name=\"Wide\">" + rows + "</table:table>" + table(row(cell("next"))));
  ASSERT_TRUE(d);
  const Sheet& s = sheets(d)[0];
  EXPECT_EQ(s.longest_row, 1025u);
  EXPECT_EQ(s.rows.size(), kPageCells / (1025 + kRowCost));
  EXPECT_EQ(grid(sheets(d)[1]), "next");
  ASSERT_EQ(d->notices.size(), 1u);
  EXPECT_EQ(d->notices[0], large_sheet_notice("Wide"));
}

TEST(OdsCells, RepeatedTextIsPaidFromTheDocumentTotal) {
  // One 32,767-character paragraph copied over 64 columns and 50 rows would
  // be 100 MB of text.
  const std::string big(odf_calc::kMaxCellChars, 'z');
  auto d = read_sheets(table(row(cell(big, " table:number-columns-repeated=\"64\""),
                                 " table:number-rows-repeated=\"50\"")));
  ASSERT_TRUE(d);
  size_t bytes = 0;
  for (const auto& r : sheets(d)[0].rows)
    for (const auto& c : r) bytes += c.text.size();
  EXPECT_LE(bytes, odf_calc::kMaxSheetText);
  EXPECT_GT(bytes, odf_calc::kMaxSheetText - big.size());
  EXPECT_EQ(d->notices.size(), 1u);
}

TEST(OdsCells, RepeatCounts) {
  struct Case {
    const char* value;
    size_t n;
  };
  for (const Case& c : std::vector<Case>{{"5", 5}, {"+7", 7}, {"0", 1}, {"-3", 1}, {"", 1}, {"x", 1},
                                         {"1048576", 1048576}, {"99999999999999999999999", 1}}) {
    const std::string doc = "<c n=\"" + std::string(c.value) + "\"/>";
    xml::px::Parser p(doc);
    p.next();
    EXPECT_EQ(odf_calc::count(p, "n"), c.n) << c.value;
    EXPECT_EQ(odf_calc::count(p, "absent"), 1u);
  }
}

}  // namespace
