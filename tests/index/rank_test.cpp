// tavix_rank gives the full-text engine's bm25 to the last bit, on the
// writer's connection and on a read connection whose row lengths are kept in
// memory, also right after the library changed under them.
#include "index/rank.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <span>

#include "helpers.hpp"
#include "library.hpp"

using namespace tavix_index;
using tavix_test::Library;

namespace {

struct Both {
  int64_t id = 0;
  double ours = 0, theirs = 0;
};

std::vector<Both> ranks(db::Conn& c, const std::string& match) {
  std::vector<Both> out;
  auto st = c.prepare(
      "SELECT rowid, tavix_rank(content_fts, 8.0, 1.0, 4.0), bm25(content_fts, 8.0, 1.0, 4.0) FROM content_fts "
      "WHERE content_fts MATCH ?1");
  EXPECT_TRUE(st.ok());
  EXPECT_TRUE(st->bind(1, match).ok());
  for (;;) {
    auto row = st->step();
    EXPECT_TRUE(row.ok()) << row.error().message();
    if (!row.ok() || !*row) break;
    out.push_back({sqlite3_column_int64(st->raw(), 0), sqlite3_column_double(st->raw(), 1),
                   sqlite3_column_double(st->raw(), 2)});
  }
  return out;
}

// Bit for bit: the order of a search rests on exact ties too.
void expect_same(const std::vector<Both>& rows, const std::string& what) {
  ASSERT_FALSE(rows.empty()) << what;
  for (const auto& r : rows)
    ASSERT_EQ(std::memcmp(&r.ours, &r.theirs, sizeof(double)), 0)
        << what << ": row " << r.id << " " << r.ours << " against " << r.theirs;
}

const std::vector<std::string> kMatches = {"\"alpha\"*", "\"beta\"", "\"beta\" \"gamma\"*", "\"beta gamma\"",
                                           "\"report\"*", "\"zulu\"*"};

class RankTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib = std::make_unique<Library>(dir.file("tavix.db"));
    lib->folder(1, "/a");
    std::mt19937 rng(3);
    const std::vector<std::string> words = {"alpha", "alphabet", "beta", "gamma", "delta", "report", "zulu"};
    std::uniform_int_distribution<size_t> w(0, words.size() - 1);
    std::uniform_int_distribution<int> len(1, 40);
    lib->exec("BEGIN");
    // More rows than a search ranks before the lengths are loaded.
    for (int i = 0; i < 2600; ++i) {
      tavix_test::Row r;
      r.path = "/a/" + words[w(rng)] + "-" + std::to_string(i) + ".txt";
      std::string t;
      for (int k = len(rng); k > 0; --k) t += words[w(rng)] + " ";
      if (i % 9) r.text = t;
      lib->add(r);
    }
    lib->exec("COMMIT");
  }
  tavix_test::TempDir dir;
  std::unique_ptr<Library> lib;
};

TEST_F(RankTest, EqualsBm25OnEveryConnection) {
  for (const auto& m : kMatches)
    lib->db->with_lock([&](db::Conn& c) { expect_same(ranks(c, m), "writer " + m); });
  // Twice on a reader: the second search finds the lengths already loaded.
  for (int round = 0; round < 2; ++round)
    for (const auto& m : kMatches)
      lib->db->with_reader([&](db::Conn& c) { expect_same(ranks(c, m), "reader " + m); });
}

// The match's quoted strings one by one, each with its star.
std::vector<std::string> phrases_of(const std::string& match) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (char ch : match) {
    if (ch == ' ' && !quoted) {
      out.emplace_back();
      continue;
    }
    if (ch == '"') quoted = !quoted;
    out.back() += ch;
  }
  return out;
}

// The single pass gives bm25's bits too, the idf of one phrase taken from
// its own count, and of several from counts made apart from the pass; with
// a list of rows, it ranks exactly those.
TEST_F(RankTest, PassEqualsBm25) {
  for (int reader = 0; reader < 2; ++reader)
    for (const auto& m : kMatches)
      for (int way = 0; way < 4; ++way) {
        const bool some = way & 1, deferred = way & 2;
        auto run = [&](db::Conn& c) {
          auto want = ranks(c, m);
          ASSERT_FALSE(want.empty()) << m;
          std::vector<int64_t> only;
          for (const auto& r : want)
            if (r.id % 3 == 0) only.push_back(r.id);
          only.push_back(want.back().id + 1);  // an id the match does not give
          search::RankPass pass;
          if (some) pass.only = &only;
          const auto phrases = phrases_of(m);
          if (deferred) {
            pass.phrases = &phrases;
            pass.defer_idf = true;
          }
          ASSERT_TRUE(search::rank_pass(c, m, pass).ok());
          EXPECT_EQ(pass.matched, static_cast<int64_t>(want.size()));
          std::vector<Both> got;
          for (const auto& r : want)
            if (!some || r.id % 3 == 0) got.push_back({r.id, 0, r.theirs});
          ASSERT_EQ(pass.rows.size(), got.size()) << m;
          for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(pass.rows[i].first, got[i].id) << m;
            got[i].ours = pass.rows[i].second;
          }
          expect_same(got, (reader ? "reader pass " : "writer pass ") + m + (some ? " (some rows)" : "") +
                               (deferred ? " (idf apart)" : ""));
        };
        if (reader)
          lib->db->with_reader(run);
        else
          lib->db->with_lock(run);
      }
}

// Once a reader keeps the lengths, the pass gives each row's snippet column
// length from them: the same length, and so the same snippet, as the row
// sizes table gives.
TEST_F(RankTest, PassGivesTheSnippetColumnsLength) {
  lib->db->with_reader([&](db::Conn& c) {
    expect_same(ranks(c, "\"alpha\"*"), "warm");
    for (const auto& m : kMatches) {
      search::RankPass pass;
      pass.snippets = true;
      ASSERT_TRUE(search::rank_pass(c, m, pass).ok()) << m;
      ASSERT_EQ(pass.where.size(), pass.rows.size());
      auto maker = search::SnippetMaker::open(c);
      ASSERT_TRUE(maker.ok() && *maker);
      size_t known = 0;
      for (size_t i = 0; i < pass.rows.size(); ++i) {
        const auto& w = pass.where[i];
        if (w.col < 0) continue;
        const int length = search::column_length(pass, pass.rows[i].first, w.col);
        ASSERT_GE(length, 0) << m;
        ++known;
        const auto hits = std::span(pass.hits).subspan(w.first, w.count);
        auto with = (*maker)->make(pass.rows[i].first, w.col, hits, length);
        auto without = (*maker)->make(pass.rows[i].first, w.col, hits);
        ASSERT_TRUE(with.ok() && without.ok()) << m;
        ASSERT_EQ(*with, *without) << m << " row " << pass.rows[i].first;
      }
      EXPECT_GT(known, 0u) << m;
    }
  });
}

TEST_F(RankTest, ReaderSeesChangedLengths) {
  lib->db->with_reader([&](db::Conn& c) { expect_same(ranks(c, "\"alpha\"*"), "before"); });
  // Longer and shorter texts for some rows, and a new row, written by the
  // writer's connection.
  lib->exec("BEGIN");
  lib->exec("UPDATE content SET text = text || ' alpha alpha delta delta delta' WHERE file_id % 3 = 0");
  lib->exec("UPDATE content SET text = 'alpha' WHERE file_id % 7 = 0");
  lib->db->with_lock([&](db::Conn& c) {
    auto st = c.prepare("SELECT file_id FROM content WHERE file_id % 3 = 0 OR file_id % 7 = 0");
    ASSERT_TRUE(st.ok());
    std::vector<int64_t> ids;
    ASSERT_TRUE(db::each_row<int64_t>(*st, [&](int64_t id) { ids.push_back(id); }).ok());
    for (int64_t id : ids) ASSERT_TRUE(schema::reindex_file(c, id).ok());
  });
  lib->exec("COMMIT");
  tavix_test::Row r;
  r.path = "/a/late.txt";
  r.text = "alpha beta";
  lib->add(r);
  for (const auto& m : kMatches)
    lib->db->with_reader([&](db::Conn& c) { expect_same(ranks(c, m), "after " + m); });
}

}  // namespace
