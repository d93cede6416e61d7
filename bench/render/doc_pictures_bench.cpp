// The OfficeArt picture lookups over hostile drawing data: 100,000 picture
// store entries naming one 8 MiB picture (the Word store's entries used to
// be copies: terabytes from a 20 MB file), and the same entries each
// pointing past the last into one heap of records, every entry shown once.
// The time of reading the store and showing every entry, and the peak
// memory of a child process that does it.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "render/html.hpp"
#include "render/officeart/doc_pictures.hpp"
#include "render/render.hpp"
#include "tests/render/doc_builder.hpp"
#include "tests/render/metafile_bytes.hpp"
#include "tests/render/officeart_records.hpp"

namespace {

using namespace tavix_render::doc_pictures;
using namespace officeart_test;

constexpr uint64_t kMax = 8'388'608;

struct Crafted {
  Rec dgg, delay;
};

// A drawing group whose store holds these entries.
Rec group_of(const Rec& entries) {
  return cat({rec(0xF000, cat({rec(0xF006, Rec(16, 0)), rec(0xF001, entries, 0, 0xF)}), 0, 0xF)});
}

Crafted one_range() {
  Crafted c;
  c.delay = bitmap_blip(0xF01E, 0x6E0, Rec(kMax - 17 - 8, 0x5A));
  const Rec entry = bse({}, uint32_t(c.delay.size()), 0);
  Rec entries;
  for (size_t i = 0; i < kMaxRecords; ++i) entries.insert(entries.end(), entry.begin(), entry.end());
  c.dgg = group_of(entries);
  return c;
}

Crafted heap_of_records() {
  Crafted c;
  c.delay.assign(8u << 20, 0);
  for (size_t i = 0; i + 8 <= c.delay.size(); i += 8) c.delay[i + 3] = 0xF0;  // empty records, type 0xF000
  Rec entries;
  for (uint32_t i = 0; i < kMaxRecords; ++i) {
    const Rec entry = bse({}, uint32_t(c.delay.size() - 8 * (i % 1000)), 8 * (i % 1000));
    entries.insert(entries.end(), entry.begin(), entry.end());
  }
  c.dgg = group_of(entries);
  return c;
}

size_t show_all(const Crafted& c) {
  const Drawing d = Drawing::read(c.dgg, c.delay, kStoreCap);
  Pictures pictures;
  size_t shown = 0;
  for (size_t i = 1; i <= d.blips.size(); ++i) shown += stored_picture(d.blips, i, kMax, 72, 72, pictures).has_value();
  return shown;
}

void run(benchmark::State& state, Crafted (*make)()) {
  const Crafted c = make();
  size_t shown = 0;
  for (auto _ : state) benchmark::DoNotOptimize(shown = show_all(c));
  state.counters["shown"] = double(shown);
  // The peak of a process that does nothing else.
  const pid_t child = fork();
  if (child == 0) {
    show_all(c);
    _exit(0);
  }
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  state.counters["child_peak_MiB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_EntriesOnOneRange(benchmark::State& state) { run(state, one_range); }
void BM_EntriesIntoOneHeapOfRecords(benchmark::State& state) { run(state, heap_of_records); }

// A Word 97 text of `n` OLE objects in line (an equation each, naming its
// own "ObjectPool" storage of a WMF and its size), or, with `plain`, the
// same text with a letter for each object and one stream as large as the
// storages beside it: a file of the same size with nothing to look up.
std::vector<uint8_t> ole_objects(size_t n, bool plain) {
  namespace dt = doc_test;
  dt::Word97 d;
  const dt::Bytes meta = dt::cat({dt::u16(8), dt::u16(2540), dt::u16(1270), dt::u16(0),
                                  office_test::bytes(metafile_test::small_wmf())});
  dt::Bytes pic(100, 0);
  dt::put32(pic, 20, 1320);
  dt::put32(pic, 24, 280);
  dt::put32(pic, 44, 1000);
  dt::put32(pic, 48, 1000);
  std::vector<std::pair<uint32_t, dt::ObjectStreams>> objects;
  dt::Bytes padding;
  for (size_t i = 0; i < n; ++i) {
    d.text += plain ? "F = qvB x\r" : "F = qvB \x01\r";
    const auto cp = static_cast<uint32_t>(d.text.size() - 2);
    if (!plain) {
      d.chars.push_back({cp, cp + 1, dt::cat({dt::sprm(0x6A03, dt::u32(uint32_t(1000 + i))), dt::sprm8(0x080A, 1)})});
      objects.push_back({uint32_t(1000 + i), {{"\x03META", meta}, {"\x03PIC", pic}}});
    }
  }
  if (!plain) return dt::with_objects(d, objects);
  // As many bytes as the storages take in the file with the objects.
  const size_t want = ole_objects(n, false).size(), bare = dt::with_objects(d, {}).size();
  padding.resize(want > bare ? want - bare : 0, 0x5A);
  d.streams = {{"Padding", padding}};
  return dt::with_objects(d, objects);
}

// The page of such a file, read and written as the preview does.
void BM_OleObjectsPage(benchmark::State& state) {
  const auto file = ole_objects(size_t(state.range(0)), state.range(1) != 0);
  size_t page = 0;
  for (auto _ : state) {
    auto doc = tavix_render::parse(file, "doc", tavix_render::Limits{});
    if (!doc.ok()) {
      state.SkipWithError("no page");
      break;
    }
    page = tavix_render::html::html(*doc, tavix_render::html::View{}).size();
  }
  state.counters["file_KiB"] = double(file.size()) / 1024.0;
  state.counters["page_KiB"] = double(page) / 1024.0;
}

}  // namespace

BENCHMARK(BM_OleObjectsPage)->Args({10'000, 0})->Args({10'000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntriesOnOneRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntriesIntoOneHeapOfRecords)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
