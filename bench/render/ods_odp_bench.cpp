// A generated 50,000-cell OpenDocument spreadsheet and a 100-slide
// presentation to preview pages, each against LibreOffice converting the
// same file to HTML, in one run; and the peak memory of the crafted sheet
// and deck of the bound tests.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/render/against_libreoffice.hpp"
#include "render/readers.hpp"
#include "tests/render/crafted.hpp"

namespace {

// A package LibreOffice opens: the parts with a manifest.
std::vector<uint8_t> package(const std::string& kind, const std::string& body, const std::string& auto_styles,
                             const std::string& styles_xml) {
  const std::string type = "application/vnd.oasis.opendocument." + kind;
  const std::string content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content" + crafted::kOdfNs +
                              " office:version=\"1.3\"><office:automatic-styles>" + auto_styles +
                              "</office:automatic-styles><office:body><office:" + kind + ">" + body + "</office:" +
                              kind + "></office:body></office:document-content>";
  const std::string manifest =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:"
      "opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" "
      "manifest:media-type=\"" + type + "\"/><manifest:file-entry manifest:full-path=\"content.xml\" "
      "manifest:media-type=\"text/xml\"/><manifest:file-entry manifest:full-path=\"styles.xml\" "
      "manifest:media-type=\"text/xml\"/></manifest:manifest>";
  return zip_test::write({{"mimetype", type},
                          {"content.xml", content},
                          {"styles.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + styles_xml},
                          {"META-INF/manifest.xml", manifest}});
}

std::string text_cell(const std::string& text, const std::string& attrs = "") {
  return "<table:table-cell office:value-type=\"string\"" + attrs + "><text:p>" + text + "</text:p></table:table-cell>";
}

std::string number_cell(const std::string& value, const std::string& shown, const std::string& type = "float") {
  return "<table:table-cell office:value-type=\"" + type + "\" office:value=\"" + value + "\"><text:p>" + shown +
         "</text:p></table:table-cell>";
}

// 5,000 rows of 10 cells under a styled header, ending as LibreOffice ends
// a sheet: one row repeated to the last of its million rows.
std::vector<uint8_t> ods_50000_cells() {
  const std::string styles =
      "<style:style style:name=\"co\" style:family=\"table-column\"><style:table-column-properties "
      "style:column-width=\"0.9in\"/></style:style><style:style style:name=\"head\" style:family=\"table-cell\">"
      "<style:table-cell-properties fo:background-color=\"#dde8f5\"/><style:paragraph-properties "
      "fo:text-align=\"center\"/><style:text-properties fo:font-weight=\"bold\" fo:color=\"#1f3864\"/>"
      "</style:style>";
  std::string body = "<table:table table:name=\"Data\"><table:table-column table:style-name=\"co\" "
                     "table:number-columns-repeated=\"10\"/><table:table-row>";
  for (int c = 0; c < 10; ++c) body += text_cell("Column " + std::to_string(c + 1), " table:style-name=\"head\"");
  body += "</table:table-row>";
  for (int r = 1; r < 5000; ++r) {
    body += "<table:table-row>" + text_cell("Customer " + std::to_string(r % 100));
    for (int c = 1; c < 4; ++c) {
      const std::string v = std::to_string((r * 37 + c * 11) % 20000 - 10000) + ".25";
      body += number_cell(v, v, "currency");
    }
    for (int c = 4; c < 6; ++c) body += number_cell("0." + std::to_string(r % 90 + 10), std::to_string(r % 90 + 10) + "%", "percentage");
    for (int c = 6; c < 9; ++c) body += number_cell(std::to_string(r * c), std::to_string(r * c));
    body += text_cell(r % 2 ? "yes" : "no") + "</table:table-row>";
  }
  body += "<table:table-row table:number-rows-repeated=\"1043576\"><table:table-cell "
          "table:number-columns-repeated=\"1024\"/></table:table-row></table:table>";
  return package("spreadsheet", body, styles, "<office:document-styles" + crafted::kOdfNs + "/>");
}

// 100 slides on two masters with footers and page numbers: a title, a
// bulleted text box, three shapes, a line and a small table on each.
std::vector<uint8_t> odp_100_slides() {
  const std::string master_styles =
      "<office:document-styles" + crafted::kOdfNs +
      "><office:automatic-styles><style:page-layout style:name=\"L\"><style:page-layout-properties "
      "fo:page-width=\"28cm\" fo:page-height=\"15.75cm\"/></style:page-layout><style:style style:name=\"back\" "
      "style:family=\"drawing-page\"><style:drawing-page-properties draw:fill=\"solid\" draw:fill-color=\"#f2f6fc\"/>"
      "</style:style><style:style style:name=\"band\" style:family=\"graphic\"><style:graphic-properties "
      "draw:fill=\"solid\" draw:fill-color=\"#2e75b6\" draw:stroke=\"none\"/></style:style></office:automatic-styles>"
      "<office:master-styles>";
  std::string masters;
  for (const char* name : {"A", "B"})
    masters += std::string("<style:master-page style:name=\"") + name +
               "\" style:page-layout-name=\"L\" draw:style-name=\"back\"><draw:rect draw:style-name=\"band\" "
               "svg:x=\"0cm\" svg:y=\"0cm\" svg:width=\"28cm\" svg:height=\"0.6cm\"/><draw:frame "
               "presentation:class=\"footer\" svg:x=\"9cm\" svg:y=\"14.4cm\" svg:width=\"9cm\" svg:height=\"1cm\">"
               "<draw:text-box><text:p><presentation:footer/></text:p></draw:text-box></draw:frame><draw:frame "
               "presentation:class=\"page-number\" svg:x=\"20cm\" svg:y=\"14.4cm\" svg:width=\"6cm\" "
               "svg:height=\"1cm\"><draw:text-box><text:p><text:page-number>1</text:page-number></text:p>"
               "</draw:text-box></draw:frame></style:master-page>";
  const std::string styles =
      "<style:style style:name=\"dp\" style:family=\"drawing-page\"><style:drawing-page-properties "
      "presentation:display-footer=\"true\" presentation:display-page-number=\"true\"/></style:style>"
      "<style:style style:name=\"red\" style:family=\"graphic\"><style:graphic-properties draw:fill=\"solid\" "
      "draw:fill-color=\"#c0504d\" draw:stroke=\"solid\" svg:stroke-color=\"#7f2a28\"/></style:style>";
  std::string body = "<presentation:footer-decl presentation:name=\"f\">R&amp;D review</presentation:footer-decl>";
  for (int i = 0; i < 100; ++i) {
    body += std::string("<draw:page draw:style-name=\"dp\" draw:master-page-name=\"") + (i % 2 ? "B" : "A") +
            "\" presentation:use-footer-name=\"f\"><draw:frame svg:x=\"1.4cm\" svg:y=\"1cm\" svg:width=\"25cm\" "
            "svg:height=\"2.6cm\"><draw:text-box><text:p>Slide " + std::to_string(i + 1) +
            " of the review</text:p></draw:text-box></draw:frame><draw:frame svg:x=\"1.4cm\" svg:y=\"4cm\" "
            "svg:width=\"12cm\" svg:height=\"8cm\"><draw:text-box><text:list><text:list-item><text:p>Measure what we "
            "have</text:p></text:list-item><text:list-item><text:p>Keep what works</text:p></text:list-item>"
            "<text:list-item><text:p>Drop the rest</text:p></text:list-item></text:list></draw:text-box></draw:frame>"
            "<draw:rect draw:style-name=\"red\" svg:x=\"15cm\" svg:y=\"4cm\" svg:width=\"4cm\" svg:height=\"2cm\">"
            "<text:p>Box</text:p></draw:rect><draw:ellipse draw:style-name=\"red\" svg:x=\"20cm\" svg:y=\"4cm\" "
            "svg:width=\"4cm\" svg:height=\"2cm\"/><draw:custom-shape draw:style-name=\"red\" svg:x=\"15cm\" "
            "svg:y=\"7cm\" svg:width=\"4cm\" svg:height=\"2cm\"><draw:enhanced-geometry draw:type=\"round-rectangle\"/>"
            "</draw:custom-shape><draw:line svg:x1=\"15cm\" svg:y1=\"10cm\" svg:x2=\"24cm\" svg:y2=\"10cm\"/>"
            "<draw:frame svg:x=\"15cm\" svg:y=\"11cm\" svg:width=\"9cm\" svg:height=\"3cm\"><table:table>"
            "<table:table-column table:number-columns-repeated=\"3\"/>";
    for (int r = 0; r < 3; ++r)
      body += "<table:table-row>" + text_cell("a") + text_cell("b") + text_cell(std::to_string(r)) +
              "</table:table-row>";
    body += "</table:table></draw:frame></draw:page>";
  }
  return package("presentation", body, styles, master_styles + masters + "</office:master-styles></office:document-styles>");
}

const std::vector<uint8_t>& sheet_sample() {
  static const std::vector<uint8_t> bytes = ods_50000_cells();
  return bytes;
}

const std::vector<uint8_t>& deck_sample() {
  static const std::vector<uint8_t> bytes = odp_100_slides();
  return bytes;
}

size_t render_once(const std::vector<uint8_t>& bytes) { return bench_render::render_page(tavix_render::odf::read, bytes); }

void BM_Ods50000Cells(benchmark::State& state) {
  size_t out = 0;
  for (auto _ : state) out = render_once(sheet_sample());
  state.counters["page_MB"] = static_cast<double>(out) / 1e6;
}
BENCHMARK(BM_Ods50000Cells)->Unit(benchmark::kMillisecond);

void BM_Odp100Slides(benchmark::State& state) {
  size_t out = 0;
  for (auto _ : state) out = render_once(deck_sample());
  state.counters["page_MB"] = static_cast<double>(out) / 1e6;
}
BENCHMARK(BM_Odp100Slides)->Unit(benchmark::kMillisecond);

void BM_Ods50000CellsVsLibreOffice(benchmark::State& state) {
  bench_render::against_libreoffice(state, sheet_sample(), "data.ods", "ods 50,000 cells",
                                    [] { return render_once(sheet_sample()); });
}
BENCHMARK(BM_Ods50000CellsVsLibreOffice)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Odp100SlidesVsLibreOffice(benchmark::State& state) {
  bench_render::against_libreoffice(state, deck_sample(), "review.odp", "odp 100 slides",
                                    [] { return render_once(deck_sample()); });
}
BENCHMARK(BM_Odp100SlidesVsLibreOffice)->Iterations(1)->Unit(benchmark::kMillisecond);

// The cheap-row pattern and a master of 1,000 shapes under 2,500 pages.
void BM_OdsOdpCraftedPeakMemory(benchmark::State& state) {
  const crafted::File file = state.range(0) == 0 ? crafted::cheap_rows() : crafted::busy_master();
  state.SetLabel(file.name);
  bench_render::child_peak(state, file.bytes, "odf crafted " + file.name, [](const std::vector<uint8_t>& b) {
    return bench_render::render_page(tavix_render::odf::read, b);
  });
}
BENCHMARK(BM_OdsOdpCraftedPeakMemory)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
