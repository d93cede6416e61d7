// A generated 4 MB RTF (styled paragraphs, Unicode, tables, page breaks) to
// a preview page, against LibreOffice converting the same file to HTML in
// one run; and a Word for Windows 2.0 file of 4 MB of text.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/render/against_libreoffice.hpp"
#include "render/html.hpp"
#include "render/readers.hpp"
#include "tests/extract/word2_builder.hpp"
#include "tests/render/crafted_rtf_fields.hpp"
#include "tests/render/crafted_word_symbols.hpp"

namespace {

std::vector<uint8_t> rtf_4mb() {
  std::string s =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss Arial;}}"
      "{\\colortbl;\\red192\\green0\\blue0;\\red31\\green78\\blue156;}{\\info{\\title Harbour log}}\\uc1 ";
  const std::string para =
      "\\pard\\plain\\f0\\fs24 The keeper counted {\\b seventeen lanterns}, {\\cf1\\i one storm warning} and "
      "{\\cf2 a calm evening} near the caf\\u233\\'e9 \\u8212\\'97 \\ldblquote quoted\\rdblquote  words that wrap "
      "over several lines of the printed page, as real documents do.\\par\n";
  const std::string table =
      "\\trowd\\cellx3000\\cellx6000\\cellx9000\\pard\\intbl North\\cell Aurora\\cell 1200\\cell\\row"
      "\\trowd\\cellx3000\\cellx6000\\cellx9000\\pard\\intbl South\\cell Borealis\\cell 860\\cell\\row\\pard\n";
  for (int section = 0; s.size() < (4u << 20); ++section) {
    s += "\\pard\\qc\\fs36\\b Section " + std::to_string(section + 1) + "\\b0\\par\n";
    for (int p = 0; p < 12; ++p) s += para;
    s += table;
    s += "\\page\n";
  }
  s += "}";
  return {s.begin(), s.end()};
}

const std::vector<uint8_t>& rtf_sample() {
  static const std::vector<uint8_t> bytes = rtf_4mb();
  return bytes;
}

size_t render_rtf() { return bench_render::render_page(tavix_render::rtf::read, rtf_sample()); }

void BM_Rtf4MB(benchmark::State& state) {
  size_t out = 0;
  for (auto _ : state) out = render_rtf();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rtf_sample().size()));
  state.counters["page_MB"] = static_cast<double>(out) / 1e6;
}
BENCHMARK(BM_Rtf4MB)->Unit(benchmark::kMillisecond);

// 10,000 paragraphs of Symbol and Wingdings text and a SYMBOL field each
// (range(0) 1), beside the same groups in the text's font and a PAGEREF
// field (0).
void BM_Rtf10000Symbols(benchmark::State& state) {
  static const std::string texts[2] = {word_symbols_test::rtf_many_symbols(10'000, false),
                                       word_symbols_test::rtf_many_symbols(10'000, true)};
  const std::string& text = texts[state.range(0)];
  const std::vector<uint8_t> file(text.begin(), text.end());
  for (auto _ : state) benchmark::DoNotOptimize(bench_render::render_page(tavix_render::rtf::read, file));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_Rtf10000Symbols)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 10,000 fields: a hyperlink's instruction and result each (range(0) 0), a
// symbol's instruction without a result and a result without an
// instruction (1), fields nested 50 deep in one another's results (2), and
// embedded objects whose result is text (3).
std::string rtf_fields(int kind) {
  const size_t n = 10'000;
  if (kind == 1) return rtf_fields_test::many_fields(n);
  std::string s = rtf_fields_test::kHead;
  if (kind == 0)
    for (size_t i = 0; i < n; ++i) s += "{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt ab}} ";
  if (kind == 2)
    for (size_t i = 0; i < n / 50; ++i) {
      for (int d = 0; d < 50; ++d) s += "{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt a";
      for (int d = 0; d < 50; ++d) s += "}}";
      s += " ";
    }
  if (kind == 3)
    for (size_t i = 0; i < n; ++i) s += "{\\object\\objemb{\\*\\objdata 0105}{\\result ab}} ";
  return s + "\\par}";
}

void BM_Rtf10000Fields(benchmark::State& state) {
  static const std::string texts[4] = {rtf_fields(0), rtf_fields(1), rtf_fields(2), rtf_fields(3)};
  const std::string& text = texts[state.range(0)];
  const std::vector<uint8_t> file(text.begin(), text.end());
  for (auto _ : state) benchmark::DoNotOptimize(bench_render::render_page(tavix_render::rtf::read, file));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
  state.counters["file_KB"] = static_cast<double>(file.size()) / 1e3;
}
BENCHMARK(BM_Rtf10000Fields)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The render thread's limit is 20 s: the read alone, against that limit.
void BM_Rtf4MBRead(benchmark::State& state) {
  double ms = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto doc = tavix_render::rtf::read(rtf_sample(), tavix_render::Limits{});
    benchmark::DoNotOptimize(doc);
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  state.counters["share_of_20s_limit"] = ms / 20000;
}
BENCHMARK(BM_Rtf4MBRead)->Unit(benchmark::kMillisecond);

void BM_Rtf4MBVsLibreOffice(benchmark::State& state) {
  bench_render::against_libreoffice(state, rtf_sample(), "harbour.rtf", "rtf 4 MB", [] { return render_rtf(); });
}
BENCHMARK(BM_Rtf4MBVsLibreOffice)->Iterations(1)->Unit(benchmark::kMillisecond);

const std::vector<uint8_t>& word2_sample() {
  static const std::vector<uint8_t> bytes = [] {
    std::string text;
    while (text.size() < (4u << 20)) text += "The keeper counted seventeen lanterns on the quay.\r";
    word2_test::Word2 w(text);
    w.pages = {{{0, 20, word2_test::Chp{word2_test::kBold, 28}}}};
    return w.build();
  }();
  return bytes;
}

void BM_Word2Text4MB(benchmark::State& state) {
  size_t out = 0;
  for (auto _ : state) out = bench_render::render_page(tavix_render::word2::read, word2_sample());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * word2_sample().size()));
  state.counters["page_MB"] = static_cast<double>(out) / 1e6;
}
BENCHMARK(BM_Word2Text4MB)->Unit(benchmark::kMillisecond);

}  // namespace
