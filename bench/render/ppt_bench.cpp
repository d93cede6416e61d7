// A 200-slide PowerPoint 97-2003 presentation to a preview page of its
// first slide (the whole deck is read), against LibreOffice converting the
// same file to HTML. The .ppt is written by LibreOffice itself, once per
// run, from a generated flat OpenDocument presentation.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/render/against_libreoffice.hpp"
#include "render/html.hpp"
#include "render/readers.hpp"

namespace {

std::string fodp(int slides) {
  std::string pages;
  for (int i = 1; i <= slides; ++i) {
    const std::string n = std::to_string(i);
    pages += "<draw:page draw:name=\"S" + n + "\" draw:master-page-name=\"Default\">"
             "<draw:frame presentation:class=\"title\" svg:x=\"1.4cm\" svg:y=\"0.6cm\" svg:width=\"25.2cm\" "
             "svg:height=\"2.4cm\"><draw:text-box><text:p>Slide title " + n + "</text:p></draw:text-box></draw:frame>"
             "<draw:frame presentation:class=\"outline\" svg:x=\"1.4cm\" svg:y=\"3.4cm\" svg:width=\"16cm\" "
             "svg:height=\"10cm\"><draw:text-box><text:list><text:list-item><text:p>First point of " + n +
             "</text:p><text:list><text:list-item><text:p>A detail</text:p></text:list-item></text:list>"
             "</text:list-item><text:list-item><text:p>Second point</text:p></text:list-item></text:list>"
             "</draw:text-box></draw:frame>"
             "<draw:custom-shape draw:style-name=\"gRed\" svg:x=\"19cm\" svg:y=\"4cm\" svg:width=\"6cm\" "
             "svg:height=\"4cm\"><text:p>Shape " + n + "</text:p><draw:enhanced-geometry draw:type=\"ellipse\"/>"
             "</draw:custom-shape></draw:page>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
         "xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\" "
         "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
         "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.3\" "
         "office:mimetype=\"application/vnd.oasis.opendocument.presentation\">"
         "<office:styles><draw:gradient draw:name=\"G\" draw:style=\"linear\" draw:start-color=\"#ffffff\" "
         "draw:end-color=\"#dbe5f1\" draw:angle=\"0deg\" draw:border=\"0%\"/></office:styles>"
         "<office:automatic-styles><style:page-layout style:name=\"PM1\"><style:page-layout-properties "
         "fo:page-width=\"28cm\" fo:page-height=\"15.75cm\"/></style:page-layout>"
         "<style:style style:name=\"dp1\" style:family=\"drawing-page\"><style:drawing-page-properties "
         "draw:fill=\"gradient\" draw:fill-gradient-name=\"G\"/></style:style>"
         "<style:style style:name=\"gRed\" style:family=\"graphic\"><style:graphic-properties draw:fill=\"solid\" "
         "draw:fill-color=\"#c0504d\" draw:stroke=\"none\"/></style:style></office:automatic-styles>"
         "<office:master-styles><style:master-page style:name=\"Default\" style:page-layout-name=\"PM1\" "
         "draw:style-name=\"dp1\"><draw:custom-shape draw:style-name=\"gRed\" svg:x=\"24cm\" svg:y=\"14cm\" "
         "svg:width=\"3cm\" svg:height=\"1cm\"><draw:enhanced-geometry draw:type=\"rectangle\"/></draw:custom-shape>"
         "</style:master-page></office:master-styles><office:body><office:presentation>" +
         pages + "</office:presentation></office:body></office:document>";
}

// The deck as LibreOffice saves it; empty when it cannot.
std::vector<uint8_t> made_by_libreoffice(int slides) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("tavix-ppt-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "deck.fodp") << fodp(slides);
  std::string cmd = "soffice --headless --norestore -env:UserInstallation=file://" + (dir / "profile").string() +
                    " --convert-to ppt:\"MS PowerPoint 97\" --outdir " + dir.string() + " " +
                    (dir / "deck.fodp").string() + " >/dev/null 2>&1";
  std::vector<uint8_t> bytes;
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream in(dir / "deck.ppt", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return bytes;
}

const std::vector<uint8_t>& sample() {
  static const std::vector<uint8_t> bytes = made_by_libreoffice(200);
  return bytes;
}

size_t render_once() {
  auto doc = tavix_render::legacy_ppt::read(sample(), tavix_render::Limits{});
  if (!doc) return 0;
  std::string page = tavix_render::html::html(*doc, {});
  benchmark::DoNotOptimize(page.data());
  return page.size();
}

void BM_Ppt200Slides(benchmark::State& state) {
  if (sample().empty()) {
    state.SkipWithError("LibreOffice could not write the deck");
    return;
  }
  size_t out = 0;
  for (auto _ : state) out = render_once();
  state.counters["page_kB"] = static_cast<double>(out) / 1e3;
}
BENCHMARK(BM_Ppt200Slides)->Unit(benchmark::kMillisecond);

void BM_Ppt200SlidesVsLibreOffice(benchmark::State& state) {
  if (sample().empty()) {
    state.SkipWithError("LibreOffice could not write the deck");
    return;
  }
  bench_render::against_libreoffice(state, sample(), "deck.ppt", "ppt 200 slides", render_once);
}
BENCHMARK(BM_Ppt200SlidesVsLibreOffice)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
