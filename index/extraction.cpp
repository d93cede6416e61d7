#include "index/extraction.hpp"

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

Res<void> Db::store_extraction(const Pending& file, const extract::Outcome& outcome) {
  return with_lock([&](Conn& c) -> Res<void> {
    return c.transaction([&]() -> Res<void> {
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
        auto st = c.cached("INSERT OR REPLACE INTO content (file_id, text) VALUES (?1, ?2)");
        if (!st) return fail(st.error());
        if (auto b = st->bind(1, file.id); !b) return b;
        if (auto b = st->bind(2, outcome.text); !b) return b;
        if (auto r = st->run(); !r) return r;
      }
      return schema::reindex_file(c, file.id);
    });
  });
}

}  // namespace tavix_index::db

namespace tavix_index::extract {

db::Res<uint32_t> extract_pending_with(db::Db& db, const Extractor& extract, const std::atomic<bool>& cancel,
                                       const Progress& progress) {
  auto pending = db.pending_extraction();
  if (!pending) return tavix_core::fail(pending.error());
  const auto total = static_cast<uint32_t>(pending->size());
  if (progress) progress(0, total);
  uint32_t stored = 0;
  for (const auto& file : *pending) {
    if (cancel.load(std::memory_order_relaxed)) break;
    Outcome out;
    try {
      out = extract(file.path);
    } catch (...) {
      // The extractor promises an outcome for every file; one that throws
      // anyway is treated as a reader that stopped.
      out = Outcome{};
      out.state = ExtractState::Corrupt;
      out.message = "the reader stopped unexpectedly on this file";
    }
    if (out.not_reached) continue;
    if (auto r = db.store_extraction(file, out); !r) return tavix_core::fail(r.error());
    ++stored;
    if (progress) progress(stored, total);
  }
  return stored;
}

db::Res<uint32_t> extract_pending(db::Db& db, const Extractor& extract, const std::atomic<bool>& cancel) {
  return extract_pending_with(db, extract, cancel, [](uint32_t, uint32_t) {});
}

}  // namespace tavix_index::extract
