// Metafile texts written at the current position, as equations and charts
// write them: EMF and WMF pictures of N text records, each of eight
// characters with spacing values, moved to a new line every 50 records.
// Work per record must stay flat from 100 records to 10,000. And WMF and EMF
// pies, each with its brush, beside as many rectangles.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "render/emf_svg.hpp"
#include "render/wmf_svg.hpp"

namespace {

std::string le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

std::vector<uint8_t> emf_texts(int n) {
  auto rec = [](uint32_t type, const std::string& payload) {
    return le(type, 4) + le(static_cast<uint32_t>(8 + payload.size()), 4) + payload;
  };
  auto words = [](std::initializer_list<uint32_t> values) {
    std::string s;
    for (uint32_t v : values) s += le(v, 4);
    return s;
  };
  std::string emf = rec(1, words({0, 0, 9999, 9999, 0, 0, 26458, 26458, 0x464D4520, 0x10000, 0, 0, 0, 0, 0, 0, 0,
                                  1000, 1000, 264, 264}));
  emf += rec(22, words({1 | 24}));
  for (int i = 0; i < n; ++i) {
    if (i % 50 == 0) emf += rec(27, words({10, static_cast<uint32_t>(20 + i / 50 * 20)}));
    std::string p(16, '\0');
    p += words({1, 0, 0, 0, 0, 8, 76, 0, 0, 0, 0, 0, 92});
    for (char c : std::string("abcdefgh")) p += le(static_cast<uint8_t>(c), 2);
    for (int k = 0; k < 8; ++k) p += le(7, 4);
    emf += rec(84, p);
  }
  emf += rec(14, words({0, 16, 20}));
  return {emf.begin(), emf.end()};
}

std::vector<uint8_t> wmf_texts(int n) {
  auto rec = [](uint16_t fn, const std::string& params) {
    return le(static_cast<uint32_t>(3 + params.size() / 2), 4) + le(fn, 2) + params;
  };
  auto words = [](std::initializer_list<uint16_t> values) {
    std::string s;
    for (uint16_t v : values) s += le(v, 2);
    return s;
  };
  std::string body = rec(0x20B, words({0, 0})) + rec(0x20C, words({10000, 10000})) + rec(0x12E, words({1 | 24}));
  for (int i = 0; i < n; ++i) {
    if (i % 50 == 0) body += rec(0x214, words({static_cast<uint16_t>(20 + i / 50 * 20), 10}));
    std::string p = words({0, 0, 8, 0}) + "abcdefgh";
    for (int k = 0; k < 8; ++k) p += le(7, 2);
    body += rec(0xA32, p);
  }
  body += rec(0, "");
  const std::string wmf = le(1, 2) + le(9, 2) + le(0x300, 2) + le(static_cast<uint32_t>((18 + body.size()) / 2), 4) +
                          le(0, 2) + le(40, 4) + le(0, 2) + body;
  return {wmf.begin(), wmf.end()};
}

// N pies (each a new brush, as a chart's slices) in a window whose viewport
// is scaled first, beside N rectangles of the same brushes: the pies' work
// must stay flat per record and near the rectangles'.
std::vector<uint8_t> wmf_shapes(int n, bool pies) {
  auto rec = [](uint16_t fn, std::initializer_list<int> values) {
    std::string p;
    for (int v : values) p += le(static_cast<uint16_t>(v), 2);
    return le(static_cast<uint32_t>(3 + p.size() / 2), 4) + le(fn, 2) + p;
  };
  std::string body = rec(0x20B, {0, 0}) + rec(0x20C, {1000, 2000}) + rec(0x103, {8}) + rec(0x412, {1, 1, 2, 1}) +
                     rec(0x20C, {1000, 1000});
  for (int i = 0; i < n; ++i) {
    body += rec(0x2FC, {0, i & 0xFFFF, 0, 0}) + rec(0x12D, {0});
    const int x = i % 900, y = i / 900 % 900;
    if (pies)
      body += rec(0x81A, {y, x + 50, y + 50, x + 100, y + 100, x + 100, y, x});
    else
      body += rec(0x41B, {y + 100, x + 100, y, x});
    body += rec(0x1F0, {0});
  }
  body += rec(0, {});
  const std::string wmf = le(1, 2) + le(9, 2) + le(0x300, 2) + le(static_cast<uint32_t>((18 + body.size()) / 2), 4) +
                          le(1, 2) + le(40, 4) + le(0, 2) + body;
  return {wmf.begin(), wmf.end()};
}

std::vector<uint8_t> emf_shapes(int n, bool pies) {
  auto rec = [](uint32_t type, std::initializer_list<uint32_t> values) {
    std::string p;
    for (uint32_t v : values) p += le(v, 4);
    return le(type, 4) + le(static_cast<uint32_t>(8 + p.size()), 4) + p;
  };
  std::string emf = rec(1, {0, 0, 9999, 9999, 0, 0, 26458, 26458, 0x464D4520, 0x10000, 0, 0, 0, 0, 0, 0, 0,
                            1000, 1000, 264, 264});
  for (int i = 0; i < n; ++i) {
    emf += rec(39, {1, 0, static_cast<uint32_t>(i) & 0xFFFFFF, 0}) + rec(37, {1});
    const uint32_t x = static_cast<uint32_t>(i % 900), y = static_cast<uint32_t>(i / 900 % 900);
    if (pies)
      emf += rec(47, {x, y, x + 100, y + 100, x + 100, y + 50, x + 50, y});
    else
      emf += rec(43, {x, y, x + 100, y + 100});
    emf += rec(40, {1});
  }
  emf += rec(14, {0, 16, 20});
  return {emf.begin(), emf.end()};
}

void run(benchmark::State& state, const std::vector<uint8_t>& bytes, bool emf) {
  size_t out = 0;
  for (auto _ : state) {
    auto svg = emf ? tavix_render::emf::to_svg(bytes) : tavix_render::wmf::to_svg(bytes);
    out = svg ? svg->size() : 0;
    benchmark::DoNotOptimize(out);
  }
  state.counters["svg_KB"] = static_cast<double>(out) / 1e3;
  state.SetItemsProcessed(state.iterations() * state.range(0));  // records a second
}

void BM_EmfTextsAtTheCurrentPosition(benchmark::State& state) {
  const auto bytes = emf_texts(static_cast<int>(state.range(0)));
  run(state, bytes, true);
}
BENCHMARK(BM_EmfTextsAtTheCurrentPosition)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_WmfTextsAtTheCurrentPosition(benchmark::State& state) {
  const auto bytes = wmf_texts(static_cast<int>(state.range(0)));
  run(state, bytes, false);
}
BENCHMARK(BM_WmfTextsAtTheCurrentPosition)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_WmfPies(benchmark::State& state) {
  const auto bytes = wmf_shapes(static_cast<int>(state.range(0)), true);
  run(state, bytes, false);
}
BENCHMARK(BM_WmfPies)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_WmfRectangles(benchmark::State& state) {
  const auto bytes = wmf_shapes(static_cast<int>(state.range(0)), false);
  run(state, bytes, false);
}
BENCHMARK(BM_WmfRectangles)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

void BM_EmfPies(benchmark::State& state) {
  const auto bytes = emf_shapes(static_cast<int>(state.range(0)), true);
  run(state, bytes, true);
}
BENCHMARK(BM_EmfPies)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_EmfRectangles(benchmark::State& state) {
  const auto bytes = emf_shapes(static_cast<int>(state.range(0)), false);
  run(state, bytes, true);
}
BENCHMARK(BM_EmfRectangles)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
