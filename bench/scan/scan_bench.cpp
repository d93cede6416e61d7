// The folder scan (walk, metadata, hashing, database writes) over a
// generated tree, against `b3sum --no-mmap --num-threads 1` over the same files in the
// same run: one thread each, as the scan is.
//
// TAVIX_BENCH_SCAN_FILES sets the number of files (20,000 by default; about
// 2.1 GiB in all at that count), TAVIX_BENCH_SCAN_DIR a folder to keep the
// tree in between runs (made when missing).
//
// Counters: files/s and MB/s of each run, and for the first scan its ratio
// to b3sum's MB/s. Goals: the first scan at 0.7 or more of b3sum, a rescan
// without changes under 1 s for 20,000 files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "index/db.hpp"
#include "index/scan.hpp"
#include "platform/launcher.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tavix_index::db::Db;

size_t file_count() {
  const char* env = std::getenv("TAVIX_BENCH_SCAN_FILES");
  return env ? std::max<size_t>(1, std::strtoul(env, nullptr, 10)) : 20000;
}

struct Tree {
  fs::path root;
  bool owned = false;
  std::vector<std::string> files;
  uint64_t bytes = 0;
  double b3sum_seconds = 0;

  ~Tree() {
    std::error_code ec;
    if (owned) fs::remove_all(root, ec);
  }
};

// Sizes from 1 KiB to 1 MiB, skewed to small files, scaled to about 110 KB
// on average; 200 folders of 100 files each at the default count.
void build(Tree& t) {
  size_t n = file_count();
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<char> block(1 << 20);
  for (auto& c : block) c = static_cast<char>(rng());
  bool exists = fs::exists(t.root / "done");
  for (size_t i = 0; i < n; ++i) {
    fs::path dir = t.root / ("d" + std::to_string(i / 100));
    fs::path p = dir / ("f" + std::to_string(i) + (i % 3 ? ".pdf" : ".docx"));
    double x = u(rng);
    size_t size = static_cast<size_t>(1024 + x * x * x * x * 560'000);
    t.files.push_back(p.string());
    t.bytes += size;
    if (exists) continue;
    fs::create_directories(dir);
    std::ofstream out(p, std::ios::binary);
    block[0] = static_cast<char>(i);  // no two files alike
    block[1] = static_cast<char>(i >> 8);
    for (size_t left = size; left;) {
      size_t k = std::min(left, block.size());
      out.write(block.data(), static_cast<std::streamsize>(k));
      left -= k;
    }
  }
  if (!exists) std::ofstream(t.root / "done") << "1";
}

double run_b3sum(const Tree& t) {
  auto start = Clock::now();
  for (size_t i = 0; i < t.files.size(); i += 1000) {
    std::vector<std::string> argv{"b3sum", "--no-mmap", "--num-threads", "1", "--no-names"};
    for (size_t j = i; j < std::min(t.files.size(), i + 1000); ++j) argv.push_back(t.files[j]);
    auto r = tavix_platform::launch(argv, true);
    if (!r) return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Tree& tree() {
  static Tree t = [] {
    Tree t;
    if (const char* keep = std::getenv("TAVIX_BENCH_SCAN_DIR")) {
      t.root = keep;
    } else {
      t.root = fs::temp_directory_path() / ("tavix-scan-bench-" + std::to_string(::getpid()));
      t.owned = true;
    }
    fs::create_directories(t.root);
    build(t);
    run_b3sum(t);  // warms the page cache for both sides
    t.b3sum_seconds = run_b3sum(t);
    return t;
  }();
  return t;
}

void report(benchmark::State& state, double seconds, size_t files, uint64_t bytes) {
  state.counters["files_per_s"] = files / seconds;
  state.counters["MB_per_s"] = bytes / 1e6 / seconds;
  state.counters["seconds"] = seconds;
}

void BM_B3sum(benchmark::State& state) {
  Tree& t = tree();
  for (auto _ : state) {
    if (t.b3sum_seconds < 0) {
      state.SkipWithError("b3sum could not be run");
      return;
    }
    state.SetIterationTime(t.b3sum_seconds);
  }
  report(state, t.b3sum_seconds, t.files.size(), t.bytes);
}

void BM_Scan(benchmark::State& state) {
  Tree& t = tree();
  fs::path dbfile = t.root.string() + "-bench.db";
  std::atomic<bool> cancel{false};
  for (auto _ : state) {
    fs::remove(dbfile);
    fs::remove(dbfile.string() + "-wal");
    fs::remove(dbfile.string() + "-shm");
    auto db = Db::open(dbfile.string());
    if (!db) {
      state.SkipWithError(db.error().message().c_str());
      return;
    }
    auto id = (*db)->add_folder(t.root.string(), true);
    if (!id) {
      state.SkipWithError(id.error().message().c_str());
      return;
    }
    auto start = Clock::now();
    auto first = tavix_index::scan::scan_folder(**db, *id, cancel);
    double first_s = std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    auto again = tavix_index::scan::scan_folder(**db, *id, cancel);
    double again_s = std::chrono::duration<double>(Clock::now() - start).count();
    if (!first || !again || first->added != t.files.size() || again->updated != 0) {
      state.SkipWithError("the scan did not record every file once");
      return;
    }
    state.SetIterationTime(first_s);
    report(state, first_s, t.files.size(), t.bytes);
    state.counters["ratio_to_b3sum"] = t.b3sum_seconds / first_s;
    state.counters["rescan_seconds"] = again_s;
  }
  fs::remove(dbfile);
  fs::remove(dbfile.string() + "-wal");
  fs::remove(dbfile.string() + "-shm");
}

BENCHMARK(BM_B3sum)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
