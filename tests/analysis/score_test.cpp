/*
 * Covers the path from raw text to category keys: prepare cleans and cuts the text, an Embedder
 * turns text into vectors, category_vectors sums and scales the vectors of each category, and
 * score picks the keys that lie near a document. The tests use hand-made vectors instead of a
 * model, so the expected values can be worked out on paper. TableEmbedder stands in for the model
 * and records what it was asked. Table order matters throughout, because it decides ties, the
 * order of embedding calls and the indexes used here.
 */
#include "analysis/score.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "analysis/categories.hpp"

namespace {

using tavix_analysis::CATEGORIES;
using tavix_analysis::CategoryVec;
using tavix_analysis::Embedder;
namespace score = tavix_analysis::score;
namespace categories = tavix_analysis::categories;

// n counts copies of s, not characters, so five letters repeated 500 times make 2,500 characters.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out.append(s);
  return out;
}

TEST(Prepare, CasesTable) {
  struct Case {
    const char* name;
    std::string input;
    std::optional<std::string> expected;
  };
  // White space is given as raw UTF-8 bytes. Some literals below are split in two, as in "a\xFF"
  // "b", because a hex escape would otherwise take a following letter from a to f as another
  // digit.
  const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80", nel = "\xC2\x85";
  const std::string zwsp = "\xE2\x80\x8B";  // not white space
  // An empty optional means the text holds no letter or number at all. Invalid bytes become the
  // replacement character, which is neither, so on their own they give nothing. Punctuation is no
  // reason to trim: "-- a --" comes back whole.
  const Case cases[] = {
      {"empty", "", std::nullopt},
      {"spaces tabs breaks", " \t\r\n\v\f  \n", std::nullopt},
      {"unicode white space only", nbsp + ideographic + nel + "\xE2\x80\xA8\xE2\x80\xAF", std::nullopt},
      {"dashes and dots", "  --- ... -- .  ", std::nullopt},
      {"single letter between spaces", "   x   ", "x"},
      {"digit alone counts", "\t7\n", "7"},
      {"non-latin letter", nbsp + "\xD0\x96" + nbsp, "\xD0\x96"},  // Cyrillic Zhe
      {"roman numeral is numeric", " \xE2\x85\xA2 ", "\xE2\x85\xA2"},
      {"fraction is numeric", "\xC2\xBD", "\xC2\xBD"},
      {"trims only the listed white space", zwsp + "a" + zwsp, zwsp + "a" + zwsp},
      {"inner white space kept", ideographic + "a \t b" + ideographic, "a \t b"},
      {"punctuation kept around a letter", "-- a --", "-- a --"},
      {"invalid bytes replaced", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"invalid bytes alone", "\xFF\xFE", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(score::prepare(c.input), c.expected) << c.name;
  }
}

TEST(Prepare, CutsAtTwoThousandCharacters) {
  const std::string ascii = repeat("abcde", 500);  // 2,500 characters
  // The spaces on both sides must go before the cut, or the result would start with two of them
  // and lose two letters.
  auto r = score::prepare("  " + ascii + "  ");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, ascii.substr(0, 2000));

  // Multi-byte characters are counted as characters, never split.
  const std::string euro = "\xE2\x82\xAC", e_acute = "\xC3\xA9", emoji = "\xF0\x9F\x98\x80";
  const std::string mixed = repeat(euro + e_acute + emoji + "z", 700);  // 2,800 characters
  r = score::prepare(mixed);
  ASSERT_TRUE(r);
  // Each group is 4 characters in 3 + 2 + 4 + 1 = 10 bytes, so 2,000 characters are 500 groups or
  // 5,000 bytes. A cut by bytes would stop far earlier.
  EXPECT_EQ(*r, repeat(euro + e_acute + emoji + "z", 500));

  // Leading white space does not count towards the 2,000.
  r = score::prepare(repeat(" ", 3000) + repeat(e_acute, 2001));
  ASSERT_TRUE(r);
  // Had the 3,000 spaces been counted, nothing but white space would have been left after the cut.
  EXPECT_EQ(*r, repeat(e_acute, 2000));

  const std::string exact = repeat("x", 2000);
  // Exactly at the limit, so nothing is removed.
  EXPECT_EQ(score::prepare(exact), exact);
}

TEST(Normalize, ScalesToUnitAndLeavesZeroAlone) {
  // The length is 5, so the parts become 3/5 and 4/5.
  std::vector<float> v{3.0f, 4.0f};
  score::normalize(v);
  EXPECT_FLOAT_EQ(v[0], 0.6f);
  EXPECT_FLOAT_EQ(v[1], 0.8f);
  std::vector<float> zero{0.0f, 0.0f, 0.0f};
  // A zero vector has no direction; dividing by its length would turn each entry into NaN.
  score::normalize(zero);
  EXPECT_EQ(zero, (std::vector<float>{0, 0, 0}));
  std::vector<float> empty;
  score::normalize(empty);
  EXPECT_TRUE(empty.empty());
}

// A category vector at angle acos(sim) from the unit x axis.
CategoryVec at_similarity(std::string_view key, float sim) {
  // The second part makes the length 1, because sim² + (1 - sim²) = 1, so the similarity to {1, 0}
  // is sim itself, up to rounding. sim must lie between -1 and 1, or the square root is NaN.
  return CategoryVec{key, {sim, std::sqrt(1.0f - sim * sim)}};
}

TEST(Score, CasesTable) {
  const std::vector<float> x{1.0f, 0.0f};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each row gives a document, the categories in table order and the keys expected back, best
  // first.
  struct Case {
    const char* name;
    std::vector<float> doc;
    std::vector<CategoryVec> cats;
    std::vector<std::string_view> expected_keys;
  };
  // Two limits act together. A similarity just under 0.4 is dropped, and so is one too far below
  // the best: 0.56 stays beside 0.70, while 0.54 goes. When lengths differ, the extra entries must
  // not count towards the vector's length either: with the 50 included, the similarity would be
  // about 0.02 and "invoice" would be lost. NaN must neither be kept nor become the best value the
  // others are measured against.
  const Case cases[] = {
      {"orthogonal to every category", x,
       {{"invoice", {0, 1}}, {"receipt", {0, -1}}, {"letter", {0, 2}}}, {}},
      {"exactly 0.4 is kept", x, {{"invoice", {0.4f, 0.0f}}, {"receipt", {0.0f, 1.0f}}}, {"invoice"}},
      {"just under 0.4 is dropped", x,
       {at_similarity("invoice", std::nextafter(0.4f, 0.0f))}, {}},
      {"0.70 and 0.56 both kept", x,
       {at_similarity("invoice", 0.56f), at_similarity("receipt", 0.70f)}, {"receipt", "invoice"}},
      {"0.70 and 0.54 keeps only the best", x,
       {at_similarity("invoice", 0.54f), at_similarity("receipt", 0.70f)}, {"receipt"}},
      {"equal similarities keep table order", x,
       {{"invoice", {1.0f, 0.0f}}, {"receipt", {2.0f, 0.0f}}, {"letter", {0.5f, 0.0f}}},
       {"invoice", "receipt", "letter"}},
      {"empty document vector", {}, {{"invoice", {1, 0}}}, {}},
      {"zero document vector", {0, 0}, {{"invoice", {1, 0}}}, {}},
      {"zero category skipped", x, {{"invoice", {0, 0}}, {"receipt", {1, 0}}}, {"receipt"}},
      {"longer category compared over the document's length", x,
       {{"invoice", {1.0f, 0.0f, 50.0f}}}, {"invoice"}},
      {"longer document compared over the category's length", {1.0f, 0.0f, 9.0f},
       {{"invoice", {1.0f}}}, {"invoice"}},
      {"NaN never kept", {nan, 0.0f}, {{"invoice", {1, 0}}}, {}},
      {"NaN category does not hide the others", x,
       {{"invoice", {nan, 1.0f}}, {"receipt", {1.0f, 0.2f}}}, {"receipt"}},
      {"negative similarity dropped", x, {{"invoice", {-1, 0}}}, {}},
      {"sorted best first over many", x,
       {at_similarity("invoice", 0.5f), at_similarity("receipt", 0.62f), at_similarity("letter", 0.9f),
        at_similarity("contract", 0.8f), at_similarity("tax", 0.76f)},
       {"letter", "contract", "tax"}},
  };
  for (const Case& c : cases) {
    const auto got = score::score(c.doc, c.cats);
    std::vector<std::string_view> keys;
    for (const auto& [k, s] : got) keys.push_back(k);
    // Compares the order as well as the set of keys.
    EXPECT_EQ(keys, c.expected_keys) << c.name;
  }
}

TEST(Score, ReportsTheCosineSimilarity) {
  const std::vector<float> doc{3.0f, 4.0f};
  const std::vector<CategoryVec> cats{{"tax", {4.0f, 3.0f}}};
  const auto got = score::score(doc, cats);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, "tax");
  // The product is 3 * 4 + 4 * 3 = 24 and both lengths are 5, so 24 / 25 = 0.96. A plain product
  // without the division would give 24.
  EXPECT_NEAR(got[0].second, 24.0f / 25.0f, 1e-6f);
}

TEST(Categories, TableAndNames) {
  ASSERT_EQ(CATEGORIES.size(), 9u);
  // The order is fixed here because ties in score and the indexes used by the tests below depend
  // on it.
  const char* keys[] = {"invoice", "receipt", "letter", "contract", "tax",
                        "medical", "insurance", "manual", "cv"};
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(CATEGORIES[i].key, keys[i]);
    for (std::string_view d : CATEGORIES[i].descriptions) {
      EXPECT_FALSE(d.empty());
      EXPECT_EQ(d.back(), '.') << d;
    }
  }
  EXPECT_EQ(CATEGORIES[0].descriptions[2],
            "Facture: num\xC3\xA9ro de facture, montant \xC3\xA0 payer, TVA, date d'\xC3\xA9" "ch\xC3\xA9" "ance.");
  EXPECT_EQ(CATEGORIES[2].descriptions[3],
            "Sehr geehrte Damen und Herren, ich schreibe Ihnen wegen. Mit freundlichen Gr\xC3\xBC\xC3\x9F" "en.");

  struct Case {
    const char* key;
    std::optional<std::string_view> label;
  };
  // Keys are matched exactly: another case, a trailing space or an unknown word gives no label
  // rather than a near match.
  const Case cases[] = {{"cv", "CV"},          {"invoice", "Invoice"}, {"insurance", "Insurance"},
                        {"Invoice", std::nullopt}, {"CV", std::nullopt}, {"", std::nullopt},
                        {"invoice ", std::nullopt}, {"other", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(categories::name_of(c.key), c.label) << c.key;
}

// Answers each description with a vector from a table; can fail on the n-th call.
class TableEmbedder : public Embedder {
 public:
  // std::less<> lets find take a string_view directly, without building a string for each lookup.
  std::map<std::string, std::vector<float>, std::less<>> answers;
  // The answer for texts that are not in the table.
  std::vector<float> fallback{1.0f, 0.0f};
  // Calls are counted from 1, so 0 means that no call fails.
  int fail_on_call = 0;
  int calls = 0;
  std::vector<std::string> seen;

  // The call is counted and its text copied before a failure is returned, so the failing call
  // shows up in both records.
  tavix_core::Result<std::vector<float>, std::string> embed(std::string_view text) override {
    ++calls;
    seen.emplace_back(text);
    if (calls == fail_on_call) return tavix_core::fail(std::string("the model broke"));
    auto it = answers.find(text);
    return it == answers.end() ? fallback : it->second;
  }
  std::string_view version() const override { return "table"; }
};

// Shows how vectors of unequal length are added: the first non-empty one fixes the length of the
// sum, longer ones are cut to it and shorter ones add to the front. For the first category the sum
// goes [0,2], then [0,3] with the 7 ignored, then [0,3] again, and scales to [0,1].
TEST(CategoryVectors, SumsDescriptionsInTableOrder) {
  TableEmbedder e;
  const auto& inv = CATEGORIES[0].descriptions;
  e.answers[std::string(inv[0])] = {};                // empty first: the sum starts at the next
  e.answers[std::string(inv[1])] = {0.0f, 2.0f};
  e.answers[std::string(inv[2])] = {0.0f, 1.0f, 7.0f};  // entries past the sum's length ignored
  e.answers[std::string(inv[3])] = {0.0f};              // shorter: only the first entry added
  const auto& rec = CATEGORIES[1].descriptions;
  // The sum has length zero, so scaling must leave it as it is.
  for (auto d : rec) e.answers[std::string(d)] = {0.0f, 0.0f};  // stays all zeros
  const auto& let = CATEGORIES[2].descriptions;
  // The other two descriptions of this category have no entry and get the fallback [1,0].
  e.answers[std::string(let[0])] = {1.0f, 0.0f, 0.0f};
  e.answers[std::string(let[1])] = {0.0f, 1.0f};  // adds to the first two entries only

  auto r = categories::category_vectors(e);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 9u);
  // Nine categories with four descriptions each, one call per description.
  EXPECT_EQ(e.calls, 36);
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ((*r)[i].key, CATEGORIES[i].key);
  // Descriptions are embedded in table order.
  EXPECT_EQ(e.seen[0], inv[0]);
  EXPECT_EQ(e.seen[4], rec[0]);
  EXPECT_EQ(e.seen[35], CATEGORIES[8].descriptions[3]);

  EXPECT_EQ((*r)[0].vec, (std::vector<float>{0.0f, 1.0f}));
  EXPECT_EQ((*r)[1].vec, (std::vector<float>{0.0f, 0.0f}));
  // letter: [1,0,0] + [0,1] + 2 x [1,0] = [3,1,0] normalised.
  ASSERT_EQ((*r)[2].vec.size(), 3u);
  EXPECT_NEAR((*r)[2].vec[0], 3.0f / std::sqrt(10.0f), 1e-6f);
  EXPECT_NEAR((*r)[2].vec[1], 1.0f / std::sqrt(10.0f), 1e-6f);
  EXPECT_EQ((*r)[2].vec[2], 0.0f);
  // Four fallbacks add up to [4,0], which scales to [1,0].
  EXPECT_EQ((*r)[3].vec, (std::vector<float>{1.0f, 0.0f}));
}

TEST(CategoryVectors, FirstErrorStopsEverything) {
  TableEmbedder e;
  e.fail_on_call = 5;  // the first description of the second category
  auto r = categories::category_vectors(e);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the model broke");
  // The error is passed on unchanged and the remaining 31 descriptions are not asked for.
  EXPECT_EQ(e.calls, 5);
}

}  // namespace
