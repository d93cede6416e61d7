// Text and Markdown files to preview pages: a generated 500-page Markdown
// file and a 5 MB text file. Reports milliseconds per page and MB/s.
#include <benchmark/benchmark.h>

#include <span>
#include <string>

#include "render/html.hpp"
#include "render/text.hpp"

namespace {

// About 500 printed pages: each page a heading, prose with emphasis, a list,
// a small table and a code block.
std::string markdown_500_pages() {
  std::string md;
  for (int page = 0; page < 500; ++page) {
    md += "## Section " + std::to_string(page + 1) + "\n\n";
    for (int p = 0; p < 4; ++p)
      md += "The quick brown fox jumps over the lazy dog, and **the report** keeps *growing* with "
            "`inline code` and ~~old text~~ across the line\nso that each paragraph wraps over several "
            "lines of the printed page, as real notes do.\n\n";
    md += "- first point\n- second point\n  1. nested step\n  2. another step\n- [x] done item\n\n";
    md += "| Name | Value | Note |\n|---|---:|---|\n| alpha | 1 | one |\n| beta | 22 | two |\n\n";
    md += "```\nint main() {\n  return 0;\n}\n```\n\n";
  }
  return md;
}

std::string text_5mb() {
  std::string t;
  const std::string line = "2024-01-01 12:00:00 INFO the report service handled request 12345 in 17 ms\n";
  while (t.size() < 5 * 1024 * 1024) t += line;
  return t;
}

void render(benchmark::State& state, const std::string& bytes, bool md) {
  tavix_render::html::View view;
  view.terms = {"report"};
  size_t out = 0;
  for (auto _ : state) {
    auto doc = tavix_render::text::read({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, md);
    std::string page = tavix_render::html::html(doc, view);
    out = page.size();
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["input_MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.counters["page_MB"] = static_cast<double>(out) / 1e6;
}

void BM_Markdown500Pages(benchmark::State& state) {
  static const std::string md = markdown_500_pages();
  render(state, md, true);
}
BENCHMARK(BM_Markdown500Pages)->Unit(benchmark::kMillisecond);

void BM_Text5MB(benchmark::State& state) {
  static const std::string t = text_5mb();
  render(state, t, false);
}
BENCHMARK(BM_Text5MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
