// Search and browse latency over a generated library, and the extraction
// driver's throughput. The library is built once per run in a temporary
// folder: TAVIX_BENCH_DOCS documents (100,000 by default) of a few KB each,
// with words drawn from a Zipf distribution over a generated vocabulary.
//
// TAVIX_BENCH_DB names a database file to keep between runs: when it exists
// it is used as it is, else it is built there.
//
// Every benchmark reports p50 and p95 (milliseconds) as counters; the goal
// for search and the unfiltered page is p95 under 20 ms.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "index/db.hpp"
#include "index/extraction.hpp"
#include "index/query.hpp"
#include "extract/extract.hpp"
#include "index/search.hpp"

namespace {

namespace fs = std::filesystem;
using tavix_index::db::Db;

size_t doc_count() {
  const char* env = std::getenv("TAVIX_BENCH_DOCS");
  return env ? std::max<size_t>(1, std::strtoul(env, nullptr, 10)) : 100000;
}

// Pronounceable made-up words, so that the tokenizer sees ordinary text.
std::vector<std::string> vocabulary(size_t n, std::mt19937& rng) {
  static const char* onsets[] = {"b", "c", "d", "f", "g", "h", "k", "l", "m", "n", "p", "r", "s", "t", "v", "w", "st", "tr", "pl", "gr"};
  static const char* vowels[] = {"a", "e", "i", "o", "u", "ai", "ou", "ea"};
  std::vector<std::string> words;
  words.reserve(n);
  std::uniform_int_distribution<int> syl(1, 4), on(0, 19), vo(0, 7);
  while (words.size() < n) {
    std::string w;
    for (int s = syl(rng); s > 0; --s) w += std::string(onsets[on(rng)]) + vowels[vo(rng)];
    words.push_back(std::move(w));
  }
  return words;
}

class Zipf {
 public:
  Zipf(size_t n, double s) : cdf_(n) {
    double sum = 0;
    for (size_t i = 0; i < n; ++i) cdf_[i] = (sum += 1.0 / std::pow(double(i + 1), s));
    for (auto& c : cdf_) c /= sum;
  }
  size_t operator()(std::mt19937& rng) {
    double u = std::uniform_real_distribution<double>(0, 1)(rng);
    return std::lower_bound(cdf_.begin(), cdf_.end(), u) - cdf_.begin();
  }

 private:
  std::vector<double> cdf_;
};

// The library's vocabulary, made as the library makes it.
const std::vector<std::string>& vocabulary_words() {
  static const std::vector<std::string> words = [] {
    std::mt19937 rng(42);
    return vocabulary(50000, rng);
  }();
  return words;
}

struct Library {
  fs::path dir;
  std::shared_ptr<Db> db;
  std::vector<std::string> words;
};

Library& library() {
  static Library lib = [] {
    Library l;
    l.dir = fs::temp_directory_path() / ("tavix-bench-" + std::to_string(getpid()));
    fs::create_directories(l.dir);
    const char* keep = std::getenv("TAVIX_BENCH_DB");
    std::string path = keep ? keep : (l.dir / "tavix.db").string();
    bool built = keep && fs::exists(path);
    auto opened = Db::open(path);
    if (!opened) {
      std::fprintf(stderr, "%s\n", opened.error().message().c_str());
      std::exit(1);
    }
    l.db = *opened;
    // TAVIX_BENCH_SPLIT_EVERY ranks every search in parts, not only phrases.
    if (std::getenv("TAVIX_BENCH_SPLIT_EVERY")) l.db->split_searches_from(l.db->split_from(), true);
    std::mt19937 rng(42);
    l.words = vocabulary(50000, rng);
    if (built) return l;
    Zipf zipf(l.words.size(), 1.07);
    auto folder = l.db->add_folder("/bench/library", true);
    const size_t n = doc_count();
    std::uniform_int_distribution<int> len(300, 900), kind(0, 2), days(0, 3650);
    std::vector<tavix_index::db::Change> batch;
    auto flush = [&] {
      if (!batch.empty() && !l.db->apply(std::move(batch))) std::exit(1);
      batch.clear();
    };
    for (size_t i = 0; i < n; ++i) {
      tavix_index::db::NewFile f;
      f.folder_id = *folder;
      f.name = l.words[zipf(rng)] + "-" + l.words[zipf(rng)] + "-" + std::to_string(i) + (kind(rng) ? ".txt" : ".md");
      f.path = "/bench/library/d" + std::to_string(i % 100) + "/" + f.name;
      f.size = 1000 + static_cast<int64_t>(i);
      f.kind = tavix_core::file::kind_from_path(std::string_view(f.path));
      f.modified = 1600000000 + days(rng) * 86400LL;
      f.created = f.modified;
      f.hash = std::to_string(i % (n / 20 + 1));  // some copies
      batch.push_back(std::move(f));
      if (batch.size() == 200) flush();
    }
    flush();
    // The driver reads the files in id order, so the texts come out the same
    // as when they were stored one by one.
    std::atomic<bool> cancel{false};
    auto stored = tavix_index::extract::extract_pending(
        *l.db,
        [&](const std::string&) {
          tavix_index::extract::Outcome o;
          for (int w = len(rng); w > 0; --w) {
            o.text += l.words[zipf(rng)];
            o.text += w % 17 == 0 ? ". " : " ";
          }
          return o;
        },
        cancel);
    if (!stored) std::exit(1);
    return l;
  }();
  return lib;
}

void report(benchmark::State& state, std::vector<double>& ms, const std::string& prefix = "") {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  state.counters[prefix + "p50_ms"] = ms[ms.size() / 2];
  state.counters[prefix + "p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Wall time, and the thread's CPU time too: on a shared, loaded machine the
// wall time mostly measures the wait for a core. A search that ranks in
// parts also spends CPU on other threads: "all_cpu_" counts the process's.
template <class F>
void timed(benchmark::State& state, F&& f) {
  std::vector<double> ms, cpu, all;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = thread_cpu_ms(), a0 = process_cpu_ms();
    f();
    cpu.push_back(thread_cpu_ms() - c0);
    all.push_back(process_cpu_ms() - a0);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  report(state, ms);
  report(state, cpu, "cpu_");
  report(state, all, "all_cpu_");
}

// Queries drawn from the common-to-middling part of the vocabulary.
std::string pick(std::mt19937& rng, size_t from, size_t to) {
  auto& w = vocabulary_words();
  return w[std::uniform_int_distribution<size_t>(from, to)(rng)];
}

void search_with(benchmark::State& state, const std::function<std::string(std::mt19937&)>& text,
                 bool in_folder = false) {
  const auto limit = static_cast<uint32_t>(state.range(0));
  auto& lib = library();
  std::optional<int64_t> folder;
  if (in_folder) {
    auto all = lib.db->folders();
    if (!all || all->empty()) std::exit(1);
    folder = all->front().id;
  }
  std::mt19937 rng(7);
  // TAVIX_BENCH_TRACE prints every query with its CPU time, to find the slow
  // ones; TAVIX_BENCH_QUERY runs one text every time, to look at it alone.
  static const bool trace = std::getenv("TAVIX_BENCH_TRACE") != nullptr;
  timed(state, [&] {
    tavix_index::query::Query q;
    static const char* fixed = std::getenv("TAVIX_BENCH_QUERY");
    q.text = fixed ? std::string(fixed) : text(rng);
    q.sort = tavix_index::query::Sort::Relevance;
    q.folder = folder;
    const double c0 = trace ? thread_cpu_ms() : 0;
    auto hits = lib.db->search(q, limit);
    if (trace)
      std::fprintf(stderr, "trace\t%s%u\t%s\t%.2f\t%zu\n", in_folder ? "folder/" : "", limit, q.text->c_str(),
                   thread_cpu_ms() - c0, hits ? hits->size() : 0);
    benchmark::DoNotOptimize(hits);
  });
}

void BM_SearchOneWord(benchmark::State& s) { search_with(s, [](std::mt19937& r) { return pick(r, 10, 2000); }); }
void BM_SearchTwoWords(benchmark::State& s) {
  search_with(s, [](std::mt19937& r) { return pick(r, 10, 500) + " " + pick(r, 10, 500); });
}
void BM_SearchPrefix(benchmark::State& s) {
  search_with(s, [](std::mt19937& r) { return pick(r, 10, 2000).substr(0, 3) + "*"; });
}
void BM_SearchPhrase(benchmark::State& s) {
  search_with(s, [](std::mt19937& r) { return "\"" + pick(r, 0, 50) + " " + pick(r, 0, 50) + "\""; });
}

// Under a folder filter: SQLite must not walk the folder's files and run
// the match once per file.
void BM_SearchOneWordInFolder(benchmark::State& s) {
  search_with(s, [](std::mt19937& r) { return pick(r, 10, 2000); }, true);
}

// One of the counts each refresh of the list asks for, under a search text.
void BM_TypeCountsOneWord(benchmark::State& state) {
  auto& lib = library();
  std::mt19937 rng(7);
  timed(state, [&] {
    tavix_index::query::Query q;
    q.text = pick(rng, 10, 2000);
    auto counts = lib.db->type_counts(q);
    benchmark::DoNotOptimize(counts);
  });
}

void BM_FilesPage(benchmark::State& state) {
  auto& lib = library();
  uint32_t offset = 0;
  timed(state, [&] {
    tavix_index::query::Query q;
    q.limit = 100;
    q.offset = offset;
    offset = (offset + 100) % 5000;
    auto page = lib.db->files(q);
    benchmark::DoNotOptimize(page);
  });
}

// A library of `docs` documents of `bytes` of Zipf-drawn words each.
std::shared_ptr<Db> large_library(const std::string& name, int docs, size_t bytes) {
  fs::path path = fs::temp_directory_path() / ("tavix-bench-" + std::to_string(getpid())) / (name + ".db");
  fs::create_directories(path.parent_path());
  auto opened = Db::open(path.string());
  if (!opened) std::exit(1);
  auto d = *opened;
  auto folder = d->add_folder("/bench/" + name, true);
  std::vector<tavix_index::db::Change> changes;
  for (int i = 0; i < docs; ++i) {
    tavix_index::db::NewFile f;
    f.folder_id = *folder;
    f.name = name + "-" + std::to_string(i) + ".txt";
    f.path = "/bench/" + name + "/" + f.name;
    f.kind = tavix_core::file::DocKind::Text;
    changes.push_back(std::move(f));
  }
  if (!d->apply(std::move(changes))) std::exit(1);
  std::mt19937 rng(11);
  const auto& words = vocabulary_words();
  Zipf zipf(words.size(), 1.07);
  std::atomic<bool> cancel{false};
  auto n = tavix_index::extract::extract_pending(
      *d,
      [&](const std::string&) {
        tavix_index::extract::Outcome o;
        while (o.text.size() < bytes) {
          o.text += words[zipf(rng)];
          o.text += ' ';
        }
        return o;
      },
      cancel);
  if (!n) std::exit(1);
  return d;
}

// The snippets of the first 100 rows matching one word drawn from the
// vocabulary's ranks [from, to].
void snippets_of(benchmark::State& state, Db& db, const char* fn, size_t from, size_t to) {
  std::mt19937 rng(7);
  const std::string sql = std::string("SELECT ") + fn +
                          " FROM content_fts WHERE content_fts MATCH ?1 LIMIT 100";
  timed(state, [&] {
    std::string word = "\"";
    word += pick(rng, from, to);
    word += '"';
    db.with_lock([&](tavix_index::db::Conn& c) {
      auto st = c.cached(sql);
      if (!st || !st->bind(1, word)) std::exit(1);
      size_t bytes = 0;
      (void)tavix_index::db::each_row<std::string>(*st, [&](std::string sn) { bytes += sn.size(); });
      benchmark::DoNotOptimize(bytes);
    });
  });
}

// Snippets of large documents: the full-text engine's snippet() tokenizes
// each row's whole text; ours stops at the end of the window around the
// first hit. Both over the same 100 rows of 300 documents of ~1 MB.
Db& large_db() {
  static std::shared_ptr<Db> db = large_library("large", 300, 1u << 20);
  return *db;
}
void BM_SnippetLargeFts5(benchmark::State& s) {
  snippets_of(s, large_db(), "snippet(content_fts, -1, char(1), char(2), '…', 16)", 10, 2000);
}
void BM_SnippetLargeOurs(benchmark::State& s) { snippets_of(s, large_db(), "tavix_snippet(content_fts)", 10, 2000); }

// A word among the ten most common is found within the first few hundred
// words of each of 10 documents of ~10 MB: ten snippets near the start.
void BM_SnippetHugeEarlyHit(benchmark::State& s) {
  static std::shared_ptr<Db> db = large_library("huge", 10, 10u << 20);
  snippets_of(s, *db, "tavix_snippet(content_fts)", 0, 9);
}

// The driver's throughput over small text files on disk, with the reader
// the application uses, against that reader alone over the same files.
// With TAVIX_DRIVER_FILES set, the files are kept in <it>/<count>/ (and
// reused while <it>/<count>.complete is there), so that the program can read
// the same files in the same run (bench/read).
void BM_ExtractionDriver(benchmark::State& state) {
  const auto files = static_cast<size_t>(state.range(0));
  const char* keep = std::getenv("TAVIX_DRIVER_FILES");
  const fs::path work =
      keep ? fs::path(keep) : fs::temp_directory_path() / ("tavix-bench-files-" + std::to_string(getpid()));
  const fs::path dir = keep ? work / std::to_string(files) : work;
  const fs::path stamp = work / (std::to_string(files) + ".complete");
  const bool reuse = keep && fs::exists(stamp);
  if (!reuse) fs::remove_all(dir);
  fs::create_directories(dir);
  std::mt19937 rng(3);
  auto& words = vocabulary_words();
  std::vector<std::string> paths;
  for (size_t i = 0; i < files; ++i) {
    paths.push_back((dir / ("f" + std::to_string(i) + ".txt")).string());
    if (reuse) continue;
    std::ofstream out(paths.back());
    for (int w = 0; w < 400; ++w) out << words[std::uniform_int_distribution<size_t>(0, 5000)(rng)] << ' ';
  }
  if (keep && !reuse) std::ofstream{stamp};
  auto read = [](const std::string& path) {
    auto e = tavix_extract::extract(path, tavix_extract::Limits{});
    return tavix_index::extract::Outcome{std::move(e.text), std::move(e.title), e.pages, e.outcome,
                                         std::move(e.message)};
  };
  double driver_rate = 0, alone_rate = 0, alone_cpu = 0, driver_cpu = 0, store_cpu = 0;
  int runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto t0 = std::chrono::steady_clock::now();
    double c0 = thread_cpu_ms();
    size_t bytes = 0;
    for (const auto& p : paths) bytes += read(p).text.size();
    benchmark::DoNotOptimize(bytes);
    alone_cpu += thread_cpu_ms() - c0;
    alone_rate += double(files) / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    fs::path db_path = work / ("driver-" + std::to_string(files) + ".db");
    fs::remove(db_path);
    auto opened = Db::open(db_path.string());
    auto db = *opened;
    auto folder = db->add_folder(dir.string(), true);
    std::vector<tavix_index::db::Change> changes;
    for (size_t i = 0; i < files; ++i) {
      tavix_index::db::NewFile f;
      f.folder_id = *folder;
      f.name = "f" + std::to_string(i) + ".txt";
      f.path = paths[i];
      f.kind = tavix_core::file::DocKind::Text;
      changes.push_back(std::move(f));
    }
    (void)db->apply(std::move(changes));
    state.ResumeTiming();
    t0 = std::chrono::steady_clock::now();
    c0 = thread_cpu_ms();
    double p0 = process_cpu_ms();
    std::atomic<bool> cancel{false};
    auto n = tavix_index::extract::extract_pending(*db, read, cancel);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    store_cpu += thread_cpu_ms() - c0;
    driver_cpu += process_cpu_ms() - p0;
    driver_rate += (n ? *n : 0) / secs;
    ++runs;
  }
  state.counters["files_per_s"] = runs ? driver_rate / runs : 0;
  state.counters["alone_files_per_s"] = runs ? alone_rate / runs : 0;
  state.counters["ratio"] = alone_rate > 0 ? driver_rate / alone_rate : 0;
  // CPU seconds: the reader alone; the driver's whole process (both threads)
  // and its storing thread.
  state.counters["alone_cpu_s"] = runs ? alone_cpu / runs / 1e3 : 0;
  state.counters["driver_cpu_s"] = runs ? driver_cpu / runs / 1e3 : 0;
  state.counters["store_cpu_s"] = runs ? store_cpu / runs / 1e3 : 0;
  if (keep) {
    for (const char* end : {"", "-wal", "-shm"}) fs::remove(work / ("driver-" + std::to_string(files) + ".db" + end));
  } else {
    fs::remove_all(dir);
  }
}

BENCHMARK(BM_SearchOneWord)->Arg(100)->Arg(500)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTwoWords)->Arg(100)->Arg(500)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPrefix)->Arg(100)->Arg(500)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPhrase)->Arg(100)->Arg(500)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchOneWordInFolder)->Arg(100)->Arg(500)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeCountsOneWord)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilesPage)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnippetLargeFts5)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnippetLargeOurs)->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SnippetHugeEarlyHit)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractionDriver)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(fs::temp_directory_path() / ("tavix-bench-" + std::to_string(getpid())), ec);
  return 0;
}
