#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "formats/sheet_cells.hpp"
#include "render/html.hpp"
#include "render/readers.hpp"
#include "render/xls/reader.hpp"
#include "render/xlsx/reader.hpp"
#include "tests/render/fixture_file.hpp"
#include "tests/render/golden_lines.hpp"
#include "tests/render/xls_crafted.hpp"
#include "tests/support/late_work.hpp"

namespace {

using namespace tavix_render;
using biff_test::add;
using biff_test::add16;
using biff_test::add32;
using biff_test::bof;
using biff_test::boolerr;
using biff_test::cell_head;
using biff_test::formula_special;
using biff_test::label5;
using biff_test::labelsst;
using biff_test::number;
using biff_test::rec;
using biff_test::rk;
using biff_test::sst;
using biff_test::string8;
using biff_test::with_xf;
using biff_test::workbook;
using xls_crafted::xls_file;
using Bytes = biff_test::Bytes;
namespace biff = tavix_formats::biff;

using render_fixture::sheets_of;
using render_fixture::text_at;

std::vector<uint8_t> fixture(const char* name) { return render_fixture::bytes(name); }

std::string body_of(const std::string& page) {
  size_t b = page.find("<body>");
  size_t e = page.rfind("</body>");
  return page.substr(b, e - b);
}

Bytes font(uint16_t color, bool bold = false, bool italic = false) {
  Bytes d;
  add16(d, 200);
  add16(d, italic ? 0x02 : 0);
  add16(d, color);
  add16(d, bold ? 700 : 400);
  d.resize(14, 0);
  return rec(0x0031, d);
}

// A BIFF8 XF: font, format, horizontal alignment and an optional solid fill.
Bytes xf(uint16_t font_index, uint16_t format, uint8_t halign, int fill = -1) {
  Bytes d(20, 0);
  d[0] = font_index & 0xFF;
  d[1] = font_index >> 8;
  d[2] = format & 0xFF;
  d[3] = format >> 8;
  d[6] = halign;
  if (fill >= 0) {
    d[17] = 0x04;  // pattern 1 in bits 26-31 of the u32 at 14
    d[18] = static_cast<uint8_t>(fill);
  }
  return rec(0x00E0, d);
}

Bytes format8(uint16_t index, const std::string& code) {
  Bytes d;
  add16(d, index);
  add16(d, static_cast<uint16_t>(code.size()));
  d.push_back(0);
  add(d, code);
  return rec(0x041E, d);
}

// Made by LibreOffice ("MS Excel 97") from a flat OpenDocument spreadsheet,
// and by ssconvert from that as Excel 95, each with the CSV that LibreOffice
// writes of its sheets (make-xls-fixtures.sh).
TEST(XlsFixture, EveryCellShowsWhatLibreOfficeShows) {
  for (std::string book : {"ledger", "ledger-biff5"}) {
    SCOPED_TRACE(book);
    auto doc = xls::read(fixture((book + ".xls").c_str()), Limits{});
    ASSERT_TRUE(doc) << doc.error().to_string();
    EXPECT_EQ(doc->title, "Harbour ledger");
    EXPECT_TRUE(doc->notices.empty());
    const auto& sheets = sheets_of(*doc);
    ASSERT_EQ(sheets.size(), 2u);  // "Crew list" is hidden
    EXPECT_EQ(sheets[0].name, "Ledger");
    EXPECT_EQ(sheets[1].name, "Tides");
    for (const Sheet& s : sheets) {
      SCOPED_TRACE(s.name);
      const auto table = render_fixture::csv(fixture((book + "-" + s.name + ".csv").c_str()));
      ASSERT_FALSE(table.empty());
      for (size_t r = 0; r < std::max(table.size(), s.rows.size()); ++r) {
        const std::vector<std::string> none;
        const auto& want = r < table.size() ? table[r] : none;
        for (size_t c = 0; c < kGridColumns; ++c) {
          std::string w = c < want.size() ? want[c] : "";
          // LibreOffice's CSV writes the Booleans of an .xls as 1 and 0.
          if (s.name == "Ledger" && r == 3 && (c == 1 || c == 2)) w = c == 1 ? "TRUE" : "FALSE";
          EXPECT_EQ(text_at(s, r, c), w) << r << "," << c;
        }
      }
    }
  }
}

TEST(XlsFixture, StylesWidthsMergesAndExtent) {
  auto doc = xls::read(fixture("ledger.xls"), Limits{});
  ASSERT_TRUE(doc);
  const Sheet& s = sheets_of(*doc)[0];
  const SheetCell& head = s.rows[0][0];
  EXPECT_TRUE(head.bold);
  EXPECT_EQ(head.color, (Rgb{0, 0, 0x80}));
  EXPECT_EQ(head.fill, (Rgb{0xCC, 0xFF, 0xCC}));
  EXPECT_EQ(head.align, Align::Center);
  const SheetCell& italic = s.rows[2][0];
  EXPECT_TRUE(italic.italic);
  EXPECT_FALSE(italic.bold);
  EXPECT_EQ(italic.color, (Rgb{0xFF, 0, 0}));
  EXPECT_EQ(s.rows[1][1].align, Align::Right);   // a date
  EXPECT_EQ(s.rows[3][0].align, Align::Left);    // the text formula
  EXPECT_EQ(s.rows[3][1].align, Align::Center);  // TRUE
  EXPECT_EQ(s.rows[3][3].align, Align::Center);  // #DIV/0!
  const SheetCell& warn = s.rows[4][0];
  EXPECT_TRUE(warn.bold && warn.italic);
  EXPECT_EQ(warn.fill, (Rgb{0xFF, 0xFF, 0}));
  ASSERT_EQ(s.merges.size(), 1u);
  EXPECT_EQ(s.merges[0].row, 4u);
  EXPECT_EQ(s.merges[0].col, 0u);
  EXPECT_EQ(s.merges[0].cols, 3u);
  ASSERT_GE(s.widths.size(), 5u);
  EXPECT_NEAR(s.widths[0], 115.2, 4);  // 1.6 inches
  EXPECT_NEAR(s.widths[1], 64.8, 4);   // 0.9 inches
  EXPECT_EQ(s.total_rows, 5u);

  const Sheet& tides = sheets_of(*doc)[1];
  EXPECT_EQ(tides.columns, 151u);  // "far east" is in column 150, out of sight
  ASSERT_EQ(tides.merges.size(), 1u);
  EXPECT_EQ(tides.merges[0].rows, 2u);
  EXPECT_EQ(tides.merges[0].cols, 2u);

  // Excel 95 keeps the fonts but not the fills.
  auto biff5 = xls::read(fixture("ledger-biff5.xls"), Limits{});
  ASSERT_TRUE(biff5);
  const SheetCell& head5 = sheets_of(*biff5)[0].rows[0][0];
  EXPECT_TRUE(head5.bold);
  EXPECT_EQ(head5.color, (Rgb{0, 0, 0x80}));
  EXPECT_EQ(head5.fill, std::nullopt);
}

// The Excel 95 file of the text extraction tests, written by ssconvert.
TEST(XlsFixture, CommittedBiff5Workbook) {
  auto doc = xls::read(fixture("../extract/binary-biff5.xls"), Limits{});
  ASSERT_TRUE(doc) << doc.error().to_string();
  EXPECT_EQ(doc->title, "Harbour Survey");
  const auto& sheets = sheets_of(*doc);
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(sheets[0].name, "Catch");
  EXPECT_EQ(text_at(sheets[0], 1, 0), "Mackerel");
  EXPECT_EQ(text_at(sheets[0], 1, 1), "12.5");
  EXPECT_EQ(sheets[0].rows[1][1].align, Align::Right);
  EXPECT_EQ(text_at(sheets[0], 2, 1), "3");
  EXPECT_EQ(sheets[1].name, "Notes");
}

TEST(XlsFixture, GoldenSheetPages) {
  const struct {
    const char* file;
    size_t unit;
    const char* golden;
  } pages[] = {{"ledger.xls", 0, "xls_sheet1"}, {"ledger.xls", 1, "xls_sheet2"}, {"ledger-biff5.xls", 0, "xls_biff5_sheet1"}};
  for (const auto& p : pages) {
    auto doc = xls::read(fixture(p.file), Limits{});
    ASSERT_TRUE(doc);
    golden_lines::check(p.golden, body_of(html::html(*doc, html::View{{}, p.unit})),
                        {"<tr", "<div class=\"cap\"", "<colgroup", "<div class=\"sheet\""});
  }
}

TEST(XlsStyles, ColourIndexes) {
  biff::Book book;
  book.palette = std::vector<biff::Rgb>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  biff::Book two = book;
  two.palette->pop_back();
  const struct {
    const biff::Book& book;
    uint16_t index;
    std::optional<Rgb> want;
  } cases[] = {
      {book, 0, Rgb{0, 0, 0}},        {book, 2, Rgb{0xFF, 0, 0}},     {book, 7, Rgb{0, 0xFF, 0xFF}},
      {book, 8, Rgb{1, 2, 3}},        {book, 10, Rgb{7, 8, 9}},        {two, 10, Rgb{0xFF, 0, 0}},  // default table
      {two, 63, Rgb{0x33, 0x33, 0x33}}, {book, 64, std::nullopt},    {book, 0x7FFF, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(xls::color(c.book, c.index), c.want) << c.index;
}

// XF records to cell styles: fonts by index (BIFF skips index 4), number
// formats of the workbook or built in, fills only in BIFF8, the alignments.
TEST(XlsStyles, XfToStyle) {
  biff::Book book;
  book.biff8 = true;
  for (uint16_t color : {8, 9, 10, 11, 12, 13}) book.fonts.push_back({color, false, false});
  book.fonts[4] = {0x7FFF, true, true};  // the fifth FONT record
  book.formats[164] = "0.000";
  book.formats[10] = "0.0%";  // replaces a built-in code
  const std::string huge(xls::kMaxFormatCode + 1, '0');
  book.formats[165] = huge;
  auto raw = [](uint16_t font, uint16_t format, std::optional<uint8_t> halign, bool fill = false,
                uint16_t fill_color = 64) { return biff::RawXf{font, format, halign, fill, fill_color}; };
  auto style = [](std::string_view format, std::optional<Rgb> color, bool bold, bool italic,
                  std::optional<Rgb> fill, std::optional<Align> align) {
    xls::Style s;
    s.format = format;
    s.color = color;
    s.bold = bold;
    s.italic = italic;
    s.fill = fill;
    s.align = align;
    return s;
  };
  const Rgb black{0, 0, 0}, white{0xFF, 0xFF, 0xFF}, red{0xFF, 0, 0}, green{0, 0xFF, 0};
  const struct {
    const char* what;
    biff::RawXf xf;
    xls::Style want;
  } cases[] = {
      {"font 0", raw(0, 0, std::nullopt), style("General", black, false, false, std::nullopt, std::nullopt)},
      {"font 3", raw(3, 0, 0), style("General", green, false, false, std::nullopt, std::nullopt)},
      {"font 4 is entry 4", raw(4, 0, 1), style("General", std::nullopt, true, true, std::nullopt, Align::Left)},
      {"font 5 is entry 4", raw(5, 0, 2), style("General", std::nullopt, true, true, std::nullopt, Align::Center)},
      {"font 6 is entry 5", raw(6, 0, 3), style("General", Rgb{0xFF, 0xFF, 0}, false, false, std::nullopt, Align::Right)},
      {"font past the list", raw(7, 0, 4), style("General", std::nullopt, false, false, std::nullopt, std::nullopt)},
      {"justify", raw(0, 0, 5), style("General", black, false, false, std::nullopt, Align::Justify)},
      {"centre across", raw(0, 0, 6), style("General", black, false, false, std::nullopt, Align::Center)},
      {"distributed", raw(0, 0, 7), style("General", black, false, false, std::nullopt, Align::Justify)},
      {"own format", raw(0, 164, 0), style("0.000", black, false, false, std::nullopt, std::nullopt)},
      {"built-in format", raw(0, 14, 0), style("m/d/yyyy", black, false, false, std::nullopt, std::nullopt)},
      {"own code over a built-in id", raw(0, 10, 0), style("0.0%", black, false, false, std::nullopt, std::nullopt)},
      {"unknown format", raw(0, 200, 0), style("General", black, false, false, std::nullopt, std::nullopt)},
      {"format code too long", raw(0, 165, 0), style("General", black, false, false, std::nullopt, std::nullopt)},
      {"solid fill", raw(1, 0, 0, true, 10), style("General", white, false, false, red, std::nullopt)},
      {"fill of no colour", raw(1, 0, 0, true, 64), style("General", white, false, false, std::nullopt, std::nullopt)},
  };
  std::vector<biff::RawXf> xfs;
  for (const auto& c : cases) xfs.push_back(c.xf);
  book.xfs = xfs;
  const auto got = xls::styles(book);
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].want) << cases[i].what;

  // The same records as bytes, in BIFF8 and in BIFF5 (which has no fills).
  for (bool biff8 : {true, false}) {
    auto stream = workbook(biff8, {font(2, true), font(3), font(4), font(5), font(6, false, true), xf(5, 0, 2, 13)},
                           {{"S", {with_xf(number(0, 0, 1), 0)}}});
    auto doc = xls::read(xls_file(stream), Limits{});
    ASSERT_TRUE(doc);
    const SheetCell& cell = sheets_of(*doc)[0].rows[0][0];
    EXPECT_TRUE(cell.italic);
    EXPECT_EQ(cell.color, (Rgb{0xFF, 0, 0xFF}));
    EXPECT_EQ(cell.align, Align::Center);
    EXPECT_EQ(cell.fill, biff8 ? std::optional<Rgb>(Rgb{0xFF, 0xFF, 0}) : std::nullopt);
  }
}

TEST(XlsRead, FailuresAndGates) {
  const auto ok = workbook(true, {}, {{"S", {number(0, 0, 1)}}});
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    RenderError want;
  } cases[] = {
      {"not a compound file", {'a', 'b', 'c'}, RenderError::unreadable("the Office file's container is damaged")},
      {"no workbook stream", xls_file(ok, "Other"), RenderError::unreadable("a part of the Office file is missing or damaged")},
      {"three bytes", xls_file({0x09, 0x08, 0}), RenderError::unreadable(xls::kEmpty)},
      {"first record cut", xls_file({0x09, 0x08, 0x10, 0, 0, 6}), RenderError::unreadable(xls::kEmpty)},
      {"BIFF3", xls_file(rec(0x0209, Bytes(6, 0))), RenderError::unsupported()},
      {"BIFF4 version in a BIFF5 BOF", xls_file(bof(0x0400)), RenderError::unsupported()},
      {"not BIFF", xls_file(rec(0x0001, Bytes(6, 0))), RenderError::unreadable(xls::kNotExcel)},
      {"FILEPASS after other records",
       xls_file(workbook(true, {rec(0x0042, {0xE4, 0x04}), font(0), rec(0x002F, Bytes(6, 0))}, {{"S", {}}})),
       RenderError::encrypted()},
      {"only a hidden sheet", xls_file(workbook(true, {}, {{"S", {number(0, 0, 1)}, 1}})),
       RenderError::unreadable(xls::kNoSheets)},
      {"only a chart", xls_file(workbook(true, {}, {{"C", {}, 0, 2}})), RenderError::unreadable(xls::kNoSheets)},
  };
  for (const auto& c : cases) {
    auto doc = xls::read(c.file, Limits{});
    ASSERT_FALSE(doc) << c.what;
    EXPECT_EQ(doc.error(), c.want) << c.what;
  }
}

TEST(XlsRead, CellKindsAlignmentAndExtent) {
  Bytes colinfo;
  add16(colinfo, 1);
  add16(colinfo, 2);
  add16(colinfo, 2560);  // ten characters
  add16(colinfo, 15);
  Bytes merges;
  add16(merges, 2);
  for (uint16_t v : {5, 6, 0, 1, /* out of sight */ 0, 0, 120, 121}) add16(merges, v);
  Bytes dims(14, 0);
  dims[4] = 0x70;  // 70,000 rows
  dims[5] = 0x11;
  dims[6] = 0x01;
  dims[10] = 3;
  Bytes mulrk = cell_head(3, 0);
  mulrk.resize(4);
  for (uint32_t v : {6u, 7u}) {
    add16(mulrk, 0);
    add32(mulrk, v);
  }
  add16(mulrk, 1);
  Bytes mulblank = cell_head(3, 2);
  mulblank.resize(4);
  add16(mulblank, 2);
  add16(mulblank, 2);
  add16(mulblank, 3);
  auto stream = workbook(
      true,
      {font(0), font(0, true), font(0), font(0), xf(0, 0, 0), xf(0, 14, 2), xf(1, 0, 0, 10), format8(164, "0.000"), xf(0, 164, 0), sst({"a", "b", "c", "d", "e"})},
      {{"S",
        {rec(0x0200, dims), rec(0x007D, colinfo), with_xf(number(0, 0, 2.5), 0), with_xf(number(0, 1, 2.5), 1),
         with_xf(rk(0, 2, 6), 0), with_xf(rk(0, 3, 7), 0), with_xf(labelsst(1, 0, 7), 0), with_xf(labelsst(1, 1, 4), 2),
         with_xf(boolerr(1, 2, 0x07, true), 0), with_xf(boolerr(1, 3, 1, false), 0), with_xf(formula_special(2, 0, 0, 0), 0),
         string8("from a formula"), with_xf(formula_special(2, 1, 0, 0), 0), with_xf(number(2, 2, 45000), 1), with_xf(number(2, 3, 1.5), 3),
         rec(0x00BD, mulrk), rec(0x00BE, mulblank), with_xf(number(9, 150, 1), 0), rec(0x00E5, merges)}}});
  auto doc = xls::read(xls_file(stream), Limits{});
  ASSERT_TRUE(doc);
  const Sheet& s = sheets_of(*doc)[0];
  const struct {
    size_t row, col;
    const char* text;
    Align align;
  } cells[] = {
      {0, 0, "2.5", Align::Right},     {0, 1, "1/2/1900", Align::Center},  // m/d/yyyy, the XF's centre
      {0, 2, "1", Align::Right},       {0, 3, "0.01", Align::Right},
      {1, 0, "\u2026", Align::Left},   {1, 1, "e", Align::Left},
      {1, 2, "#DIV/0!", Align::Center}, {1, 3, "TRUE", Align::Center},
      {2, 0, "from a formula", Align::Left}, {2, 1, "", Align::Left},  // no STRING before the next cell
      {2, 2, "3/15/2023", Align::Center}, {2, 3, "1.500", Align::Right},
      {3, 0, "1", Align::Right},
      {3, 1, "0.01", Align::Right},    {3, 2, "", Align::Left},
      {3, 3, "", Align::Left},
  };
  for (const auto& c : cells) {
    EXPECT_EQ(text_at(s, c.row, c.col), c.text) << c.row << "," << c.col;
    if (c.row < s.rows.size() && c.col < s.rows[c.row].size()) {
      EXPECT_EQ(s.rows[c.row][c.col].align, c.align) << c.row << "," << c.col;
    }
  }
  EXPECT_TRUE(s.rows[1][1].bold);
  EXPECT_EQ(s.rows[1][1].fill, (Rgb{0xFF, 0, 0}));
  EXPECT_EQ(s.rows.size(), 4u);  // the cell in column 150 is not held
  EXPECT_EQ(s.total_rows, 70000u);
  EXPECT_EQ(s.columns, 151u);
  ASSERT_EQ(s.widths.size(), 3u);
  EXPECT_FLOAT_EQ(s.widths[0], kDefaultColumnWidth);
  EXPECT_FLOAT_EQ(s.widths[1], 56.25f);
  EXPECT_FLOAT_EQ(s.widths[2], 56.25f);
  EXPECT_TRUE(s.merges.empty());  // the first merge starts below the rows held, the second out of sight
  EXPECT_TRUE(doc->notices.empty());
}

TEST(XlsRead, MergesAndCountsWithoutDimensions) {
  Bytes merges;
  add16(merges, 1);
  for (uint16_t v : {0, 1, 0, 2}) add16(merges, v);
  auto doc = xls::read(xls_file(workbook(true, {}, {{"S", {number(0, 0, 1), number(3, 4, 2), rec(0x00E5, merges)}}})),
                       Limits{});
  ASSERT_TRUE(doc);
  const Sheet& s = sheets_of(*doc)[0];
  EXPECT_EQ(s.total_rows, 4u);
  EXPECT_EQ(s.columns, 5u);
  ASSERT_EQ(s.merges.size(), 1u);
  EXPECT_EQ(s.merges[0].rows, 2u);
  EXPECT_EQ(s.merges[0].cols, 3u);
}

// Merges are kept up to one allowance for the whole workbook: a file of
// 8-byte entries could otherwise name millions of them.
TEST(XlsRead, MergesAreCappedAcrossTheWorkbook) {
  std::vector<Bytes> records = {number(0, 0, 1)};
  for (size_t left = 60'000; left > 0;) {
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>(left, 8000));
    Bytes m;
    add16(m, n);
    for (uint16_t k = 0; k < n; ++k)
      for (uint16_t v : {0, 0, 0, 1}) add16(m, v);
    records.push_back(rec(0x00E5, m));
    left -= n;
  }
  auto doc = xls::read(xls_file(workbook(true, {}, {{"A", records}, {"B", records}})), Limits{});
  ASSERT_TRUE(doc);
  EXPECT_EQ(sheets_of(*doc)[0].merges.size(), 60'000u);
  EXPECT_EQ(sheets_of(*doc)[1].merges.size(), xls::kMaxMerges - 60'000);
}

// An Excel 5 "/Book" stream: 8-bit text in the workbook's code page.
TEST(XlsRead, Biff5BookInItsCodePage) {
  auto stream = workbook(false, {rec(0x0042, {0xE3, 0x04})}, {{"\xCB\xE8\xF1\xF2", {label5(0, 0, "\xCF\xF0")}}});
  auto doc = xls::read(xls_file(stream, "Book"), Limits{});
  ASSERT_TRUE(doc) << doc.error().to_string();
  const Sheet& s = sheets_of(*doc)[0];
  EXPECT_EQ(s.name, "\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82");  // Лист
  EXPECT_EQ(text_at(s, 0, 0), "\xD0\x9F\xD1\x80");        // Пр
}

TEST(XlsRead, BudgetRunsOutAcrossSheets) {
  std::vector<Bytes> cells;
  for (uint16_t r = 0; r < 4; ++r)
    for (uint16_t c = 0; c < 3; ++c) cells.push_back(number(r, c, r * 3 + c));
  Limits limits;
  limits.budget = 10;
  auto doc = xls::read(xls_file(workbook(true, {}, {{"First", cells}, {"Second", cells}, {"Empty", {}}})), limits);
  ASSERT_TRUE(doc);
  const auto& sheets = sheets_of(*doc);
  ASSERT_EQ(sheets.size(), 3u);
  // Two full rows cost 4 each; the third row's first cell takes the last 2.
  ASSERT_EQ(sheets[0].rows.size(), 3u);
  EXPECT_EQ(sheets[0].rows[2].size(), 1u);
  EXPECT_TRUE(sheets[1].rows.empty());
  EXPECT_EQ(sheets[1].columns, 1u);  // the walk stops at its first cell
  EXPECT_EQ(doc->notices, (std::vector<std::string>{"Sheet \"First\" is large, so only the first part of it is shown.",
                                                    "Sheet \"Second\" is large, so only the first part of it is shown."}));
}

// One long shared string in 100,000 cells: each cell keeps at most Excel's
// 32,767 characters, and the copies together stay within the text a
// workbook may bring into its sheets.
TEST(XlsRead, SharedStringCopiesArePaidFor) {
  const auto file = xls_crafted::shared_string_everywhere();
  auto doc = xls::read(file.bytes, Limits{});
  ASSERT_TRUE(doc);
  const Sheet& s = sheets_of(*doc)[0];
  ASSERT_FALSE(s.rows.empty());
  EXPECT_EQ(s.rows[0][0].text, std::string(tavix_formats::sheet::kCellTextCap, 'x'));
  size_t total = 0;
  for (const auto& row : s.rows)
    for (const auto& cell : row) total += cell.text.size();
  EXPECT_LE(total, xlsx::kMaxCellText);
  EXPECT_GT(total, xlsx::kMaxCellText / 2);
  EXPECT_EQ(doc->notices, (std::vector<std::string>{"Sheet \"S\" is large, so only the first part of it is shown."}));
}

// Sheet entries that name one substream again, or point into one another:
// each substream is walked once, and not thousands of times.
TEST(XlsRead, SheetsListedAgainAreReadOnce) {
  auto again = xls::read(xls_crafted::sheet_listed_again().bytes, Limits{});
  ASSERT_TRUE(again);
  ASSERT_EQ(sheets_of(*again).size(), 1u);
  EXPECT_EQ(sheets_of(*again)[0].name, "Sheet 0");
  EXPECT_EQ(sheets_of(*again)[0].rows.size(), 200u);
  EXPECT_TRUE(again->notices.empty());

  Limits no_cells;
  no_cells.budget = 0;
  auto spent = xls::read(xls_crafted::sheet_listed_again(3000, 1000).bytes, no_cells);
  ASSERT_TRUE(spent);
  EXPECT_EQ(spent->notices.size(), 1u);

  auto inside = xls::read(xls_crafted::sheet_listed_again(biff::kMaxSheets, 300'000, true).bytes, Limits{});
  ASSERT_TRUE(inside);
  EXPECT_LE(sheets_of(*inside).size(), 4u);
}

TEST(XlsRead, EndsSoonAfterTheDeadline) {
  // Fewer cells than any cap keeps: only the stop ends their reading early.
  std::vector<Bytes> cells;
  for (uint16_t r = 0; r < 40'000; ++r) cells.push_back(number(r, 0, 1.0));
  auto bytes = std::make_shared<const std::vector<uint8_t>>(xls_file(workbook(true, {}, {{"S", cells}})));
  auto count = [bytes] {
    Limits limits;
    limits.budget = SIZE_MAX;
    auto doc = xls::read(*bytes, limits);
    size_t n = 0;
    if (doc)
      for (const auto& row : sheets_of(*doc).at(0).rows) n += row.size();
    return n;
  };
  ASSERT_EQ(count(), 40'000u);
  EXPECT_LT(late_work::after_the_deadline("t-xls", count), 40'000u);
}

}  // namespace
