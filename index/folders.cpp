#include "core/text.hpp"
#include "index/db.hpp"
#include "index/paths.hpp"
#include "index/schema.hpp"

namespace tavix_index::db {

using tavix_core::fail;

namespace {

// Components with their case folded, as the overlap rules compare them.
std::vector<std::string> components(std::string_view p) {
  auto out = tavix_index::paths::components(p);
  for (auto& part : out) part = tavix_index::paths::fold_case(part);
  return out;
}

bool starts_with(const std::vector<std::string>& longer, const std::vector<std::string>& shorter) {
  for (size_t i = 0; i < shorter.size(); ++i)
    if (longer[i] != shorter[i]) return false;
  return true;
}

Res<std::pair<std::string, bool>> read_folder(Conn& c, int64_t id) {
  auto st = c.prepare("SELECT path, fetch_cloud FROM folders WHERE id = ?1");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, id); !b) return fail(b.error());
  return one_row<std::string, int64_t>(
      *st, [](std::string path, int64_t fc) { return std::make_pair(std::move(path), fc != 0); });
}

}  // namespace

Res<int64_t> Db::add_folder(const std::string& path, bool fetch_cloud) {
  std::string stored = tavix_core::text::lossy_utf8(path);
  auto mine = components(path);
  auto all = folders();
  if (!all) return fail(all.error());
  for (const Folder& f : *all) {
    auto theirs = components(f.path);
    if (theirs.size() < mine.size() && starts_with(mine, theirs))
      return fail(Error::refused(stored + " is already inside " + f.path + ", which Tavix watches."));
    if (mine.size() < theirs.size() && starts_with(theirs, mine))
      return fail(Error::refused(f.path + " is already watched, and it is inside " + stored +
                                 ". Remove it first to watch the bigger folder."));
  }
  return with_lock([&](Conn& c) -> Res<int64_t> {
    {
      auto st = c.prepare(
          "INSERT INTO folders (path, fetch_cloud) VALUES (?1, ?2) ON CONFLICT(path) DO UPDATE SET fetch_cloud = ?2");
      if (!st) return fail(st.error());
      if (auto b = st->bind(1, stored); !b) return fail(b.error());
      if (auto b = st->bind(2, int64_t{fetch_cloud ? 1 : 0}); !b) return fail(b.error());
      if (auto r = st->run(); !r) return fail(r.error());
    }
    auto st = c.prepare("SELECT id FROM folders WHERE path = ?1");
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, stored); !b) return fail(b.error());
    return one_value<int64_t>(*st);
  });
}

Res<std::pair<std::string, bool>> Db::folder(int64_t id) {
  return with_reader([&](Conn& c) { return read_folder(c, id); });
}

Res<std::vector<Folder>> Db::folders() {
  return with_reader([&](Conn& c) -> Res<std::vector<Folder>> {
    auto st = c.prepare("SELECT id, path, fetch_cloud FROM folders ORDER BY path");
    if (!st) return fail(st.error());
    return collect<int64_t, std::string, int64_t>(
        *st, [](int64_t id, std::string path, int64_t fc) { return Folder{id, std::move(path), fc != 0}; });
  });
}

Res<std::vector<FolderStat>> Db::folder_stats() {
  // The folder list asks for these on the window's own thread: it must not
  // wait for a batch of the reader's writes.
  return with_reader([&](Conn& c) -> Res<std::vector<FolderStat>> {
    auto st = c.cached(
        "SELECT folder_id, COUNT(*), COALESCE(SUM(state = 'unavailable'), 0) FROM files WHERE state <> 'missing' "
        "GROUP BY folder_id");
    if (!st) return fail(st.error());
    return collect<int64_t, int64_t, int64_t>(*st, [](int64_t id, int64_t n, int64_t u) {
      return FolderStat{id, static_cast<uint32_t>(n), u > 0};
    });
  });
}

Res<void> Db::remove_folder(int64_t id) {
  return with_lock([&](Conn& c) -> Res<void> {
    return c.transaction([&]() -> Res<void> {
      {
        auto st = c.prepare("DELETE FROM content_fts WHERE rowid IN (SELECT id FROM files WHERE folder_id = ?1)");
        if (!st) return fail(st.error());
        if (auto b = st->bind(1, id); !b) return b;
        if (auto r = st->run(); !r) return r;
      }
      auto st = c.prepare("DELETE FROM folders WHERE id = ?1");
      if (!st) return fail(st.error());
      if (auto b = st->bind(1, id); !b) return b;
      if (auto r = st->run(); !r) return r;
      if (c.changes() == 0) return fail(Error::refused(std::string(kNoFolder)));
      return {};
    });
  });
}

Res<void> Db::mark_unavailable(int64_t folder_id) {
  return with_lock([&](Conn& c) -> Res<void> {
    auto st = c.prepare(
        "UPDATE files SET state = 'unavailable' WHERE folder_id = ?1 AND state IN ('ok', 'not_downloaded')");
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, folder_id); !b) return b;
    return st->run();
  });
}

}  // namespace tavix_index::db
