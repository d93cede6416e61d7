#include "extract/sheet.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/zip_maker.hpp"

using namespace tavix_extract;
using tavix_formats::sheet::Cell;
using tavix_formats::sheet::Range;
using tavix_formats::sheet::Value;
using tavix_test::make_zip;

namespace {

TEST(SheetCells, WritesValues) {
  struct Case {
    Value v;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {Value::of_integer(-42), "-42"},
      {Value::of_number(3), "3"},
      {Value::of_number(2.0), "2"},
      {Value::of_number(0.1), "0.1"},
      {Value::of_number(-2.5), "-2.5"},
      {Value::of_number(0.1 + 0.2), "0.30000000000000004"},
      {Value::of_number(1e21), "1000000000000000000000"},
      {Value::of_number(1e-7), "0.0000001"},
      {Value::of_number(-0.0), "0"},
      {Value::of_number(std::nan("")), std::nullopt},
      {Value::of_date(45292), "45292"},
      {Value::of_date(45292.75), "45292.75"},
      {Value::of_text(""), ""},
      {Value::of_text("x\ty"), "x\ty"},
      {Value::of_boolean(true), "true"},
      {Value::of_boolean(false), "false"},
      {Value::of_iso_date("2024-01-01T10:00:00"), "2024-01-01T10:00:00"},
      {Value::of_error("#N/A"), std::nullopt},
      {Value::empty(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sheet::value_text(c.v), c.text);
}

TEST(SheetCells, RowsAndSheets) {
  std::vector<Range> two(2);
  two[0].cells = {{0, 1, Value::of_text("x")}, {0, 0, Value::of_integer(1)}};
  two[1].cells = {{0, 0, Value::of_boolean(true)}};
  EXPECT_EQ(sheet::cells(two), "1\tx\n\ntrue\n\n");

  std::vector<Range> gaps(1);
  gaps[0].cells = {
      {0, 0, Value::of_text("a")}, {0, 1, Value::empty()}, {0, 2, Value::of_text("c")},
      {1, 0, Value::of_error("#N/A")}, {1, 1, Value::of_error("#DIV/0!")},
      {2, 0, Value::of_text("")}, {2, 2, Value::of_text("")},
      {3, 5, Value::of_text("first")}, {3, 5, Value::of_text("last")},
  };
  EXPECT_EQ(sheet::cells(gaps), "a\tc\n\t\nlast\n\n");

  std::vector<Range> empties(3);
  EXPECT_EQ(sheet::cells(empties), "\n\n\n");
  // A used range far from A1 writes no leading tabs or lines.
  std::vector<Range> far(1);
  far[0].cells = {{1'000'000, 16'000, Value::of_number(0.5)}, {2, 2, Value::of_text("C3")}};
  EXPECT_EQ(sheet::cells(far), "C3\n0.5\n\n");
}

std::string sheet_xml(const std::string& rows) {
  return "<worksheet xmlns=\"m\"><dimension ref=\"A1:Z99\"/><sheetData>" + rows + "</sheetData></worksheet>";
}

tavix_test::Files workbook(std::vector<std::string> sheets) {
  std::string wb = "<workbook xmlns:r=\"r\"><workbookPr date1904=\"0\"/><sheets>";
  std::string rels = "<Relationships>";
  tavix_test::Files files;
  for (size_t i = 0; i < sheets.size(); ++i) {
    std::string n = std::to_string(i + 1);
    wb += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"x/worksheet\" Target=\"/xl/worksheets/s" + n + ".xml\"/>";
    files.push_back({"xl/worksheets/s" + n + ".xml", sheets[i]});
  }
  rels += "<Relationship Id=\"rS\" Type=\"http://x/relationships/sharedStrings\" Target=\"strings.xml\"/>";
  files.push_back({"xl/workbook.xml", wb + "</sheets></workbook>"});
  files.push_back({"xl/_rels/workbook.xml.rels", rels + "</Relationships>"});
  files.push_back({"xl/strings.xml",
                   "<sst><si><t>zero</t></si><si><r><t>ri</t></r><r><t xml:space=\"preserve\">ch &amp; </t></r>"
                   "<rPh><t>PHONETIC</t></rPh></si><si/></sst>"});
  return files;
}

std::string text_of(const ReadResult& r) {
  return std::holds_alternative<DocText>(r) ? std::get<DocText>(r).text : "<failure>";
}

TEST(SheetXlsx, CellKinds) {
  auto bytes = make_zip(workbook({sheet_xml(
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>"
      "<c r=\"D1\" t=\"s\"><v>99</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>inline</t></is></c><c r=\"B2\" t=\"str\"><f>A1&amp;\"x\"</f>"
      "<v>formula text</v></c><c r=\"C2\"><f>1+1</f><v>2</v></c><c r=\"D2\" t=\"b\"><v>1</v></c>"
      "<c r=\"E2\" t=\"b\"><v>0</v></c></row>"
      "<row r=\"3\"><c r=\"A3\" t=\"e\"><v>#DIV/0!</v></c><c r=\"B3\" t=\"d\"><v>2024-01-01T00:00:00</v></c>"
      "<c r=\"C3\" s=\"4\"><v>45292</v></c><c r=\"D3\"><v>0.5</v></c><c r=\"E3\"><v>1.5E-3</v></c><c r=\"F3\"/></row>")}));
  EXPECT_EQ(text_of(sheet::xlsx(bytes)),
            "zero\trich & \t\n"
            "inline\tformula text\t2\ttrue\tfalse\n"
            "2024-01-01T00:00:00\t45292\t0.5\t0.0015\n\n");
}

TEST(SheetXlsx, PositionsAndSheets) {
  auto bytes = make_zip(workbook({
      // Cells without references follow their neighbours; rows without numbers follow theirs.
      sheet_xml("<row r=\"3\"><c r=\"C3\"><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>"),
      sheet_xml(""),
      sheet_xml("<row r=\"1\"><c r=\"A1\"><v>7</v></c></row><row r=\"2\"><c r=\"A2\"><v>8"),
  }));
  EXPECT_EQ(text_of(sheet::xlsx(bytes)), "1\t2\n3\n\n\n7\n\n");
}

TEST(SheetXlsx, MissingSheetIsPassedOverAndDamageIsCorrupt) {
  auto files = workbook({sheet_xml("<row><c><v>1</v></c></row>"), sheet_xml("<row><c><v>2</v></c></row>")});
  files.erase(files.begin());  // the first sheet's part
  EXPECT_EQ(text_of(sheet::xlsx(make_zip(files))), "2\n\n");

  for (const auto& bad : {make_zip({{"xl/other.xml", "<x/>"}}), make_zip({{"xl/workbook.xml", "<<<"}}),
                          std::vector<uint8_t>{'P', 'K', 3, 4}}) {
    auto r = sheet::xlsx(bad);
    ASSERT_TRUE(std::holds_alternative<ReadFailure>(r));
    EXPECT_EQ(std::get<ReadFailure>(r).message, "the Excel workbook is damaged and could not be opened");
  }
}

TEST(SheetXlsx, CellReferences) {
  using tavix_formats::sheet::cell_ref;
  using tavix_formats::sheet::CellRef;
  const std::pair<const char*, CellRef> good[] = {
      {"A1", {0, 0}}, {"aa10", {26, 9}}, {"XFD1048576", {16383, 1048575}}, {"B+12", {1, 11}},
      {"C4294967295", {2, 4294967294u}}};
  for (const auto& [text, at] : good) EXPECT_EQ(cell_ref(text), at) << text;
  for (const char* bad : {"", "A", "1", "A0", "AAAA1", "A1B", "A-1", "A+", "A++1", "A4294967296", "A 1"})
    EXPECT_EQ(cell_ref(bad), std::nullopt) << bad;
}

TEST(SheetXlsx, RowsAndCellsWithoutReferencesFollowTheirNeighbours) {
  auto files = workbook({sheet_xml("<row r=\"+2\"><c><v>1</v></c><c t=\"inlineStr\"><is><t>a</t>"
                                   "<rPh><t>x</t></rPh></is></c></row><row><c r=\"C+4\"><f>1+1</f><v>2</v></c></row>")});
  EXPECT_EQ(text_of(sheet::xlsx(make_zip(files))), "1\ta\n2\n\n");
}

}  // namespace
