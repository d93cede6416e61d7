// Tavix's side of the recoll comparison (against_recoll.py), over the
// generated mixed corpus (make_mixed_corpus.py).
//
//   tavix_mixed_corpus index <corpus> <data-dir>
//     reads the whole folder into a fresh <data-dir>/tavix.db as the app
//     does when a folder is added: the scan, then the extraction driver with
//     the app's reader and limits. Prints one JSON object: times, outcomes
//     by extension, the reading time by extension, database size.
//
//   tavix_mixed_corpus search <data-dir> <queries.tsv> <rounds>
//     runs each query of the file (lines "case<TAB>limit<TAB>text<TAB>subdir",
//     subdir may be empty) once to warm up, then <rounds> times, through the
//     library's search as the app's search_files command calls it (relevance,
//     copies collapsed, snippets). Prints one line a run: case, limit, text,
//     wall ms, CPU ms, hits, snippet bytes.
//
//   tavix_mixed_corpus paths <data-dir> <queries.tsv>
//     runs each query once and prints "text<TAB>path" for each hit, to set
//     the answers beside recoll's.
//
//   tavix_mixed_corpus read <corpus>
//     reads every file of the folder with the app's reader and limits, one
//     after another, storing nothing; prints one line a file: wall s, CPU s
//     of the whole process, bytes, text bytes, outcome, path (to find the
//     files that cost most).
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "extract/extract.hpp"
#include "index/db.hpp"
#include "index/extraction.hpp"
#include "index/query.hpp"
#include "index/scan.hpp"
#include "index/search.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tavix_index::db::Db;

double secs_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double process_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

std::string json_str(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) continue;
    out += c;
  }
  return out + "\"";
}

std::shared_ptr<Db> open_db(const fs::path& file) {
  auto db = Db::open(file.string());
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().message().c_str());
    std::exit(1);
  }
  return *db;
}

struct PerExt {
  int files = 0;
  double read_s = 0;
  uint64_t text_bytes = 0;
  std::map<std::string, int> states;
};

int index_folder(const fs::path& corpus, const fs::path& data) {
  if (fs::exists(data / "tavix.db")) {
    std::fprintf(stderr, "%s exists: the read must start from a fresh data folder\n", (data / "tavix.db").c_str());
    return 1;
  }
  fs::create_directories(data);
  auto t0 = Clock::now();
  auto db = open_db(data / "tavix.db");
  auto folder = db->add_folder(fs::absolute(corpus).lexically_normal().string(), true);
  if (!folder) {
    std::fprintf(stderr, "%s\n", folder.error().message().c_str());
    return 1;
  }
  std::atomic<bool> cancel{false};
  auto ts = Clock::now();
  auto scanned = tavix_index::scan::scan_folder(*db, *folder, cancel);
  const double scan_s = secs_since(ts);
  if (!scanned) {
    std::fprintf(stderr, "%s\n", scanned.error().message().c_str());
    return 1;
  }

  // The app's reader (app/drivers.cpp), timed per file by extension.
  std::mutex mu;
  std::map<std::string, PerExt> per_ext;
  auto read = [&](const std::string& path) {
    auto r0 = Clock::now();
    tavix_extract::Extracted e = tavix_extract::extract(path, tavix_extract::Limits{});
    const double s = secs_since(r0);
    {
      std::lock_guard g(mu);
      auto& x = per_ext[tavix_extract::extension_of(path)];
      ++x.files;
      x.read_s += s;
      x.text_bytes += e.text.size();
      ++x.states[e.not_reached ? "not reached" : std::string(tavix_core::file::db_text(e.outcome))];
    }
    return tavix_index::extract::Outcome{std::move(e.text), std::move(e.title), e.pages, e.outcome,
                                         std::move(e.message), e.not_reached};
  };
  auto te = Clock::now();
  auto stored = tavix_index::extract::extract_pending(*db, read, cancel);
  const double extract_s = secs_since(te);
  if (!stored) {
    std::fprintf(stderr, "%s\n", stored.error().message().c_str());
    return 1;
  }
  const double total_s = secs_since(t0);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  db.reset();

  std::uintmax_t db_bytes = 0;
  for (const char* suffix : {"", "-wal"}) {
    std::error_code ec;
    auto n = fs::file_size(data / (std::string("tavix.db") + suffix), ec);
    if (!ec) db_bytes += n;
  }
  double read_sum = 0;
  std::printf("{\"scan_s\": %.3f, \"extract_s\": %.3f, \"total_s\": %.3f, \"cpu_s\": %.3f, \"max_rss_kb\": %ld, ",
              scan_s, extract_s, total_s,
              double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6,
              ru.ru_maxrss);
  std::printf("\"scanned\": %u, \"stored\": %u, \"db_bytes\": %ju, \"by_ext\": {", scanned->added, *stored, db_bytes);
  bool first = true;
  for (const auto& [ext, x] : per_ext) {
    read_sum += x.read_s;
    std::printf("%s%s: {\"files\": %d, \"read_s\": %.3f, \"text_bytes\": %ju, \"states\": {", first ? "" : ", ",
                json_str(ext).c_str(), x.files, x.read_s, static_cast<std::uintmax_t>(x.text_bytes));
    bool f2 = true;
    for (const auto& [st, n] : x.states) {
      std::printf("%s%s: %d", f2 ? "" : ", ", json_str(st).c_str(), n);
      f2 = false;
    }
    std::printf("}}");
    first = false;
  }
  // The driver reads on one thread and stores on this one: what is not
  // reading is waiting for, or doing, the writes.
  std::printf("}, \"read_s\": %.3f}\n", read_sum);
  return 0;
}

int run_searches(const fs::path& data, const fs::path& queries, int rounds, bool paths) {
  auto db = open_db(data / "tavix.db");
  auto folders = db->folders();
  if (!folders || folders->empty()) {
    std::fprintf(stderr, "no folder in %s\n", (data / "tavix.db").c_str());
    return 1;
  }
  struct Q {
    std::string name, text, subdir;
    uint32_t limit = 100;
  };
  std::vector<Q> qs;
  std::ifstream in(queries);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string cell; std::getline(ss, cell, '\t');) f.push_back(cell);
    if (f.size() < 3) continue;
    qs.push_back({f[0], f[2], f.size() > 3 ? f[3] : "", static_cast<uint32_t>(std::stoul(f[1]))});
  }
  auto once = [&](const Q& q, bool print) {
    tavix_index::query::Query query;
    query.text = q.text;
    query.sort = tavix_index::query::Sort::Relevance;
    query.collapse = true;  // the front end's default
    if (!q.subdir.empty()) {
      query.folder = folders->front().id;
      query.subdir = q.subdir;
    }
    auto t0 = Clock::now();
    double c0 = process_cpu_ms();
    auto hits = db->search(query, q.limit);
    double cpu = process_cpu_ms() - c0;
    double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (!hits) {
      std::fprintf(stderr, "search %s failed: %s\n", q.text.c_str(), hits.error().message().c_str());
      std::exit(1);
    }
    size_t bytes = 0;
    for (const auto& h : *hits) bytes += h.snippet.size();
    if (paths) {
      for (const auto& h : *hits) std::printf("%s\t%s\n", q.text.c_str(), h.file.path.c_str());
      return;
    }
    if (print)
      std::printf("%s\t%u\t%s\t%.3f\t%.3f\t%zu\t%zu\n", q.name.c_str(), q.limit, q.text.c_str(), wall, cpu,
                  hits->size(), bytes);
  };
  for (const auto& q : qs) once(q, false);
  if (paths) return 0;
  for (int r = 0; r < rounds; ++r)
    for (const auto& q : qs) once(q, true);
  return 0;
}

int read_each(const fs::path& corpus) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(corpus))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    const auto t0 = Clock::now();
    const double c0 = process_cpu_ms();
    tavix_extract::Extracted e = tavix_extract::extract(path, tavix_extract::Limits{});
    std::printf("%.4f\t%.4f\t%ju\t%zu\t%s\t%s\n", secs_since(t0), (process_cpu_ms() - c0) / 1e3,
                static_cast<std::uintmax_t>(fs::file_size(path)), e.text.size(),
                std::string(tavix_core::file::db_text(e.outcome)).c_str(), path.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "index" && argc == 4) return index_folder(argv[2], argv[3]);
  if (mode == "search" && argc == 5) return run_searches(argv[2], argv[3], std::atoi(argv[4]), false);
  if (mode == "paths" && argc == 4) return run_searches(argv[2], argv[3], 0, true);
  if (mode == "read" && argc == 3) return read_each(argv[2]);
  std::fprintf(stderr,
               "usage: %s index <corpus> <data-dir>\n"
               "       %s search <data-dir> <queries.tsv> <rounds>\n"
               "       %s paths <data-dir> <queries.tsv>\n"
               "       %s read <corpus>\n",
               argv[0], argv[0], argv[0], argv[0]);
  return 2;
}
