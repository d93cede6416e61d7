// The tables of the automatic categories: which files wait for analysis,
// the vector cache, and each file's categories with their scores.

#include <limits>

#include "index/analysis_driver.hpp"
#include "index/db.hpp"

namespace tavix_index::db {

using tavix_core::fail;

namespace {

// The condition of the index `files_unanalysed` too, word for word: the
// count of waiting files reads that index only.
constexpr const char* kPendingWhere = "autotagged = 0 AND extract IS NOT NULL AND state = 'ok'";

Res<uint32_t> to_u32(int64_t n) {
  if (n < 0 || n > std::numeric_limits<uint32_t>::max()) return fail(db("count out of range"));
  return static_cast<uint32_t>(n);
}

}  // namespace

Res<std::vector<Db::PendingAnalysis>> Db::pending_analysis() {
  return with_lock([&](Conn& c) -> Res<std::vector<PendingAnalysis>> {
    auto st = c.cached(std::string("SELECT id, hash, extract = 'ok' FROM files WHERE ") + kPendingWhere +
                       " ORDER BY id");
    if (!st) return fail(st.error());
    return collect<int64_t, std::optional<std::string>, int64_t>(
        *st, [](int64_t id, std::optional<std::string> hash, int64_t ok) {
          return PendingAnalysis{id, std::move(hash), ok != 0};
        });
  });
}

Res<uint32_t> Db::analysis_pending() {
  // Asked by every reload of the window's lists: it must not wait for a
  // batch of stored reads.
  return with_reader([&](Conn& c) -> Res<uint32_t> {
    auto st = c.prepare(std::string("SELECT COUNT(*) FROM files WHERE ") + kPendingWhere);
    if (!st) return fail(st.error());
    auto n = one_value<int64_t>(*st);
    if (!n) return fail(n.error());
    return to_u32(*n);
  });
}

Res<std::optional<std::vector<float>>> Db::cached_vector(std::string_view hash, std::string_view model) {
  return with_lock([&](Conn& c) -> Res<std::optional<std::vector<float>>> {
    auto st = c.prepare("SELECT vec FROM embeddings WHERE hash = ?1 AND model = ?2");
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, hash); !b) return fail(b.error());
    if (auto b = st->bind(2, model); !b) return fail(b.error());
    auto blob = first_value<std::vector<uint8_t>>(*st);
    if (!blob) return fail(blob.error());
    if (!*blob) return std::optional<std::vector<float>>();
    return std::optional<std::vector<float>>(analysis::from_blob(**blob));
  });
}

Res<void> Db::set_auto_tags(int64_t id, const std::vector<std::pair<std::string, float>>& categories) {
  return with_lock([&](Conn& c) -> Res<void> {
    return c.transaction([&]() -> Res<void> {
      {
        auto st = c.cached("DELETE FROM auto_tags WHERE file_id = ?1");
        if (!st) return fail(st.error());
        if (auto b = st->bind(1, id); !b) return b;
        if (auto r = st->run(); !r) return r;
      }
      for (const auto& [key, score] : categories) {
        auto st = c.cached("INSERT INTO auto_tags (file_id, category, score) VALUES (?1, ?2, ?3)");
        if (!st) return fail(st.error());
        if (auto b = st->bind(1, id); !b) return b;
        if (auto b = st->bind(2, std::string_view(key)); !b) return b;
        if (auto b = st->bind(3, static_cast<double>(score)); !b) return b;
        if (auto r = st->run(); !r) return r;
      }
      // A row that a scan wrote again meanwhile has lost its reading and
      // must come up again once it is read anew.
      auto st = c.cached("UPDATE files SET autotagged = 1 WHERE id = ?1 AND extract IS NOT NULL");
      if (!st) return fail(st.error());
      if (auto b = st->bind(1, id); !b) return b;
      return st->run();
    });
  });
}

Res<std::vector<std::pair<std::string, float>>> Db::auto_tags_of(int64_t id) {
  return with_reader([&](Conn& c) -> Res<std::vector<std::pair<std::string, float>>> {
    auto st = c.cached("SELECT category, score FROM auto_tags WHERE file_id = ?1 ORDER BY score DESC");
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, id); !b) return fail(b.error());
    return collect<std::string, double>(
        *st, [](std::string key, double score) { return std::make_pair(std::move(key), static_cast<float>(score)); });
  });
}

Res<std::vector<std::pair<std::string, uint32_t>>> Db::auto_tag_counts() {
  // Asked on the window's own thread at every reload, like the tag list.
  return with_reader([&](Conn& c) -> Res<std::vector<std::pair<std::string, uint32_t>>> {
    auto st = c.cached("SELECT category, COUNT(*) FROM auto_tags GROUP BY category");
    if (!st) return fail(st.error());
    return collect<std::string, int64_t>(
        *st, [](std::string key, int64_t n) -> Res<std::pair<std::string, uint32_t>> {
          auto count = to_u32(n);
          if (!count) return fail(count.error());
          return std::make_pair(std::move(key), *count);
        });
  });
}

Res<void> Db::clear_auto_tags() {
  return with_lock([&](Conn& c) -> Res<void> {
    return c.transaction([&]() -> Res<void> {
      if (auto r = c.exec("DELETE FROM auto_tags"); !r) return r;
      return c.exec("UPDATE files SET autotagged = 0");
    });
  });
}

}  // namespace tavix_index::db
