/*
 * Checks how a library database is opened, migrated, searched and written, using real SQLite files
 * in a temporary directory or in-memory databases. Most migration tests follow one path: a plain
 * connection builds the schema up to an older version and fills it, that connection closes, and
 * Db::open then has to bring the same file up to date. Expectations are read back as SQL through
 * the small helpers at the top, inside with_lock, which lends the connection to a callback. The
 * later tests start from an already migrated in-memory library and cover settings, the statement
 * cache, row helpers, transactions, full-text upkeep and cascades.
 */
#include "index/db.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "index/extraction.hpp"
#include "index/schema.hpp"

using namespace tavix_index;
using tavix_index::db::Conn;
using tavix_index::db::Db;

namespace {

// Opens a connection without running the schema steps, so a test can stop at a chosen version or
// look at a file exactly as Db::open left it. The caller owns the connection, and the file stays
// open until that pointer dies.
std::unique_ptr<Conn> raw(const std::string& path) {
  auto c = Conn::open(path);
  EXPECT_TRUE(c.ok());
  return std::move(*c);
}

// The ASSERT here returns only from this helper, not from the calling test. A failed statement is
// reported with its SQL, and the test carries on with its next line.
void exec(Conn& c, const std::string& sql) {
  auto r = c.exec(sql);
  ASSERT_TRUE(r.ok()) << r.error().message() << " in " << sql;
}

// Reads column 0 of the first row as an integer. The query has to give a row, so checks for
// something absent ask for COUNT(*) and compare with 0 instead of selecting a rowid that may not
// exist. SQLite converts here: NULL or non-numeric text reads as 0.
int64_t scalar(Conn& c, const std::string& sql) {
  auto st = c.prepare(sql);
  EXPECT_TRUE(st.ok()) << sql;
  auto row = st->step();
  EXPECT_TRUE(row.ok() && *row) << sql;
  return sqlite3_column_int64(st->raw(), 0);
}

// Like scalar, this needs a query that gives a row. A value that does not read as text becomes a
// marker string, so the comparison fails visibly instead of dereferencing an error.
std::string text_of(Conn& c, const std::string& sql) {
  auto st = c.prepare(sql);
  EXPECT_TRUE(st.ok()) << sql;
  auto row = st->step();
  EXPECT_TRUE(row.ok() && *row) << sql;
  auto t = st->text(0);
  return t.ok() ? *t : std::string("<not text>");
}

// Every schema object as (type, name, sql), the definition of the file's shape.
std::set<std::string> schema_of(Conn& c) {
  std::set<std::string> out;
  // SQLite keeps a NULL sql for the indexes it creates itself for UNIQUE and PRIMARY KEY. Joining
  // NULL with || would turn the whole line into NULL, so COALESCE keeps those entries in the set
  // with their type and name.
  auto st = c.prepare("SELECT type || ' ' || name || ' ' || COALESCE(sql, '') FROM sqlite_master");
  EXPECT_TRUE(st.ok());
  while (true) {
    auto row = st->step();
    EXPECT_TRUE(row.ok());
    // A failed step also ends the loop. EXPECT only records the failure, so without this test an
    // error would be dereferenced.
    if (!row.ok() || !*row) break;
    out.insert(*st->text(0));
  }
  return out;
}

// Reads the stored version through a plain connection, so that looking at it cannot migrate the
// file.
int64_t version_of(const std::string& path) {
  auto c = raw(path);
  return scalar(*c, "PRAGMA user_version");
}

TEST(DbOpen, NewFileGetsEveryStep) {
  tavix_test::TempDir tmp;
  auto db = Db::open(tmp.file("tavix.db"));
  ASSERT_TRUE(db.ok()) << db.error().message();
  (*db)->with_lock([](Conn& c) {
    EXPECT_EQ(scalar(c, "PRAGMA user_version"), schema::kVersion);
    // SQLite keeps foreign key enforcement per connection and not in the file, so Db::open has to
    // switch it on at each opening. The cascades tested further down depend on it.
    EXPECT_EQ(scalar(c, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(text_of(c, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(scalar(c, "PRAGMA page_size"), 16384);
    // FTS5 stores its options in a config table beside the index, which is why the setting can be
    // read back with a plain SELECT.
    EXPECT_EQ(scalar(c, "SELECT v FROM content_fts_config WHERE k = 'automerge'"), 8);
    // Tables, indexes and triggers share sqlite_master, so one lookup by name covers all three
    // kinds. A new schema object has to be added here by hand to be checked.
    for (const char* name : {"folders", "files", "tags", "file_tags", "content", "content_fts", "auto_tags",
                             "embeddings", "settings", "files_folder", "files_kind", "files_created",
                             "files_modified", "files_hash", "files_extract", "files_copies",
                             "auto_tags_category", "files_unanalysed", "file_names", "file_names_insert",
                             "file_names_delete", "file_names_update", "file_name_pairs", "file_name_pairs_insert",
                             "file_name_pairs_delete", "file_name_pairs_update"})
      EXPECT_EQ(scalar(c, std::string("SELECT COUNT(*) FROM sqlite_master WHERE name = '") + name + "'"), 1)
          << name;
    // Counts the columns of files, so a step that adds one has to change this number as well.
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM pragma_table_info('files')"), 14);
  });
}

// A library may have stopped at any earlier version. Each one is built on its own, closed and
// opened again, and must end with the same object definitions as a file migrated in one go.
TEST(DbOpen, EveryIntermediateVersionReachesTheSameSchema) {
  tavix_test::TempDir tmp;
  std::set<std::string> fresh;
  {
    auto c = raw(tmp.file("fresh.db"));
    ASSERT_TRUE(schema::migrate(*c).ok());
    fresh = schema_of(*c);
  }
  // Version 0 is included and stands for a file on which no step has run. The loop ends before
  // kVersion, since that file would have nothing left to do.
  for (int stop = 0; stop < schema::kVersion; ++stop) {
    std::string path = tmp.file("v" + std::to_string(stop) + ".db");
    {
      auto c = raw(path);
      ASSERT_TRUE(schema::migrate_to(*c, stop).ok());
      EXPECT_EQ(scalar(*c, "PRAGMA user_version"), stop);
    }
    auto db = Db::open(path);
    ASSERT_TRUE(db.ok()) << stop << ": " << db.error().message();
    (*db)->with_lock([&](Conn& c) {
      EXPECT_EQ(scalar(c, "PRAGMA user_version"), schema::kVersion) << stop;
      // The sets hold the SQL text of each object, so two routes that build an equivalent table
      // from differently written statements still count as different.
      EXPECT_EQ(schema_of(c), fresh) << "from version " << stop;
      EXPECT_EQ(scalar(c, "SELECT v FROM content_fts_config WHERE k = 'automerge'"), 8) << stop;
      // A library made before keeps its pages as they are; an empty file is new.
      EXPECT_EQ(scalar(c, "PRAGMA page_size"), stop == 0 ? 16384 : 4096) << stop;
    });
  }
}

// Builds a version 2 file with one row for each case, lets step 3 index them, and leaves the
// remaining steps to Db::open.
TEST(DbOpen, LaterStepsKeepEarlierRowsAndResetFailedWordReads) {
  tavix_test::TempDir tmp;
  std::string path = tmp.file("tavix.db");
  {
    auto c = raw(path);
    ASSERT_TRUE(schema::migrate_to(*c, 2).ok());
    exec(*c, "INSERT INTO folders (id, path) VALUES (1, '/d')");
    // Files 1 and 3 are word files whose reading failed, one corrupt and one unsupported. File 2
    // failed too but is a pdf, and file 4 is a word file that was read. Only the first two should
    // be cleared for another try.
    exec(*c,
         "INSERT INTO files (id, folder_id, path, name, size, kind, modified, extract, title, pages) VALUES "
         "(1, 1, '/d/a.doc', 'a.doc', 1, 'word', 0, 'corrupt', 'T', 2),"
         "(2, 1, '/d/b.pdf', 'b.pdf', 1, 'pdf', 0, 'corrupt', 'T', 2),"
         "(3, 1, '/d/c.docx', 'c.docx', 1, 'word', 0, 'unsupported', NULL, NULL),"
         "(4, 1, '/d/d.docx', 'd.docx', 1, 'word', 0, 'ok', 'T', 1)");
    exec(*c, "INSERT INTO content (file_id, text) VALUES (4, 'quarterly figures')");
    ASSERT_TRUE(schema::migrate_to(*c, 3).ok());  // fills the full-text rows
  }
  auto db = Db::open(path);
  ASSERT_TRUE(db.ok()) << db.error().message();
  (*db)->with_lock([](Conn& c) {
    // The two rows are files 1 and 3. Title and pages have to go together with extract: file 1 had
    // 'T' and 2, and keeping them would leave details from a failed reading.
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM files WHERE extract IS NULL AND title IS NULL AND pages IS NULL"), 2);
    EXPECT_EQ(text_of(c, "SELECT extract FROM files WHERE id = 2"), "corrupt");
    EXPECT_EQ(text_of(c, "SELECT extract FROM files WHERE id = 4"), "ok");
    EXPECT_EQ(scalar(c, "SELECT rowid FROM content_fts WHERE content_fts MATCH 'quarterly'"), 4);
    // All four files have a full-text row although only file 4 has content, so names stay
    // searchable for files without text.
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM content_fts"), 4);
    // In SQL a NULL in any part would make the joined value NULL. Getting "a.doc||" therefore
    // shows that missing text and tags are stored as empty strings.
    EXPECT_EQ(text_of(c, "SELECT name || '|' || text || '|' || tags FROM content_fts WHERE rowid = 1"),
              "a.doc||");
  });
}

// A library written by the previous version keeps every document, text,
// tag and setting through the search step, and its names are found through
// the new index, which then follows every change of the file rows.
TEST(DbOpen, SearchStepKeepsTheLibrary) {
  tavix_test::TempDir tmp;
  std::string path = tmp.file("tavix.db");
  // One line for the whole library, taken before and after the migration. A file without content
  // shows '-', so file 3 reads "3:café menu.pdf:-:0", and a lost text cannot be mistaken for an
  // empty one.
  const std::string rows =
      "SELECT group_concat(f.id || ':' || f.name || ':' || COALESCE(c.text, '-') || ':' || f.autotagged, '|') "
      "FROM files f LEFT JOIN content c ON c.file_id = f.id";
  const std::string fts = "SELECT group_concat(rowid || ':' || name || ':' || text || ':' || tags, '|') FROM content_fts";
  std::string rows_before, fts_before;
  {
    auto c = raw(path);
    ASSERT_TRUE(schema::migrate_to(*c, 6).ok());
    exec(*c, "INSERT INTO folders (id, path) VALUES (1, '/d'), (2, '/e')");
    exec(*c,
         "INSERT INTO files (id, folder_id, path, name, size, kind, modified, hash, extract, autotagged) VALUES "
         "(1, 1, '/d/Quarterly Report.docx', 'Quarterly Report.docx', 10, 'word', 5, 'h1', 'ok', 1),"
         "(2, 1, '/d/notes.txt', 'notes.txt', 20, 'text', 6, 'h2', 'ok', 0),"
         "(3, 2, '/e/caf\xc3\xa9 menu.pdf', 'caf\xc3\xa9 menu.pdf', 30, 'pdf', 7, NULL, NULL, 0)");
    exec(*c,
         "INSERT INTO content (file_id, text) VALUES (1, 'figures for the quarter'), (2, 'kangaroo kayak karma')");
    exec(*c, "INSERT INTO tags (id, name) VALUES (1, 'finance'), (2, 'travel')");
    exec(*c, "INSERT INTO file_tags (file_id, tag_id) VALUES (1, 1), (3, 2)");
    exec(*c, "INSERT INTO auto_tags (file_id, category, score) VALUES (1, 'Money', 0.5)");
    exec(*c, "INSERT INTO embeddings (hash, model, vec) VALUES ('h1', 'm', x'00')");
    exec(*c, "INSERT INTO settings (key, value) VALUES ('analysis', 'on')");
    // Rows put in with plain SQL do not reach content_fts by themselves, so each file is indexed
    // here. This has to follow the content and tag inserts, because reindex_file reads them as
    // they are at that moment.
    for (int64_t id : {1, 2, 3}) ASSERT_TRUE(schema::reindex_file(*c, id).ok());
    rows_before = text_of(*c, rows);
    fts_before = text_of(*c, fts);
  }
  auto db = Db::open(path);
  ASSERT_TRUE(db.ok()) << db.error().message();
  (*db)->with_lock([&](Conn& c) {
    EXPECT_EQ(scalar(c, "PRAGMA user_version"), schema::kVersion);
    EXPECT_EQ(text_of(c, rows), rows_before);
    EXPECT_EQ(text_of(c, fts), fts_before);
    EXPECT_EQ(text_of(c, "SELECT group_concat(file_id || '-' || tag_id) FROM file_tags"), "1-1,3-2");
    EXPECT_EQ(text_of(c, "SELECT group_concat(name) FROM tags"), "finance,travel");
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM auto_tags"), 1);
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM embeddings"), 1);
    EXPECT_EQ(text_of(c, "SELECT value FROM settings WHERE key = 'analysis'"), "on");
    // The rebuilt full-text table answers as before, prefixes included.
    EXPECT_EQ(scalar(c, "SELECT rowid FROM content_fts WHERE content_fts MATCH '\"ka\"*'"), 2);
    // 'finance' occurs only as a tag of file 1, neither in its name nor in its text, so this match
    // shows that the tags column was carried over too.
    EXPECT_EQ(scalar(c, "SELECT rowid FROM content_fts WHERE content_fts MATCH '\"finance\"'"), 1);
    // The name index finds pieces from inside a word and ignores case: "ARTERLY" is found in
    // "Quarterly Report.docx".
    EXPECT_EQ(scalar(c, "SELECT rowid FROM file_names WHERE file_names MATCH '\"ARTERLY\"'"), 1);
    // The pattern is é, a space and m: three characters in four bytes, crossing the gap between
    // two words of file 3's name.
    EXPECT_EQ(scalar(c, "SELECT rowid FROM file_names WHERE file_names MATCH '\"\xc3\xa9 m\"'"), 3);
    // The triggers keep the name index with the rows.
    exec(c, "INSERT INTO files (id, folder_id, path, name, size, kind, modified) "
            "VALUES (4, 1, '/d/zebra.txt', 'zebra.txt', 1, 'text', 1)");
    EXPECT_EQ(scalar(c, "SELECT rowid FROM file_names WHERE file_names MATCH '\"ebra\"'"), 4);
    exec(c, "UPDATE files SET name = 'okapi.txt' WHERE id = 4");
    // The old name must be gone as well as the new one found. An update that only added terms
    // would leave file 4 answering to "ebra".
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM file_names WHERE file_names MATCH '\"ebra\"'"), 0);
    EXPECT_EQ(scalar(c, "SELECT rowid FROM file_names WHERE file_names MATCH '\"okap\"'"), 4);
    exec(c, "DELETE FROM folders WHERE id = 2");  // the cascade removes file 3
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM file_names WHERE file_names MATCH '\"menu\"'"), 0);
    // FTS5 takes commands as inserts into the column named after the table. The integrity check
    // fails the statement when the index is inconsistent, and exec reports that failure.
    exec(c, "INSERT INTO file_names (file_names, rank) VALUES ('integrity-check', 1)");
  });
}

// Every pair of consecutive characters of each name, ASCII lower-cased, as
// the pairs table must hold it.
std::string pairs_of(Conn& c) {
  // The inner ORDER BY puts the pairs in a set sequence so they can be compared as one string.
  // group_concat over no rows gives NULL, which COALESCE turns into an empty string that text_of
  // can read.
  return text_of(c, "SELECT COALESCE(group_concat(pair || ':' || file_id, ' '), '') FROM "
                    "(SELECT pair, file_id FROM file_name_pairs ORDER BY file_id, pair)");
}

// A library of the previous version keeps its full-text rows through the
// step of the four-letter prefixes and the name pairs, whose table then
// follows every change of the names.
TEST(DbOpen, NamePairsStepKeepsTheLibrary) {
  tavix_test::TempDir tmp;
  std::string path = tmp.file("tavix.db");
  const std::string fts = "SELECT group_concat(rowid || ':' || name || ':' || text || ':' || tags, '|') FROM content_fts";
  std::string fts_before;
  {
    auto c = raw(path);
    ASSERT_TRUE(schema::migrate_to(*c, 7).ok());
    exec(*c, "INSERT INTO folders (id, path) VALUES (1, '/d'), (2, '/e')");
    // The names cover the cases of the pairs step: mixed case, a single character that has no
    // pair, and letters outside ASCII.
    exec(*c,
         "INSERT INTO files (id, folder_id, path, name, size, kind, modified) VALUES "
         "(1, 1, '/d/PoTaTo.txt', 'PoTaTo.txt', 1, 'text', 1),"
         "(2, 1, '/d/x', 'x', 1, 'text', 1),"
         "(3, 2, '/e/\xc3\x89t\xc3\xa9', '\xc3\x89t\xc3\xa9', 1, 'text', 1)");
    exec(*c, "INSERT INTO content (file_id, text) VALUES (1, 'stoupa stouve stou grou'), (3, 'stoupe')");
    exec(*c, "INSERT INTO tags (id, name) VALUES (1, 'stouff')");
    exec(*c, "INSERT INTO file_tags (file_id, tag_id) VALUES (2, 1)");
    for (int64_t id : {1, 2, 3}) ASSERT_TRUE(schema::reindex_file(*c, id).ok());
    fts_before = text_of(*c, fts);
  }
  auto db = Db::open(path);
  ASSERT_TRUE(db.ok()) << db.error().message();
  (*db)->with_lock([&](Conn& c) {
    EXPECT_EQ(scalar(c, "PRAGMA user_version"), schema::kVersion);
    EXPECT_EQ(text_of(c, fts), fts_before);
    // Looks for the prefix list in the stored table definition. A prefix query gives the same
    // answers without a prefix index, only slower, so matching alone would not show that the list
    // changed.
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'content_fts' AND sql LIKE "
                        "'%prefix = ''2 3 4''%'"),
              1);
    // Each file holds a word starting with "stou" in a different place: file 1 and file 3 in their
    // text, file 2 only through its tag 'stouff'.
    EXPECT_EQ(text_of(c, "SELECT group_concat(rowid) FROM content_fts WHERE content_fts MATCH '\"stou\"*'"),
              "1,2,3");
    // ASCII letters folded as LIKE folds them, other characters kept.
    EXPECT_EQ(pairs_of(c), ".t:1 at:1 o.:1 ot:1 po:1 ta:1 to:1 tx:1 xt:1 t\xc3\xa9:3 \xc3\x89t:3");
    exec(c, "INSERT INTO files (id, folder_id, path, name, size, kind, modified) "
            "VALUES (4, 1, '/d/abab', 'abab', 1, 'text', 1)");
    exec(c, "UPDATE files SET name = 'Po' WHERE id = 1");
    exec(c, "UPDATE files SET size = 2 WHERE id = 4");  // not a name change
    exec(c, "DELETE FROM folders WHERE id = 2");        // the cascade removes file 3
    // 'Po' leaves the single pair po for file 1 and none of the old nine. 'abab' contains ab twice
    // but holds it once, beside ba. File 3's pairs went with its folder.
    EXPECT_EQ(pairs_of(c), "po:1 ab:4 ba:4");
    exec(c, "INSERT INTO content_fts (content_fts, rank) VALUES ('integrity-check', 1)");
  });
}

// A file whose version is above kVersion must open without an error and keep both its objects and
// its version number.
TEST(DbOpen, NewerFileIsLeftUntouched) {
  tavix_test::TempDir tmp;
  std::string path = tmp.file("tavix.db");
  int64_t objects = 0;
  {
    // A newer file still has the tag tables that undo journals.
    auto c = raw(path);
    ASSERT_TRUE(schema::migrate(*c).ok());
    // The dropped table serves as a marker. If opening ran the schema steps or created what it
    // finds missing, settings would come back and the object count would rise.
    exec(*c, "DROP TABLE settings; PRAGMA user_version = " + std::to_string(schema::kVersion + 1));
    objects = scalar(*c, "SELECT COUNT(*) FROM sqlite_master");
  }
  auto db = Db::open(path);
  ASSERT_TRUE(db.ok()) << db.error().message();
  (*db)->with_lock([&](Conn& c) {
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM sqlite_master"), objects);
    EXPECT_EQ(scalar(c, "PRAGMA user_version"), schema::kVersion + 1);
  });
}

// Puts a table in the way of step 5, and checks that the failed opening leaves the file at version
// 4 and that the same file opens once the obstacle is gone.
TEST(DbOpen, FailingStepRollsBackAndIsRetried) {
  tavix_test::TempDir tmp;
  std::string path = tmp.file("tavix.db");
  {
    auto c = raw(path);
    ASSERT_TRUE(schema::migrate_to(*c, 4).ok());
    exec(*c, "CREATE TABLE auto_tags (x)");  // step 5 cannot create its own
  }
  auto db = Db::open(path);
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().kind(), tavix_core::Error::Kind::Database);
  // The end of the message is SQLite's own text, naming the table that was in the way. The part
  // before it is the sentence shared by the database errors in these tests.
  EXPECT_EQ(db.error().message(), "The library could not be used: table auto_tags already exists");
  {
    auto c = raw(path);
    EXPECT_EQ(scalar(*c, "PRAGMA user_version"), 4);
    // Nothing else from the failed step may remain: no new tables, and no autotagged column in
    // files. Leftovers would make the next attempt fail on objects that already exist.
    EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('embeddings', 'settings')"), 0);
    EXPECT_EQ(scalar(*c, "SELECT COUNT(*) FROM pragma_table_info('files') WHERE name = 'autotagged'"), 0);
    EXPECT_FALSE(c->in_transaction());
    exec(*c, "DROP TABLE auto_tags");
  }
  auto again = Db::open(path);
  ASSERT_TRUE(again.ok()) << again.error().message();
  EXPECT_EQ(version_of(path), schema::kVersion);
}

TEST(DbOpen, PathWithNulIsRefusedAndMemoryIsFine) {
  // The explicit length of 11 keeps the zero byte and the "b.db" after it in the string. SQLite
  // takes a path as a C string and would stop at "/tmp/a", a different file, so the path is
  // refused as an Io error and not a Database one.
  auto bad = Db::open(std::string("/tmp/a\0b.db", 11));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), tavix_core::Error::Kind::Io);

  auto mem = Db::open(":memory:");
  ASSERT_TRUE(mem.ok()) << mem.error().message();

  // Directories cannot be created under /proc, so this opening fails whatever rights the test runs
  // with.
  auto dir = Db::open("/proc/no/such/dir/tavix.db");
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error().message(), "The library could not be used: unable to open database file");
}

TEST(DbSettings, RoundTrip) {
  auto db = Db::open(":memory:");
  ASSERT_TRUE(db.ok());
  auto& d = **db;
  // A key that was never set is a success holding no value, which callers can tell apart from a
  // failed read.
  auto none = d.setting("analysis");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  ASSERT_TRUE(d.set_setting("analysis", "on").ok());
  ASSERT_TRUE(d.set_setting("analysis", "off").ok());
  auto v = d.setting("analysis");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->value_or(""), "off");
  // Setting the same key twice replaces its row; a second row would make the count 2.
  d.with_lock([](Conn& c) { EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM settings"), 1); });
}

// The cache holds 16 statements. After 0 to 15 fill it and 0 is used again, asking for 16 has to
// drop 1 and keep 0 and 2.
TEST(StatementCache, EvictsLeastRecentlyUsed) {
  auto db = Db::open(":memory:");
  ASSERT_TRUE(db.ok());
  (*db)->with_lock([](Conn& c) {
    auto sql = [](int i) { return "SELECT " + std::to_string(i); };
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(c.cached(sql(i)).ok());
    EXPECT_EQ(c.cache().size(), 16u);
    // Use 0 again so that 1 becomes the oldest.
    {
      auto st = c.cached(sql(0));
      ASSERT_TRUE(st.ok());
      auto row = st->step();
      ASSERT_TRUE(row.ok() && *row);
      EXPECT_EQ(*st->int64(0), 0);
    }
    ASSERT_TRUE(c.cached(sql(16)).ok());
    EXPECT_EQ(c.cache().size(), 16u);
    EXPECT_TRUE(c.cache().holds(sql(0)));
    EXPECT_FALSE(c.cache().holds(sql(1)));
    EXPECT_TRUE(c.cache().holds(sql(2)));
    EXPECT_TRUE(c.cache().holds(sql(16)));
    // A statement comes back reset: it runs again from its first row.
    for (int round = 0; round < 2; ++round) {
      // The array gives two rows and each round reads only the first. A statement returned without
      // a reset would go on to 2 in the second round.
      auto st = c.cached("SELECT value FROM json_each('[1,2]')");
      ASSERT_TRUE(st.ok());
      ASSERT_TRUE(*st->step());
      EXPECT_EQ(*st->int64(0), 1);
    }
  });
}

TEST(RowHelpers, MapRowsAndStopAtTheFirstBadColumn) {
  auto db = Db::open(":memory:");
  ASSERT_TRUE(db.ok());
  (*db)->with_lock([](Conn& c) {
    auto st = c.prepare("SELECT value, 'n' || value, NULL FROM json_each('[1,2,3]')");
    ASSERT_TRUE(st.ok());
    // The template types name the columns in order, and the function receives them already
    // converted. The third column is NULL in all three rows, which is accepted because its type is
    // optional.
    auto rows = db::collect<int64_t, std::string, std::optional<std::string>>(
        *st, [](int64_t n, std::string s, std::optional<std::string> none) {
          return s + ":" + std::to_string(n) + (none ? "!" : "");
        });
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(*rows, (std::vector<std::string>{"n1:1", "n2:2", "n3:3"}));

    // The first column that reads wrong fails the whole list.
    auto bad = c.prepare("SELECT value, value FROM json_each('[1,\"x\"]')");
    ASSERT_TRUE(bad.ok());
    auto failed = db::collect<int64_t, uint32_t>(*bad, [](int64_t a, uint32_t) { return a; });
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().message().find("Invalid column type Text at index: 0"), std::string::npos)
        << failed.error().message();

    // A count out of range, and a row function's own failure, stop it too.
    auto big = c.prepare("SELECT -1");
    ASSERT_TRUE(big.ok());
    auto range = db::collect<uint32_t>(*big, [](uint32_t n) { return n; });
    ASSERT_FALSE(range.ok());
    EXPECT_NE(range.error().message().find("Integer -1 out of range at index 0"), std::string::npos);

    auto three = c.prepare("SELECT value FROM json_each('[1,2,3]')");
    ASSERT_TRUE(three.ok());
    std::vector<int64_t> seen;
    // The callback records 1 and 2 and then fails on 2, so the third row is never visited and the
    // callback's own error comes back unchanged.
    auto stopped = db::each_row(*three, [&](const db::Stmt& row) -> db::Res<void> {
      auto v = row.int64(0);
      if (!v) return tavix_core::fail(v.error());
      seen.push_back(*v);
      if (*v == 2) return tavix_core::fail(db::db("stop"));
      return {};
    });
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().text(), "stop");
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2}));

    // One value: nothing or "no rows" when the statement gives no row.
    auto none = c.prepare("SELECT 1 WHERE 0");
    ASSERT_TRUE(none.ok());
    // For a statement without rows, first_value succeeds with an empty optional while one_value
    // fails with kNoRows. The choice between them says whether a missing row is an error to the
    // caller.
    auto nothing = db::first_value<int64_t>(*none);
    ASSERT_TRUE(nothing.ok());
    EXPECT_FALSE(*nothing);
    auto again = c.prepare("SELECT 1 WHERE 0");
    ASSERT_TRUE(again.ok());
    auto missing = db::one_value<int64_t>(*again);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().text(), db::kNoRows);
    auto text = c.prepare("SELECT 'x'");
    ASSERT_TRUE(text.ok());
    EXPECT_FALSE(db::one_value<int64_t>(*text).ok());
    auto seven = c.prepare("SELECT 7");
    ASSERT_TRUE(seven.ok());
    auto v = db::one_value<int64_t>(*seven);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(*v, 7);
  });
}

TEST(Transaction, FailureRollsBackEverything) {
  auto db = Db::open(":memory:");
  ASSERT_TRUE(db.ok());
  (*db)->with_lock([](Conn& c) {
    // Returning a failure from the function is what undoes the work. The first insert succeeds,
    // the second hits the same key, and the table has to be empty afterwards.
    auto r = c.transaction([&]() -> db::Res<void> {
      if (auto a = c.exec("INSERT INTO settings VALUES ('a', '1')"); !a) return a;
      return c.exec("INSERT INTO settings VALUES ('a', '2')");  // key taken
    });
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "The library could not be used: UNIQUE constraint failed: settings.key");
    EXPECT_FALSE(c.in_transaction());
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM settings"), 0);
    // The function's result passes through transaction, so a caller gets its value and the commit
    // in one call. The single row counted below is 'b', as 'a' was rolled back.
    auto ok = c.transaction([&]() -> db::Res<int> {
      if (auto a = c.exec("INSERT INTO settings VALUES ('b', '1')"); !a) return tavix_core::fail(a.error());
      return 5;
    });
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, 5);
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM settings"), 1);
  });
}

TEST(FullTextRows, ReindexAndTagWords) {
  auto db = Db::open(":memory:");
  ASSERT_TRUE(db.ok());
  (*db)->with_lock([](Conn& c) {
    exec(c, "INSERT INTO folders (id, path) VALUES (1, '/d')");
    exec(c, "INSERT INTO files (id, folder_id, path, name, size, kind, modified) VALUES "
            "(1, 1, '/d/a.txt', 'a.txt', 1, 'text', 0), (2, 1, '/d/b.txt', 'b.txt', 1, 'text', 0)");
    ASSERT_TRUE(schema::reindex_file(c, 1).ok());
    EXPECT_EQ(text_of(c, "SELECT name || '|' || text || '|' || tags FROM content_fts WHERE rowid = 1"), "a.txt||");

    exec(c, "INSERT INTO content VALUES (1, 'hello world')");
    exec(c, "INSERT INTO tags (id, name) VALUES (1, 'red'), (2, 'blue')");
    exec(c, "INSERT INTO file_tags VALUES (1, 1), (1, 2)");
    ASSERT_TRUE(schema::reindex_file(c, 1).ok());
    // Indexing file 1 a second time has to replace its row. Adding without deleting would leave
    // the older row beside the new one.
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM content_fts WHERE rowid = 1"), 1);
    EXPECT_EQ(text_of(c, "SELECT text FROM content_fts WHERE rowid = 1"), "hello world");
    std::string tags = text_of(c, "SELECT tags FROM content_fts WHERE rowid = 1");
    // The order in which the tag names are joined is not fixed, so both orders are accepted.
    EXPECT_TRUE(tags == "red blue" || tags == "blue red") << tags;

    // An id without a files row only deletes.
    ASSERT_TRUE(schema::reindex_file(c, 99).ok());
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM content_fts WHERE rowid = 99"), 0);
    exec(c, "DELETE FROM files WHERE id = 1");
    ASSERT_TRUE(schema::reindex_file(c, 1).ok());
    // File 1 lost its files row, so reindexing it only deletes. File 2 exists in files but has not
    // been indexed yet, which is why the whole table is empty here.
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM content_fts"), 0);

    // Removing the last link clears the words; renaming shows the new name.
    ASSERT_TRUE(schema::reindex_file(c, 2).ok());
    exec(c, "INSERT INTO file_tags VALUES (2, 1)");
    ASSERT_TRUE(schema::refresh_tag_words(c).ok());
    EXPECT_EQ(text_of(c, "SELECT tags FROM content_fts WHERE rowid = 2"), "red");
    exec(c, "UPDATE tags SET name = 'crimson' WHERE id = 1");
    ASSERT_TRUE(schema::refresh_tag_words(c).ok());
    EXPECT_EQ(text_of(c, "SELECT tags FROM content_fts WHERE rowid = 2"), "crimson");
    // With no links left there is nothing in file_tags that leads to file 2, so refresh_tag_words
    // also has to reach rows whose file has no tags any more.
    exec(c, "DELETE FROM file_tags");
    ASSERT_TRUE(schema::refresh_tag_words(c).ok());
    EXPECT_EQ(text_of(c, "SELECT tags FROM content_fts WHERE rowid = 2"), "");
  });
}

// FTS5 writes its pending terms out as a segment at every savepoint, and
// rewrites its structure record (row 10 of the index's data table) each time.
// A batch of files or of extraction outcomes must gather its full-text rows
// in memory and write them out a few times, not once per document.
TEST(FullTextRows, BatchesWriteTheIndexOncePerBatch) {
  // Both indexes use the same row number for their structure record, so the writes are counted per
  // table name.
  struct Writes {
    std::map<std::string, int> structure;
  };
  // The lambda captures nothing, so it converts to the plain function pointer SQLite wants; the
  // counter arrives through the void pointer instead.
  auto count = [](void* p, int, const char*, const char* table, sqlite3_int64 rowid) {
    if (rowid == 10) ++static_cast<Writes*>(p)->structure[table];
  };
  constexpr int kFiles = 200;
  auto db = Db::open(":memory:");
  ASSERT_TRUE(db.ok());
  (*db)->with_lock([](Conn& c) { exec(c, "INSERT INTO folders (id, path) VALUES (1, '/d')"); });
  std::vector<db::Change> files;
  for (int i = 0; i < kFiles; ++i) {
    db::NewFile f;
    f.folder_id = 1;
    f.name = "report " + std::to_string(i) + ".txt";
    f.path = "/d/" + f.name;
    f.kind = tavix_core::file::DocKind::Text;
    // Gives 64 equal letters from a to f, so files 0 and 6 share a hash. All 200 files must still
    // come back from pending_extraction, duplicates included.
    f.hash = std::string(64, static_cast<char>('a' + i % 6));
    files.push_back(std::move(f));
  }
  Writes scan;
  (*db)->with_lock([&](Conn& c) { sqlite3_update_hook(c.handle(), count, &scan); });
  ASSERT_TRUE((*db)->apply(files).ok());

  auto pending = (*db)->pending_extraction();
  ASSERT_TRUE(pending.ok());
  ASSERT_EQ(pending->size(), size_t(kFiles));
  std::vector<std::pair<db::Pending, extract::Outcome>> reads;
  for (const auto& p : *pending) {
    extract::Outcome o;
    o.text = "words of " + p.path + " and some more words";
    reads.emplace_back(p, std::move(o));
  }
  Writes stored;
  (*db)->with_lock([&](Conn& c) { sqlite3_update_hook(c.handle(), count, &stored); });
  auto s = (*db)->store_extractions(reads, 0, 60'000'000);
  (*db)->with_lock([](Conn& c) { sqlite3_update_hook(c.handle(), nullptr, nullptr); });
  ASSERT_FALSE(s.error) << s.error->message();
  ASSERT_EQ(s.count, size_t(kFiles));

  for (const auto& [what, writes, table] :
       {std::tuple{"scan", &scan, "content_fts_data"}, std::tuple{"scan", &scan, "file_names_data"},
        std::tuple{"extraction", &stored, "content_fts_data"}}) {
    // Looking up a table that was never written gives 0, so the lower bound catches a hook that
    // saw nothing, which would otherwise pass the upper bound.
    EXPECT_GE(writes->structure[table], 1) << what << " " << table;
    // The scan's upsert comes in five statements for 200 files, each flushing.
    EXPECT_LE(writes->structure[table], 8) << what << " " << table;
  }
  (*db)->with_lock([&](Conn& c) {
    // FTS5 limits a search to one column with "column : word", so the text and the name of each
    // file are checked separately. Few writes are no use if rows were lost.
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM content_fts WHERE content_fts MATCH 'text : more'"), kFiles);
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM content_fts WHERE content_fts MATCH 'name : report'"), kFiles);
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM file_names WHERE file_names MATCH '\"port\"'"), kFiles);
    exec(c, "INSERT INTO content_fts (content_fts, rank) VALUES ('integrity-check', 1)");
    exec(c, "INSERT INTO file_names (file_names, rank) VALUES ('integrity-check', 1)");
  });
}

// Deleting a folder removes its files, and through them their content, tag links and automatic
// tags. The tag itself and the embedding stay: a tag belongs to no single file, and an embedding
// is stored by hash, not by file id.
TEST(Cascades, FolderRowTakesItsFilesAlong) {
  auto db = Db::open(":memory:");
  ASSERT_TRUE(db.ok());
  (*db)->with_lock([](Conn& c) {
    exec(c, "INSERT INTO folders (id, path) VALUES (1, '/d')");
    exec(c, "INSERT INTO files (id, folder_id, path, name, size, kind, modified, hash) VALUES "
            "(1, 1, '/d/a.txt', 'a.txt', 1, 'text', 0, 'h')");
    exec(c, "INSERT INTO content VALUES (1, 'x')");
    exec(c, "INSERT INTO tags (id, name) VALUES (1, 'red')");
    exec(c, "INSERT INTO file_tags VALUES (1, 1)");
    exec(c, "INSERT INTO auto_tags VALUES (1, 'finance', 0.5)");
    exec(c, "INSERT INTO embeddings VALUES ('h', 'm', x'00')");
    exec(c, "DELETE FROM folders WHERE id = 1");
    // Counts cannot be negative, so a sum of 0 means that all four tables are empty.
    EXPECT_EQ(scalar(c, "SELECT (SELECT COUNT(*) FROM files) + (SELECT COUNT(*) FROM content) + "
                        "(SELECT COUNT(*) FROM file_tags) + (SELECT COUNT(*) FROM auto_tags)"),
              0);
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM tags"), 1);
    EXPECT_EQ(scalar(c, "SELECT COUNT(*) FROM embeddings"), 1);
  });
}

}  // namespace
