/*
 * Runs OnnxEmbedder on tiny ONNX models and word lists made in memory, so that expected vectors
 * can be worked out by hand. A test writes model.onnx and tokenizer.json into a ModelFolder first
 * and then loads the folder. word_list() and lookup() must agree on token ids, since a token's id
 * picks its row, and unit_mean() repeats the pooling over the rows that a text should select.
 * Later tests cover failed loads, outputs that cannot be pooled, calls from several threads, and
 * the way from a text to its category scores.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>

#include "analysis/categories.hpp"
#include "analysis/model.hpp"
#include "analysis/score.hpp"
#include "tests/analysis/onnx_writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace onnx = tavix_test::onnx;
using nlohmann::json;
using tavix_analysis::OnnxEmbedder;

// The UTF-8 bytes of U+2581, which the Metaspace pre-tokenizer puts in place of a space and, with
// add_prefix_space, before the first word. Pieces must begin with the same bytes or no word would
// match them.
constexpr const char* kMeta = "\xE2\x96\x81";

// A fresh folder per test, removed afterwards.
class ModelFolder {
 public:
  ModelFolder() {
    static int counter = 0;
    // The process id keeps test processes apart that run at the same time; the counter does so for
    // two folders in one process, such as f and g in the padding test.
    path_ = fs::path(TAVIX_BUILD_DIR) / "analysis-test-models" /
            (std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids come round again, so a folder left by an earlier run is cleared first.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~ModelFolder() {
    // With an error_code a failed removal is ignored; an exception leaving a destructor would end
    // the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  void write(const std::string& name, const std::string& bytes) const {
    // Binary mode keeps the model bytes as they are. The temporary stream closes at the end of the
    // statement, so the file is complete before load() opens it.
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Pieces: 0 <unk>, 1 <s>, 2 </s>, 3 <pad>, 4 ▁, 5 ▁a, 6 ▁b, 7 ▁c, 8 ▁d.
// post: the post-processor; by default <s> text </s>.
json word_list(json padding = nullptr, std::optional<json> post = std::nullopt) {
  // json::array is needed: a plain list of pairs that each start with a string would become an
  // object and lose its order. The order counts, because a piece's place is its id, and the ids in
  // added_tokens, the post-processor and rows() refer to it.
  json vocab = json::array({{"<unk>", 0.0}, {"<s>", 0.0}, {"</s>", 0.0}, {"<pad>", 0.0}, {kMeta, -3.0},
                            {std::string(kMeta) + "a", -1.0}, {std::string(kMeta) + "b", -1.0},
                            {std::string(kMeta) + "c", -1.0}, {std::string(kMeta) + "d", -1.0}});
  // Only a missing argument gets the default. A caller that passes json(nullptr) has given a
  // value, so the post-processor stays null and no <s> or </s> is added.
  if (!post) post = json{{"type", "RobertaProcessing"}, {"sep", {"</s>", 2}}, {"cls", {"<s>", 1}}};
  return {{"added_tokens",
           {{{"id", 1}, {"content", "<s>"}, {"special", true}},
            {{"id", 2}, {"content", "</s>"}, {"special", true}},
            {{"id", 3}, {"content", "<pad>"}, {"special", true}}}},
          {"normalizer", nullptr},
          {"pre_tokenizer", {{"type", "Metaspace"}, {"replacement", kMeta}, {"add_prefix_space", true}}},
          {"post_processor", *post},
          {"truncation", nullptr},
          {"padding", padding},
          {"model", {{"type", "Unigram"}, {"unk_id", 0}, {"vocab", vocab}}}};
}

// kVocab must equal the number of pieces in word_list(), as every token id is used as a row
// number.
constexpr size_t kVocab = 9, kHidden = 4;

// Row i of the embedding: distinct, easy to sum by hand.
std::vector<float> rows() {
  std::vector<float> r(kVocab * kHidden);
  for (size_t i = 0; i < kVocab; ++i) {
    // Entry k of row i is i + 0.25 * k, so row 5 is 5, 5.25, 5.5, 5.75. Quarters are exact in a
    // float, so the rows themselves bring in no rounding.
    for (size_t k = 0; k < kHidden; ++k) r[i * kHidden + k] = static_cast<float>(i) + 0.25f * static_cast<float>(k);
  }
  return r;
}

// The defaults fit word_list(). A caller with its own vocabulary passes all three arguments, with
// vocab * hidden floats in r.
onnx::EmbeddingModel lookup(size_t vocab = kVocab, size_t hidden = kHidden, std::vector<float> r = rows()) {
  onnx::EmbeddingModel m;
  m.vocab = vocab;
  m.hidden = hidden;
  m.rows = std::move(r);
  return m;
}

// Needs at least one row, since it divides by their number, and kHidden entries in each. A token
// that occurs twice in the text must be listed twice.
std::vector<float> unit_mean(const std::vector<std::vector<float>>& vs) {
  std::vector<float> sum(kHidden, 0.0f);
  for (const auto& v : vs) {
    for (size_t k = 0; k < kHidden; ++k) sum[k] += v[k];
  }
  for (float& x : sum) x /= static_cast<float>(vs.size());
  tavix_analysis::score::normalize(sum);
  return sum;
}

std::vector<float> row(size_t i) {
  // Both iterators must come from one vector. Calling rows() once for each would pair iterators of
  // two different temporaries.
  const auto r = rows();
  return {r.begin() + static_cast<long>(i * kHidden), r.begin() + static_cast<long>((i + 1) * kHidden)};
}

void expect_near(const std::vector<float>& got, const std::vector<float>& want) {
  // Returns before the loop could index past the end of want. It leaves only this helper; the
  // calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-6f) << "entry " << k;
}

std::unique_ptr<OnnxEmbedder> load_ok(const ModelFolder& f) {
  auto e = OnnxEmbedder::load(f.path());
  // EXPECT, because ASSERT contains a plain return and does not compile in a function with a
  // result. After a failure the caller gets nullptr and has to stop by itself.
  EXPECT_TRUE(e) << e.error();
  return e ? std::move(*e) : nullptr;
}

TEST(OnnxEmbedder, PoolsTheAttendedTokensToAUnitVector) {
  ModelFolder f;
  f.write("model.onnx", onnx::embedding_model(lookup()));
  f.write("tokenizer.json", word_list().dump());
  auto e = load_ok(f);
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->has_token_type_ids());
  EXPECT_EQ(e->version(), "paraphrase-multilingual-MiniLM-L12-v2-int8");

  auto v = e->embed("a b b");  // <s> ▁a ▁b ▁b </s>
  ASSERT_TRUE(v) << v.error();
  // The ids are 1, 5, 6, 6, 2, which sum to 20 over five tokens, so the mean is 4, 4.25, 4.5, 4.75
  // before it is scaled to length 1.
  expect_near(*v, unit_mean({row(1), row(5), row(6), row(6), row(2)}));
  float norm = 0;
  for (float x : *v) norm += x * x;
  EXPECT_NEAR(norm, 1.0f, 1e-6f);

  // The embedder gives the same answer again (nothing kept between calls).
  auto again = e->embed("a b b");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *v);
}

TEST(OnnxEmbedder, PaddingTakesNoPartInTheMean) {
  ModelFolder f;
  // Without the mask multiply the model's padding rows are not zero, so only
  // the pooling can leave them out.
  onnx::EmbeddingModel m = lookup();
  m.multiply_by_mask = false;
  f.write("model.onnx", onnx::embedding_model(m));
  f.write("tokenizer.json",
          word_list({{"strategy", {{"Fixed", 8}}}, {"direction", "Right"}, {"pad_id", 3}, {"pad_type_id", 0}})
              .dump());
  auto e = load_ok(f);
  ASSERT_TRUE(e);
  auto v = e->embed("c d");
  ASSERT_TRUE(v) << v.error();
  expect_near(*v, unit_mean({row(1), row(7), row(8), row(2)}));

  // No token attended at all: the zero vector, not a division by zero.
  ModelFolder g;
  g.write("model.onnx", onnx::embedding_model(m));
  // Without a post-processor the empty text brings no tokens of its own, so all four places are
  // padding.
  g.write("tokenizer.json",
          word_list({{"strategy", {{"Fixed", 4}}}, {"direction", "Right"}, {"pad_id", 3}, {"pad_type_id", 0}},
                    json(nullptr))
              .dump());
  auto none = load_ok(g);
  ASSERT_TRUE(none);
  v = none->embed("");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(*v, std::vector<float>(kHidden, 0.0f));
}

TEST(OnnxEmbedder, PassesZeroTokenTypesWhenTheModelHasThem) {
  ModelFolder f;
  onnx::EmbeddingModel m = lookup();
  m.token_type_ids = true;
  // The first four floats are the row of type 0, the last four that of type 1. A token wrongly
  // given type 1 would pull entry 3 down by 50.
  m.type_rows = {10.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -50.0f};  // type 0 adds 10 to entry 0
  f.write("model.onnx", onnx::embedding_model(m));
  f.write("tokenizer.json", word_list().dump());
  auto e = load_ok(f);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->has_token_type_ids());
  auto v = e->embed("a");
  ASSERT_TRUE(v) << v.error();
  auto plus = [](std::vector<float> r) {
    r[0] += 10.0f;
    return r;
  };
  // Entry 0 is (1 + 5 + 2) / 3 + 10, about 12.67, before scaling; the other entries are those of
  // the plain rows.
  expect_near(*v, unit_mean({plus(row(1)), plus(row(5)), plus(row(2))}));
}

TEST(OnnxEmbedder, LongTextsAreCutAt256Tokens) {
  ModelFolder f;
  f.write("model.onnx", onnx::embedding_model(lookup()));
  f.write("tokenizer.json", word_list().dump());
  auto e = load_ok(f);
  ASSERT_TRUE(e);
  std::string first, all;
  // 254 words and the two tokens <s> and </s> make exactly 256, so this text is the longest that
  // passes uncut.
  for (int i = 0; i < 254; ++i) first += (i % 3 == 0 ? "a " : "b ");
  all = first;
  for (int i = 0; i < 100; ++i) all += "d ";  // past the cut: must not count
  // `all` was copied earlier and keeps the space that parts its first "d" from the word before.
  // Here it goes, so that first + " d" has a single space.
  first.pop_back();
  auto cut = e->embed(all);
  auto head = e->embed(first);
  ASSERT_TRUE(cut) << cut.error();
  ASSERT_TRUE(head) << head.error();
  // Equal only if the cut text still ends in </s>: the limit has to take words away and leave the
  // added tokens in place.
  EXPECT_EQ(*cut, *head);
  auto longer = e->embed(first + " d");
  ASSERT_TRUE(longer);
  EXPECT_EQ(*longer, *head);  // the 255th text token is already cut
}

TEST(OnnxEmbedder, ErrorTexts) {
  // Neither prefix is the beginning of the other, so the check also tells which of the two files
  // was blamed.
  const std::string load_prefix = "Tavix could not load the language model: ";
  const std::string words_prefix = "Tavix could not load the language model's word list: ";
  struct Case {
    const char* name;
    std::optional<std::string> model;      // nothing: no model.onnx
    std::optional<std::string> tokenizer;  // nothing: no tokenizer.json
    std::string prefix;
  };
  const Case cases[] = {
      {"garbage model bytes", std::string("\x08\x07\xff\xff garbage, not a model", 24), word_list().dump(),
       load_prefix},
      {"no model file", std::nullopt, word_list().dump(), load_prefix},
      {"no word list", onnx::embedding_model(lookup()), std::nullopt, words_prefix},
      {"word list of an unknown model type", onnx::embedding_model(lookup()),
       R"({"model": {"type": "WordPiece", "vocab": {}}})", words_prefix},
  };
  for (const Case& c : cases) {
    ModelFolder f;
    if (c.model) f.write("model.onnx", *c.model);
    if (c.tokenizer) f.write("tokenizer.json", *c.tokenizer);
    auto e = OnnxEmbedder::load(f.path());
    ASSERT_FALSE(e) << c.name;
    EXPECT_TRUE(e.error().starts_with(c.prefix)) << c.name << ": " << e.error();
    // A prefix alone is not enough; at least six characters of reason must follow it.
    EXPECT_GT(e.error().size(), c.prefix.size() + 5) << c.name << ": " << e.error();
  }

  // Truncation that cannot be set: the tokenizer's own text, no prefix.
  {
    ModelFolder f;
    f.write("model.onnx", onnx::embedding_model(lookup()));
    // The special token <s> stands for 300 ids here. That is more than the 256 tokens allowed, so
    // no room is left for text and the limit cannot be set.
    json post = {{"type", "TemplateProcessing"},
                 {"single", json::array()},
                 {"special_tokens", {{"<s>", {{"id", "<s>"}, {"ids", std::vector<int>(300, 1)}}}}}};
    post["single"].push_back({{"SpecialToken", {{"id", "<s>"}, {"type_id", 0}}}});
    post["single"].push_back({{"Sequence", {{"id", "A"}, {"type_id", 0}}}});
    f.write("tokenizer.json", word_list(nullptr, post).dump());
    auto e = OnnxEmbedder::load(f.path());
    ASSERT_FALSE(e);
    EXPECT_FALSE(e.error().starts_with("Tavix")) << e.error();
    EXPECT_NE(e.error().find("special tokens"), std::string::npos) << e.error();
  }

  // Answers the embedding cannot use.
  struct Bad {
    const char* name;
    std::string model;
    std::string message_part;
  };
  // These models load without error; what is wrong with their output shows only when embed() runs
  // them. In the last case "a b" is four tokens with <s> and </s>, but the model gives one row.
  const Bad bad[] = {
      {"rank-0 output", onnx::scalar_output_model(), "the language model gave an empty answer"},
      {"integer output", onnx::integer_output_model(), "32-bit floating-point"},
      {"one row for many tokens", onnx::summed_rows_model(kVocab, kHidden, rows()), "shorter than its input"},
  };
  for (const Bad& b : bad) {
    ModelFolder f;
    f.write("model.onnx", b.model);
    f.write("tokenizer.json", word_list().dump());
    auto e = load_ok(f);
    ASSERT_TRUE(e) << b.name;
    auto v = e->embed("a b");
    ASSERT_FALSE(v) << b.name;
    EXPECT_NE(v.error().find(b.message_part), std::string::npos) << b.name << ": " << v.error();
    // The lock is released on the failing path: the next call fails the same way.
    EXPECT_FALSE(e->embed("a"));
  }
}

TEST(OnnxEmbedder, ConcurrentCallsGiveTheSameVectors) {
  ModelFolder f;
  f.write("model.onnx", onnx::embedding_model(lookup()));
  f.write("tokenizer.json", word_list().dump());
  auto e = load_ok(f);
  ASSERT_TRUE(e);
  const std::vector<std::string> texts{"a b", "c d d", "a a a a b", "d"};
  std::vector<std::vector<float>> want;
  // The expected vectors are made one after another before a thread starts; from then on `want` is
  // only read.
  for (const auto& t : texts) want.push_back(*e->embed(t));
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int th = 0; th < 4; ++th) {
    // th is copied because the loop changes it while the thread runs. The rest is held by
    // reference, which is valid because all threads are joined before the test ends.
    threads.emplace_back([&, th] {
      for (int i = 0; i < 25; ++i) {
        // In round i the threads take different texts: in round 0 thread 0 has "a b" and thread 3
        // has "d". Buffers shared by mistake would then show as wrong vectors.
        const size_t k = static_cast<size_t>(th + i) % texts.size();
        auto v = e->embed(texts[k]);
        // Failed calls and wrong vectors are counted alike, and the total is checked once after
        // the joins.
        if (!v || *v != want[k]) ++mismatches;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(OnnxEmbedder, MissingRuntimeIsAClearError) {
  ModelFolder f;
  f.write("model.onnx", onnx::embedding_model(lookup()));
  f.write("tokenizer.json", word_list().dump());
  // Both model files are in order, so the library path, which names a file that is not in the
  // folder, is the only reason to fail.
  auto e = OnnxEmbedder::load(f.path(), f.path() / "libonnxruntime.so.1");
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().starts_with("Tavix could not load the language model: the ONNX Runtime library "))
      << e.error();
}

// One basis vector per category keyword: texts are scored end to end
// through the tokenizer, the runtime, pooling and the category vectors.
TEST(OnnxEmbedder, KeywordModelScoresInvoiceText) {
  // A list's place is the vector entry that its words set. The tenth list gives "weather" an entry
  // that the first nine do not use. The string for "claration" is split because a hex escape would
  // take the c as one more digit.
  const std::vector<std::vector<std::string>> keywords = {
      {"Invoice", "invoice", "Facture", "facture", "Rechnung"},
      {"Receipt", "receipt", "Re\xC3\xA7u", "Quittung"},
      {"Dear", "Madame", "Sehr"},
      {"agreement", "parties", "Contrat", "Vertrag"},
      {"Tax", "tax", "D\xC3\xA9" "claration", "Steuererkl\xC3\xA4rung"},
      {"Medical", "Appointment", "Rapport", "Arztbrief"},
      {"Insurance", "insurance", "Police", "Versicherungspolice"},
      {"manual", "Installation", "Manuel", "Bedienungsanleitung"},
      {"Curriculum", "R\xC3\xA9sum\xC3\xA9", "Lebenslauf"},
      {"weather"},
  };
  const size_t hidden = keywords.size();
  // The first four pieces get all-zero rows. Unknown words, <s> and </s> thus only shorten the
  // mean, and scaling to length 1 undoes that.
  json vocab = json::array({{"<unk>", 0.0}, {"<s>", 0.0}, {"</s>", 0.0}, {kMeta, -1.0}});
  std::vector<float> emb(4 * hidden, 0.0f);
  for (size_t dim = 0; dim < keywords.size(); ++dim) {
    for (const std::string& k : keywords[dim]) {
      // vocab and emb must grow together, one row for each piece. "Invoice" becomes piece 4, and
      // row 4 has its 1 in entry 0.
      vocab.push_back({std::string(kMeta) + k, -1.0});
      std::vector<float> r(hidden, 0.0f);
      r[dim] = 1.0f;
      emb.insert(emb.end(), r.begin(), r.end());
    }
  }
  json words = word_list();
  // <unk>, <s> and </s> keep ids 0 to 2, so the post-processor from word_list() still fits. Id 3
  // is now the bare mark.
  words["model"]["vocab"] = vocab;
  words["added_tokens"].erase(2);  // no <pad> in this vocabulary
  ModelFolder f;
  f.write("model.onnx", onnx::embedding_model(lookup(vocab.size(), hidden, emb)));
  f.write("tokenizer.json", words.dump());
  auto e = load_ok(f);
  ASSERT_TRUE(e);
  auto cats = tavix_analysis::categories::category_vectors(*e);
  ASSERT_TRUE(cats) << cats.error();
  ASSERT_EQ(cats->size(), 9u);

  struct Case {
    const char* text;
    std::vector<std::string_view> keys;
  };
  const Case cases[] = {
      {"Invoice 2024-117: amount due within 30 days.", {"invoice"}},
      {"The weather was fine all week.", {}},
      {"Lebenslauf: Berufserfahrung und Ausbildung.", {"cv"}},
  };
  for (const Case& c : cases) {
    auto prepared = tavix_analysis::score::prepare(c.text);
    ASSERT_TRUE(prepared);
    auto v = e->embed(*prepared);
    ASSERT_TRUE(v) << v.error();
    std::vector<std::string_view> keys;
    // A text with keywords from one list only pools to 1 in that entry and 0 elsewhere. For the
    // weather text no category may be returned at all.
    for (const auto& [k, s] : tavix_analysis::score::score(*v, *cats)) keys.push_back(k);
    EXPECT_EQ(keys, c.keys) << c.text;
  }
}

}  // namespace
