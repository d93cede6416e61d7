// The search answers exactly what the single union statement it replaced
// answered: same rows, order (ties included), snippets and copy counts. The
// statement is kept here as the reference and run on a generated library of
// a few thousand rows over a table of queries.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <sstream>

#include "index/query.hpp"
#include "index/search.hpp"
#include "index/search_text.hpp"
#include "helpers.hpp"
#include "library.hpp"

using namespace tavix_index;
using query::Query;
using query::Sort;
using tavix_core::file::DocKind;
using tavix_test::Library;

namespace {

// The single statement: both branches, snippets for every full-text row,
// ordered and paged by SQLite.
std::vector<search::Hit> reference(db::Db& d, const Query& q, uint32_t limit) {
  std::vector<search::Hit> out;
  if (!q.text) return out;
  auto match = search::fts_query(*q.text);
  if (!match) return out;
  auto w = query::filters(q, false, false);
  auto n = search::name_clause(*q.text);
  std::string order = q.sort == Sort::Relevance ? "nm DESC, rk" : query::order_by(q.sort, q.date_column());
  std::string c =
      "files.id, files.path, files.size, files.kind, files.created, files.modified, files.hash, files.state, "
      "files.extract, files.title, files.pages";
  std::string sql = "SELECT * FROM (\nSELECT " + c +
                    ", tavix_snippet(content_fts) AS sn, bm25(content_fts, 8.0, 1.0, 4.0) "
                    "AS rk, (" + n.condition + ") AS nm, files.name AS name\n"
                    "FROM content_fts JOIN files ON files.id = content_fts.rowid\n"
                    "WHERE content_fts MATCH ? AND " + w.where + "\nUNION ALL\nSELECT " + c +
                    ", '' AS sn, -1000.0 AS rk, 1 AS nm, files.name AS name\nFROM files\nWHERE " + n.condition +
                    " AND files.id NOT IN (SELECT rowid FROM content_fts WHERE content_fts MATCH ?) AND " + w.where +
                    "\n) ORDER BY " + order + " LIMIT ? OFFSET ?";
  db::Params ps;
  for (int twice = 0; twice < 2; ++twice) {
    for (const auto& p : n.params) ps.emplace_back(p);
    ps.emplace_back(*match);
    for (const auto& p : w.params) ps.push_back(p);
  }
  ps.emplace_back(static_cast<int64_t>(limit));
  ps.emplace_back(static_cast<int64_t>(q.offset));
  d.with_lock([&](db::Conn& conn) {
    auto st = conn.prepare(sql);
    ASSERT_TRUE(st.ok()) << st.error().message();
    ASSERT_TRUE(st->bind_all(ps).ok());
    for (;;) {
      auto row = st->step();
      ASSERT_TRUE(row.ok()) << row.error().message();
      if (!*row) break;
      auto rec = query::record(*st, 0);
      ASSERT_TRUE(rec.ok());
      auto sn = st->text(11);
      ASSERT_TRUE(sn.ok());
      out.push_back({*rec, *sn});
    }
  });
  if (q.collapse) {
    std::vector<tavix_core::file::FileRecord> recs;
    for (const auto& h : out) recs.push_back(h.file);
    EXPECT_TRUE(d.fill_copies(recs).ok());
    for (size_t i = 0; i < recs.size(); ++i) out[i].file.copies = recs[i].copies;
  }
  return out;
}

// Where two answers part, shown by position, id and snippet.
std::string first_difference(const std::vector<search::Hit>& got, const std::vector<search::Hit>& want) {
  std::ostringstream s;
  s << got.size() << " hits, want " << want.size();
  for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
    if (!(got[i] == want[i])) {
      s << "; first difference at " << i << ": id " << got[i].file.id << " copies " << got[i].file.copies << " ["
        << got[i].snippet << "], want id " << want[i].file.id << " copies " << want[i].file.copies << " ["
        << want[i].snippet << "]";
      break;
    }
  return s.str();
}

std::string describe(const Query& q, uint32_t limit) {
  std::ostringstream s;
  s << "text=[" << *q.text << "] sort=" << query::sort_name(q.sort) << " limit=" << limit << " offset=" << q.offset
    << " folder=" << q.folder.value_or(0) << " subdir=" << q.subdir.value_or("") << " kinds=" << q.kinds.size()
    << " date=" << (q.date ? q.date->year : 0) << " tag=" << q.tag.value_or(0) << " collapse=" << q.collapse;
  return s.str();
}

// One query text per case, so that the cases run side by side; each on a
// library in memory (one connection), and by relevance on one in a file
// whose searches all rank in parts on the read connections, however small
// the library.
class SearchOrder : public ::testing::TestWithParam<std::tuple<std::string, bool>> {
 protected:
  // Made on first use: each case runs in a process of its own under ctest.
  static Library* library(bool in_parts) {
    Library*& lib = libs[in_parts ? 1 : 0];
    if (lib) return lib;
    if (in_parts) {
      dir = new tavix_test::TempDir;
      lib = new Library((dir->path() / "library.db").string());
      lib->db->split_searches_from(1, true);
    } else {
      lib = new Library;
    }
    fill(lib);
    return lib;
  }
  static void fill(Library* lib) {
    lib->folder(1, "/a");
    lib->folder(2, "/b");
    lib->folder(3, "/c");
    // Few words, so that common ones match most rows and rare ones a few;
    // "alpha" starts many other words, for prefix terms.
    const std::vector<std::string> words = {"alpha", "alphabet", "alphorn", "beta",  "gamma", "delta", "epsilon",
                                            "zeta",  "eta",      "theta",   "iota",  "kappa", "lambda", "mu",
                                            "a",     "report",   "budget",  "notes", "plan",  "draft", "zulu"};
    std::mt19937 rng(5);
    auto word = [&] {
      // Roughly Zipf: the first words far more common than the last.
      std::uniform_real_distribution<double> u(0, 1);
      return words[static_cast<size_t>(std::pow(u(rng), 2.5) * static_cast<double>(words.size()))];
    };
    std::uniform_int_distribution<int> len(3, 60), pick(0, 99), day(0, 1500);
    const char* kinds[] = {"text", "markdown", "pdf"};
    const char* exts[] = {".txt", ".md", ".pdf"};
    int made = 0;
    auto add = [&](int64_t folder, const std::string& dir, const std::string& stem, int kind,
                   const std::optional<std::string>& text, const std::string& hash, int64_t modified,
                   const std::string& state) {
      tavix_test::Row r;
      r.folder = folder;
      r.path = dir + "/" + stem + exts[kind];
      r.size = hash == "empty" ? 0 : 100 + made;
      r.kind = kinds[kind];
      if (made % 7) r.created = modified - 1000 * (made % 13);  // some without a creation date
      r.modified = modified;
      r.hash = hash;
      r.state = state;
      r.text = text;
      ++made;
      return lib->add(r);
    };
    const char* dirs[] = {"/a", "/a/sub", "/b", "/c"};
    const int64_t dir_folder[] = {1, 1, 2, 3};
    for (int i = 0; i < 1200; ++i) {
      int d = pick(rng) % 4;
      int kind = pick(rng) % 3;
      std::string stem = word() + "-" + word() + "-" + std::to_string(i);
      if (i % 97 == 0) stem = "50%_off-" + std::to_string(i);  // LIKE's own characters in a name
      std::optional<std::string> text;
      if (pick(rng) >= 15) {  // the rest are found by name only, or not at all
        std::string t;
        for (int k = len(rng); k > 0; --k) t += word() + (k % 9 ? " " : ". ");
        text = t;
      }
      int64_t modified = 1577836800 + day(rng) * 86400LL;  // 2020 to early 2024
      std::string state = pick(rng) < 3 ? "missing" : "ok";
      std::string hash = "h" + std::to_string(i);
      add(dir_folder[d], dirs[d], stem, kind, text, hash, modified, state);
      // Copies: same text and hash; a same-named copy in another folder ranks
      // exactly as its original, so ties are part of the table.
      if (i % 11 == 0) add(dir_folder[(d + 1) % 4], dirs[(d + 1) % 4], stem, kind, text, hash, modified + 86400, "ok");
      if (i % 23 == 0)
        add(dir_folder[(d + 2) % 4], dirs[(d + 2) % 4], stem + "-copy", kind, text, hash, modified - 86400, "ok");
      if (i % 31 == 0) add(dir_folder[d], dirs[d], stem + "-empty", kind, std::nullopt, "empty", modified, "ok");
    }
    lib->exec("INSERT INTO tags (id, name) VALUES (1, 'invoices'), (2, 'alphaville')");
    lib->exec("INSERT INTO file_tags SELECT id, 1 FROM files WHERE id % 5 = 0");
    lib->exec("INSERT INTO file_tags SELECT id, 2 FROM files WHERE id % 17 = 0");
    lib->db->with_lock([](db::Conn& c) { ASSERT_TRUE(schema::refresh_tag_words(c).ok()); });
  }
  static void TearDownTestSuite() {
    for (Library*& l : libs) {
      delete l;
      l = nullptr;
    }
    delete dir;
    dir = nullptr;
  }

  static tavix_test::TempDir* dir;
  static Library* libs[2];
};

tavix_test::TempDir* SearchOrder::dir = nullptr;
Library* SearchOrder::libs[2] = {nullptr, nullptr};

TEST_P(SearchOrder, SameAnswersAsTheSingleStatement) {
  const std::vector<Sort> sorts = {Sort::Relevance, Sort::PathAz, Sort::NameZa, Sort::SizeLargest, Sort::DateNewest};
  std::vector<std::function<void(Query&)>> filters = {
      [](Query&) {},
      [](Query& q) { q.folder = 1; },
      [](Query& q) { q.subdir = "/a/sub"; },
      [](Query& q) { q.kinds = {DocKind::Text, DocKind::Pdf}; },
      [](Query& q) {
        q.date = query::DateFilter{2021, std::nullopt, std::nullopt};
        q.dateKind = tavix_core::file::DateKind::Created;
      },
      [](Query& q) { q.tag = 2; },
      [](Query& q) { q.collapse = true; },
  };
  const std::vector<std::pair<uint32_t, uint32_t>> pages = {{100000, 0}, {7, 0}, {25, 13}, {3, 400}, {0, 0}, {5, 100000}};
  const auto& [t, in_parts] = GetParam();
  Library* lib = library(in_parts);
  for (Sort s : sorts) {
    if (in_parts && s != Sort::Relevance) continue;  // only relevance ranks
    for (size_t f = 0; f < filters.size(); ++f)
      for (auto [limit, offset] : pages) {
        // Relevance (where ties happen) pages through every filter; the
        // other sorts end on the path, so one page each tells enough. The
        // limits at the edges need no filter.
        bool edge = limit == 0 || offset == 100000;
        if (edge && f != 0) continue;
        if (s != Sort::Relevance && !edge && limit != 100000 && !(f == 0 && limit == 25)) continue;
        Query q;
        q.text = t;
        q.sort = s;
        q.offset = offset;
        q.limit = 1;  // not used
        filters[f](q);
        auto want = reference(*lib->db, q, limit);
        auto got = lib->db->search(q, limit);
        ASSERT_TRUE(got.ok()) << got.error().message() << " " << describe(q, limit);
        ASSERT_TRUE(*got == want) << first_difference(*got, want) << " for " << describe(q, limit);
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, SearchOrder,
                         ::testing::Combine(::testing::Values("alpha",           // common, and a prefix of other words
                                           "zulu",            // rare
                                           "alp*",            // explicit prefix
                                           "beta gamma",      // two words
                                           "\"alpha-beta\"",  // a phrase that names hold too
                                           "\"beta gamma\"",  // phrase
                                           "a",               // one letter: a whole word in text, any name with an "a"
                                           "mu",              // two letters: names through their character pairs
                                           "AL",              // two letters, in capitals
                                           "report budget",   // in names and text
                                           "50%",             // a name with LIKE's characters
                                           "invoices",        // tag words
                                           "copy",            // names only
                                           "nowhere"),        // nothing
                                            ::testing::Bool()));

}  // namespace
