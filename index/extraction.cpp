#include "index/extraction.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <thread>

#include "index/schema.hpp"

namespace tavix_index::db {

using tavix_core::fail;

Res<std::vector<Pending>> Db::pending_extraction() {
  return with_lock([&](Conn& c) -> Res<std::vector<Pending>> {
    auto st = c.cached("SELECT id, path, size, modified FROM files WHERE extract IS NULL AND state = 'ok' ORDER BY id");
    if (!st) return fail(st.error());
    return collect<int64_t, std::string, int64_t, int64_t>(
        *st, [](int64_t id, std::string path, int64_t size, int64_t modified) {
          return Pending{id, std::move(path), size, modified};
        });
  });
}

namespace {

// One outcome's writes on the open transaction.
Res<void> store_one(Conn& c, const Pending& file, const extract::Outcome& outcome) {
  {
    auto st = c.cached(
        "UPDATE files SET extract = ?2, title = ?3, pages = ?4 WHERE id = ?1 AND extract IS NULL "
        "AND size = ?5 AND modified = ?6");
    if (!st) return fail(st.error());
    Params ps{file.id, std::string(tavix_core::file::db_text(outcome.state)),
              outcome.title ? Value(*outcome.title) : Value(nullptr),
              outcome.pages ? Value(static_cast<int64_t>(*outcome.pages)) : Value(nullptr), file.size,
              file.modified};
    if (auto b = st->bind_all(ps); !b) return b;
    if (auto r = st->run(); !r) return r;
  }
  if (c.changes() != 1 || outcome.text.empty()) return {};
  {
    // Not OR REPLACE: its delete of the old row would open a savepoint, at
    // which FTS5 writes out the batch's pending full-text rows.
    auto st = c.cached(
        "INSERT INTO content (file_id, text) VALUES (?1, ?2) ON CONFLICT(file_id) DO UPDATE SET text = excluded.text");
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, file.id); !b) return b;
    if (auto b = st->bind(2, outcome.text); !b) return b;
    if (auto r = st->run(); !r) return r;
  }
  return schema::reindex_file(c, file.id);
}

}  // namespace

Res<void> Db::store_extraction(const Pending& file, const extract::Outcome& outcome) {
  return with_lock([&](Conn& c) -> Res<void> { return c.transaction([&] { return store_one(c, file, outcome); }); });
}

Db::Stored Db::store_extractions(const std::vector<std::pair<Pending, extract::Outcome>>& reads, size_t from,
                                 int64_t budget_us) {
  Stored out;
  if (from >= reads.size()) return out;
  with_lock([&](Conn& c) {
    using Clock = std::chrono::steady_clock;
    const auto us = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); };
    // The commit writes the batch's full-text terms and merges segments, so
    // the statements get the part of the budget that leaves room for it.
    const auto statements_us = static_cast<int64_t>(static_cast<double>(budget_us) / (1.0 + commit_share_));
    const auto start = Clock::now();
    auto last = start;
    size_t end = from;
    auto r = c.transaction([&]() -> Res<void> {
      while (end < reads.size()) {
        if (auto s = store_one(c, reads[end].first, reads[end].second); !s) return s;
        ++end;
        last = Clock::now();
        if (us(last - start) >= statements_us) break;
      }
      return {};
    });
    if (r) {
      const auto written = us(last - start), committed = us(Clock::now() - last);
      // Only a batch cut by the budget tells: a short one is mostly the
      // commit's fixed cost.
      if (written >= statements_us && written > 0)
        commit_share_ = std::clamp(0.5 * commit_share_ + 0.5 * static_cast<double>(committed) / static_cast<double>(written),
                                   0.0, 8.0);
      out.count = end - from;
      return;
    }
    out.error = r.error();
    // The failure rolled back the reads before it too; they are written again
    // on their own, so that only the failing one and those after it stay
    // pending.
    if (end == from) return;
    auto again = c.transaction([&]() -> Res<void> {
      for (size_t i = from; i < end; ++i)
        if (auto s = store_one(c, reads[i].first, reads[i].second); !s) return s;
      return {};
    });
    if (again) out.count = end - from;
  });
  return out;
}

}  // namespace tavix_index::db

namespace tavix_index::extract {

namespace {

// Writing time of one batch: the writer holds the database for at most about
// this long, so commands get their turn between batches.
constexpr int64_t kBatchBudgetUs = 50'000;
// How far reading may run ahead of storing.
constexpr size_t kQueueFiles = 512;
constexpr size_t kQueueBytes = 64u << 20;

using Read = std::pair<db::Pending, Outcome>;

// The outcomes read but not yet handed to the store, filled by the reading
// thread and emptied a batch at a time by the driver's thread.
struct Queue {
  std::mutex mu;
  std::condition_variable changed;
  std::deque<Read> reads;
  size_t bytes = 0;
  bool done = false;  // the reader has stopped
  bool stop = false;  // the driver wants no more reads

  void push(Read r) {
    std::unique_lock<std::mutex> g(mu);
    changed.wait(g, [&] { return stop || (reads.size() < kQueueFiles && bytes < kQueueBytes); });
    if (stop) return;
    bytes += r.second.text.size();
    reads.push_back(std::move(r));
    changed.notify_all();
  }
  // Everything queued; empty once the reader is done and all is taken.
  std::vector<Read> take() {
    std::unique_lock<std::mutex> g(mu);
    changed.wait(g, [&] { return done || !reads.empty(); });
    std::vector<Read> out(std::make_move_iterator(reads.begin()), std::make_move_iterator(reads.end()));
    reads.clear();
    bytes = 0;
    changed.notify_all();
    return out;
  }
  void finish() {
    std::lock_guard<std::mutex> g(mu);
    done = true;
    changed.notify_all();
  }
  void halt() {
    std::lock_guard<std::mutex> g(mu);
    stop = true;
    changed.notify_all();
  }
  bool halted() {
    std::lock_guard<std::mutex> g(mu);
    return stop;
  }
};

Outcome read_one(const Extractor& extract, const std::string& path) {
  try {
    return extract(path);
  } catch (...) {
    // The extractor promises an outcome for every file; one that throws
    // anyway is treated as a reader that stopped.
    Outcome out;
    out.state = ExtractState::Corrupt;
    out.message = "the reader stopped unexpectedly on this file";
    return out;
  }
}

}  // namespace

db::Res<uint32_t> extract_pending_with(db::Db& db, const Extractor& extract, const std::atomic<bool>& cancel,
                                       const Progress& progress) {
  auto pending = db.pending_extraction();
  if (!pending) return tavix_core::fail(pending.error());
  const auto total = static_cast<uint32_t>(pending->size());
  if (progress) progress(0, total);
  if (pending->empty()) return 0u;

  // Files are read one after another on a thread of their own while this
  // thread stores what has been read, many files a transaction. A file read
  // but not stored when the program dies is still pending, so it is read
  // again by the next run.
  Queue queue;
  std::thread reader([&] {
    try {
      for (const auto& file : *pending) {
        if (cancel.load(std::memory_order_relaxed) || queue.halted()) break;
        Outcome out = read_one(extract, file.path);
        // Not reached (its folder is away): it stays pending for a later run.
        if (out.not_reached) continue;
        queue.push({file, std::move(out)});
      }
    } catch (...) {
      // Out of memory while queueing: what was queued is still stored.
    }
    queue.finish();
  });

  uint32_t stored = 0;
  std::optional<tavix_core::Error> failed;
  for (;;) {
    auto batch = queue.take();
    if (batch.empty()) break;
    for (size_t from = 0; from < batch.size() && !failed;) {
      auto s = db.store_extractions(batch, from, kBatchBudgetUs);
      for (size_t i = 0; i < s.count; ++i) {
        ++stored;
        if (progress) progress(stored, total);
      }
      from += s.count;
      if (s.error) failed = std::move(s.error);
    }
    if (failed) break;
  }
  queue.halt();
  reader.join();
  if (failed) return tavix_core::fail(std::move(*failed));
  return stored;
}

db::Res<uint32_t> extract_pending(db::Db& db, const Extractor& extract, const std::atomic<bool>& cancel) {
  return extract_pending_with(db, extract, cancel, [](uint32_t, uint32_t) {});
}

}  // namespace tavix_index::extract
