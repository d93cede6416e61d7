// A 200-slide PowerPoint 97-2003 deck of shapes and formatted text (made once
// by LibreOffice from a generated flat presentation) to a preview page of its
// first slide, the whole deck read and every shape converted; against
// LibreOffice converting the same file to HTML. Needs soffice.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/render/against_libreoffice.hpp"
#include "render/html.hpp"
#include "render/ppt/ppt_text.hpp"
#include "render/readers.hpp"

namespace {

std::string slide(int n) {
  const std::string i = std::to_string(n);
  return "<draw:page draw:name=\"s" + i + "\" draw:master-page-name=\"Default\">"
         "<draw:frame presentation:class=\"title\" svg:x=\"1.5cm\" svg:y=\"0.8cm\" svg:width=\"22cm\" "
         "svg:height=\"2.6cm\"><draw:text-box><text:p>Slide " + i + " of the deck</text:p></draw:text-box></draw:frame>"
         "<draw:frame presentation:class=\"outline\" svg:x=\"1.5cm\" svg:y=\"4cm\" svg:width=\"12cm\" "
         "svg:height=\"9cm\"><draw:text-box><text:list><text:list-item><text:p>First point of " + i +
         " with <text:span text:style-name=\"tB\">bold</text:span> words</text:p><text:list><text:list-item>"
         "<text:p>A detail under it</text:p></text:list-item></text:list></text:list-item><text:list-item>"
         "<text:p>Read <text:a xlink:type=\"simple\" xlink:href=\"https://example.com/" + i +
         "\">the link</text:a></text:p></text:list-item></text:list></draw:text-box></draw:frame>"
         "<draw:custom-shape draw:style-name=\"gA\" svg:x=\"14.5cm\" svg:y=\"4cm\" svg:width=\"4cm\" "
         "svg:height=\"3cm\"><text:p>Oval " + i + "</text:p><draw:enhanced-geometry draw:type=\"ellipse\"/>"
         "</draw:custom-shape><draw:custom-shape draw:style-name=\"gB\" svg:x=\"19cm\" svg:y=\"4cm\" "
         "svg:width=\"4cm\" svg:height=\"3cm\"><draw:enhanced-geometry draw:type=\"diamond\"/></draw:custom-shape>"
         "<draw:g><draw:custom-shape draw:style-name=\"gA\" svg:x=\"14.5cm\" svg:y=\"8cm\" svg:width=\"3cm\" "
         "svg:height=\"3cm\"><draw:enhanced-geometry draw:type=\"rectangle\"/></draw:custom-shape>"
         "<draw:custom-shape draw:style-name=\"gB\" svg:x=\"18cm\" svg:y=\"9cm\" svg:width=\"3cm\" "
         "svg:height=\"3cm\"><draw:enhanced-geometry draw:type=\"right-arrow\"/></draw:custom-shape></draw:g>"
         "<draw:frame draw:style-name=\"gA\" draw:transform=\"rotate(-1.5707963267949) translate(23cm 12cm)\" "
         "svg:width=\"5cm\" svg:height=\"1.5cm\"><draw:text-box><text:p>Turned " + i +
         "</text:p></draw:text-box></draw:frame><draw:line draw:style-name=\"gL\" svg:x1=\"1.5cm\" "
         "svg:y1=\"14cm\" svg:x2=\"23cm\" svg:y2=\"14cm\"/></draw:page>";
}

std::string flat_deck(int slides) {
  std::string body;
  for (int n = 1; n <= slides; ++n) body += slide(n);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
         "xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\" "
         "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
         "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
         "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
         "xmlns:xlink=\"http://www.w3.org/1999/xlink\" office:version=\"1.3\" "
         "office:mimetype=\"application/vnd.oasis.opendocument.presentation\"><office:automatic-styles>"
         "<style:page-layout style:name=\"PM1\"><style:page-layout-properties fo:page-width=\"25.4cm\" "
         "fo:page-height=\"19.05cm\"/></style:page-layout>"
         "<style:style style:name=\"gA\" style:family=\"graphic\"><style:graphic-properties draw:fill=\"solid\" "
         "draw:fill-color=\"#4472c4\" draw:stroke=\"solid\" svg:stroke-color=\"#1f3864\"/></style:style>"
         "<style:style style:name=\"gB\" style:family=\"graphic\"><style:graphic-properties draw:fill=\"solid\" "
         "draw:fill-color=\"#ed7d31\" draw:stroke=\"none\"/></style:style>"
         "<style:style style:name=\"gL\" style:family=\"graphic\"><style:graphic-properties draw:stroke=\"solid\" "
         "svg:stroke-color=\"#c00000\" svg:stroke-width=\"0.1cm\"/></style:style>"
         "<style:style style:name=\"tB\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/>"
         "</style:style></office:automatic-styles><office:master-styles><style:master-page style:name=\"Default\" "
         "style:page-layout-name=\"PM1\"/></office:master-styles><office:body><office:presentation>" +
         body + "</office:presentation></office:body></office:document>";
}

// The deck as LibreOffice writes it, made on first use; empty when soffice
// cannot make it.
const std::vector<uint8_t>& sample() {
  static const std::vector<uint8_t> bytes = [] {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("tavix-ppt-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "deck.fodp", std::ios::binary) << flat_deck(200);
    const std::string cmd = "soffice --headless --norestore -env:UserInstallation=file://" + (dir / "profile").string() +
                            " --convert-to ppt:\"MS PowerPoint 97\" --outdir " + dir.string() + " " +
                            (dir / "deck.fodp").string() + " >/dev/null 2>&1";
    std::vector<uint8_t> out;
    if (std::system(cmd.c_str()) == 0) {
      std::ifstream in(dir / "deck.ppt", std::ios::binary);
      out.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return out;
  }();
  return bytes;
}

size_t render_once() {
  return bench_render::render_page([](const auto& bytes, const auto& limits) { return tavix_render::legacy_ppt::read(bytes, limits); },
                                   sample());
}

void BM_Ppt200SlidesWithShapes(benchmark::State& state) {
  if (sample().empty()) {
    state.SkipWithError("LibreOffice could not make the deck");
    return;
  }
  size_t out = 0;
  for (auto _ : state) out = render_once();
  state.counters["page_kB"] = static_cast<double>(out) / 1e3;
  auto doc = tavix_render::legacy_ppt::read(sample(), tavix_render::Limits{});
  size_t shapes = 0;
  if (doc)
    for (const auto& s : std::get<std::vector<tavix_render::Slide>>(doc->content)) shapes += s.shapes.size();
  state.counters["shapes"] = static_cast<double>(shapes);
}
BENCHMARK(BM_Ppt200SlidesWithShapes)->Unit(benchmark::kMillisecond);

void BM_Ppt200SlidesWithShapesVsLibreOffice(benchmark::State& state) {
  if (sample().empty()) {
    state.SkipWithError("LibreOffice could not make the deck");
    return;
  }
  bench_render::against_libreoffice(state, sample(), "deck.ppt", "ppt 200 slides with shapes", [] { return render_once(); });
}
BENCHMARK(BM_Ppt200SlidesWithShapesVsLibreOffice)->Iterations(1)->Unit(benchmark::kMillisecond);

// One text box of 10,000 character runs, each "go " and a private-use code
// (range(0) 1: the runs name Wingdings as their symbol face, so the code is
// read with its table), beside the same runs with no symbol face (0).
void BM_PptText10000SymbolRuns(benchmark::State& state) {
  const bool faces = state.range(0) == 1;
  std::vector<uint16_t> text;
  std::vector<uint8_t> style;
  auto u16 = [&](uint16_t v) { style.insert(style.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto u32 = [&](uint32_t v) { u16(uint16_t(v)), u16(uint16_t(v >> 16)); };
  for (int i = 0; i < 10'000; ++i) text.insert(text.end(), {u'g', u'o', u' ', 0xF0E8});
  text.push_back(u'\r');
  u32(static_cast<uint32_t>(text.size() + 1)), u16(0), u32(0);  // one paragraph run past the end, no format
  for (int i = 0; i < 10'000; ++i) {
    u32(4);
    if (faces) u32(0x10000 | 0x800000), u16(0), u16(1);
    else u32(0x10000), u16(0);
  }
  const std::vector<std::string> fonts{"Arial", "Wingdings"};
  const std::array<tavix_render::Rgb, 8> scheme{};
  const tavix_render::ppt_text::TextSrc src{text, {}, std::span<const uint8_t>(style), {}, 4};
  size_t runs = 0;
  for (auto _ : state) {
    auto paras = tavix_render::ppt_text::paragraphs(src, fonts, scheme, {});
    runs = paras.empty() ? 0 : paras[0].runs.size();
    benchmark::DoNotOptimize(paras);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 10'000));
  state.counters["runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_PptText10000SymbolRuns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
