#include "index/db.hpp"
#include "index/query.hpp"
#include "index/schema.hpp"

namespace tavix_index::db {

using tavix_core::fail;

namespace {

constexpr const char* kUpsert =
    "INSERT INTO files (folder_id, path, name, size, kind, created, modified, hash, state)\n"
    "                         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)\n"
    "                         ON CONFLICT(path) DO UPDATE SET folder_id = ?1, name = ?3, size = ?4, kind = ?5, "
    "created = ?6,\n"
    "                           modified = ?7, hash = ?8, state = ?9, extract = NULL, title = NULL, pages = NULL, "
    "autotagged = 0";

Res<void> run_one(Conn& c, const char* sql, auto&&... binds) {
  auto st = c.cached(sql);
  if (!st) return fail(st.error());
  int i = 1;
  Res<void> bound;
  ((bound.ok() ? (void)(bound = st->bind(i++, binds)) : (void)0), ...);
  if (!bound) return bound;
  return st->run();
}

Res<void> upsert(Conn& c, const NewFile& f) {
  {
    auto st = c.cached(kUpsert);
    if (!st) return fail(st.error());
    Params ps{f.folder_id, f.path, f.name, f.size, std::string(tavix_core::file::db_text(f.kind)),
              f.created ? Value(*f.created) : Value(nullptr), f.modified,
              f.hash ? Value(*f.hash) : Value(nullptr), std::string(tavix_core::file::db_text(f.state))};
    if (auto b = st->bind_all(ps); !b) return b;
    if (auto r = st->run(); !r) return r;
  }
  if (auto r = run_one(c, "DELETE FROM content WHERE file_id = (SELECT id FROM files WHERE path = ?1)",
                       std::string_view(f.path));
      !r)
    return r;
  int64_t id;
  {
    auto st = c.cached("SELECT id FROM files WHERE path = ?1");
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, std::string_view(f.path)); !b) return b;
    auto v = one_value<int64_t>(*st);
    if (!v) return fail(v.error());
    id = *v;
  }
  if (auto r = run_one(c, "DELETE FROM auto_tags WHERE file_id = ?1", id); !r) return r;
  return schema::reindex_file(c, id);
}

}  // namespace

Res<std::map<std::string, Known>> Db::known_files(int64_t folder_id) {
  return with_lock([&](Conn& c) -> Res<std::map<std::string, Known>> {
    auto st = c.prepare("SELECT path, id, size, modified, hash, state, kind FROM files WHERE folder_id = ?1");
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, folder_id); !b) return fail(b.error());
    std::map<std::string, Known> out;
    auto done = each_row<std::string, int64_t, int64_t, int64_t, std::optional<std::string>, std::string, std::string>(
        *st, [&](std::string path, int64_t id, int64_t size, int64_t modified, std::optional<std::string> hash,
                 std::string state, std::string kind) {
          out[std::move(path)] = Known{id, size, modified, std::move(hash), tavix_core::file::state_from_db(state),
                                       tavix_core::file::kind_from_db(kind)};
        });
    if (!done) return fail(done.error());
    return out;
  });
}

Res<void> Db::apply(std::vector<Change> changes) {
  if (changes.empty()) return {};
  return with_lock([&](Conn& c) -> Res<void> {
    return c.transaction([&]() -> Res<void> {
      for (const Change& ch : changes) {
        if (const auto* s = std::get_if<StateChange>(&ch)) {
          if (auto r = run_one(c, "UPDATE files SET state = ?2 WHERE id = ?1", s->id,
                               tavix_core::file::db_text(s->state));
              !r)
            return r;
        } else if (auto r = upsert(c, std::get<NewFile>(ch)); !r) {
          return r;
        }
      }
      return {};
    });
  });
}

Res<FileRecord> Db::file(int64_t id) {
  query::Query q;
  q.id = id;
  auto list = files(q);
  if (!list) return fail(list.error());
  if (list->empty()) return fail(db("that document is no longer in the library"));
  return std::move(list->front());
}

Res<std::vector<std::pair<int64_t, std::string>>> Db::paths_of(const std::vector<int64_t>& ids) {
  using Out = std::vector<std::pair<int64_t, std::string>>;
  if (ids.empty()) return Out{};
  std::string sql = "SELECT id, path FROM files WHERE id IN (";
  for (size_t i = 0; i < ids.size(); ++i) sql += i ? ",?" : "?";
  sql += ")";
  return with_lock([&](Conn& c) -> Res<Out> {
    auto st = c.prepare(sql);
    if (!st) return fail(st.error());
    for (size_t i = 0; i < ids.size(); ++i)
      if (auto b = st->bind(static_cast<int>(i) + 1, ids[i]); !b) return fail(b.error());
    return collect<int64_t, std::string>(
        *st, [](int64_t id, std::string path) { return std::make_pair(id, std::move(path)); });
  });
}

Res<std::optional<std::string>> Db::content_text(int64_t id) {
  return with_lock([&](Conn& c) -> Res<std::optional<std::string>> {
    auto st = c.prepare("SELECT text FROM content WHERE file_id = ?1");
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, id); !b) return fail(b.error());
    return first_value<std::string>(*st);
  });
}

}  // namespace tavix_index::db
