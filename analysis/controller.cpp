/*
 * Drives the automatic tagging on a background thread and reports how it goes. A start claims the
 * running flag and launches a thread, whose run gets the model files, loads the embedder, builds
 * the category vectors and has the library work through its pending documents. Phases and counts
 * go into a progress record under its own lock, from which a status is built on request and for
 * progress events. The running flag, the cancel flag and the count of live threads tie start, run
 * and wait together.
 */
#include "analysis/controller.hpp"

#include <sys/stat.h>

#include <exception>
#include <thread>

#include "analysis/categories.hpp"
#include "analysis/http_downloader.hpp"
#include "analysis/model.hpp"
#include "analysis/score.hpp"
#include "index/analysis_driver.hpp"

namespace tavix_analysis {

namespace fs = std::filesystem;
using tavix_core::fail;
using tavix_index::db::Db;
using Done = tavix_core::Result<void, std::string>;

nlohmann::ordered_json Status::to_json() const {
  // The ordered type keeps keys in the order they are inserted here; the plain json type would
  // sort them.
  nlohmann::ordered_json j;
  j["enabled"] = enabled;
  j["modelReady"] = model_ready;
  j["phase"] = phase;
  j["done"] = done;
  j["total"] = total;
  j["pending"] = pending;
  // Without a message the key is still sent, with the value null.
  j["message"] = message ? nlohmann::ordered_json(*message) : nlohmann::ordered_json(nullptr);
  j["modelName"] = kModelName;
  j["downloadBytes"] = kDownloadBytes;
  return j;
}

namespace {

// A failed read, a missing setting and any value other than exactly "on" all count as off.
bool enabled(Db& db) {
  auto v = db.setting("analysis");
  return v && *v && **v == "on";
}

void emit_quietly(const Emit& emit, std::string_view event, const nlohmann::ordered_json& payload) {
  if (!emit) return;
  // A throwing receiver must not end the analysis, so what it throws is dropped here.
  try {
    emit(event, payload);
  } catch (...) {
  }
}

// The library's driver sees the embedder through its own interface.
class DriverEmbedder final : public tavix_index::analysis::Embedder {
 public:
  explicit DriverEmbedder(tavix_analysis::Embedder& e) : e_(e) {}
  tavix_core::Result<std::vector<float>, std::string> embed(std::string_view text) override { return e_.embed(text); }
  std::string_view version() const override { return e_.version(); }

 private:
  // Borrowed, not owned: the wrapped embedder must outlive this adapter, as it does in run().
  tavix_analysis::Embedder& e_;
};

}  // namespace

fs::path Analysis::model_dir_in(const fs::path& data_dir) { return data_dir / "models" / "minilm"; }

std::shared_ptr<Analysis> Analysis::create(fs::path model_dir) { return create(std::move(model_dir), Parts{}); }

std::shared_ptr<Analysis> Analysis::create(fs::path model_dir, Parts parts) {
  // make_shared cannot reach the private constructor. Creating the object inside a shared_ptr is
  // what lets start() call shared_from_this().
  return std::shared_ptr<Analysis>(new Analysis(std::move(model_dir), std::move(parts)));
}

Analysis::Analysis(fs::path model_dir, Parts parts) : model_dir_(std::move(model_dir)), parts_(std::move(parts)) {
  if (!parts_.downloader) parts_.downloader = std::make_shared<HttpDownloader>();
  if (!parts_.load) {
    parts_.load = [](const fs::path& dir) -> tavix_core::Result<std::unique_ptr<Embedder>, std::string> {
      auto e = OnnxEmbedder::load(dir);
      if (!e) return fail(std::move(e).error());
      // The conversion to the base pointer is spelled out, and the base's virtual destructor makes
      // deleting through it valid.
      return std::unique_ptr<Embedder>(std::move(*e));
    };
  }
}

bool Analysis::model_ready() {
  // Held during the file check as well, so a second caller waits for the result instead of
  // checking the same file at the same time.
  std::lock_guard<std::mutex> g(seen_lock_);
  for (const ModelFile& f : parts_.files) {
    const fs::path path = model_dir_ / f.name;
    struct stat st {};
    // A file that cannot be examined is not remembered, so the next call looks again.
    if (::stat(path.c_str(), &st) != 0) return false;
    Seen now;
    now.dev = st.st_dev;
    now.ino = st.st_ino;
    now.size = static_cast<uint64_t>(st.st_size);
    // Seconds and nanoseconds in one number: 5 s and 7 ns give 5,000,000,007. The cast comes first
    // so that the multiplication is done in 64 bits.
    now.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    // The expected hash is part of the key, so a result for one hash is not reused for another.
    const std::string key = std::string(f.name) + '\0' + std::string(f.sha256);
    auto it = seen_.find(key);
    if (it == seen_.end() || it->second.dev != now.dev || it->second.ino != now.ino ||
        it->second.size != now.size || it->second.mtime_ns != now.mtime_ns) {
      // The file's details were taken before this check; if it changes meanwhile, the next call
      // sees a difference and checks again. A bad result is remembered too, until the file
      // changes.
      now.ok = model::file_ok(path, f.sha256);
      it = seen_.insert_or_assign(key, now).first;
    }
    if (!it->second.ok) return false;
  }
  return true;
}

Status Analysis::status(Db& db) {
  Status s;
  s.enabled = enabled(db);
  Progress p;
  {
    // Copied in one go, so phase, counts and message come from the same update.
    std::lock_guard<std::mutex> g(progress_lock_);
    p = progress_;
  }
  if (!s.enabled) {
    s.phase = "off";
  } else if (!running_.load()) {
    // With no thread running, failure is the one phase that survives; a leftover "tagging" or the
    // initial "off" shows as "idle".
    s.phase = p.phase == "failed" ? "failed" : "idle";
  } else {
    s.phase = std::string(p.phase);
  }
  s.model_ready = model_ready();
  auto pending = db.analysis_pending();
  // A failed count is shown as 0 rather than failing the whole status.
  s.pending = pending ? *pending : 0;
  s.done = p.done;
  s.total = p.total;
  s.message = std::move(p.message);
  return s;
}

void Analysis::set(const Emit& emit, Db& db, std::string_view phase, uint64_t done, uint64_t total,
                   std::optional<std::string> message) {
  {
    std::lock_guard<std::mutex> g(progress_lock_);
    // The record stores a view, not a copy, so the phase must be text that outlives it; the
    // callers here pass literals.
    progress_.phase = phase;
    progress_.done = done;
    progress_.total = total;
    progress_.message = std::move(message);
  }
  // The lock is released by now, and has to be: status() takes it again, and a std::mutex cannot
  // be locked twice by one thread. Without a receiver the database query and file checks in
  // status() are spared.
  if (!emit) return;
  emit_quietly(emit, "analysis-progress", status(db).to_json());
}

Done Analysis::run(Db& db, const std::atomic<bool>& cancel, const Emit& emit) {
  if (!model_ready()) {
    set(emit, db, "downloading", 0, 1, std::nullopt);
    uint64_t last = 0;
    auto progress = [&](uint64_t done, uint64_t total) -> bool {
      // Limits events to steps of more than 2,000,000 bytes, plus the end: after a report at 0, a
      // count of 2,000,000 is passed over and 2,000,001 is reported.
      if (done - last > 2'000'000 || done == total) {
        last = done;
        set(emit, db, "downloading", done, total, std::nullopt);
      }
      // The return value is how a cancel reaches the download: false asks it to stop.
      return !cancel.load(std::memory_order_relaxed);
    };
    if (auto r = model::ensure_models(model_dir_, parts_.files, *parts_.downloader, progress); !r) return r;
  }

  set(emit, db, "loading", 0, 0, std::nullopt);
  auto embedder = parts_.load(model_dir_);
  if (!embedder) return fail(std::move(embedder).error());
  auto categories = categories::category_vectors(**embedder);
  if (!categories) return fail(std::move(categories).error());

  DriverEmbedder driver_embedder(**embedder);
  tavix_index::analysis::Scoring scoring;
  scoring.prepare = [](std::string_view text) { return score::prepare(text); };
  scoring.score = [&](std::span<const float> v) {
    tavix_index::analysis::Categories out;
    // The key is copied into a string of its own, while the category vectors are captured by
    // reference and live until run() returns.
    for (const auto& [key, s] : score::score(v, *categories)) out.emplace_back(std::string(key), s);
    return out;
  };
  auto tagging = [&](tavix_index::analysis::AnalysisProgress p) {
    // Each report costs a database query through status(), so it is thinned out: of 25 documents,
    // counts 10, 20 and 25 are reported.
    if (p.done == p.total || p.done % 10 == 0) set(emit, db, "tagging", p.done, p.total, std::nullopt);
  };

  for (;;) {
    auto n = tavix_index::analysis::analyse_pending(db, driver_embedder, scoring, cancel, tagging);
    if (!n) return fail(n.error().message());
    // A pass that handled nothing ends the loop even if documents are still pending, otherwise it
    // could spin forever. A cancel also leaves here and counts as success, so the phase becomes
    // "idle", not "failed".
    if (*n == 0 || cancel.load(std::memory_order_relaxed)) break;
    auto pending = db.analysis_pending();
    if (!pending || *pending == 0) break;
  }
  return {};
}

void Analysis::thread_body(const std::shared_ptr<Db>& db, const std::atomic<bool>& cancel, const Emit& emit) {
  for (;;) {
    Done r = Done();
    try {
      r = run(*db, cancel, emit);
    } catch (const std::exception& e) {
      r = fail("The analysis stopped: " + std::string(e.what()));
    } catch (...) {
      r = fail(std::string("The analysis stopped unexpectedly."));
    }
    // Cleared before the pending count is read below: a start arriving later launches its own
    // thread, and the documents of one turned away earlier are found by that count.
    running_.store(false);
    try {
      if (r) {
        set(emit, *db, "idle", 0, 0, std::nullopt);
      } else {
        set(emit, *db, "failed", 0, 0, r.error());
      }
    } catch (...) {
    }
    emit_quietly(emit, "library-changed", nullptr);

    // A start that came while this run was ending found it still running;
    // take up what it brought rather than leave it for the next start.
    try {
      // After a failure the thread does not try again by itself, which would repeat the same error
      // in a loop.
      if (!r || cancel.load() || !enabled(*db)) return;
      auto pending = db->analysis_pending();
      if (!pending || *pending == 0) return;
    } catch (...) {
      return;
    }
    // If another start claimed the flag in the meantime, its thread does the work and this one
    // leaves.
    if (running_.exchange(true)) return;
  }
}

void Analysis::start(std::shared_ptr<Db> db, std::shared_ptr<std::atomic<bool>> cancel, Emit emit) {
  if (!db || !cancel || !enabled(*db)) return;
  // The exchange tests and claims in one step, so of two simultaneous starts just one goes on.
  if (running_.exchange(true)) return;
  {
    std::lock_guard<std::mutex> g(threads_lock_);
    // Counted before the thread exists, so wait() cannot return in between. It is a count, not a
    // flag, because a new thread may start while an old one is still finishing.
    ++threads_;
  }
  // The thread's own reference keeps this object alive until the thread has let go, even if the
  // owner drops it earlier.
  auto self = shared_from_this();
  try {
    std::thread([self, db = std::move(db), cancel = std::move(cancel), emit = std::move(emit)]() mutable {
      self->thread_body(db, *cancel, emit);
      // Let go of everything before telling waiters the thread is done.
      db.reset();
      cancel.reset();
      emit = nullptr;
      std::lock_guard<std::mutex> g(self->threads_lock_);
      --self->threads_;
      self->threads_done_.notify_all();
    }).detach();
  } catch (...) {
    // No thread: a later start may try again.
    running_.store(false);
    std::lock_guard<std::mutex> g(threads_lock_);
    // Takes back the count made above; otherwise wait() would block forever.
    --threads_;
    threads_done_.notify_all();
  }
}

void Analysis::wait() {
  std::unique_lock<std::mutex> g(threads_lock_);
  threads_done_.wait(g, [&] { return threads_ == 0; });
}

}  // namespace tavix_analysis
