#include "index/snippet.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "index/query.hpp"
#include "index/search.hpp"
#include "index/search_text.hpp"
#include "helpers.hpp"
#include "library.hpp"

using namespace tavix_index;
using tavix_test::Library;

namespace {

std::string words(int n, int at, const std::string& word, const std::string& end = "") {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += i == at ? word : "w" + std::to_string(i);
  }
  return out + end;
}

std::string run_of(int from, int to, int at, const std::string& word) {
  std::string out;
  for (int i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += i == at ? word : "w" + std::to_string(i);
  }
  return out;
}

const std::string kCut = "\xE2\x80\xA6";

// `word` n times, each followed by a blank.
std::string times(int n, const std::string& word) {
  std::string out;
  for (int i = 0; i < n; ++i) out += word + " ";
  return out;
}

// " b  b  b": what follows a word in times(n, " b"), cut after n words.
std::string bs(int n) {
  std::string out = " b";
  for (int i = 1; i < n; ++i) out += "  b";
  return out;
}

// The tavix_snippet of a row for a typed text.
db::Res<std::string> snippet(db::Conn& conn, const std::string& typed, int64_t id) {
  auto match = search::fts_query(typed);
  if (!match) return tavix_core::fail(db::db("no match for " + typed));
  auto st = conn.prepare(
      "SELECT tavix_snippet(content_fts) FROM content_fts WHERE content_fts MATCH ?1 AND rowid = ?2");
  if (!st) return tavix_core::fail(st.error());
  if (auto b = st->bind(1, *match); !b) return tavix_core::fail(b.error());
  if (auto b = st->bind(2, id); !b) return tavix_core::fail(b.error());
  return db::one_value<std::string>(*st);
}

struct Case {
  const char* what;
  std::string path;
  std::string text;
  std::string typed;
  std::string want;
};

TEST(Snippet, MarksTheWindowAroundTheFirstHit) {
  const Case cases[] = {
      {"short text whole", "/d/a.txt", "the quarterly report is ready.", "report",
       "the quarterly \x01report\x02 is ready."},
      {"prefix term", "/d/a.txt", "the quarterly report", "quart", "the \x01quarterly\x02 report"},
      {"diacritics folded, text kept", "/d/a.txt", "Le café est prêt", "cafe", "Le \x01" "café\x02 est prêt"},
      {"cut on both sides, centred", "/d/a.txt", words(40, 20, "target"), "target",
       kCut + run_of(13, 29, 20, "\x01target\x02") + kCut},
      {"first hit, later ones in the window marked too", "/d/a.txt",
       words(40, 20, "target") + " target", "target", kCut + run_of(13, 29, 20, "\x01target\x02") + kCut},
      {"near the end: the last tokens and the tail", "/d/a.txt", words(30, 28, "target", "."), "target",
       kCut + run_of(14, 30, 28, "\x01target\x02") + "."},
      {"two terms each marked", "/d/a.txt", "one alpha two beta three", "alpha beta",
       "one \x01" "alpha\x02 two \x01" "beta\x02 three"},
      {"a phrase is one mark", "/d/a.txt", "one alpha beta three", "\"alpha beta\"",
       "one \x01" "alpha beta\x02 three"},
      {"the column holding most terms: the name", "/d/budget plan.txt", "the budget only", "budget plan",
       "\x01" "budget\x02 \x01plan\x02.txt"},
      // Long texts are read in pieces (the first of 4 KB) up to the window.
      {"long text, hit at the start", "/d/a.txt", words(60000, 2, "target"), "target",
       run_of(0, 16, 2, "\x01target\x02") + kCut},
      {"long text, hit in the middle", "/d/a.txt", words(60000, 30000, "target"), "target",
       kCut + run_of(29993, 30009, 30000, "\x01target\x02") + kCut},
      {"long text, hit at the end", "/d/a.txt", words(60000, 59998, "target", "."), "target",
       kCut + run_of(59984, 60000, 59998, "\x01target\x02") + "."},
      // "target" covers the bytes 4092 to 4098, across the first piece's end.
      {"hit across the first piece's end", "/d/a.txt", times(2046, "a") + "target" + times(10, " b"), "target",
       kCut + "a a a a a a a \x01target\x02" + bs(8) + kCut},
      // The piece ends inside the two bytes of "ï" (4094 and 4095).
      {"piece's end inside a character", "/d/a.txt", times(1364, "\xC3\xA9") + "na\xC3\xAFve" + times(10, " b"),
       "naive", kCut + times(7, "\xC3\xA9") + "\x01na\xC3\xAFve\x02" + bs(8) + kCut},
      {"a word longer than the pieces", "/d/a.txt", std::string(10000, 'x') + " target" + times(20, " b"), "target",
       std::string(10000, 'x') + " \x01target\x02" + bs(14) + kCut},
      {"long text without the word, the name holds it", "/d/quarterly.txt", words(60000, -1, ""), "quarterly",
       "\x01quarterly\x02.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Library lib;
    lib.folder(1, "/d");
    tavix_test::Row r;
    r.path = c.path;
    r.text = c.text;
    int64_t id = lib.add(r);
    auto got = lib.db->with_lock([&](db::Conn& conn) { return snippet(conn, c.typed, id); });
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

// Texts of every kind of character the tokenizer treats apart: multi-byte
// letters, combining marks, symbols and dashes between words, invalid
// UTF-8, words longer than a piece; their snippets, from the positions of
// one window and the text read in pieces, equal those made from every
// instance and the whole values, wherever the hits lie.
TEST(Snippet, PiecesGiveTheSnippetOfTheWholeValue) {
  const std::vector<std::string> vocabulary = {
      "alpha", "na\xC3\xAFve", "caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
      "e\xCC\x81te\xCC\x81", "Stra\xC3\x9F" "e", "\xC3\x85NGSTR\xC3\x96M", "x2024", "\xF0\x9F\x99\x82",
      "\xE2\x80\x94", "\xC3", "\x80\x80\x80", "a\xCC\x81\xCC\x81\xCC\x81" "b"};
  const std::vector<std::string> gaps = {" ", "  ", ", ", "\n", " \xE2\x80\x94 ", "\xE2\x80\xA6", "\xC2\xA0"};
  const std::vector<std::string> typed = {"needle", "naive", "caf*", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                          "\"alpha naive\"", "ete", "alpha needle", "doc1*", "doc1* needle"};
  std::mt19937 rng(5);
  Library lib;
  lib.folder(1, "/d");
  lib.exec("BEGIN");
  for (int i = 0; i < 60; ++i) {
    // From 1 KB to about 500 KB, with one "needle" placed anywhere in it
    // (mostly past the first pieces) and a few more at random.
    const size_t size = size_t(1) << std::uniform_int_distribution<int>(10, 19)(rng);
    const size_t needle_at = std::uniform_int_distribution<size_t>(0, size)(rng);
    std::string text;
    std::uniform_int_distribution<size_t> word(0, vocabulary.size() - 1), gap(0, gaps.size() - 1);
    std::uniform_int_distribution<int> roll(0, 9999);
    bool placed = false;
    while (text.size() < size) {
      const int r = roll(rng);
      if (!placed && text.size() >= needle_at) {
        text += "needle";
        placed = true;
      } else if (r < 3) {
        text += "needle";
      } else if (r < 5) {
        text += std::string(std::uniform_int_distribution<size_t>(3000, 20000)(rng), 'q');
      } else {
        text += vocabulary[word(rng)];
      }
      text += gaps[gap(rng)];
    }
    tavix_test::Row row;
    row.path = "/d/doc" + std::to_string(i) + ".txt";
    row.text = std::move(text);
    lib.add(row);
  }
  lib.exec("COMMIT");

  auto all = [&](bool reference) {
    std::map<std::pair<std::string, int64_t>, std::string> out;
    lib.db->with_lock([&](db::Conn& conn) {
      ASSERT_TRUE(search::register_snippet(conn, reference).ok());
      for (const auto& t : typed) {
        auto st = conn.prepare("SELECT rowid, tavix_snippet(content_fts) FROM content_fts WHERE content_fts MATCH ?1");
        ASSERT_TRUE(st.ok());
        ASSERT_TRUE(st->bind(1, *search::fts_query(t)).ok());
        auto done = db::each_row<int64_t, std::string>(*st, [&](int64_t id, std::string sn) {
          out[{t, id}] = std::move(sn);
        });
        ASSERT_TRUE(done.ok()) << done.error().message();
      }
    });
    return out;
  };
  const auto whole = all(true), pieces = all(false);
  ASSERT_GT(whole.size(), 100u);
  for (const auto& [key, sn] : whole) {
    auto p = pieces.find(key);
    ASSERT_NE(p, pieces.end()) << key.first << " row " << key.second;
    EXPECT_EQ(p->second, sn) << key.first << " row " << key.second;
  }
  EXPECT_EQ(pieces.size(), whole.size());

  // A search makes its page's snippets from the hits its ranking found,
  // without the match: the same snippets again.
  for (const auto& t : typed) {
    query::Query q;
    q.text = t;
    q.sort = query::Sort::Relevance;
    auto hits = lib.db->search(q, 1000);
    ASSERT_TRUE(hits.ok()) << hits.error().message();
    ASSERT_FALSE(hits->empty()) << t;
    for (const auto& h : *hits) {
      auto w = whole.find({t, h.file.id});
      ASSERT_NE(w, whole.end()) << t << " row " << h.file.id;
      EXPECT_EQ(h.snippet, w->second) << t << " row " << h.file.id;
    }
  }
}

// Plain ASCII text before the window is counted without the tokenizer,
// sixteen bytes at a time: tokens of every length across the blocks' edges,
// characters that are not ASCII next to a token or between two, and the
// window's first token anywhere in a block. The page's snippets equal those
// made from every instance and the whole values.
TEST(Snippet, CountsPlainTextToTheWindowAsTheTokenizerDoes) {
  const std::string letters = "ab1Zq9x";
  const std::vector<std::string> gaps = {" ", "  ", ", ", ".", "-", "\n", "_", "'", "\t "};
  const std::vector<std::string> others = {"\xC3\xA9", "\xE2\x80\x94", "\xC2\xA0", "\xE6\x97\xA5"};
  std::mt19937 rng(11);
  auto pick = [&](size_t from, size_t to) { return std::uniform_int_distribution<size_t>(from, to)(rng); };
  Library lib;
  lib.folder(1, "/d");
  lib.exec("BEGIN");
  for (int i = 0; i < 80; ++i) {
    const size_t size = pick(100, 60000), needle_at = pick(0, size);
    std::string text;
    bool placed = false;
    while (text.size() < size) {
      if (!placed && text.size() >= needle_at) {
        text += "needle";
        placed = true;
      } else {
        for (size_t k = pick(1, 17); k > 0; --k) text += letters[pick(0, letters.size() - 1)];
      }
      const size_t r = pick(0, 99);
      if (r < 2) text += others[pick(0, others.size() - 1)];  // within the token
      text += gaps[pick(0, gaps.size() - 1)];
      if (r >= 2 && r < 4) text += others[pick(0, others.size() - 1)] + " ";  // between tokens
    }
    if (!placed) text += " needle";
    tavix_test::Row row;
    row.path = "/d/plain" + std::to_string(i) + ".txt";
    row.text = std::move(text);
    lib.add(row);
  }
  lib.exec("COMMIT");
  std::map<int64_t, std::string> whole;
  lib.db->with_lock([&](db::Conn& conn) {
    ASSERT_TRUE(search::register_snippet(conn, true).ok());
    auto st = conn.prepare("SELECT rowid, tavix_snippet(content_fts) FROM content_fts WHERE content_fts MATCH ?1");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(st->bind(1, *search::fts_query("needle")).ok());
    auto done = db::each_row<int64_t, std::string>(*st, [&](int64_t id, std::string sn) { whole[id] = std::move(sn); });
    ASSERT_TRUE(done.ok()) << done.error().message();
  });
  ASSERT_EQ(whole.size(), 80u);
  query::Query q;
  q.text = "needle";
  q.sort = query::Sort::Relevance;
  auto hits = lib.db->search(q, 1000);
  ASSERT_TRUE(hits.ok()) << hits.error().message();
  ASSERT_EQ(hits->size(), whole.size());
  for (const auto& h : *hits) EXPECT_EQ(h.snippet, whole[h.file.id]) << h.file.path;
}

// On a read connection the handle reads the reader's own snapshot: a text
// the writer changed but has not committed is not seen, and once it is
// committed the next search shows it.
TEST(Snippet, ReadConnectionsSeeTheirSnapshot) {
  tavix_test::TempDir dir;
  Library lib(dir.file("tavix.db"));
  lib.folder(1, "/d");
  tavix_test::Row r;
  r.path = "/d/a.txt";
  r.text = words(100000, 60000, "needle");
  const int64_t id = lib.add(r);
  // By relevance the snippet comes from the ranking's hits, in another
  // order from a match of its own: both read the same snapshot.
  auto found = [&] {
    std::string out;
    for (auto sort : {query::Sort::Relevance, query::Sort::PathAz}) {
      query::Query q;
      q.text = "needle";
      q.sort = sort;
      auto hits = lib.db->search(q, 10);
      EXPECT_TRUE(hits.ok());
      const std::string sn = hits.ok() && hits->size() == 1 ? (*hits)[0].snippet : std::string("(no hit)");
      if (sort != query::Sort::Relevance) {
        EXPECT_EQ(sn, out);
      }
      out = sn;
    }
    return out;
  };
  const std::string before = kCut + run_of(59993, 60009, 60000, "\x01needle\x02") + kCut;
  EXPECT_EQ(found(), before);

  lib.exec("BEGIN");
  lib.exec("UPDATE content SET text = '" + words(100000, 30, "needle") + "' WHERE file_id = " + std::to_string(id));
  lib.db->with_lock([&](db::Conn& c) { ASSERT_TRUE(schema::reindex_file(c, id).ok()); });
  // The writer's own connection reads its change.
  auto mine = lib.db->with_lock([&](db::Conn& c) { return snippet(c, "needle", id); });
  ASSERT_TRUE(mine.ok()) << mine.error().message();
  const std::string after = kCut + run_of(23, 39, 30, "\x01needle\x02") + kCut;
  EXPECT_EQ(*mine, after);
  EXPECT_EQ(found(), before);
  lib.exec("COMMIT");
  EXPECT_EQ(found(), after);
}

}  // namespace
