#include "index/schema.hpp"

#include <array>
#include <optional>
#include <string>

namespace tavix_index::schema {
using db::Conn;
using db::Res;

namespace {

// The filling select of a full-text row; the single-row form adds its WHERE.
constexpr const char* kFtsSelect =
    "INSERT INTO content_fts (rowid, name, text, tags)\n"
    "         SELECT f.id, f.name, COALESCE(c.text, ''), COALESCE((SELECT group_concat(t.name, ' ') FROM "
    "file_tags ft JOIN tags t ON t.id = ft.tag_id WHERE ft.file_id = f.id), '')\n"
    "         FROM files f LEFT JOIN content c ON c.file_id = f.id";

const std::string kStep3 = std::string(
    "CREATE VIRTUAL TABLE content_fts USING fts5(name, text, tags, tokenize = 'unicode61 remove_diacritics 2');\n") +
    kFtsSelect + ";";

// The values of one full-text row, read on their own: they are inserted as
// values (see reindex_file).
constexpr const char* kFtsRow =
    "SELECT f.name, COALESCE(c.text, ''), COALESCE((SELECT group_concat(t.name, ' ') FROM file_tags ft JOIN tags t "
    "ON t.id = ft.tag_id WHERE ft.file_id = f.id), '')\n"
    "         FROM files f LEFT JOIN content c ON c.file_id = f.id WHERE f.id = ?1";

// Every pair of consecutive characters of a name, with ASCII letters in
// lower case as LIKE compares them: a two-letter term is in a name only if
// its own pair is among these. {} is the name.
std::string name_pairs(const std::string& name) {
  std::string out =
      "SELECT DISTINCT lower(substr({}, n, 2)) AS pair FROM (WITH RECURSIVE p(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM p "
      "WHERE n < length({}) - 1) SELECT n FROM p) WHERE length({}) >= 2";
  for (size_t at; (at = out.find("{}")) != std::string::npos;) out.replace(at, 2, name);
  return out;
}

// Search speed, after step 7. Four-letter prefixes get their own index too
// (a common syllable starts hundreds of words, whose lists a prefix term
// otherwise merges on every search), so the full-text table is rebuilt once
// more; and the names get a table of their character pairs, for the terms of
// two letters that have no trigram, kept by triggers like the trigrams.
const std::string kStep8 =
    "CREATE VIRTUAL TABLE content_fts_new USING fts5(name, text, tags, "
    "tokenize = 'unicode61 remove_diacritics 2', prefix = '2 3 4');\n"
    "INSERT INTO content_fts_new (rowid, name, text, tags) SELECT rowid, name, text, tags FROM content_fts;\n"
    "DROP TABLE content_fts;\n"
    "ALTER TABLE content_fts_new RENAME TO content_fts;\n"
    "CREATE TABLE file_name_pairs (pair TEXT NOT NULL, file_id INTEGER NOT NULL, PRIMARY KEY (pair, file_id)) "
    "WITHOUT ROWID;\n"
    "INSERT OR IGNORE INTO file_name_pairs (pair, file_id) SELECT lower(substr(f.name, p.n, 2)), f.id FROM files f "
    "JOIN (WITH RECURSIVE p(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM p WHERE n < (SELECT max(length(name)) "
    "FROM files) - 1) SELECT n FROM p) p ON p.n < length(f.name) ORDER BY 1, 2;\n"
    "CREATE TRIGGER file_name_pairs_insert AFTER INSERT ON files BEGIN "
    "INSERT OR IGNORE INTO file_name_pairs (pair, file_id) SELECT pair, new.id FROM (" + name_pairs("new.name") +
    ") AS x; END;\n"
    "CREATE TRIGGER file_name_pairs_delete AFTER DELETE ON files BEGIN "
    "DELETE FROM file_name_pairs WHERE file_id = old.id AND pair IN (" + name_pairs("old.name") + "); END;\n"
    "CREATE TRIGGER file_name_pairs_update AFTER UPDATE OF id, name ON files BEGIN "
    "DELETE FROM file_name_pairs WHERE file_id = old.id AND pair IN (" + name_pairs("old.name") + "); "
    "INSERT OR IGNORE INTO file_name_pairs (pair, file_id) SELECT pair, new.id FROM (" + name_pairs("new.name") +
    ") AS x; END;";

constexpr const char* kSteps[] = {
    nullptr,
    "CREATE TABLE folders (id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, "
    "fetch_cloud INTEGER NOT NULL DEFAULT 1);\n"
    "CREATE TABLE files (id INTEGER PRIMARY KEY, "
    "folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE, "
    "path TEXT NOT NULL UNIQUE, name TEXT NOT NULL, size INTEGER NOT NULL, kind TEXT NOT NULL, "
    "created INTEGER, modified INTEGER NOT NULL, hash TEXT, state TEXT NOT NULL DEFAULT 'ok');\n"
    "CREATE INDEX files_folder ON files(folder_id);\n"
    "CREATE INDEX files_kind ON files(kind);\n"
    "CREATE INDEX files_created ON files(created);\n"
    "CREATE INDEX files_modified ON files(modified);\n"
    "CREATE INDEX files_hash ON files(hash);\n"
    "CREATE TABLE tags (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, auto INTEGER NOT NULL DEFAULT 0);\n"
    "CREATE TABLE file_tags (file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE, "
    "tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE, PRIMARY KEY (file_id, tag_id));",
    "ALTER TABLE files ADD COLUMN extract TEXT;\n"
    "ALTER TABLE files ADD COLUMN title TEXT;\n"
    "ALTER TABLE files ADD COLUMN pages INTEGER;\n"
    "CREATE INDEX files_extract ON files(extract);\n"
    "CREATE TABLE content (file_id INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE, "
    "text TEXT NOT NULL);",
    nullptr,  // step 3 is built from the shared select
    "CREATE INDEX files_copies ON files(hash, modified, length(path), path) "
    "WHERE hash IS NOT NULL AND size > 0 AND state <> 'missing';",
    "ALTER TABLE files ADD COLUMN autotagged INTEGER NOT NULL DEFAULT 0;\n"
    "CREATE TABLE auto_tags (file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE, "
    "category TEXT NOT NULL, score REAL NOT NULL, PRIMARY KEY (file_id, category));\n"
    "CREATE INDEX auto_tags_category ON auto_tags(category);\n"
    "CREATE TABLE embeddings (hash TEXT NOT NULL, model TEXT NOT NULL, vec BLOB NOT NULL, "
    "PRIMARY KEY (hash, model));\n"
    "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);",
    // Word files that failed as corrupt or unsupported are read once more.
    "UPDATE files SET extract = NULL, title = NULL, pages = NULL "
    "WHERE kind = 'word' AND extract IN ('corrupt', 'unsupported');",
    // Search speed. The full-text table gets indexes of every two- and
    // three-letter prefix (a short prefix term otherwise merges the lists of
    // thousands of words on every search), so it is rebuilt from its own rows.
    // The file names get a trigram index for the substring name test, kept by
    // triggers; it reads the names from `files` and stores no copy.
    "CREATE VIRTUAL TABLE content_fts_new USING fts5(name, text, tags, "
    "tokenize = 'unicode61 remove_diacritics 2', prefix = '2 3');\n"
    "INSERT INTO content_fts_new (rowid, name, text, tags) SELECT rowid, name, text, tags FROM content_fts;\n"
    "DROP TABLE content_fts;\n"
    "ALTER TABLE content_fts_new RENAME TO content_fts;\n"
    "CREATE VIRTUAL TABLE file_names USING fts5(name, content = 'files', content_rowid = 'id', "
    "tokenize = 'trigram');\n"
    "INSERT INTO file_names (file_names) VALUES ('rebuild');\n"
    "CREATE TRIGGER file_names_insert AFTER INSERT ON files BEGIN "
    "INSERT INTO file_names (rowid, name) VALUES (new.id, new.name); END;\n"
    "CREATE TRIGGER file_names_delete AFTER DELETE ON files BEGIN "
    "INSERT INTO file_names (file_names, rowid, name) VALUES ('delete', old.id, old.name); END;\n"
    "CREATE TRIGGER file_names_update AFTER UPDATE OF id, name ON files BEGIN "
    "INSERT INTO file_names (file_names, rowid, name) VALUES ('delete', old.id, old.name); "
    "INSERT INTO file_names (rowid, name) VALUES (new.id, new.name); END;",
    nullptr,  // step 8 is built from the name pairs' select
    // Storing speed. FTS5 merges the segments of one level once 4 are there
    // by default. Merging 8 at a time writes every entry over fewer levels,
    // a fifth less of SQLite's work for each stored document; crisis merges
    // still start at 16. A step that rebuilds the table must set this again.
    "INSERT INTO content_fts (content_fts, rank) VALUES ('automerge', 8);",
    // The window's folder list counts each folder's documents, and the
    // analysis status the documents that wait for it, on every reload, while
    // reading rewrites the rows of `files`: each read a page of the table per
    // few rows, from the log. From these two indexes they read a few pages.
    // The second's condition is the analysis's own test of a waiting file.
    "DROP INDEX files_folder;\n"
    "CREATE INDEX files_folder ON files(folder_id, state);\n"
    "CREATE INDEX files_unanalysed ON files(autotagged, state, extract) "
    "WHERE autotagged = 0 AND extract IS NOT NULL AND state = 'ok';",
};

}  // namespace

const char* step_sql(int step) {
  if (step < 1 || step > kVersion) return nullptr;
  if (step == 3) return kStep3.c_str();
  if (step == 8) return kStep8.c_str();
  return kSteps[step];
}

Res<int64_t> user_version(Conn& c) {
  auto st = c.prepare("PRAGMA user_version");
  if (!st) return tavix_core::fail(st.error());
  return db::one_value<int64_t>(*st);
}

Res<void> migrate_to(Conn& c, int last) {
  auto v = user_version(c);
  if (!v) return tavix_core::fail(v.error());
  if (*v >= kVersion) return {};
  for (int n = static_cast<int>(*v) + 1; n <= last && n <= kVersion; ++n) {
    auto r = c.transaction([&]() -> Res<void> {
      if (auto s = c.exec(step_sql(n)); !s) return s;
      return c.exec("PRAGMA user_version = " + std::to_string(n));
    });
    if (!r) return r;
  }
  return {};
}

Res<void> migrate(Conn& c) { return migrate_to(c, kVersion); }

Res<void> reindex_file(Conn& c, int64_t id) {
  // INSERT ... SELECT into the full-text table would open a statement
  // savepoint, and FTS5 writes its pending terms out as a new segment at every
  // savepoint: one segment (and its merges) per document. Plain values let a
  // batch's rows gather in memory until the commit.
  std::optional<std::array<std::string, 3>> row;
  {
    auto sel = c.cached(kFtsRow);
    if (!sel) return tavix_core::fail(sel.error());
    if (auto b = sel->bind(1, id); !b) return b;
    auto has = sel->step();
    if (!has) return tavix_core::fail(has.error());
    if (*has) {
      row.emplace();
      for (int i = 0; i < 3; ++i) {
        auto v = sel->text(i);
        if (!v) return tavix_core::fail(v.error());
        (*row)[static_cast<size_t>(i)] = std::move(*v);
      }
    }
  }
  {
    auto del = c.cached("DELETE FROM content_fts WHERE rowid = ?1");
    if (!del) return tavix_core::fail(del.error());
    if (auto b = del->bind(1, id); !b) return b;
    if (auto r = del->run(); !r) return r;
  }
  if (!row) return {};
  auto ins = c.cached("INSERT INTO content_fts (rowid, name, text, tags) VALUES (?1, ?2, ?3, ?4)");
  if (!ins) return tavix_core::fail(ins.error());
  if (auto b = ins->bind(1, id); !b) return b;
  for (int i = 0; i < 3; ++i)
    if (auto b = ins->bind(i + 2, std::string_view((*row)[static_cast<size_t>(i)])); !b) return b;
  return ins->run();
}

Res<void> refresh_tag_words(Conn& c) {
  return c.exec(
      "UPDATE content_fts SET tags = COALESCE((SELECT group_concat(t.name, ' ') FROM file_tags ft JOIN tags t "
      "ON t.id = ft.tag_id WHERE ft.file_id = content_fts.rowid), '')\n"
      "         WHERE rowid IN (SELECT file_id FROM file_tags) OR tags <> ''");
}

}  // namespace tavix_index::schema
