// The folder scan (walk, metadata, hashing, database writes) over a
// generated tree, against `b3sum --no-mmap --num-threads 1` over the same files in the
// same run: one thread each, as the scan is.
//
// TAVIX_BENCH_SCAN_FILES sets the number of files (20,000 by default; about
// 2.1 GiB in all at that count), TAVIX_BENCH_SCAN_DIR a folder to keep the
// tree in between runs (made when missing).
//
// TAVIX_BENCH_SCAN_COLD=1 drops the tree's pages from the page cache
// (posix_fadvise, no root needed) before b3sum's run and before each scan, so
// both read from the disk; by default both run on a warm cache.
//
// Counters: files/s and MB/s of each run, the CPU seconds of each (b3sum's
// from its children's usage, the scan's of the whole process, every thread),
// and for the first scan its ratio to b3sum's time. Goals: the first scan at
// 0.8 or more of b3sum, a rescan without changes under 1 s for 20,000 files.
//
// BM_ScanWrites applies the same records (with made-up hashes) through
// Db::apply in batches of 200, without walking or reading: the database's
// share of a first scan.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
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
  double b3sum_cpu = 0;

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

bool cold() {
  const char* env = std::getenv("TAVIX_BENCH_SCAN_COLD");
  return env && *env && *env != '0';
}

void drop_cache(const Tree& t) {
  for (const auto& f : t.files) {
    int fd = ::open(f.c_str(), O_RDONLY);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

double children_cpu() {
  rusage u{};
  ::getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double process_cpu() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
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
    if (cold()) drop_cache(t);
    double cpu = children_cpu();
    t.b3sum_seconds = run_b3sum(t);
    t.b3sum_cpu = children_cpu() - cpu;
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
  state.counters["cpu_seconds"] = t.b3sum_cpu;
}

void remove_db(const fs::path& dbfile) {
  fs::remove(dbfile);
  fs::remove(dbfile.string() + "-wal");
  fs::remove(dbfile.string() + "-shm");
}

// A new library file with the tree's root as its one folder; nothing when it
// could not be made (the benchmark is then skipped with the reason).
std::optional<std::pair<std::shared_ptr<Db>, int64_t>> fresh_library(benchmark::State& state, const fs::path& dbfile,
                                                                     const fs::path& root) {
  remove_db(dbfile);
  auto db = Db::open(dbfile.string());
  if (!db) {
    state.SkipWithError(db.error().message().c_str());
    return std::nullopt;
  }
  auto id = (*db)->add_folder(root.string(), true);
  if (!id) {
    state.SkipWithError(id.error().message().c_str());
    return std::nullopt;
  }
  return std::make_pair(std::move(*db), *id);
}

void BM_Scan(benchmark::State& state) {
  Tree& t = tree();
  fs::path dbfile = t.root.string() + "-bench.db";
  std::atomic<bool> cancel{false};
  for (auto _ : state) {
    auto lib = fresh_library(state, dbfile, t.root);
    if (!lib) return;
    auto& [db, id] = *lib;
    if (cold()) drop_cache(t);
    double cpu = process_cpu();
    auto start = Clock::now();
    auto first = tavix_index::scan::scan_folder(*db, id, cancel);
    double first_s = std::chrono::duration<double>(Clock::now() - start).count();
    double first_cpu = process_cpu() - cpu;
    start = Clock::now();
    auto again = tavix_index::scan::scan_folder(*db, id, cancel);
    double again_s = std::chrono::duration<double>(Clock::now() - start).count();
    if (!first || !again || first->added != t.files.size() || again->updated != 0) {
      state.SkipWithError("the scan did not record every file once");
      return;
    }
    state.SetIterationTime(first_s);
    report(state, first_s, t.files.size(), t.bytes);
    state.counters["ratio_to_b3sum"] = t.b3sum_seconds / first_s;
    state.counters["cpu_seconds"] = first_cpu;
    state.counters["rescan_seconds"] = again_s;
  }
  remove_db(dbfile);
}

void BM_ScanWrites(benchmark::State& state) {
  Tree& t = tree();
  fs::path dbfile = t.root.string() + "-writes.db";
  std::mt19937_64 rng(7);
  for (auto _ : state) {
    auto lib = fresh_library(state, dbfile, t.root);
    if (!lib) return;
    auto& [db, id] = *lib;
    std::vector<tavix_index::db::NewFile> files;
    for (size_t i = 0; i < t.files.size(); ++i) {
      tavix_index::db::NewFile f;
      f.folder_id = id;
      f.path = t.files[i];
      f.name = fs::path(f.path).filename().string();
      f.size = static_cast<int64_t>(1024 + i);
      f.kind = tavix_core::file::kind_from_path(std::string_view(f.path));
      f.modified = 1'700'000'000 + static_cast<int64_t>(i);
      f.created = f.modified;
      char hex[65];
      for (int k = 0; k < 64; k += 16) std::snprintf(hex + k, 17, "%016llx", static_cast<unsigned long long>(rng()));
      f.hash = std::string(hex, 64);
      files.push_back(std::move(f));
    }
    double cpu = process_cpu();
    auto start = Clock::now();
    for (size_t i = 0; i < files.size(); i += tavix_index::scan::kBatch) {
      std::vector<tavix_index::db::Change> batch;
      for (size_t j = i; j < std::min(files.size(), i + tavix_index::scan::kBatch); ++j) batch.push_back(files[j]);
      if (auto r = db->apply(std::move(batch)); !r) {
        state.SkipWithError(r.error().message().c_str());
        return;
      }
    }
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(secs);
    report(state, secs, files.size(), 0);
    state.counters["cpu_seconds"] = process_cpu() - cpu;
  }
  remove_db(dbfile);
}

BENCHMARK(BM_B3sum)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanWrites)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
