/*
 * Writes file rows to the library and reads them back. A list of changes goes through one
 * transaction: neighbouring new files are gathered into runs and upserted with multi-row
 * statements, and state changes between them are written singly, in the given order. An upsert
 * first drops the text and automatic tags of the earlier version, then writes the rows, and last
 * rebuilds the full-text rows by id. The remaining methods look up known files, single records,
 * paths and stored text.
 */
#include <array>
#include <iterator>

#include "index/db.hpp"
#include "index/query.hpp"
#include "index/schema.hpp"

namespace tavix_index::db {

using tavix_core::fail;

namespace {

// Must match both the column list in upsert_sql and the values in bind_file, since placeholders
// and bind positions are worked out from it.
constexpr int kUpsertColumns = 9;

// The upsert of `rows` files by path in one statement. A statement that fires
// the name index's triggers opens a savepoint, and FTS5 writes its pending
// terms out at every savepoint: one statement for many rows keeps them in
// memory instead of making a segment per file.
std::string upsert_sql(size_t rows) {
  // Two rows give two groups of nine placeholders, numbered 1 to 18 from left to right.
  std::string sql = "INSERT INTO files (folder_id, path, name, size, kind, created, modified, hash, state) VALUES ";
  for (size_t r = 0; r < rows; ++r) {
    sql += r ? ",(" : "(";
    for (int k = 0; k < kUpsertColumns; ++k) sql += k ? ",?" : "?";
    sql += ")";
  }
  // A known path keeps its row and id, because the conflict updates it in place. Setting extract
  // to NULL makes a file in state ok pending again, so its new content gets read.
  sql +=
      " ON CONFLICT(path) DO UPDATE SET folder_id = excluded.folder_id, name = excluded.name, size = excluded.size, "
      "kind = excluded.kind, created = excluded.created, modified = excluded.modified, hash = excluded.hash, "
      "state = excluded.state, extract = NULL, title = NULL, pages = NULL, autotagged = 0";
  return sql;
}

// Statements of these many rows; a run of files is cut into as few as can be.
constexpr size_t kUpsertSizes[] = {64, 16, 4, 1};

// The texts are built once, on the first call. A count that is not in kUpsertSizes gets the
// one-row text, so callers must pass a listed size.
const std::string& upsert_text(size_t rows) {
  // Never destroyed: detached extraction threads may still write while the
  // process exits, after static destructors have run.
  static const auto* texts = new std::array<std::string, std::size(kUpsertSizes)>{
      upsert_sql(kUpsertSizes[0]), upsert_sql(kUpsertSizes[1]), upsert_sql(kUpsertSizes[2]),
      upsert_sql(kUpsertSizes[3])};
  for (size_t i = 0; i < std::size(kUpsertSizes); ++i)
    if (kUpsertSizes[i] == rows) return (*texts)[i];
  return (*texts)[std::size(kUpsertSizes) - 1];
}

// Binds the arguments to ?1, ?2 and so on in the order given. After the first failed bind the rest
// are skipped and the statement is not run.
Res<void> run_one(Conn& c, const char* sql, auto&&... binds) {
  auto st = c.cached(sql);
  if (!st) return fail(st.error());
  int i = 1;
  Res<void> bound;
  ((bound.ok() ? (void)(bound = st->bind(i++, binds)) : (void)0), ...);
  if (!bound) return bound;
  return st->run();
}

// The values must stand in the column order of upsert_sql. `first` is the 1-based position of this
// file's first placeholder; absent optional values are bound as NULL.
Res<void> bind_file(Stmt& st, int first, const NewFile& f) {
  Params ps{f.folder_id, f.path, f.name, f.size, std::string(tavix_core::file::db_text(f.kind)),
            f.created ? Value(*f.created) : Value(nullptr), f.modified,
            f.hash ? Value(*f.hash) : Value(nullptr), std::string(tavix_core::file::db_text(f.state))};
  return st.bind_all(ps, first);
}

// Writes a run of files: what was read from an earlier version of each goes,
// the rows are upserted, and their full-text rows are written last, so that
// no statement with a savepoint comes between them.
Res<void> upsert(Conn& c, const std::vector<const NewFile*>& files) {
  // For a path not yet in the library the subquery gives NULL, which matches no row, so new files
  // pass through these deletes unharmed.
  for (const NewFile* f : files) {
    const std::string_view path(f->path);
    if (auto r = run_one(c, "DELETE FROM content WHERE file_id = (SELECT id FROM files WHERE path = ?1)", path); !r)
      return r;
    if (auto r = run_one(c, "DELETE FROM auto_tags WHERE file_id = (SELECT id FROM files WHERE path = ?1)", path); !r)
      return r;
  }
  for (size_t done = 0; done < files.size();) {
    size_t rows = kUpsertSizes[std::size(kUpsertSizes) - 1];
    // The sizes fall, so the first that fits is the largest, and 1 fits as long as files remain. A
    // run of 87 files goes out as 64, 16, 4, 1, 1 and 1.
    for (size_t n : kUpsertSizes)
      if (n <= files.size() - done) {
        rows = n;
        break;
      }
    auto st = c.cached(upsert_text(rows));
    if (!st) return fail(st.error());
    // File r starts at r * 9 + 1, so the first three files begin at positions 1, 10 and 19.
    for (size_t r = 0; r < rows; ++r)
      if (auto b = bind_file(*st, static_cast<int>(r) * kUpsertColumns + 1, *files[done + r]); !b) return b;
    if (auto r = st->run(); !r) return r;
    done += rows;
  }
  for (const NewFile* f : files) {
    int64_t id;
    {
      // The upsert hands back no ids, so each is looked up by path, which finds new and updated
      // rows alike.
      auto st = c.cached("SELECT id FROM files WHERE path = ?1");
      if (!st) return fail(st.error());
      if (auto b = st->bind(1, std::string_view(f->path)); !b) return b;
      auto v = one_value<int64_t>(*st);
      if (!v) return fail(v.error());
      id = *v;
    }
    if (auto r = schema::reindex_file(c, id); !r) return r;
  }
  return {};
}

}  // namespace

// Gives the folder's rows in every state, missing ones included, keyed by path.
Res<std::map<std::string, Known>> Db::known_files(int64_t folder_id) {
  return with_lock([&](Conn& c) -> Res<std::map<std::string, Known>> {
    auto st = c.prepare("SELECT path, id, size, modified, hash, state, kind FROM files WHERE folder_id = ?1");
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, folder_id); !b) return fail(b.error());
    std::map<std::string, Known> out;
    // The types and the lambda's parameters follow the column order of the SELECT; changing one
    // means changing all three.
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

// The order of the list is kept. For new A, new B, a state change and new C, A and B are written
// together, then the state, then C.
Res<void> Db::apply(std::vector<Change> changes) {
  if (changes.empty()) return {};
  return with_lock([&](Conn& c) -> Res<void> {
    return c.transaction([&]() -> Res<void> {
      // Holds pointers into `changes`, which must stay unmodified until the last run is written.
      std::vector<const NewFile*> run;
      for (const Change& ch : changes) {
        if (const auto* f = std::get_if<NewFile>(&ch)) {
          run.push_back(f);
          continue;
        }
        // The waiting files go first, since the state change may concern one of their rows. An
        // empty run writes nothing.
        if (auto r = upsert(c, run); !r) return r;
        run.clear();
        const auto& s = std::get<StateChange>(ch);
        if (auto r = run_one(c, "UPDATE files SET state = ?2 WHERE id = ?1", s.id, tavix_core::file::db_text(s.state));
            !r)
          return r;
      }
      // Writes the new files that no state change followed.
      return upsert(c, run);
    });
  });
}

// Uses the same listing as files(), narrowed to one id. An id without a row is an error here, not
// an empty result.
Res<FileRecord> Db::file(int64_t id) {
  query::Query q;
  q.id = id;
  auto list = files(q);
  if (!list) return fail(list.error());
  if (list->empty()) return fail(db("that document is no longer in the library"));
  return std::move(list->front());
}

// Ids without a row are simply absent from the result, and the rows come in no promised order, so
// callers must go by the returned id and not by position.
Res<std::vector<std::pair<int64_t, std::string>>> Db::paths_of(const std::vector<int64_t>& ids) {
  using Out = std::vector<std::pair<int64_t, std::string>>;
  if (ids.empty()) return Out{};
  std::string sql = "SELECT id, path FROM files WHERE id IN (";
  for (size_t i = 0; i < ids.size(); ++i) sql += i ? ",?" : "?";
  sql += ")";
  return with_reader([&](Conn& c) -> Res<Out> {
    auto st = c.prepare(sql);
    if (!st) return fail(st.error());
    for (size_t i = 0; i < ids.size(); ++i)
      if (auto b = st->bind(static_cast<int>(i) + 1, ids[i]); !b) return fail(b.error());
    return collect<int64_t, std::string>(
        *st, [](int64_t id, std::string path) { return std::make_pair(id, std::move(path)); });
  });
}

// No stored text is a success with an empty optional. That covers files not yet extracted and
// those whose extraction gave no text, as no content row is written for either.
Res<std::optional<std::string>> Db::content_text(int64_t id) {
  return with_reader([&](Conn& c) -> Res<std::optional<std::string>> {
    auto st = c.prepare("SELECT text FROM content WHERE file_id = ?1");
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, id); !b) return fail(b.error());
    return first_value<std::string>(*st);
  });
}

}  // namespace tavix_index::db
