#include "index/search.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/json.hpp"
#include "index/query.hpp"
#include "library.hpp"

using namespace tavix_index;
using query::Query;
using query::Sort;
using tavix_test::Library;

namespace {

class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    lib.folder(1, "/d");
    lib.folder(2, "/e");
    budget = lib.add({1, "/d/budget.txt", 10, "text", 300, 3000, "H1", "ok",
                      "the quarterly budget for the marketing team and a long tail of words after it and then some more words at the very end"});
    copy = lib.add({2, "/e/budget-copy.txt", 10, "text", 100, 4000, "H1", "ok",
                    "the quarterly budget for the marketing team and a long tail of words after it and then some more words at the very end"});
    named = lib.add({1, "/d/myquarterlyplan.md", 10, "markdown", 200, 1000, "H2"});  // no text
    memo = lib.add({1, "/d/memo.txt", 10, "text", 400, 2000, "H3", "ok", "quarterly numbers are in"});
    other = lib.add({1, "/d/data.txt", 10, "text", 500, 5000, "H4", "ok", "nothing to see"});
  }

  std::vector<search::Hit> find(const Query& q, uint32_t limit = 100) {
    auto r = lib.db->search(q, limit);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? *r : std::vector<search::Hit>{};
  }
  static std::vector<int64_t> ids(const std::vector<search::Hit>& hs) {
    std::vector<int64_t> out;
    for (const auto& h : hs) out.push_back(h.file.id);
    return out;
  }
  static Query text(const char* t) {
    Query q;
    q.text = t;
    q.sort = Sort::Relevance;
    return q;
  }

  Library lib;
  int64_t budget, copy, named, memo, other;
};

TEST_F(Search, NoUsableTermGivesNothing) {
  EXPECT_TRUE(find(text("  ")).empty());
  EXPECT_TRUE(find(text("?!")).empty());
  EXPECT_TRUE(find(Query{}).empty());
  // Operators and quotes typed by the user stay plain words.
  EXPECT_TRUE(find(text("') OR 1=1 -- NEAR(a b) text:x")).empty());
  EXPECT_EQ(find(text("budget OR")).size(), 0u);
}

TEST_F(Search, NulCharactersInTheTextAreIgnored) {
  for (std::string typed : {std::string("memo\0", 5), std::string("num\0bers", 9), std::string("\0\"numbers are\0\"", 15)}) {
    Query q;
    q.text = typed;
    q.sort = Sort::Relevance;
    auto r = lib.db->search(q, 100);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(ids(*r), std::vector<int64_t>{memo});
  }
  EXPECT_TRUE(find(text("")).empty());
  auto nul_only = text("");
  nul_only.text = std::string(3, '\0');
  EXPECT_TRUE(find(nul_only).empty());
}

TEST_F(Search, RelevanceOrderAndSnippets) {
  auto hits = find(text("quarterly"));
  // Name matches first (the name-only row at -1000 ahead), then the text-only match.
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[0].file.id, named);
  EXPECT_EQ(hits[1].file.id, memo);  // the shorter text ranks better
  EXPECT_EQ((std::set<int64_t>{hits[2].file.id, hits[3].file.id}), (std::set<int64_t>{budget, copy}));
  EXPECT_EQ(hits.front().snippet, "");
  for (size_t i = 1; i < hits.size(); ++i) {
    EXPECT_NE(hits[i].file.id, named);
    EXPECT_NE(hits[i].snippet.find("\x01quarterly\x02"), std::string::npos) << hits[i].snippet;
  }
  // A long text is cut with an ellipsis around at most 16 tokens.
  auto b = find(text("tail"));
  ASSERT_EQ(b.size(), 2u);
  EXPECT_NE(b[0].snippet.find("\xE2\x80\xA6"), std::string::npos) << b[0].snippet;
}

TEST_F(Search, NameAndTextMatchIsListedOnceWithSnippet) {
  auto hits = find(text("budget"));
  // budget-copy.txt and budget.txt match by name and by text: two rows, not four.
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ((std::set<int64_t>{hits[0].file.id, hits[1].file.id}), (std::set<int64_t>{budget, copy}));
  for (const auto& h : hits) EXPECT_NE(h.snippet, "");
}

TEST_F(Search, SingleLetterIsAWholeWordInTextButAnySubstringInNames) {
  // "a" is a whole word in the budget texts; every name with an "a" matches by name.
  auto hits = find(text("a"));
  std::set<int64_t> got;
  for (const auto& h : hits) got.insert(h.file.id);
  EXPECT_EQ(got, (std::set<int64_t>{budget, copy, named, other}));
  for (const auto& h : hits)
    if (h.file.id == other || h.file.id == named) {
      EXPECT_EQ(h.snippet, "");  // name only: "data"
    }
}

// The name index only narrows the names to test: LIKE still decides, so
// ASCII letters match in any case and other letters exactly as typed.
TEST_F(Search, NameIndexKeepsTheNameRules) {
  // Inside a word, so that the full-text table does not find it.
  auto summer = lib.add({1, "/d/x\xc3\x89T\xc3\x89x.txt", 10, "text", 600, 6000, "H5"});
  auto upper = lib.add({1, "/d/ANNUAL-REPORT.txt", 10, "text", 700, 7000, "H6"});
  EXPECT_EQ(ids(find(text("\xc3\x89T\xc3\x89"))), std::vector<int64_t>{summer});
  EXPECT_TRUE(find(text("\xc3\xa9t\xc3\xa9")).empty());  // the index folds it, LIKE does not
  EXPECT_EQ(ids(find(text("annual-rep"))), std::vector<int64_t>{upper});
  EXPECT_EQ(ids(find(text("ua -re"))), std::vector<int64_t>{upper});  // a short term beside a long one
  Query q = text("annual");
  q.sort = Sort::NameAz;
  EXPECT_EQ(ids(find(q)), std::vector<int64_t>{upper});
}

TEST_F(Search, LimitOffsetAndFilters) {
  Query q = text("quarterly");
  q.limit = 1;  // the query's own limit has no effect
  EXPECT_EQ(find(q).size(), 4u);
  EXPECT_TRUE(find(q, 0).empty());
  auto all = ids(find(q));
  q.offset = 1;
  auto paged = ids(find(q, 2));
  EXPECT_EQ(paged, (std::vector<int64_t>{all[1], all[2]}));

  Query f = text("quarterly");
  f.folder = 2;
  EXPECT_EQ(ids(find(f)), std::vector<int64_t>{copy});
  Query k = text("quarterly");
  k.kinds = {tavix_core::file::DocKind::Markdown};
  EXPECT_EQ(ids(find(k)), std::vector<int64_t>{named});
}

TEST_F(Search, CollapseShowsOneDocumentPerContentWithCopies) {
  Query q = text("budget");
  q.collapse = true;
  auto hits = find(q);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].file.id, budget);  // modified before its copy
  EXPECT_EQ(hits[0].file.copies, 2u);
  auto plain = find(text("budget"));
  for (const auto& h : plain) EXPECT_EQ(h.file.copies, 1u);
}

TEST_F(Search, OtherSortsOrderByRecordColumns) {
  Query q = text("quarterly");
  q.sort = Sort::DateNewest;
  q.dateKind = tavix_core::file::DateKind::Created;
  EXPECT_EQ(ids(find(q)), (std::vector<int64_t>{memo, budget, named, copy}));
  q.sort = Sort::NameAz;
  EXPECT_EQ(ids(find(q)), (std::vector<int64_t>{copy, budget, memo, named}));
}

TEST_F(Search, TagWordsAreSearchable) {
  lib.exec("INSERT INTO tags (id, name) VALUES (1, 'invoices')");
  lib.exec("INSERT INTO file_tags VALUES (" + std::to_string(other) + ", 1)");
  lib.db->with_lock([](db::Conn& c) { ASSERT_TRUE(schema::refresh_tag_words(c).ok()); });
  EXPECT_EQ(ids(find(text("invoice"))), std::vector<int64_t>{other});
}

TEST(HitJson, FileThenSnippet) {
  search::Hit h;
  h.file.id = 3;
  h.file.path = "/x";
  h.snippet = "a \x01" "b\x02";
  std::string out = tavix_core::dump_json(nlohmann::ordered_json(h));
  EXPECT_EQ(out.substr(0, 15), R"({"file":{"id":3)");
  EXPECT_NE(out.find(R"(},"snippet":"a \u0001b\u0002"})"), std::string::npos) << out;
}

}  // namespace
