#include "index/search_text.hpp"

#include <gtest/gtest.h>

using namespace tavix_index::search;

namespace {

struct Case {
  const char* text;
  const char* fts;  // nullptr: no match expression
  std::vector<std::string> terms;
};

TEST(SearchText, Translation) {
  const Case cases[] = {
      {"", nullptr, {}},
      {" \t\n\u00A0\u3000", nullptr, {}},
      {"-- ?! ...", nullptr, {}},
      {"a", "\"a\"", {"a"}},
      {"ab", "\"ab\"*", {"ab"}},
      {"a*", "\"a\"*", {"a"}},
      {"report**", "\"report\"*", {"report"}},
      {"***", nullptr, {}},
      {"\"annual report*\"", "\"annual report\"", {"annual report*"}},
      {"\"open ended", "\"open ended\"", {"open ended"}},
      {"tax\"year end\"", "\"tax\"* \"year end\"", {"tax", "year end"}},
      {"\"\" x", "\"x\"", {"x"}},
      {"\"  \"", nullptr, {}},
      {"well-known", "\"well-known\"*", {"well-known"}},
      {"café 2024", "\"café\"* \"2024\"*", {"café", "2024"}},
      {"x\u2003y", "\"x\" \"y\"", {"x", "y"}},   // em space splits words
      {"Ⅻ", "\"Ⅻ\"", {"Ⅻ"}},                 // letter number counts as a digit
      {"OR NEAR", "\"OR\"* \"NEAR\"*", {"OR", "NEAR"}},
      {"title:x", "\"title:x\"*", {"title:x"}},
      {"50%_off", "\"50%_off\"*", {"50%_off"}},
  };
  for (const auto& c : cases) {
    auto q = fts_query(c.text);
    if (c.fts) {
      ASSERT_TRUE(q.has_value()) << c.text;
      EXPECT_EQ(*q, c.fts) << c.text;
    } else {
      EXPECT_FALSE(q.has_value()) << c.text << " gave " << *q;
    }
    EXPECT_EQ(name_terms(c.text), c.terms) << c.text;
    // A text yields a match expression exactly when it yields a name term.
    EXPECT_EQ(q.has_value(), !c.terms.empty()) << c.text;
  }
}

TEST(SearchText, NameClause) {
  auto none = name_clause("  ...  ");
  EXPECT_EQ(none.condition, "0");
  EXPECT_TRUE(none.params.empty());

  auto two = name_clause("q3 \"50%_off\\x\"");
  EXPECT_EQ(two.condition, "(files.name LIKE ? ESCAPE '\\' AND files.name LIKE ? ESCAPE '\\')");
  ASSERT_EQ(two.params.size(), 2u);
  EXPECT_EQ(two.params[0], "%q3%");
  EXPECT_EQ(two.params[1], "%50\\%\\_off\\\\x%");
}

TEST(SearchText, NameTrigrams) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"", std::nullopt},
      {"q3 ab", std::nullopt},                         // no term of three characters
      {"q3 tax", "\"tax\""},                           // the short term is left to the clause
      {"caf\xc3\xa9 \"50%_off\"", "\"caf\xc3\xa9\" \"50%_off\""},  // characters, not bytes; LIKE's own kept
      {"report** \"a b\"", "\"report\" \"a b\""},    // stars dropped; a phrase with its space
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(name_trigrams(text), want) << text;
}

TEST(SearchText, NamePair) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"", std::nullopt},
      {"a tax", std::nullopt},                  // no term of two characters
      {"tax Po ka", "Po"},                      // the first one; its case is folded in SQL
      {"\xc3\xa9t\xc3\xa9 \xc3\xa9t", "\xc3\xa9t"},  // characters, not bytes
      {"ab** \"c d\"", "ab"},                 // stars dropped
      {"\"5%\"", "5%"},                       // a phrase of two characters, LIKE's own kept
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(name_pair(text), want) << text;
}

TEST(SearchText, OnePhrase) {
  const std::pair<const char*, bool> cases[] = {
      {"\"annual report\"", true},
      {"  \"caf\xc3\xa9-cr\xc3\xa8me\" ", true},  // split inside the word, as the tokenizer does
      {"\"report\"", false},                      // one word: no positions to compare
      {"\"annual report\" tax", false},           // more than the phrase
      {"\"annual report\" \"tax\"", false},
      {"annual report", false},
      {"\"annual report", true},                   // unclosed, as the match reads it
      {"\"annual report\" \"!!\"", true},         // a piece with nothing to match is left out
      {"", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(one_phrase(text), want) << text;
}

}  // namespace
