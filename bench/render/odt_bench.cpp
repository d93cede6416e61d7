// A generated 100-page OpenDocument text to a preview page, against
// LibreOffice converting the same file to HTML; and the peak memory of
// crafted documents (deep lists, a sea of repeated empty cells).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "bench/render/against_libreoffice.hpp"
#include "render/html.hpp"
#include "render/readers.hpp"
#include "tests/render/zip_writer.hpp"

namespace {

const std::string kNs =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.3\"";

std::vector<uint8_t> package(const std::string& body, const std::string& auto_styles = "",
                             const std::vector<zip_test::Entry>& more = {}) {
  const std::string styles =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles" + kNs +
      "><office:styles><style:style style:name=\"Standard\" style:family=\"paragraph\"><style:text-properties "
      "fo:font-size=\"11pt\"/></style:style><style:style style:name=\"H1\" style:family=\"paragraph\" "
      "style:parent-style-name=\"Standard\"><style:paragraph-properties fo:break-before=\"page\" "
      "fo:margin-bottom=\"6pt\"/><style:text-properties fo:font-size=\"16pt\" fo:font-weight=\"bold\"/>"
      "</style:style><text:list-style style:name=\"LB\"><text:list-level-style-bullet text:level=\"1\" "
      "text:bullet-char=\"\xE2\x80\xA2\"/></text:list-style><text:list-style style:name=\"LN\">"
      "<text:list-level-style-number text:level=\"1\" style:num-format=\"1\"/></text:list-style></office:styles>"
      "<office:automatic-styles><style:page-layout style:name=\"pm\"><style:page-layout-properties "
      "fo:page-width=\"8.5in\" fo:page-height=\"11in\" fo:margin-top=\"1in\" fo:margin-bottom=\"1in\" "
      "fo:margin-left=\"1in\" fo:margin-right=\"1in\"/></style:page-layout></office:automatic-styles>"
      "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"pm\">"
      "<style:header><text:p>Quarterly report</text:p></style:header><style:footer><text:p>Page "
      "<text:page-number>1</text:page-number> of <text:page-count>1</text:page-count></text:p></style:footer>"
      "</style:master-page></office:master-styles></office:document-styles>";
  const std::string content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content" + kNs +
                              "><office:automatic-styles><style:style style:name=\"B\" style:family=\"text\">"
                              "<style:text-properties fo:font-weight=\"bold\"/></style:style><style:style "
                              "style:name=\"R\" style:family=\"text\"><style:text-properties fo:font-style=\"italic\" "
                              "fo:color=\"#c00000\"/></style:style>" +
                              auto_styles + "</office:automatic-styles><office:body><office:text>" + body +
                              "</office:text></office:body></office:document-content>";
  const std::string manifest =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:"
      "opendocument:xmlns:manifest:1.0\" manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" "
      "manifest:media-type=\"application/vnd.oasis.opendocument.text\"/><manifest:file-entry "
      "manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/><manifest:file-entry "
      "manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/></manifest:manifest>";
  std::vector<zip_test::Entry> entries{{"mimetype", "application/vnd.oasis.opendocument.text"},
                                       {"content.xml", content},
                                       {"styles.xml", styles},
                                       {"META-INF/manifest.xml", manifest}};
  entries.insert(entries.end(), more.begin(), more.end());
  return zip_test::write(entries);
}

// About 100 printed pages: each a heading that starts a page, styled prose,
// a bulleted and a numbered list and a small table.
std::vector<uint8_t> odt_100_pages() {
  const std::string prose =
      "<text:p text:style-name=\"Standard\">The quarterly report keeps growing with <text:span "
      "text:style-name=\"B\">bold figures</text:span>, <text:span text:style-name=\"R\">red warnings</text:span> "
      "and plain sentences that wrap over several lines of the printed page, as real documents do.</text:p>";
  std::string body;
  for (int page = 0; page < 100; ++page) {
    body += "<text:h text:style-name=\"H1\" text:outline-level=\"1\">Section " + std::to_string(page + 1) +
            "</text:h>";
    for (int p = 0; p < 5; ++p) body += prose;
    body += "<text:list text:style-name=\"LB\"><text:list-item><text:p>first point</text:p></text:list-item>"
            "<text:list-item><text:p>second point</text:p></text:list-item></text:list><text:list "
            "text:style-name=\"LN\"><text:list-item><text:p>step one</text:p></text:list-item><text:list-item>"
            "<text:p>step two</text:p></text:list-item></text:list><table:table><table:table-column "
            "table:number-columns-repeated=\"3\"/><table:table-row><table:table-cell><text:p>a</text:p>"
            "</table:table-cell><table:table-cell><text:p>b</text:p></table:table-cell><table:table-cell>"
            "<text:p>c</text:p></table:table-cell></table:table-row></table:table>";
  }
  return package(body);
}

const std::vector<uint8_t>& sample() {
  static const std::vector<uint8_t> bytes = odt_100_pages();
  return bytes;
}

size_t render_once(const std::vector<uint8_t>& bytes) {
  return bench_render::render_page(tavix_render::odf::read, bytes);
}

void BM_Odt100Pages(benchmark::State& state) {
  size_t out = 0;
  for (auto _ : state) out = render_once(sample());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample().size()));
  state.counters["page_MB"] = static_cast<double>(out) / 1e6;
}
BENCHMARK(BM_Odt100Pages)->Unit(benchmark::kMillisecond);

// 10,000 paragraphs, each with spans in Wingdings, Symbol and OpenSymbol
// (range(0) 1: their private-use codes become the characters the faces
// draw), beside the same spans in Arial (0).
std::vector<uint8_t> odt_symbols(bool faces) {
  std::string styles;
  for (auto [name, face] : {std::pair<const char*, const char*>{"W", "Wingdings"}, {"S", "Symbol"}, {"O", "OpenSymbol"}})
    styles += std::string("<style:style style:name=\"") + name +
              "\" style:family=\"text\"><style:text-properties style:font-name=\"" + (faces ? face : "Arial") +
              "\"/></style:style>";
  std::string body;
  for (int i = 0; i < 10'000; ++i)
    body += "<text:p>go <text:span text:style-name=\"W\">\xEF\x83\xA8</text:span> then <text:span "
            "text:style-name=\"S\">\xEF\x83\x9E a</text:span> <text:span text:style-name=\"O\">\xEE\x80\x8A"
            "</text:span> next</text:p>";
  return package(body, styles);
}

void BM_Odt10000Symbols(benchmark::State& state) {
  static const std::vector<uint8_t> files[2] = {odt_symbols(false), odt_symbols(true)};
  const auto& file = files[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(render_once(file));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_Odt10000Symbols)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Odt100PagesVsLibreOffice(benchmark::State& state) {
  bench_render::against_libreoffice(state, sample(), "report.odt", "odt 100 pages",
                                    [] { return render_once(sample()); });
}
BENCHMARK(BM_Odt100PagesVsLibreOffice)->Iterations(1)->Unit(benchmark::kMillisecond);

// Twenty frames of one EMF and twenty of one WMF, each metafile a drawing of
// 2,000 rectangles, as a chart's picture is: each picture is converted once
// however many frames show it.
std::string le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

std::vector<uint8_t> odt_repeated_metafiles() {
  auto emf_rec = [](uint32_t type, std::initializer_list<uint32_t> values) {
    std::string r = le(type, 4) + le(static_cast<uint32_t>(8 + 4 * values.size()), 4);
    for (uint32_t v : values) r += le(v, 4);
    return r;
  };
  std::string emf = emf_rec(1, {0, 0, 999, 499, 0, 0, 26458, 13229, 0x464D4520, 0x10000, 0, 0, 0, 0, 0, 0, 0, 1000,
                                500, 264, 132});
  auto wmf_rec = [](uint16_t fn, std::initializer_list<uint16_t> params) {
    std::string r = le(static_cast<uint32_t>(3 + params.size()), 4) + le(fn, 2);
    for (uint16_t v : params) r += le(v, 2);
    return r;
  };
  std::string wmf_body = wmf_rec(0x20B, {0, 0}) + wmf_rec(0x20C, {500, 1000});
  for (uint32_t i = 0; i < 2000; ++i) {
    const uint32_t x = i % 100 * 10, y = i / 100 * 25;
    emf += emf_rec(43, {x, y, x + 8, y + 20});
    wmf_body += wmf_rec(0x41B, {static_cast<uint16_t>(y + 20), static_cast<uint16_t>(x + 8),
                                static_cast<uint16_t>(y), static_cast<uint16_t>(x)});
  }
  emf += emf_rec(14, {0, 16, 20});
  wmf_body += wmf_rec(0, {});
  const std::string wmf = le(1, 2) + le(9, 2) + le(0x300, 2) + le(static_cast<uint32_t>((18 + wmf_body.size()) / 2), 4) +
                          le(0, 2) + le(7, 4) + le(0, 2) + wmf_body;
  std::string body = "<text:p>Twenty copies of each chart follow.</text:p>";
  for (int i = 0; i < 20; ++i)
    body += "<text:p><draw:frame svg:width=\"10cm\" svg:height=\"5cm\"><draw:image xlink:href=\"Pictures/c.emf\"/>"
            "</draw:frame><draw:frame svg:width=\"10cm\" svg:height=\"5cm\"><draw:image "
            "xlink:href=\"Pictures/c.wmf\"/></draw:frame></text:p>";
  return package(body, "", {{"Pictures/c.emf", emf}, {"Pictures/c.wmf", wmf}});
}

void BM_OdtRepeatedMetafiles(benchmark::State& state) {
  static const std::vector<uint8_t> bytes = odt_repeated_metafiles();
  size_t out = 0;
  for (auto _ : state) out = render_once(bytes);
  state.counters["page_MB"] = static_cast<double>(out) / 1e6;
}
BENCHMARK(BM_OdtRepeatedMetafiles)->Unit(benchmark::kMillisecond);

// Lists nested 100,000 deep; 1,000,000 rows of 64-fold empty cells.
std::vector<uint8_t> crafted(int which) {
  std::string body;
  if (which == 0) {
    for (int i = 0; i < 100'000; ++i) body += "<text:list><text:list-item>";
    body += "<text:p>deep</text:p>";
    for (int i = 0; i < 100'000; ++i) body += "</text:list-item></text:list>";
  } else {
    body = "<table:table>";
    const std::string row = "<table:table-row><table:table-cell table:number-columns-repeated=\"64\"/>"
                            "</table:table-row>";
    for (int i = 0; i < 1'000'000; ++i) body += row;
    body += "</table:table>";
  }
  return package(body);
}

// Peak resident memory of a child that previews one crafted document, less
// that of a child that only exits.
void BM_OdtCraftedPeakMemory(benchmark::State& state) {
  static const char* names[] = {"deep_lists", "empty_cells"};
  const int which = static_cast<int>(state.range(0));
  state.SetLabel(names[which]);
  const std::vector<uint8_t> bytes = crafted(which);
  bench_render::child_peak(state, bytes, std::string("odt crafted ") + names[which], render_once);
}
BENCHMARK(BM_OdtCraftedPeakMemory)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
