#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ctime>

#include "index/query.hpp"
#include "library.hpp"

using namespace tavix_index;
using query::Query;
using query::Sort;
using tavix_core::file::DateKind;
using tavix_core::file::DocKind;
using tavix_test::Library;
using tavix_test::Row;

namespace {

std::vector<int64_t> ids(const std::vector<tavix_core::file::FileRecord>& rs) {
  std::vector<int64_t> out;
  for (const auto& r : rs) out.push_back(r.id);
  return out;
}

TEST(Filters, ClauseTextsAndParameterOrder) {
  Query q;
  q.folder = 3;
  q.subdir = "/Users/é//";
  q.kinds = {DocKind::Pdf, DocKind::Text};
  q.date = query::DateFilter{987, 2, std::nullopt};
  q.text = "tax 2024";
  q.id = 11;
  q.collapse = true;
  q.auto_ = "finance";
  q.tag = 5;
  auto f = query::filters(q, false, false);
  EXPECT_EQ(f.where,
            "1 = 1 AND folder_id = ? AND substr(path, 1, ?) = ? AND substr(path, ? + 1, 1) IN ('/', '\\')"
            " AND kind IN (?, ?)"
            " AND modified >= CAST(strftime('%s', ?, 'utc') AS INTEGER) AND modified < "
            "CAST(strftime('%s', date(?, '+1 month'), 'utc') AS INTEGER)"
            " AND (id IN (SELECT rowid FROM content_fts WHERE content_fts MATCH ?) OR (id IN (SELECT rowid FROM "
            "file_names WHERE file_names MATCH ?) AND (files.name LIKE ? ESCAPE '\\' AND files.name LIKE ? ESCAPE "
            "'\\')))"
            " AND id = ?"
            " AND (hash IS NULL OR size = 0 OR state = 'missing' OR NOT EXISTS (SELECT 1 FROM files o WHERE "
            "o.hash = files.hash AND o.size > 0 AND o.state <> 'missing' AND "
            "(o.modified, length(o.path), o.path) < (files.modified, length(files.path), files.path)))"
            " AND id IN (SELECT file_id FROM auto_tags WHERE category = ?)"
            " AND id IN (SELECT file_id FROM file_tags WHERE tag_id = ?)");
  db::Params want{int64_t{3}, int64_t{8}, std::string("/Users/é"), int64_t{8}, std::string("pdf"),
                  std::string("text"), std::string("0987-02-01"), std::string("0987-02-01"),
                  std::string("\"tax\"* \"2024\"*"), std::string("\"tax\" \"2024\""), std::string("%tax%"), std::string("%2024%"), int64_t{11},
                  std::string("finance"), int64_t{5}};
  EXPECT_EQ(f.params, want);

  auto skipped = query::filters(q, true, true);
  EXPECT_EQ(skipped.where.find("kind IN"), std::string::npos);
  EXPECT_EQ(skipped.where.find("strftime"), std::string::npos);

  struct Small {
    Query q;
    const char* where;
  };
  Query only_seps, empty_text, blank_text, created_day, empty_subdir;
  only_seps.subdir = "/\\/";
  empty_text.text = "";
  blank_text.text = " .. ";
  created_day.dateKind = DateKind::Created;
  created_day.date = query::DateFilter{2024, 12, 31};
  empty_subdir.subdir = "";
  const Small smalls[] = {
      {Query{}, "1 = 1"},
      {only_seps, "1 = 1"},
      {empty_subdir, "1 = 1"},
      {empty_text, "1 = 1"},
      {blank_text, "1 = 1 AND 1 = 0"},
      {created_day,
       "1 = 1 AND created >= CAST(strftime('%s', ?, 'utc') AS INTEGER) AND created < "
       "CAST(strftime('%s', date(?, '+1 day'), 'utc') AS INTEGER)"},
  };
  for (const auto& s : smalls) EXPECT_EQ(query::filters(s.q, false, false).where, s.where);
  EXPECT_EQ(query::filters(created_day, false, false).params[0], db::Value(std::string("2024-12-31")));
}

TEST(OrderBy, Texts) {
  EXPECT_EQ(query::order_by(Sort::PathAz, "modified"), "path");
  EXPECT_EQ(query::order_by(Sort::PathZa, "modified"), "path DESC");
  EXPECT_EQ(query::order_by(Sort::NameAz, "modified"), "name COLLATE NOCASE, path");
  EXPECT_EQ(query::order_by(Sort::NameZa, "modified"), "name COLLATE NOCASE DESC, path");
  EXPECT_EQ(query::order_by(Sort::SizeSmallest, "modified"), "size ASC, path");
  EXPECT_EQ(query::order_by(Sort::SizeLargest, "modified"), "size DESC, path");
  EXPECT_EQ(query::order_by(Sort::DateNewest, "created"), "created DESC, path");
  EXPECT_EQ(query::order_by(Sort::DateOldest, "modified"), "modified ASC, path");
  EXPECT_EQ(query::order_by(Sort::Relevance, "modified"), "path");
}

// Two folders; a content group H1 of three files (one missing), an empty
// file, an unhashed unavailable file, a text document.
class Browse : public ::testing::Test {
 protected:
  void SetUp() override {
    lib.folder(1, "/lib/a");
    lib.folder(2, "/lib/b");
    report = lib.add({1, "/lib/a/report.pdf", 100, "pdf", 50, 1000, "H1"});
    copy = lib.add({1, "/lib/a/sub/Report copy.pdf", 100, "pdf", 40, 2000, "H1"});
    notes = lib.add({2, "/lib/b/notes.txt", 5, "text", 30, 3000, "H2", "ok", "quarterly revenue figures"});
    zeta = lib.add({1, "/lib/a/sub/deep/zeta.md", 0, "markdown", std::nullopt, 4000, "H3"});
    gone = lib.add({1, "/lib/a/gone.docx", 100, "word", 10, 500, "H1", "missing"});
    loose = lib.add({1, "/lib/a/sub2/x.txt", 7, "text", 20, 6000, std::nullopt, "unavailable"});
  }

  std::vector<int64_t> list(const Query& q) {
    auto r = lib.db->files(q);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? ids(*r) : std::vector<int64_t>{};
  }

  Library lib;
  int64_t report, copy, notes, zeta, gone, loose;
};

TEST_F(Browse, EveryFilter) {
  Query q;
  EXPECT_EQ(list(q), (std::vector<int64_t>{gone, report, copy, zeta, loose, notes}));

  struct Case {
    const char* name;
    Query q;
    std::vector<int64_t> want;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, auto edit, std::vector<int64_t> want) {
    Query x;
    edit(x);
    cases.push_back({name, x, want});
  };
  add("folder", [](Query& x) { x.folder = 2; }, {notes});
  add("subdir", [](Query& x) { x.subdir = "/lib/a/sub/"; }, {copy, zeta});
  add("subdir is not a text prefix", [](Query& x) { x.subdir = "/lib/a/su"; }, {});
  add("kinds", [](Query& x) { x.kinds = {DocKind::Pdf, DocKind::Markdown}; }, {report, copy, zeta});
  add("text in content", [](Query& x) { x.text = "quart"; }, {notes});
  add("text in name only", [](Query& x) { x.text = "copy"; }, {copy});
  add("text in both", [](Query& x) { x.text = "report"; }, {report, copy});
  add("every term", [](Query& x) { x.text = "report copy"; }, {copy});
  add("no usable term", [](Query& x) { x.text = " - "; }, {});
  add("id", [](Query& x) { x.id = 3; }, {3});
  add("collapse", [](Query& x) { x.collapse = true; }, {gone, report, zeta, loose, notes});
  add("limit", [](Query& x) { x.limit = 2; }, {gone, report});
  add("limit and offset", [](Query& x) {
    x.limit = 2;
    x.offset = 1;
  }, {report, copy});
  add("limit 0", [](Query& x) { x.limit = 0; }, {});
  add("offset past the end", [](Query& x) { x.offset = 6; }, {});
  add("offset without limit", [](Query& x) { x.offset = 4; }, {loose, notes});
  for (const auto& c : cases) EXPECT_EQ(list(c.q), c.want) << c.name;
}

TEST_F(Browse, TagAndAutomaticCategory) {
  lib.exec("INSERT INTO tags (id, name) VALUES (1, 'red')");
  lib.exec("INSERT INTO file_tags VALUES (" + std::to_string(zeta) + ", 1)");
  lib.exec("INSERT INTO auto_tags VALUES (" + std::to_string(notes) + ", 'finance', 0.9)");
  Query t, a, a_empty;
  t.tag = 1;
  a.auto_ = "finance";
  a_empty.auto_ = "";
  EXPECT_EQ(list(t), std::vector<int64_t>{zeta});
  EXPECT_EQ(list(a), std::vector<int64_t>{notes});
  EXPECT_EQ(list(a_empty), std::vector<int64_t>{});
}

TEST_F(Browse, EverySort) {
  struct Case {
    Sort sort;
    DateKind dk;
    std::vector<int64_t> want;
  };
  const Case cases[] = {
      {Sort::PathAz, DateKind::Modified, {gone, report, copy, zeta, loose, notes}},
      {Sort::Relevance, DateKind::Modified, {gone, report, copy, zeta, loose, notes}},
      {Sort::PathZa, DateKind::Modified, {notes, loose, zeta, copy, report, gone}},
      {Sort::NameAz, DateKind::Modified, {gone, notes, copy, report, loose, zeta}},
      {Sort::NameZa, DateKind::Modified, {zeta, loose, report, copy, notes, gone}},
      {Sort::SizeSmallest, DateKind::Modified, {zeta, notes, loose, gone, report, copy}},
      {Sort::SizeLargest, DateKind::Modified, {gone, report, copy, loose, notes, zeta}},
      {Sort::DateNewest, DateKind::Modified, {loose, zeta, notes, copy, report, gone}},
      {Sort::DateOldest, DateKind::Modified, {gone, report, copy, notes, zeta, loose}},
      // NULL created sorts first ascending, last descending.
      {Sort::DateNewest, DateKind::Created, {report, copy, notes, loose, gone, zeta}},
      {Sort::DateOldest, DateKind::Created, {zeta, gone, loose, notes, copy, report}},
  };
  for (const auto& c : cases) {
    Query q;
    q.sort = c.sort;
    q.dateKind = c.dk;
    EXPECT_EQ(list(q), c.want) << query::sort_name(c.sort) << " " << static_cast<int>(c.dk);
  }
}

// Of each group of copies the collapsed list keeps the first by modified
// time, then path length, then path; missing and empty files are no copies.
TEST_F(Browse, CollapseKeepsTheFirstCopyOfEachGroup) {
  struct File {
    const char* path;
    int64_t size;
    int64_t modified;
    const char* state;
    bool listed;
  };
  struct Group {
    const char* hash;
    std::vector<File> files;
  } groups[] = {
      {"G1", {{"/lib/a/longer-name.txt", 9, 7000, "ok", false}, {"/lib/a/zz.txt", 9, 7000, "ok", true}}},
      {"G2", {{"/lib/a/b2.txt", 9, 7000, "ok", false}, {"/lib/a/a2.txt", 9, 7000, "ok", true}}},
      {"G3", {{"/lib/a/very-long-but-older.txt", 9, 6500, "ok", true}, {"/lib/a/s.txt", 9, 7000, "ok", false}}},
      {"G4", {{"/lib/a/m.txt", 9, 100, "missing", true}, {"/lib/a/kept.txt", 9, 7000, "ok", true}}},
      {"G5", {{"/lib/a/e.txt", 0, 100, "ok", true}, {"/lib/a/full.txt", 9, 7000, "ok", true}}},
      {"G6", {{"/lib/b/y.txt", 9, 7000, "unavailable", true}, {"/lib/a/y2.txt", 9, 7001, "ok", false}}},
  };
  std::map<int64_t, std::pair<std::string, bool>> want;
  for (const auto& g : groups)
    for (const auto& f : g.files) {
      int64_t folder = std::string_view(f.path).starts_with("/lib/b/") ? 2 : 1;
      want[lib.add({folder, f.path, f.size, "text", std::nullopt, f.modified, g.hash, f.state})] = {f.path, f.listed};
    }
  Query q;
  q.collapse = true;
  auto shown = list(q);
  for (const auto& [id, w] : want)
    EXPECT_EQ(std::find(shown.begin(), shown.end(), id) != shown.end(), w.second) << w.first;
  // A narrowed list keeps the same choice: the first copy lies elsewhere.
  q.text = "y2";
  EXPECT_EQ(list(q), std::vector<int64_t>{});
}

TEST_F(Browse, CopiesAreCountedOnlyWhenCollapsing) {
  Query q;
  auto plain = lib.db->files(q);
  ASSERT_TRUE(plain.ok());
  for (const auto& r : *plain) EXPECT_EQ(r.copies, 1u) << r.path;

  q.collapse = true;
  auto collapsed = lib.db->files(q);
  ASSERT_TRUE(collapsed.ok());
  std::map<int64_t, uint32_t> copies;
  for (const auto& r : *collapsed) copies[r.id] = r.copies;
  // H1 has two present non-empty files; the missing one shows that count too.
  EXPECT_EQ(copies, (std::map<int64_t, uint32_t>{{gone, 2}, {report, 2}, {zeta, 1}, {loose, 1}, {notes, 1}}));

  // The group's first file lies in folder 1, so folder 2 lists no H2 file.
  lib.add({1, "/lib/a/notes-old.txt", 5, "text", 1, 100, "H2"});
  Query f2;
  f2.folder = 2;
  f2.collapse = true;
  EXPECT_EQ(list(f2), std::vector<int64_t>{});
  f2.collapse = false;
  EXPECT_EQ(list(f2), std::vector<int64_t>{notes});
}

TEST_F(Browse, RecordsMapEveryColumn) {
  lib.exec("UPDATE files SET extract = 'too_large', title = 'T', pages = 4 WHERE id = " + std::to_string(report));
  auto r = lib.db->file(report);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->path, "/lib/a/report.pdf");
  EXPECT_EQ(r->size, 100u);
  EXPECT_EQ(r->kind, DocKind::Pdf);
  EXPECT_EQ(r->created, 50);
  EXPECT_EQ(r->modified, 1000);
  EXPECT_EQ(r->hash, "H1");
  EXPECT_EQ(r->extract, tavix_core::file::ExtractState::TooLarge);
  EXPECT_EQ(r->title, "T");
  EXPECT_EQ(r->pages, 4u);
  EXPECT_EQ(r->copies, 1u);

  auto m = lib.db->file(gone);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->state, tavix_core::file::FileState::Missing);

  auto none = lib.db->file(999);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "The library could not be used: that document is no longer in the library");

  // A row that cannot be mapped fails the whole list.
  lib.exec("UPDATE files SET pages = 4294967296 WHERE id = " + std::to_string(report));
  auto bad = lib.db->files(Query{});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().kind(), tavix_core::Error::Kind::Database);
}

TEST(BrowseSubdir, CountsCharactersNotBytes) {
  Library lib;
  lib.folder(1, "/lib");
  int64_t inside = lib.add({1, "/lib/\xC3\xA4/f.txt"});
  int64_t win = lib.add({1, "/lib/\xC3\xA4\\g.txt"});
  lib.add({1, "/lib/\xC3\xA4" "b/h.txt"});
  Query q;
  q.subdir = "/lib/\xC3\xA4";
  auto r = lib.db->files(q);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(ids(*r), (std::vector<int64_t>{inside, win}));
}

// Calendar days are local days: the same stored seconds fall into different
// months depending on the time zone.
class LocalDays : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (old) old_ = old;
    setenv("TZ", GetParam(), 1);
    tzset();
  }
  void TearDown() override {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  static int64_t local(int y, int mo, int d, int h, int mi) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST_P(LocalDays, DateFilterUsesLocalMidnights) {
  Library lib;
  lib.folder(1, "/d");
  int64_t before = lib.add({1, "/d/a.txt", 1, "text", local(2023, 12, 31, 23, 59), local(2024, 2, 29, 23, 59)});
  int64_t first = lib.add({1, "/d/b.txt", 1, "text", local(2024, 1, 1, 0, 0), local(2024, 3, 1, 0, 0)});
  int64_t last = lib.add({1, "/d/c.txt", 1, "text", local(2024, 12, 31, 23, 59), local(2024, 3, 31, 23, 59)});
  int64_t after = lib.add({1, "/d/d.txt", 1, "text", local(2025, 1, 1, 0, 0), local(2024, 4, 1, 0, 0)});
  struct Case {
    query::DateFilter date;
    DateKind dk;
    std::vector<int64_t> want;
  };
  const Case cases[] = {
      {{2024, 3, std::nullopt}, DateKind::Modified, {first, last}},
      {{2024, 2, 29}, DateKind::Modified, {before}},
      {{2024, 3, 1}, DateKind::Modified, {first}},
      {{2024, std::nullopt, std::nullopt}, DateKind::Created, {first, last}},
      {{2024, std::nullopt, 1}, DateKind::Created, {first, last}},  // a day without a month: the year
      {{2023, 12, 31}, DateKind::Created, {before}},
      {{2024, 13, std::nullopt}, DateKind::Modified, {}},
      {{10000, std::nullopt, std::nullopt}, DateKind::Modified, {}},
      {{2024, 2, 32}, DateKind::Modified, {}},
  };
  (void)after;
  for (const auto& c : cases) {
    Query q;
    q.date = c.date;
    q.dateKind = c.dk;
    auto r = lib.db->files(q);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(ids(*r), c.want) << GetParam() << " " << c.date.year << "-" << c.date.month.value_or(0) << "-"
                               << c.date.day.value_or(0);
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, LocalDays, ::testing::Values("America/New_York", "Pacific/Auckland", "UTC"));

}  // namespace
