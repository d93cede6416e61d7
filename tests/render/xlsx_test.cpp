/*
 * Builds small XLSX packages in memory, or loads a stored workbook, hands the bytes to the XLSX
 * reader and checks the sheets, cell text, styles, notices and errors that come back. A test's XML
 * usually goes through rows and sheet_part, then one_sheet or package zips it with a workbook list
 * and its relationships, and xlsx::read takes the result with a set of Limits. Other tests call
 * the colour, theme, style and reference functions directly with bare XML. Row and column indexes
 * in the checks count from zero, while those in the XML count from one.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "render/html.hpp"
#include "render/numfmt.hpp"
#include "render/readers.hpp"
#include "render/xlsx/reader.hpp"
#include "tests/render/fixture_file.hpp"
#include "tests/render/golden_lines.hpp"
#include "tests/render/zip_writer.hpp"
#include "tests/support/late_work.hpp"

namespace {

using namespace tavix_render;
namespace px = xml::px;

const std::string kMain = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// The inner XML is pasted in unescaped and has to be in sheet order already, such as cols before
// the rows and mergeCells after them. The closing tag is added here, so a test of cut-off XML has
// to pass its own text instead.
std::string sheet_part(const std::string& inner) {
  return "<?xml version=\"1.0\"?><worksheet " + kMain + ">" + inner + "</worksheet>";
}

std::string rows(const std::string& cells) { return "<sheetData>" + cells + "</sheetData>"; }

// The position in sheets ties the fields together: attrs is keyed by that index from zero, while
// package derives the ids and file names from index + 1.
struct Book {
  std::vector<std::pair<std::string, std::string>> sheets;  // name, part (empty: no part)
  std::map<std::string, std::string> extra;                 // more parts by name
  std::map<size_t, std::string> attrs;                      // more attributes of a sheet entry
  std::string workbook_pr;
};

// Sheet i is listed with id rId(i+1) and its relationship points to worksheets/sheet(i+1).xml, so
// index 0 ends up in xl/worksheets/sheet1.xml. Names and attributes are not escaped and must be
// valid XML as given. The workbook and its relationships are written after the sheets, since both
// strings are complete only when the loop ends.
std::vector<uint8_t> package(const Book& b) {
  std::string list, rels;
  std::vector<zip_test::Entry> entries;
  for (size_t i = 0; i < b.sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    // The leading space keeps the extra attribute apart from the closing quote of r:id.
    std::string more = b.attrs.count(i) ? " " + b.attrs.at(i) : "";
    list += "<sheet name=\"" + b.sheets[i].first + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"" + more + "/>";
    rels += "<Relationship Id=\"rId" + n + "\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    // A sheet with an empty part keeps its list entry and its relationship, so the reader meets a
    // target that is not in the package.
    if (!b.sheets[i].second.empty()) entries.push_back({"xl/worksheets/sheet" + n + ".xml", b.sheets[i].second});
  }
  entries.push_back({"xl/workbook.xml", "<workbook " + kMain + ">" + b.workbook_pr + "<sheets>" + list +
                                            "</sheets></workbook>"});
  entries.push_back({"xl/_rels/workbook.xml.rels", "<Relationships>" + rels + "</Relationships>"});
  for (const auto& [name, data] : b.extra) entries.push_back({name, data});
  return zip_test::write(entries);
}

// The sheet is named S, and the notice text expected for a large sheet contains that name. The
// extra parts carry their full name in the package, such as xl/styles.xml.
std::vector<uint8_t> one_sheet(const std::string& part, std::map<std::string, std::string> extra = {},
                               std::string workbook_pr = {}) {
  Book b;
  b.sheets = {{"S", part}};
  b.extra = std::move(extra);
  b.workbook_pr = std::move(workbook_pr);
  return package(b);
}

using render_fixture::sheets_of;
using render_fixture::text_at;

std::vector<uint8_t> fixture(const char* name) { return render_fixture::bytes(name); }
using render_fixture::csv;

// Cuts from the opening body tag up to the last closing one, so the head of the page plays no part
// in a comparison. A page without the opening tag makes substr throw, which fails the test.
std::string body_of(const std::string& page) {
  size_t b = page.find("<body>");
  size_t e = page.rfind("</body>");
  return page.substr(b, e - b);
}

// Made by LibreOffice from a flat OpenDocument spreadsheet, with the CSV that
// LibreOffice writes of each sheet as it shows it (make-xlsx-fixtures.sh).
TEST(XlsxFixture, EveryCellShowsWhatLibreOfficeShows) {
  auto doc = xlsx::read(fixture("workbook.xlsx"), Limits{});
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->title, "Fruit sales");
  EXPECT_TRUE(doc->notices.empty());
  const auto& sheets = sheets_of(*doc);
  ASSERT_EQ(sheets.size(), 2u);  // "Secret" is hidden
  for (const Sheet& s : sheets) {
    SCOPED_TRACE(s.name);
    // The joined file name is a temporary that lives until the end of this full expression, so the
    // pointer from c_str() stays valid during the call to fixture.
    const auto table = render_fixture::csv(fixture(("workbook-" + s.name + ".csv").c_str()));
    ASSERT_FALSE(table.empty());
    // The loop below runs over the rows of the sheet, so a sheet with fewer rows than the CSV
    // would leave the remaining CSV rows uncompared without this check.
    ASSERT_GE(s.rows.size(), table.size());
    for (size_t r = 0; r < s.rows.size(); ++r) {
      // LibreOffice leaves out the empty rows at the end.
      const std::vector<std::string> none;
      const auto& want = r < table.size() ? table[r] : none;
      // Running to the longer of the two rows catches both a cell the reader lost and one it
      // added. A column past the end of the CSV row is expected to be empty.
      for (size_t c = 0; c < std::max(want.size(), s.rows[r].size()); ++c)
        EXPECT_EQ(text_at(s, r, c), c < want.size() ? want[c] : "") << r << "," << c;
    }
  }
  EXPECT_EQ(sheets[0].name, "Sales");
  EXPECT_EQ(sheets[1].name, "Notes");
}

TEST(XlsxFixture, StylesWidthsAndMerges) {
  auto doc = xlsx::read(fixture("workbook.xlsx"), Limits{});
  ASSERT_TRUE(doc);
  const Sheet& s = sheets_of(*doc)[0];
  const SheetCell& head = s.rows[0][0];
  EXPECT_TRUE(head.bold);
  EXPECT_EQ(head.color, (Rgb{0x44, 0x72, 0xC4}));  // theme colour 4, accent1
  EXPECT_EQ(head.fill, (Rgb{0xDD, 0xE8, 0xF5}));
  EXPECT_EQ(head.align, Align::Center);
  const SheetCell& warn = s.rows[4][0];
  EXPECT_EQ(warn.color, (Rgb{0xFF, 0, 0}));  // indexed 10
  EXPECT_EQ(warn.fill, (Rgb{0xFF, 0xFF, 0}));
  EXPECT_TRUE(warn.italic);
  EXPECT_EQ(s.rows[1][4].color, std::nullopt);  // red of the negative number format is not used
  EXPECT_EQ(s.rows[1][4].align, Align::Right);
  EXPECT_EQ(s.rows[3][1].align, Align::Center);  // boolean
  EXPECT_EQ(s.rows[3][3].align, Align::Center);  // error
  EXPECT_EQ(s.rows[1][0].align, Align::Left);
  ASSERT_EQ(s.merges.size(), 1u);
  // A merge gives its top left cell as indexes from zero and its size as counts, so row 4 is the
  // fifth row and cols 3 covers three columns.
  EXPECT_EQ(s.merges[0].row, 4u);
  EXPECT_EQ(s.merges[0].cols, 3u);
  ASSERT_EQ(s.widths.size(), 5u);
  // A width in characters becomes 5.25 times the characters plus 3.75, here 81.7425 + 3.75 =
  // 85.4925. The same rule turns a width of 10 into 56.25 in the test of column widths further
  // down.
  EXPECT_FLOAT_EQ(s.widths[0], 5.25f * 15.57f + 3.75f);
  EXPECT_EQ(s.total_rows, 5u);
  EXPECT_EQ(s.columns, 5u);
  const Sheet& notes = sheets_of(*doc)[1];
  ASSERT_EQ(notes.merges.size(), 1u);
  EXPECT_EQ(notes.merges[0].rows, 2u);
}

TEST(XlsxFixture, GoldenSheetPages) {
  auto doc = xlsx::read(fixture("workbook.xlsx"), Limits{});
  ASSERT_TRUE(doc);
  // The unit selects the sheet by its index from zero, while the golden names count from one: unit
  // 0 is compared with xlsx_sheet1.
  for (size_t unit : {0u, 1u})
    golden_lines::check("xlsx_sheet" + std::to_string(unit + 1), body_of(html::html(*doc, html::View{{}, unit})),
                        {"<tr", "<div class=\"cap\"", "<colgroup", "<div class=\"sheet\""});
}

// The colour elements of a styles part as the parser delivers them.
std::optional<Rgb> colour(const std::string& tag, const std::vector<Rgb>& theme) {
  px::Parser p(tag);
  // The parser has to stand on the element before color_of can read its attributes, so this step
  // must come first.
  p.next();
  return xlsx::color_of(p, theme);
}

// The attributes are tried in the order rgb, indexed, theme. One that is present may still hand
// over to the next: an index that is no number, negative or too large to read falls through to the
// theme, but index 64 is readable and ends the search without a colour. A tint leaves the theme
// colour as it is, and theme 12 is the first index past the twelve entries.
TEST(XlsxStyles, ColourPrecedence) {
  std::vector<Rgb> theme(12);
  theme[1] = {0x11, 0x11, 0x11};
  theme[4] = {0x44, 0x72, 0xC4};
  const Rgb red{0xFF, 0, 0}, green{0x12, 0x34, 0x56};
  struct Case {
    const char* tag;
    std::optional<Rgb> want;
  } cases[] = {
      {"<color rgb=\"FF123456\"/>", green},
      {"<color rgb=\"123456\"/>", green},
      {"<color rgb=\"#123456\" theme=\"4\"/>", std::nullopt},  // a bad rgb is final
      {"<color rgb=\"FF123456\" indexed=\"10\" theme=\"4\"/>", green},
      {"<color indexed=\"10\" theme=\"4\"/>", red},
      {"<color indexed=\"+10\"/>", red},
      {"<color indexed=\"64\" theme=\"4\"/>", std::nullopt},
      {"<color indexed=\"x\" theme=\"4\"/>", theme[4]},
      {"<color indexed=\"-1\" theme=\"4\"/>", theme[4]},
      {"<color indexed=\"99999999999\" theme=\"4\"/>", theme[4]},
      {"<color theme=\"1\" tint=\"0.5\"/>", theme[1]},
      {"<color theme=\"12\"/>", std::nullopt},
      {"<fgColor auto=\"1\"/>", std::nullopt},
      {"<color indexed=\"63\"/>", Rgb{0x33, 0x33, 0x33}},
      {"<color indexed=\"16\"/>", Rgb{0x80, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(colour(c.tag, theme), c.want) << c.tag;
  // With an empty list even a low theme index is out of range and gives no colour, which is what a
  // workbook without a theme part leads to.
  EXPECT_EQ(colour("<color theme=\"1\"/>", {}), std::nullopt);
}

// The part names dk1, lt1, dk2, lt2, but the list holds lt1, dk1, lt2, dk2 in slots 0 to 3,
// because cells refer to theme colours in that order. The accents follow from slot 4 and folHlink
// is the last, slot 11. A system colour is taken from its lastClr value.
TEST(XlsxStyles, ThemeListSwapsLightAndDark) {
  const std::string theme =
      "<a:theme xmlns:a=\"a\"><a:clrScheme><a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
      "<a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1><a:dk2><a:srgbClr val=\"44546A\"/></a:dk2>"
      "<a:lt2><a:srgbClr val=\"E7E6E6\"/></a:lt2><a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1>"
      "<a:accent2><a:srgbClr val=\"ED7D31\"/></a:accent2><a:accent3><a:prstClr val=\"red\"/></a:accent3>"
      "<a:folHlink><a:srgbClr val=\"954F72\"/></a:folHlink></a:clrScheme></a:theme>";
  auto list = xlsx::theme_colors(theme);
  ASSERT_EQ(list.size(), 12u);
  EXPECT_EQ(list[0], (Rgb{0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(list[1], (Rgb{0, 0, 0}));
  EXPECT_EQ(list[2], (Rgb{0xE7, 0xE6, 0xE6}));
  EXPECT_EQ(list[3], (Rgb{0x44, 0x54, 0x6A}));
  EXPECT_EQ(list[4], (Rgb{0x44, 0x72, 0xC4}));
  EXPECT_EQ(list[6], (Rgb{0, 0, 0}));  // accent3 only as a preset colour
  EXPECT_EQ(list[11], (Rgb{0x95, 0x4F, 0x72}));
  // No theme, or a theme without a colour scheme, gives an empty list and not twelve black
  // entries, so a later lookup finds no colour instead of a wrong black.
  EXPECT_TRUE(xlsx::theme_colors(std::nullopt).empty());
  EXPECT_TRUE(xlsx::theme_colors(std::string_view("<a:theme/>")).empty());
}

// Fonts and fills are found by their position, so the empty font and fill elements have to count:
// fillId 2 is green only because the bare fill before it takes slot 1. The xf elements under
// cellStyleXfs and cellStyles must not enter the list, or the style numbers of cells would shift.
// That leaves five formats.
TEST(XlsxStyles, CellFormatsTakeTheirFontFillAndFormat) {
  const std::vector<Rgb> theme(12, Rgb{1, 2, 3});
  // Format 165 is given twice, once written with a plus sign, and 0.0 is the text that has to win.
  // Format 166 is not defined and x is no number, so both end as General. Font 7, font -1 and fill
  // 9 are outside their lists and add nothing.
  const std::string part =
      "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"0.000\"/><numFmt numFmtId=\"+165\" "
      "formatCode=\"a\"/><numFmt numFmtId=\"165\" formatCode=\"0.0\"/><numFmt numFmtId=\"70000\" formatCode=\"x\"/>"
      "</numFmts><fonts><font/><font><b/><i val=\"0\"/><color theme=\"3\"/></font><font><b val=\"0\"/><i/></font>"
      "</fonts><fills><fill><patternFill patternType=\"none\"><fgColor rgb=\"FFFF0000\"/></patternFill></fill>"
      "<fill/><fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF00FF00\"/></patternFill></fill>"
      "<fill><patternFill patternType=\"solid\"/></fill></fills>"
      "<cellStyleXfs><xf numFmtId=\"164\" fontId=\"1\"><alignment horizontal=\"right\"/></xf></cellStyleXfs>"
      "<cellXfs><alignment horizontal=\"right\"/>"
      "<xf numFmtId=\"14\"/>"
      "<xf numFmtId=\"164\" fontId=\"1\" fillId=\"2\"><alignment horizontal=\"centerContinuous\"/></xf>"
      "<xf numFmtId=\"165\" fontId=\"2\" fillId=\"0\"><alignment horizontal=\"distributed\"/></xf>"
      "<xf numFmtId=\"166\" fontId=\"7\" fillId=\"3\"><alignment horizontal=\"fill\"/></xf>"
      "<xf numFmtId=\"x\" fontId=\"-1\" fillId=\"9\"><alignment horizontal=\"left\"/></xf>"
      "</cellXfs><cellStyles><xf numFmtId=\"1\"/></cellStyles></styleSheet>";
  auto list = xlsx::styles(part, theme);
  ASSERT_EQ(list.size(), 5u);
  // An absent value means that the format says nothing on that point. This is so for pattern none
  // even with a foreground colour, for a solid fill without a colour, and for the alignment fill.
  // In contrast, centerContinuous maps to centre and distributed to justify.
  struct Want {
    std::string format;
    bool bold, italic;
    std::optional<Rgb> color, fill;
    std::optional<Align> align;
  } want[] = {
      {"mm-dd-yy", false, false, std::nullopt, std::nullopt, std::nullopt},
      {"0.000", true, false, Rgb{1, 2, 3}, Rgb{0, 0xFF, 0}, Align::Center},
      {"0.0", false, true, std::nullopt, std::nullopt, Align::Justify},
      {"General", false, false, std::nullopt, std::nullopt, std::nullopt},
      {"General", false, false, std::nullopt, std::nullopt, Align::Left},
  };
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    // Format 14 is built in and has no numFmt entry in the part, so its expected text comes from
    // the numfmt table.
    EXPECT_EQ(list[i].format, i == 0 ? std::string(*numfmt::builtin_format(14)) : want[i].format);
    EXPECT_EQ(list[i].bold, want[i].bold);
    EXPECT_EQ(list[i].italic, want[i].italic);
    EXPECT_EQ(list[i].color, want[i].color);
    EXPECT_EQ(list[i].fill, want[i].fill);
    EXPECT_EQ(list[i].align, want[i].align);
  }
  EXPECT_TRUE(xlsx::styles("", theme).empty());
  EXPECT_EQ(xlsx::styles("<cellXfs><xf/><xf", theme).size(), 1u);  // broken XML keeps what was read
}

// CellRef holds the column first and then the row, both from zero. XFD is 24 * 676 + 6 * 26 + 4 =
// 16384, so its index is 16383. Lower case letters and a plus sign before the row are accepted,
// while a fourth letter, row 0 or a missing row is refused.
TEST(XlsxRefs, CellAndRangeReferences) {
  using tavix_formats::sheet::CellRef;
  EXPECT_EQ(xlsx::cell_ref("XFD1048576"), (CellRef{16383, 1048575}));
  EXPECT_EQ(xlsx::cell_ref("b+2"), (CellRef{1, 1}));
  for (const char* bad : {"AAAA1", "A0", "A", "A-1", ""}) EXPECT_EQ(xlsx::cell_ref(bad), std::nullopt) << bad;
  // Both corners belong to the range, so B2:C3 covers two rows and two columns. A single reference
  // is a range whose two corners are equal.
  auto r = xlsx::range_ref("B2:C3");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, (CellRef{1, 1}));
  EXPECT_EQ(r->last, (CellRef{2, 2}));
  auto one = xlsx::range_ref("D4");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->first, one->last);
  for (const char* bad : {"A1:", ":A1", "A1:B", "A1-B2"}) EXPECT_EQ(xlsx::range_ref(bad), std::nullopt) << bad;
}

// The row without a number follows row 5 and lands at index 5, and cells without a reference take
// the next column. Rows 1 to 4 exist only as empty rows, which makes six in all.
TEST(XlsxRead, CellKindsAndDefaults) {
  const std::string styles =
      "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"0.00\"/></numFmts><fonts><font/></fonts>"
      "<fills><fill/></fills><cellXfs><xf/><xf numFmtId=\"164\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
  // Shared strings are numbered from zero, and the empty si holds slot 2, so +3 finds base. Runs
  // are joined to rich and phonetic text is left out. Index 4 is past the end and x is no number,
  // so both show an ellipsis.
  const std::string strings =
      "<sst><si><t>plain</t></si><si><r><t>ri</t></r><r><t>ch</t></r></si><si/>"
      "<si><t>base</t><rPh><t>phonetic</t></rPh></si></sst>";
  auto doc = xlsx::read(
      one_sheet(sheet_part(rows(
                    "<row r=\"5\"><c><v>1e3</v></c><c t=\"b\"><v> 1 </v></c><c t=\"b\"><v>true</v></c>"
                    "<c t=\"e\"><v>#N/A</v></c><c t=\"s\"><v>1</v></c><c t=\"s\"><v>4</v></c>"
                    "<c t=\"s\"><v>x</v></c><c t=\"s\"><v>+3</v></c></row>"
                    "<row><c s=\"1\"><v>2.5</v></c><c><v>abc</v></c><c t=\"inlineStr\"><is><t>in</t><t>line</t></is></c>"
                    "<c t=\"str\"><f>A1</f><v>formula</v></c><c t=\"d\"><v>2024-01-02</v></c><c s=\"2\"><v>0</v></c>"
                    "<c s=\"99\"><v>-inf</v></c><c><v>NaN</v></c></row>")),
                {{"xl/styles.xml", styles}, {"xl/sharedStrings.xml", strings}}, "<workbookPr date1904=\"true\"/>"),
      Limits{});
  ASSERT_TRUE(doc);
  const Sheet& s = sheets_of(*doc)[0];
  ASSERT_EQ(s.rows.size(), 6u);
  EXPECT_TRUE(s.rows[0].empty());
  // A boolean is TRUE for 1, even with spaces around it, but the word true gives FALSE. The number
  // 1e3 is shown in full as 1000.
  const std::vector<std::string> row4 = {"1000", "TRUE", "FALSE", "#N/A", "rich", "\u2026", "\u2026", "base"};
  // The last value is serial 0 with date format 14, which is the first day of 1904 because the
  // workbook asks for that date system. The two cells after it are checked only for their
  // alignment.
  const std::vector<std::string> row5 = {"2.50", "abc", "inline", "formula", "2024-01-02", "1/1/1904"};
  for (size_t c = 0; c < row4.size(); ++c) EXPECT_EQ(text_at(s, 4, c), row4[c]) << c;
  for (size_t c = 0; c < row5.size(); ++c) EXPECT_EQ(text_at(s, 5, c), row5[c]) << c;
  EXPECT_EQ(s.rows[4][0].align, Align::Right);
  EXPECT_EQ(s.rows[4][1].align, Align::Center);
  EXPECT_EQ(s.rows[4][4].align, Align::Left);
  EXPECT_EQ(s.rows[5][1].align, Align::Left);  // letters in a number cell
  EXPECT_EQ(s.rows[5][6].align, Align::Right);  // -inf is a number
  EXPECT_EQ(s.rows[5][7].align, Align::Right);
}

// Serial 0 falls on 1 January 1904 only in the 1904 system, so the text of one cell tells which
// system was used. The value is compared with its case: True does not switch it on.
TEST(XlsxRead, Date1904OnlyForOneOrTrue) {
  const std::string styles = "<styleSheet><cellXfs><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
  const std::string part = sheet_part(rows("<row><c><v>0</v></c></row>"));
  for (auto [pr, want] : {std::pair{"<workbookPr date1904=\"1\"/>", true}, {"<workbookPr date1904=\"true\"/>", true},
                          {"<workbookPr date1904=\"True\"/>", false}, {"", false}}) {
    auto doc = xlsx::read(one_sheet(part, {{"xl/styles.xml", styles}}, pr), Limits{});
    ASSERT_TRUE(doc);
    EXPECT_EQ(text_at(sheets_of(*doc)[0], 0, 0) == "1/1/1904", want) << pr;
  }
}

// The col elements with min 0, with max below min and without max are all passed over, which
// leaves widths up to column 3. The reversed range C3:B2 is put in order and stands for the same
// block as B2:C3, so the two give one merge, and the unreadable reference x gives none.
TEST(XlsxRead, RowsColumnsWidthsMergesAndDimension) {
  auto doc = xlsx::read(
      one_sheet(sheet_part(
          "<dimension ref=\"A1:Z5000\"/><cols><col min=\"2\" max=\"3\" width=\"10\"/><col min=\"0\" max=\"1\" "
          "width=\"5\"/><col min=\"5\" max=\"4\" width=\"5\"/><col min=\"6\" width=\"5\"/></cols>" +
          rows("<row r=\"5\"><c><v>a</v></c><c><v>b</v></c></row><row><c r=\"C+7\"><v>c</v></c><c><v>d</v></c></row>"
               "<row r=\"0\"><c r=\"A1\" s=\"0\"/><c r=\"EU1\"><v>far</v></c></row>") +
          "<mergeCells><mergeCell ref=\"C3:B2\"/><mergeCell ref=\"B2:C3\"/><mergeCell ref=\"D4\"/>"
          "<mergeCell ref=\"A200:B201\"/><mergeCell ref=\"x\"/></mergeCells>")),
      Limits{});
  ASSERT_TRUE(doc);
  const Sheet& s = sheets_of(*doc)[0];
  EXPECT_EQ(text_at(s, 4, 0), "a");
  EXPECT_EQ(text_at(s, 4, 1), "b");
  EXPECT_EQ(text_at(s, 6, 2), "c");
  EXPECT_EQ(text_at(s, 5, 3), "d");  // the slot after C7, in the row of the row element
  ASSERT_EQ(s.widths.size(), 3u);
  // No accepted col element covers the first column, so it gets the default of 48. The refused
  // width of 5 would have given 30.
  EXPECT_FLOAT_EQ(s.widths[0], 48.0f);
  EXPECT_FLOAT_EQ(s.widths[1], 56.25f);
  EXPECT_FLOAT_EQ(s.widths[2], 56.25f);
  ASSERT_EQ(s.merges.size(), 2u);  // the one below the rows is dropped
  EXPECT_EQ(s.merges[0].row, 1u);
  EXPECT_EQ(s.merges[0].col, 1u);
  EXPECT_EQ(s.merges[0].rows, 2u);
  EXPECT_EQ(s.merges[0].cols, 2u);
  EXPECT_EQ(s.merges[1].rows * s.merges[1].cols, 1u);
  // The dimension raises the row total above the rows that hold cells. For columns the far cell
  // wins: Z is only 26, while EU is 5 * 26 + 21 = 151.
  EXPECT_EQ(s.total_rows, 5000u);
  EXPECT_EQ(s.columns, 151u);  // the cell in EU (column 150) is not shown but counts
  // The empty cell A1 is kept, but the one in EU is not stored, so the row does not grow to 151
  // cells.
  EXPECT_EQ(s.rows[0].size(), 1u);
}

// Hidden sheets and a sheet whose part is absent are dropped without a notice or an error as long
// as another sheet remains. If none remains, the read fails instead of giving an empty document.
TEST(XlsxRead, SheetsThatAreLeftOut) {
  const std::string part = sheet_part(rows("<row><c><v>1</v></c></row>"));
  Book b;
  b.sheets = {{"Hidden", part}, {"Very", part}, {"NoPart", ""}, {"Shown", part}};
  b.attrs = {{0, "state=\"hidden\""}, {1, "state=\"veryHidden\""}};
  auto doc = xlsx::read(package(b), Limits{});
  ASSERT_TRUE(doc);
  ASSERT_EQ(sheets_of(*doc).size(), 1u);
  EXPECT_EQ(sheets_of(*doc)[0].name, "Shown");

  Book only;
  only.sheets = {{"NoPart", ""}};
  auto none = xlsx::read(package(only), Limits{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().reason, "the workbook has no sheets to show");

  // A package without a workbook part fails with its own reason, distinct from a workbook whose
  // sheets all drop out.
  auto no_list = xlsx::read(zip_test::write({{"xl/other.xml", "<x/>"}}), Limits{});
  ASSERT_FALSE(no_list);
  EXPECT_EQ(no_list.error().reason, "the workbook has no list of sheets");

  // The sheet part is there under its usual name, but no relationship leads to it. The reader does
  // not guess the path from the name, so there is nothing to show.
  auto no_rels = xlsx::read(zip_test::write({{"xl/workbook.xml", "<workbook><sheets><sheet name=\"a\" r:id=\"rId1\"/>"
                                                                  "</sheets></workbook>"},
                                             {"xl/worksheets/sheet1.xml", part}}),
                            Limits{});
  ASSERT_FALSE(no_rels);
  EXPECT_EQ(no_rels.error().reason, "the workbook has no sheets to show");
}

// A damaged sheet differs from an absent one: it keeps its place in the list and shows a message
// as its first cell. The two relationship targets also cover both path forms, one relative to the
// workbook's folder and one from the root of the package.
TEST(XlsxRead, DamagedOptionalPartsAreSkipped) {
  const std::string part = sheet_part(rows("<row><c s=\"0\"><v>1</v></c></row>"));
  // The first sheet and every optional part as broken deflate streams.
  const std::vector<zip_test::Entry> entries = {
      {"xl/workbook.xml", "<workbook " + kMain + "><sheets><sheet name=\"Broken\" r:id=\"rId1\"/>"
                          "<sheet name=\"Fine\" r:id=\"rId2\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
                                     "<Relationship Id=\"rId2\" Target=\"/xl/worksheets/sheet2.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", part, UINT64_MAX, true},
      {"xl/worksheets/sheet2.xml", part},
      {"xl/styles.xml", "<styleSheet/>", UINT64_MAX, true},
      {"xl/theme/theme1.xml", "<a:theme/>", UINT64_MAX, true},
      {"xl/sharedStrings.xml", "<sst/>", UINT64_MAX, true},
      {"docProps/core.xml", "<x/>", UINT64_MAX, true},
  };
  auto doc = xlsx::read(zip_test::write(entries), Limits{});
  ASSERT_TRUE(doc) << doc.error().reason;
  const auto& sheets = sheets_of(*doc);
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_EQ(text_at(sheets[0], 0, 0), "[this sheet could not be read]");
  EXPECT_EQ(text_at(sheets[1], 0, 0), "1");
  // Style 0 has no entry to refer to once the styles part is lost, so the cell falls back to the
  // default alignment of a number.
  EXPECT_EQ(sheets[1].rows[0][0].align, Align::Right);
}

// Crafted sheets that ask for far more than they hold: each ends with a
// notice, and what is kept stays small.
TEST(XlsxRead, BudgetRunsOutAcrossSheets) {
  std::string cells;
  for (int r = 1; r <= 4; ++r) cells += "<row r=\"" + std::to_string(r) + "\"><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c></row>";
  Book b;
  b.sheets = {{"First", sheet_part(rows(cells))}, {"Second", sheet_part(rows(cells))}};
  Limits limits;
  // A row costs 1 and a stored cell costs 1, so a row of three cells takes 4 and two of them leave
  // 2.
  limits.budget = 10;
  auto doc = xlsx::read(package(b), limits);
  ASSERT_TRUE(doc);
  const auto& sheets = sheets_of(*doc);
  // Two full rows cost 4 each; the third row's first cell takes the last 2.
  ASSERT_EQ(sheets[0].rows.size(), 3u);
  EXPECT_EQ(sheets[0].rows[2].size(), 1u);
  // The budget belongs to the whole workbook and is not renewed per sheet. The second sheet finds
  // nothing left, yet it stays in the list with its own notice.
  EXPECT_TRUE(sheets[1].rows.empty());
  EXPECT_EQ(doc->notices, (std::vector<std::string>{"Sheet \"First\" is large, so only the first part of it is shown.",
                                                    "Sheet \"Second\" is large, so only the first part of it is shown."}));
}

TEST(XlsxRead, FarCornerAndLargeDimensionShowTheirCaption) {
  // The cell in XFD lies beyond the columns that are stored, so it only raises the totals. CV is
  // column 3 * 26 + 22 = 100 and could be stored, but rows are kept without gaps, so more than a
  // million empty rows would have to come before it.
  auto corner = xlsx::read(one_sheet(sheet_part(rows("<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>"
                                                     "<row r=\"1048576\"><c r=\"CV1048576\"><v>2</v></c></row>"))),
                           Limits{});
  ASSERT_TRUE(corner);
  const Sheet& c = sheets_of(*corner)[0];
  EXPECT_TRUE(c.rows.empty());
  EXPECT_EQ(c.total_rows, 1048576u);
  EXPECT_EQ(c.columns, 16384u);
  EXPECT_EQ(corner->notices.size(), 1u);  // the cell in CV cannot be paid for
  // The caption has to appear even though no row was kept, or the page would look like that of an
  // empty sheet.
  const std::string page = html::html(*corner, {});
  EXPECT_NE(page.find("Showing the first 0 of 1,048,576 rows"), std::string::npos);

  auto sparse = xlsx::read(one_sheet(sheet_part("<dimension ref=\"A1:Z5000\"/>" +
                                                rows("<row r=\"10\"><c><v>x</v></c></row>"))),
                           Limits{});
  ASSERT_TRUE(sparse);
  const Sheet& s = sheets_of(*sparse)[0];
  // The nine rows above the only filled one are kept as empty rows, so the index of a row still
  // matches its number in the sheet.
  EXPECT_EQ(s.rows.size(), 10u);
  EXPECT_EQ(s.total_rows, 5000u);
  EXPECT_EQ(s.columns, 26u);
  EXPECT_NE(html::html(*sparse, {}).find("Showing the first 10 of 5,000 rows"), std::string::npos);
}

TEST(XlsxRead, HugeSharedStringIsCutAndPaidFor) {
  const std::string huge(1'000'000, 'w');
  std::string cells;
  // Each of the 2200 cells points to the same string, so a small package asks for a copy of the
  // capped text per cell. The text is charged at each use, not once per shared string.
  for (int r = 0; r < 1100; ++r) cells += "<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>0</v></c></row>";
  auto doc = xlsx::read(one_sheet(sheet_part(rows(cells)), {{"xl/sharedStrings.xml", "<sst><si><t>" + huge +
                                                                                            "</t></si></sst>"}}),
                        Limits{});
  ASSERT_TRUE(doc);
  const Sheet& s = sheets_of(*doc)[0];
  ASSERT_FALSE(s.rows.empty());
  // The string is ASCII, so its size in bytes equals the number of characters that the cap counts.
  EXPECT_EQ(s.rows[0][0].text.size(), tavix_formats::sheet::kCellTextCap);
  size_t total = 0;
  for (const auto& row : s.rows)
    for (const auto& cell : row) total += cell.text.size();
  // The cap on one cell does not bound the sum, so the text of all kept cells is added up and held
  // against the separate limit for cell text.
  EXPECT_LE(total, xlsx::kMaxCellText);
  EXPECT_LT(s.rows.size(), 1100u);
  EXPECT_EQ(doc->notices, (std::vector<std::string>{"Sheet \"S\" is large, so only the first part of it is shown."}));
}

TEST(XlsxRead, CellTextIsCutAtCharacters) {
  std::string text;
  for (int i = 0; i < 40'000; ++i) text += "\u00e9";
  auto doc = xlsx::read(one_sheet(sheet_part(rows("<row><c t=\"inlineStr\"><is><t>" + text + "</t></is></c></row>"))),
                        Limits{});
  ASSERT_TRUE(doc);
  // The cap counts characters, and this one takes two bytes in UTF-8, so twice the cap in bytes is
  // kept. A cut by bytes would keep half as many characters and could split one.
  EXPECT_EQ(sheets_of(*doc)[0].rows[0][0].text, text.substr(0, 2 * tavix_formats::sheet::kCellTextCap));
}

TEST(XlsxRead, MalformedXmlKeepsWhatWasRead) {
  // The text goes in without sheet_part, which would add a closing tag after the break. The first
  // row is complete and stays, and the second has only an unfinished cell and leaves no row
  // behind.
  auto doc = xlsx::read(one_sheet("<worksheet><sheetData><row><c><v>1</v></c><c><v>2</v></c></row><row><c><v>3"),
                        Limits{});
  ASSERT_TRUE(doc);
  const Sheet& s = sheets_of(*doc)[0];
  EXPECT_EQ(text_at(s, 0, 1), "2");
  EXPECT_EQ(s.rows.size(), 1u);  // the open cell is dropped
}

TEST(XlsxRead, EndsSoonAfterTheDeadline) {
  // Fewer rows than any cap keeps: only the stop ends their reading early.
  std::string cells;
  for (int r = 0; r < 40'000; ++r) cells += "<row><c><v>1</v></c></row>";
  // The package is built once outside count, so count covers the reading alone. The shared pointer
  // keeps the bytes alive for as long as a copy of count exists, and copying count does not copy
  // them.
  auto bytes = std::make_shared<const std::vector<uint8_t>>(one_sheet(sheet_part(rows(cells))));
  // The budget is lifted to the maximum so that it cannot be what ends the reading. A failed read
  // counts as 0 rows.
  auto count = [bytes]() -> size_t {
    Limits limits;
    limits.budget = SIZE_MAX;
    auto doc = xlsx::read(*bytes, limits);
    return doc ? sheets_of(*doc).at(0).rows.size() : 0;
  };
  // This run without a deadline shows that no cap cuts the 40,000 rows. Only then does a smaller
  // count in the next check point to the stop.
  ASSERT_EQ(count(), 40'000u);
  EXPECT_LT(late_work::after_the_deadline("t-xlsx", count), 40'000u);
}

}  // namespace
