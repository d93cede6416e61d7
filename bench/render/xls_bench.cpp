// A generated 100,000-cell Excel 97 workbook to a preview page, against
// LibreOffice converting the same file to HTML; and the peak memory of the
// crafted workbooks of the bound tests, each read in a process of its own.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/render/against_libreoffice.hpp"
#include "render/readers.hpp"
#include "tests/render/xls_crafted.hpp"

namespace {

using namespace biff_test;

Bytes font(const std::string& name, uint16_t color, bool bold) {
  Bytes d;
  add16(d, 220);
  add16(d, 0);
  add16(d, color);
  add16(d, bold ? 700 : 400);
  add16(d, 0);
  d.push_back(0);  // underline
  d.push_back(0);  // family
  d.push_back(0);  // character set
  d.push_back(0);
  d.push_back(static_cast<uint8_t>(name.size()));
  d.push_back(0);
  add(d, name);
  return rec(0x0031, d);
}

// Style XFs 0-14 as Excel writes them, then cell XFs 15 (plain), 16 (the
// bold blue header on a solid fill), 17 (#,##0.00), 18 (a date).
std::vector<Bytes> xfs() {
  auto xf = [](uint16_t font, uint16_t format, bool style, uint8_t align, int fill) {
    Bytes d(20, 0);
    d[0] = font & 0xFF;
    d[2] = format & 0xFF;
    d[4] = style ? 0xF5 : 0x01;
    d[5] = style ? 0xFF : 0x00;
    d[6] = align;
    if (fill >= 0) {
      d[17] = 0x04;
      d[18] = static_cast<uint8_t>(fill);
      d[19] = 0x20;
    } else {
      d[18] = 0x40;
      d[19] = 0x20;
    }
    return rec(0x00E0, d);
  };
  std::vector<Bytes> out;
  for (int i = 0; i < 15; ++i) out.push_back(xf(0, 0, true, 0x20, -1));
  out.push_back(xf(0, 0, false, 0x20, -1));
  out.push_back(xf(5, 0, false, 0x22, 0x2A));
  out.push_back(xf(0, 4, false, 0x20, -1));
  out.push_back(xf(0, 14, false, 0x20, -1));
  return out;
}

// 10,000 rows of 10 cells under a header row: shared-string names, amounts,
// dates, RK numbers and Booleans; column widths and one merge.
std::vector<uint8_t> hundred_thousand_cells() {
  std::vector<Bytes> globals = {rec(0x0042, {0xB0, 0x04})};
  for (int i = 0; i < 4; ++i) globals.push_back(font("Arial", 0x7FFF, false));
  globals.push_back(font("Arial", 12, true));
  for (auto& x : xfs()) globals.push_back(x);
  Bytes sst;
  add32(sst, 10000);
  add32(sst, 100);
  for (int i = 0; i < 100; ++i) {
    const std::string s = "Customer " + std::to_string(i);
    add16(sst, static_cast<uint16_t>(s.size()));
    sst.push_back(0);
    add(sst, s);
  }
  globals.push_back(rec(0x00FC, sst));

  Sheet data{"Data", {}};
  Bytes dims;
  add32(dims, 0);
  add32(dims, 10001);
  add16(dims, 0);
  add16(dims, 10);
  add16(dims, 0);
  data.records.push_back(rec(0x0200, dims));
  Bytes colinfo;
  add16(colinfo, 0);
  add16(colinfo, 0);
  add16(colinfo, 18 * 256);
  add16(colinfo, 15);
  add16(colinfo, 0);
  add16(colinfo, 0);
  data.records.push_back(rec(0x007D, colinfo));
  for (uint16_t c = 0; c < 10; ++c) data.records.push_back(with_xf(labelsst(0, c, c), 16));
  for (uint16_t r = 1; r <= 10000; ++r) {
    data.records.push_back(labelsst(r, 0, r % 100));
    for (uint16_t c = 1; c < 4; ++c) data.records.push_back(with_xf(number(r, c, (r * 37 + c * 11) % 20000 - 10000.25), 17));
    for (uint16_t c = 4; c < 6; ++c) data.records.push_back(with_xf(rk(r, c, static_cast<uint32_t>((40000 + r % 3000) << 2 | 2)), 18));
    for (uint16_t c = 6; c < 9; ++c) data.records.push_back(rk(r, c, static_cast<uint32_t>(r * c) << 2 | 2));
    data.records.push_back(boolerr(r, 9, r % 2, false));
  }
  Bytes window2(18, 0);
  window2[0] = 0xB6;
  window2[1] = 0x06;
  data.records.push_back(rec(0x023E, window2));
  Bytes merge;
  add16(merge, 1);
  for (uint16_t v : {0, 0, 1, 2}) add16(merge, v);
  data.records.push_back(rec(0x00E5, merge));
  Bytes window1(18, 0);
  window1[8] = 0x38;
  globals.insert(globals.begin() + 1, rec(0x003D, window1));
  return xls_crafted::xls_file(workbook(true, globals, {data}));
}

const std::vector<uint8_t>& sample() {
  static const std::vector<uint8_t> bytes = hundred_thousand_cells();
  return bytes;
}

size_t render_once(const std::vector<uint8_t>& bytes) {
  return bench_render::render_page(tavix_render::xls::read, bytes);
}

void BM_Xls100000Cells(benchmark::State& state) {
  size_t out = 0;
  for (auto _ : state) out = render_once(sample());
  state.counters["page_MB"] = static_cast<double>(out) / 1e6;
  state.counters["file_MB"] = static_cast<double>(sample().size()) / 1e6;
}
BENCHMARK(BM_Xls100000Cells)->Unit(benchmark::kMillisecond);

// One LibreOffice conversion against the mean of ten Tavix renders.
void BM_Xls100000CellsVsLibreOffice(benchmark::State& state) {
  bench_render::against_libreoffice(state, sample(), "data.xls", "xls 100,000 cells", [] { return render_once(sample()); });
}
BENCHMARK(BM_Xls100000CellsVsLibreOffice)->Iterations(1)->Unit(benchmark::kMillisecond);

// The crafted workbooks: one long shared string in 100,000 cells, one sheet
// listed 5,000 times, and 1,000 sheets pointing into one another.
void BM_XlsCraftedPeakMemory(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const crafted::File file = which == 0   ? xls_crafted::shared_string_everywhere()
                             : which == 1 ? xls_crafted::sheet_listed_again()
                                          : xls_crafted::sheet_listed_again(1000, 300'000, true);
  state.SetLabel(file.name);
  bench_render::child_peak(state, file.bytes, "xls crafted " + file.name, render_once);
}
BENCHMARK(BM_XlsCraftedPeakMemory)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
