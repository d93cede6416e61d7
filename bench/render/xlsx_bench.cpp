// A generated 50,000-cell workbook to a preview page, against LibreOffice
// converting the same file to HTML; and the peak memory of crafted workbooks
// that ask for far more than they hold, each read in a process of its own.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/render/against_libreoffice.hpp"
#include "render/html.hpp"
#include "render/readers.hpp"
#include "tests/render/zip_writer.hpp"

namespace {

const std::string kMain = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

std::vector<uint8_t> workbook(const std::string& sheet_inner, const std::string& strings = "<sst/>") {
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  return zip_test::write({
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
       "content-types\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
       "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/><Override PartName=\"/xl/"
       "workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
       "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"application/vnd.openxmlformats-"
       "officedocument.spreadsheetml.worksheet+xml\"/><Override PartName=\"/xl/styles.xml\" ContentType=\"application"
       "/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/><Override PartName=\"/xl/sharedStrings.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/></Types>"},
      {"_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas."
                      "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
                          rel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook " + kMain +
                              "><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
       "2006/relationships\"><Relationship Id=\"rId1\" Type=\"" + rel + "worksheet\" Target=\"worksheets/"
       "sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel + "styles\" Target=\"styles.xml\"/><Relationship "
       "Id=\"rId3\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
      {"xl/styles.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet " + kMain +
           "><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00;[Red]\\-#,##0.00\"/></numFmts>"
           "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font><font><b/><sz val=\"11\"/>"
           "<color rgb=\"FF1F3864\"/><name val=\"Calibri\"/></font></fonts><fills count=\"3\"><fill><patternFill "
           "patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill><fill><patternFill "
           "patternType=\"solid\"><fgColor rgb=\"FFDDE8F5\"/></patternFill></fill></fills><borders count=\"1\">"
           "<border/></borders><cellStyleXfs count=\"1\"><xf/></cellStyleXfs><cellXfs count=\"4\"><xf/>"
           "<xf fontId=\"1\" fillId=\"2\" applyFont=\"1\" applyFill=\"1\"/><xf numFmtId=\"164\" "
           "applyNumberFormat=\"1\"/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/></cellXfs></styleSheet>"},
      {"xl/sharedStrings.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + strings},
      {"xl/worksheets/sheet1.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet " + kMain + ">" + sheet_inner + "</worksheet>"},
  });
}

std::string col_name(int c) { return std::string(1, static_cast<char>('A' + c)); }

// 5,000 rows of 10 cells: names, amounts with a red-negative format, dates,
// plain numbers and booleans, under a styled header row.
std::vector<uint8_t> fifty_thousand_cells() {
  std::string strings = "<sst " + kMain + ">";
  for (int i = 0; i < 100; ++i) strings += "<si><t>Customer " + std::to_string(i) + "</t></si>";
  strings += "</sst>";
  std::string data = "<cols><col min=\"1\" max=\"1\" width=\"18\"/></cols><sheetData>";
  for (int r = 1; r <= 5000; ++r) {
    data += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 0; c < 10; ++c) {
      const std::string ref = col_name(c) + std::to_string(r);
      if (c == 0) data += "<c r=\"" + ref + "\" t=\"s\"" + (r == 1 ? " s=\"1\"" : "") + "><v>" + std::to_string(r % 100) + "</v></c>";
      else if (c < 4) data += "<c r=\"" + ref + "\" s=\"2\"><v>" + std::to_string((r * 37 + c * 11) % 20000 - 10000) + ".25</v></c>";
      else if (c < 6) data += "<c r=\"" + ref + "\" s=\"3\"><v>" + std::to_string(40000 + r % 3000) + "</v></c>";
      else if (c < 9) data += "<c r=\"" + ref + "\"><v>" + std::to_string(r * c) + "</v></c>";
      else data += "<c r=\"" + ref + "\" t=\"b\"><v>" + std::to_string(r % 2) + "</v></c>";
    }
    data += "</row>";
  }
  data += "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"B1:C1\"/></mergeCells>";
  return workbook(data, strings);
}

const std::vector<uint8_t>& sample() {
  static const std::vector<uint8_t> bytes = fifty_thousand_cells();
  return bytes;
}

size_t render_once(const std::vector<uint8_t>& bytes) {
  return bench_render::render_page(tavix_render::xlsx::read, bytes);
}

void BM_Xlsx50000Cells(benchmark::State& state) {
  size_t out = 0;
  for (auto _ : state) out = render_once(sample());
  state.counters["page_MB"] = static_cast<double>(out) / 1e6;
}
BENCHMARK(BM_Xlsx50000Cells)->Unit(benchmark::kMillisecond);

// One LibreOffice conversion against the mean of ten Tavix renders.
void BM_Xlsx50000CellsVsLibreOffice(benchmark::State& state) {
  bench_render::against_libreoffice(state, sample(), "data.xlsx", "xlsx 50,000 cells", [] { return render_once(sample()); });
}
BENCHMARK(BM_Xlsx50000CellsVsLibreOffice)->Iterations(1)->Unit(benchmark::kMillisecond);

// The crafted workbooks: the budget, the far corner, a large dimension on an
// almost empty sheet, one huge shared string in every cell.
std::vector<uint8_t> crafted(int which) {
  switch (which) {
    case 0: {
      std::string rows;
      for (int r = 1; r <= 200'000; ++r) rows += "<row><c><v>" + std::to_string(r) + "</v></c></row>";
      return workbook("<sheetData>" + rows + "</sheetData>");
    }
    case 1:
      return workbook("<sheetData><row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c><c r=\"CV1048576\"><v>1</v>"
                      "</c></row></sheetData>");
    case 2:
      return workbook("<dimension ref=\"A1:Z5000\"/><sheetData><row r=\"3\"><c r=\"B3\"><v>1</v></c></row>"
                      "</sheetData>");
    default: {
      std::string rows;
      for (int r = 0; r < 100'000; ++r) rows += "<row><c t=\"s\"><v>0</v></c></row>";
      return workbook("<sheetData>" + rows + "</sheetData>",
                      "<sst " + kMain + "><si><t>" + std::string(30'000'000, 'x') + "</t></si></sst>");
    }
  }
}

// Peak resident memory of a child that previews one crafted workbook, less
// that of a child that only exits: the input is built before either starts.
void BM_XlsxCraftedPeakMemory(benchmark::State& state) {
  static const char* names[] = {"budget", "far_corner", "dimension", "huge_shared_string"};
  const int which = static_cast<int>(state.range(0));
  state.SetLabel(names[which]);
  const std::vector<uint8_t> bytes = crafted(which);
  bench_render::child_peak(state, bytes, std::string("xlsx crafted ") + names[which], render_once);
}
BENCHMARK(BM_XlsxCraftedPeakMemory)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
