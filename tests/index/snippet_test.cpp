#include "index/snippet.hpp"

#include <gtest/gtest.h>

#include "index/search_text.hpp"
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Library lib;
    lib.folder(1, "/d");
    tavix_test::Row r;
    r.path = c.path;
    r.text = c.text;
    int64_t id = lib.add(r);
    auto match = search::fts_query(c.typed);
    ASSERT_TRUE(match.has_value());
    auto got = lib.db->with_lock([&](db::Conn& conn) -> db::Res<std::string> {
      auto st = conn.prepare("SELECT tavix_snippet(content_fts) FROM content_fts WHERE content_fts MATCH ?1 AND rowid = ?2");
      if (!st) return tavix_core::fail(st.error());
      if (auto b = st->bind(1, *match); !b) return tavix_core::fail(b.error());
      if (auto b = st->bind(2, id); !b) return tavix_core::fail(b.error());
      return db::one_value<std::string>(*st);
    });
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

}  // namespace
