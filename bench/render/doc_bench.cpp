// A 100-page Word 97 document (written by LibreOffice from a generated flat
// OpenDocument text) to a preview page, against LibreOffice converting the
// same .doc to HTML in one run. Needs soffice on the PATH.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/render/against_libreoffice.hpp"
#include "render/readers.hpp"
#include "tests/render/crafted_symbols.hpp"

namespace {

// About 100 printed pages: a heading that starts each page (page styles A and
// B in turn, which the .doc keeps as section breaks), formatted prose,
// bullets, numbered steps and a bordered table, "Page N of M" in the header.
std::string fodt_100_pages() {
  // Only the body grows with the page count. Styles, page layout and master pages are written once
  // in the return statement and the body refers to them by name, so a style renamed there must be
  // renamed here too.
  std::string body;
  const std::string prose =
      "<text:p text:style-name=\"Body\">Each site was walked twice, once in spring and once in autumn, and "
      "<text:span text:style-name=\"B\">every ditch</text:span> was measured against the <text:span "
      "text:style-name=\"I\">old survey maps</text:span> so that the changes show on the printed page.</text:p>";
  for (int page = 1; page <= 100; ++page) {
    // Page 1 is odd and takes HA, page 2 takes HB, and so on. Both inherit H and name a master
    // page, and in OpenDocument such a style forces a page break before the heading, so no
    // explicit break is written.
    body += std::string("<text:h text:style-name=\"") + (page % 2 ? "HA" : "HB") +
            "\" text:outline-level=\"1\">Site " + std::to_string(page) + "</text:h>";
    for (int i = 0; i < 5; ++i) body += prose;
    // The numbered list is a new list on each page and does not ask to continue the last one, so
    // its count starts again at 1.
    body += "<text:list text:style-name=\"LB\"><text:list-item><text:p>wet ground</text:p></text:list-item>"
            "<text:list-item><text:p>old fences</text:p></text:list-item></text:list>"
            "<text:list text:style-name=\"LN\"><text:list-item><text:p>drain</text:p></text:list-item>"
            "<text:list-item><text:p>replant</text:p></text:list-item></text:list>"
            "<table:table table:style-name=\"T\"><table:table-column table:number-columns-repeated=\"3\"/>"
            "<table:table-row><table:table-cell table:style-name=\"C\"><text:p>area</text:p></table:table-cell>"
            "<table:table-cell table:style-name=\"C\"><text:p>12 ha</text:p></table:table-cell><table:table-cell "
            "table:style-name=\"C\"><text:p>high</text:p></table:table-cell></table:table-row></table:table>";
  }
  // The string also closes the master page, so each use below must directly follow an opening
  // style:master-page tag. The digits inside the two page fields are only their stored text.
  const std::string header =
      "<style:header><text:p>Survey, page <text:page-number>1</text:page-number> of <text:page-count>1"
      "</text:page-count></text:p></style:header></style:master-page>";
  // Master pages A and B share the one layout pm and the same header, so they differ in name
  // alone. The change of name from heading to heading is what switches the page style.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.3\" "
         "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:styles>"
         "<style:style style:name=\"Body\" style:family=\"paragraph\"><style:paragraph-properties "
         "fo:margin-bottom=\"6pt\"/><style:text-properties fo:font-size=\"11pt\"/></style:style>"
         "<style:style style:name=\"H\" style:display-name=\"Heading 1\" style:family=\"paragraph\">"
         "<style:text-properties fo:font-size=\"16pt\" fo:font-weight=\"bold\"/></style:style><style:style style:name=\"B\" style:family=\"text\">"
         "<style:text-properties fo:font-weight=\"bold\"/></style:style><style:style style:name=\"I\" "
         "style:family=\"text\"><style:text-properties fo:font-style=\"italic\" fo:color=\"#c00000\"/>"
         "</style:style><text:list-style style:name=\"LB\"><text:list-level-style-bullet text:level=\"1\" "
         "text:bullet-char=\"\xE2\x80\xA2\"/></text:list-style><text:list-style style:name=\"LN\">"
         "<text:list-level-style-number text:level=\"1\" style:num-format=\"1\" style:num-suffix=\".\"/>"
         "</text:list-style></office:styles><office:automatic-styles><style:style style:name=\"C\" "
         "style:family=\"table-cell\"><style:table-cell-properties fo:border=\"0.5pt solid #000000\"/>"
         "</style:style><style:style style:name=\"HA\" style:family=\"paragraph\" style:parent-style-name=\"H\" "
         "style:master-page-name=\"A\"/><style:style style:name=\"HB\" style:family=\"paragraph\" "
         "style:parent-style-name=\"H\" style:master-page-name=\"B\"/><style:page-layout style:name=\"pm\"><style:page-layout-properties "
         "fo:page-width=\"8.5in\" fo:page-height=\"11in\" fo:margin-top=\"1in\" fo:margin-bottom=\"1in\" "
         "fo:margin-left=\"1in\" fo:margin-right=\"1in\"/></style:page-layout></office:automatic-styles>"
         "<office:master-styles><style:master-page style:name=\"A\" style:page-layout-name=\"pm\">" +
         header + "<style:master-page style:name=\"B\" style:page-layout-name=\"pm\">" + header +
         "</office:master-styles>"
         "<office:body><office:text>" +
         body + "</office:text></office:body></office:document>";
}

// The .doc that LibreOffice writes from the generated text; empty when it
// cannot.
std::vector<uint8_t> doc_100_pages() {
  namespace fs = std::filesystem;
  // The process id keeps two benchmark processes running at once out of each other's files.
  fs::path dir = fs::temp_directory_path() / ("tavix-doc-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before soffice opens it.
  std::ofstream(dir / "survey.fodt", std::ios::binary) << fodt_100_pages();
  // A profile of its own keeps the conversion apart from a LibreOffice the user may have open. The
  // output takes the stem of the input, hence survey.doc below.
  std::string cmd = "soffice --headless --norestore -env:UserInstallation=file://" + (dir / "profile").string() +
                    " --convert-to doc:\"MS Word 97\" --outdir " + dir.string() + " " + (dir / "survey.fodt").string() +
                    " >/dev/null 2>&1";
  std::vector<uint8_t> bytes;
  // A failed command leaves bytes empty. So does an exit status of 0 without a survey.doc, because
  // an unopened stream yields no characters.
  if (std::system(cmd.c_str()) == 0) {
    std::ifstream in(dir / "survey.doc", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // With an error code, a failed cleanup does not throw and the bytes already read are still
  // returned.
  std::error_code ec;
  fs::remove_all(dir, ec);
  return bytes;
}

const std::vector<uint8_t>& sample() {
  // LibreOffice runs once, on the first call, and both benchmarks share the result. A failure is
  // kept as well: the empty vector makes both of them skip.
  static const std::vector<uint8_t> bytes = doc_100_pages();
  return bytes;
}

size_t render_once(const std::vector<uint8_t>& bytes) {
  return bench_render::render_page(tavix_render::legacy_doc::read, bytes);
}

void BM_Doc100Pages(benchmark::State& state) {
  // This first call may run LibreOffice, so it stands before the timed loop. After a skip the
  // function must return without entering the loop.
  if (sample().empty()) {
    state.SkipWithError("LibreOffice could not write the .doc");
    return;
  }
  size_t out = 0;
  for (auto _ : state) out = render_once(sample());
  // The throughput counts bytes of .doc input, not of the page written.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample().size()));
  state.counters["page_MB"] = static_cast<double>(out) / 1e6;
  // One more read after the loop, outside the timing, gives the page count to compare with the
  // intended 100. It reports 0 if the read fails.
  auto doc = tavix_render::legacy_doc::read(sample(), tavix_render::Limits{});
  state.counters["pages"] = doc ? static_cast<double>(doc->pages()) : 0;
}
BENCHMARK(BM_Doc100Pages)->Unit(benchmark::kMillisecond);

void BM_Doc100PagesVsLibreOffice(benchmark::State& state) {
  if (sample().empty()) {
    state.SkipWithError("LibreOffice could not write the .doc");
    return;
  }
  // The lambda binds the sample because render_once takes its input here, while the comparison
  // calls it without arguments.
  bench_render::against_libreoffice(state, sample(), "survey.doc", "doc 100 pages",
                                    [] { return render_once(sample()); });
}
// One iteration keeps the library from repeating the whole comparison to gather time.
BENCHMARK(BM_Doc100PagesVsLibreOffice)->Iterations(1)->Unit(benchmark::kMillisecond);

// 10,000 symbols Word inserted from the Symbol font (range(0) 1), each its
// own character run, beside the same file and runs without them (0).
void BM_Doc10000Symbols(benchmark::State& state) {
  // Both files are built on the first run and kept for the second argument. The position in the
  // array is the argument itself, so only 0 and 1 are valid.
  static const std::vector<uint8_t> files[2] = {doc_test::word97_many_symbols(10'000, false),
                                                doc_test::word97_many_symbols(10'000, true)};
  const auto& file = files[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(render_once(file));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_Doc10000Symbols)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
