/*
 * Checks the tokenizer from whole fixture files down to its parts. Text passes through added-token
 * matching, the normalizer, the pre-tokenizer and the Unigram model, and then the special tokens,
 * truncation and padding are applied. Fixture tests compare against recorded ids, while most
 * others build a tiny description in JSON, change one setting and compare ids that can be worked
 * out by hand. The last groups feed PrecompiledMap, the character map behind one kind of
 * normalizer, with damaged, real and random bytes.
 */
#include "analysis/tokenizer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <cstring>
#include <random>
#include <sstream>

#include "analysis/precompiled.hpp"
#include "analysis/unigram.hpp"

namespace {

using nlohmann::json;
using tavix_analysis::Encoding;
using tavix_analysis::Tokenizer;
using tavix_analysis::Truncation;

// TAVIX_FIXTURES has to be defined by the build as a string.
const std::string kFixtures = std::string(TAVIX_FIXTURES) + "/analysis";

// A file that cannot be opened gives an empty string. The JSON parser then throws, so the test
// that asked for it fails.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A failed encode is recorded and an empty list returned, so the test goes on and its comparison
// with the expected ids usually fails too. With special set to false the tokens around the text
// are left out.
std::vector<uint32_t> ids_of(const Tokenizer& t, std::string_view text, bool special = true) {
  auto e = t.encode(text, special);
  EXPECT_TRUE(e) << (e ? "" : e.error());
  return e ? e->ids : std::vector<uint32_t>{};
}

// The word list made by make_tokenizer.py from sentencepiece; ids recorded
// from spm_encode.
TEST(TokenizerFixture, MatchesSentencepiece) {
  auto t = Tokenizer::from_file(kFixtures + "/tokenizer.json");
  ASSERT_TRUE(t) << t.error();
  const json expected = json::parse(read_file(kFixtures + "/tokenizer_expected.json"));
  // Guards against a fixture that is empty or cut short, with which the loop below would pass
  // without checking anything.
  ASSERT_GE(expected.size(), 8u);
  for (const json& c : expected) {
    const std::string text = c["text"].get<std::string>();
    const auto want = c["ids"].get<std::vector<uint32_t>>();
    auto e = t->encode(text, true);
    ASSERT_TRUE(e) << e.error();
    EXPECT_EQ(e->ids, want) << text;
    // No padding is in effect here, so each mask entry is 1, and a single text has type 0
    // throughout.
    EXPECT_EQ(e->attention_mask, std::vector<uint32_t>(want.size(), 1)) << text;
    EXPECT_EQ(e->type_ids, std::vector<uint32_t>(want.size(), 0)) << text;
  }
  EXPECT_EQ(t->special_token_count(), 2u);
}

TEST(TokenizerFixture, SpecialTokensAndTruncation) {
  auto t = Tokenizer::from_file(kFixtures + "/tokenizer.json");
  ASSERT_TRUE(t) << t.error();
  const auto plain = ids_of(*t, "Hello world", false);
  const auto with = ids_of(*t, "Hello world", true);
  // The flag adds one token at each end, id 1 before and id 2 after.
  ASSERT_EQ(with.size(), plain.size() + 2);
  EXPECT_EQ(with.front(), 1u);
  EXPECT_EQ(with.back(), 2u);

  // Added tokens in the text are cut out before anything else.
  const auto marked = ids_of(*t, "Hello</s>world", false);
  // The marker becomes id 2 even though no special tokens were asked for: the flag governs what is
  // added around the text, not what is recognised inside it.
  EXPECT_NE(std::find(marked.begin(), marked.end(), 2u), marked.end());

  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += "world ";
  const auto full = ids_of(*t, long_text, false);
  // The text must be longer than the limit below, or the cut would not be tested.
  ASSERT_GT(full.size(), 300u);
  // The limit includes the special tokens, so 256 leaves room for 254 tokens of text.
  ASSERT_TRUE(t->set_truncation(Truncation{256, 0}));
  const auto cut = ids_of(*t, long_text);
  ASSERT_EQ(cut.size(), 256u);
  EXPECT_EQ(cut.front(), 1u);
  EXPECT_EQ(cut.back(), 2u);
  // The kept tokens are the text's first ones.
  EXPECT_TRUE(std::equal(cut.begin() + 1, cut.end() - 1, full.begin()));

  Truncation left{10, 0};
  // Cutting on the left keeps the end of the text: 10 less the two specials leaves its last 8
  // tokens.
  left.direction = tavix_analysis::Side::Left;
  ASSERT_TRUE(t->set_truncation(left));
  const auto tail = ids_of(*t, long_text);
  ASSERT_EQ(tail.size(), 10u);
  EXPECT_TRUE(std::equal(tail.begin() + 1, tail.end() - 1, full.end() - 8));

  // A limit of 1 cannot hold the two specials. The last check refuses a second value of 8 with a
  // limit of 10, which leaves just 8 tokens for text.
  auto r = t->set_truncation(Truncation{1, 0});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("special tokens"), std::string::npos);
  EXPECT_FALSE(t->set_truncation(Truncation{10, 8}));
}

// A hand-written description over a tiny vocabulary.
json tiny(json pre_tokenizer, json normalizer = nullptr, json post = nullptr) {
  // A piece's id is its position in this list, which is what the expected ids below refer to: 4 is
  // the lone marker, 5 to 7 are a, b and c, 8 is marker + a, 9 is marker + ab, 10 is bc, 11 is
  // abc, 12 is the mask and 13 is x. The scores are added along a split and the highest sum wins.
  // Inserting a piece in the middle shifts the ids after it and breaks the tables.
  json vocab = json::array({{"<unk>", 0.0}, {"<s>", 0.0}, {"</s>", 0.0}, {"<pad>", 0.0},
                            {"\xE2\x96\x81", -2.0}, {"a", -3.0}, {"b", -3.0}, {"c", -3.0},
                            {"\xE2\x96\x81" "a", -2.5}, {"\xE2\x96\x81" "ab", -1.0}, {"bc", -2.0},
                            {"abc", -4.5}, {"<mask>", 0.0}, {"x", -3.0}});
  // Without a post-processor of its own, a test gets one that puts id 1 before the text and id 2
  // after it.
  if (post.is_null()) {
    post = {{"type", "RobertaProcessing"}, {"sep", {"</s>", 2}}, {"cls", {"<s>", 1}},
            {"trim_offsets", true}, {"add_prefix_space", true}};
  }
  // The added tokens repeat ids of the vocabulary. They are matched before normalization, and the
  // mask also takes the white space on its left.
  return {
      {"version", "1.0"},
      {"truncation", nullptr},
      {"padding", nullptr},
      {"added_tokens",
       {{{"id", 1}, {"content", "<s>"}, {"special", true}, {"normalized", false}},
        {{"id", 2}, {"content", "</s>"}, {"special", true}, {"normalized", false}},
        {{"id", 12}, {"content", "<mask>"}, {"special", true}, {"normalized", false}, {"lstrip", true}}}},
      {"normalizer", normalizer},
      {"pre_tokenizer", pre_tokenizer},
      {"post_processor", post},
      {"decoder", nullptr},
      {"model", {{"type", "Unigram"}, {"unk_id", 0}, {"vocab", vocab}}},
  };
}

// The older way to write the marker setting, with add_prefix_space; the cases below also use the
// newer prepend_scheme.
const json kOldMetaspace = {{"type", "Metaspace"}, {"replacement", "\xE2\x96\x81"}, {"add_prefix_space", true}};

// Stops the whole test program on a bad description, because there is no tokenizer to return and
// reading the failed result would be undefined.
Tokenizer make(const json& j) {
  auto t = Tokenizer::from_json(j.dump());
  EXPECT_TRUE(t) << t.error();
  if (!t) std::abort();
  return std::move(*t);
}

TEST(TokenizerDescription, ComponentSpellings) {
  struct Case {
    const char* name;
    json pre;
    json normalizer;
    std::string text;
    std::vector<uint32_t> ids;  // with <s> and </s>
  };
  const json new_always = {{"type", "Metaspace"}, {"replacement", "\xE2\x96\x81"},
                           {"prepend_scheme", "always"}, {"split", true}};
  const json never = {{"type", "Metaspace"}, {"replacement", "\xE2\x96\x81"}, {"prepend_scheme", "never"},
                      {"split", true}};
  const json first = {{"type", "Metaspace"}, {"replacement", "\xE2\x96\x81"}, {"prepend_scheme", "first"},
                      {"split", true}};
  const json no_split = {{"type", "Metaspace"}, {"replacement", "\xE2\x96\x81"}, {"add_prefix_space", true},
                         {"split", false}};
  const json no_prefix = {{"type", "Metaspace"}, {"replacement", "\xE2\x96\x81"}, {"add_prefix_space", false}};
  const json seq = {{"type", "Sequence"},
                    {"pretokenizers", {{{"type", "WhitespaceSplit"}}, kOldMetaspace}}};
  // The order counts: runs of spaces shrink to one first, then the ends are stripped, so "  ab
  // ab  " becomes "ab ab".
  const json collapse = {{"type", "Sequence"},
                         {"normalizers",
                          {{{"type", "Replace"}, {"pattern", {{"Regex", " {2,}"}}}, {"content", " "}},
                           {{"type", "Strip"}, {"strip_left", true}, {"strip_right", true}}}}};
  const json lower = {{"type", "Sequence"}, {"normalizers", {{{"type", "NFKC"}}, {{"type", "Lowercase"}}}}};
  const json replace_string = {{"type", "Replace"}, {"pattern", {{"String", "x"}}}, {"content", "c"}};
  // For marker + abc, the split 9, 7 scores -1 - 3 = -4, better than 8, 10 with -4.5 and 4, 11
  // with -6.5. Without the marker, abc as one piece (-4.5) beats a + bc (-5), hence the 11 under
  // "never". After an added token, "always" puts a marker again (9) and "first" does not (5, 6).
  // Two unknown characters in a row give a single 0.
  const Case cases[] = {
      {"old spelling prepends and splits", kOldMetaspace, nullptr, "ab abc", {1, 9, 9, 7, 2}},
      {"Viterbi picks the likelier split", kOldMetaspace, nullptr, "abc", {1, 9, 7, 2}},
      {"new spelling always", new_always, nullptr, "ab abc", {1, 9, 9, 7, 2}},
      {"never prepends nothing", never, nullptr, "abc ab", {1, 11, 9, 2}},
      {"first prepends only at the start", first, nullptr, "ab<s>ab", {1, 9, 1, 5, 6, 2}},
      {"always prepends after an added token", new_always, nullptr, "ab<s>ab", {1, 9, 1, 9, 2}},
      {"without split the whole text is one word", no_split, nullptr, "ab ab", {1, 9, 9, 2}},
      {"no prefix space", no_prefix, nullptr, "ab", {1, 5, 6, 2}},
      {"double space gives a lone marker", kOldMetaspace, nullptr, "ab  ab", {1, 9, 4, 9, 2}},
      {"regex replace collapses spaces", kOldMetaspace, collapse, "  ab   ab  ", {1, 9, 9, 2}},
      {"whitespace split then metaspace", seq, nullptr, "ab\tab\n", {1, 9, 9, 2}},
      {"NFKC and lowercase", kOldMetaspace, lower, "\xEF\xBC\xA1" "B", {1, 9, 2}},
      {"string replace", kOldMetaspace, replace_string, "abx", {1, 9, 7, 2}},
      {"unknown characters fuse into one", kOldMetaspace, nullptr, "a\xE2\x98\x83\xE2\x98\x83" "b",
       {1, 8, 0, 6, 2}},
      {"mask takes the space before it", kOldMetaspace, nullptr, "ab <mask> ab", {1, 9, 12, 9, 2}},
      {"empty text gives only the specials", kOldMetaspace, nullptr, "", {1, 2}},
  };
  for (const Case& c : cases) {
    const Tokenizer t = make(tiny(c.pre, c.normalizer));
    EXPECT_EQ(ids_of(t, c.text), c.ids) << c.name;
  }
}

TEST(TokenizerDescription, TemplatePaddingAndAddedTokenOptions) {
  // The template gives the text type 1 and the specials type 0, so the type ids below show that
  // its values are used and not a default.
  json post = {{"type", "TemplateProcessing"},
               {"single",
                {{{"SpecialToken", {{"id", "<s>"}, {"type_id", 0}}}},
                 {{"Sequence", {{"id", "A"}, {"type_id", 1}}}},
                 {{"SpecialToken", {{"id", "</s>"}, {"type_id", 0}}}}}},
               {"pair", json::array()},
               {"special_tokens",
                {{"<s>", {{"id", "<s>"}, {"ids", {1}}, {"tokens", {"<s>"}}}},
                 {"</s>", {{"id", "</s>"}, {"ids", {2}}, {"tokens", {"</s>"}}}}}}};
  json j = tiny(kOldMetaspace, nullptr, post);
  // Three tokens are filled up to 6 on the right with id 3. The mask is 0 there, which tells a
  // model to ignore them.
  j["padding"] = {{"strategy", {{"Fixed", 6}}}, {"direction", "Right"}, {"pad_to_multiple_of", nullptr},
                  {"pad_id", 3}, {"pad_type_id", 0}, {"pad_token", "<pad>"}};
  Tokenizer fixed = make(j);
  auto e = fixed.encode("ab", true);
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->ids, (std::vector<uint32_t>{1, 9, 2, 3, 3, 3}));
  EXPECT_EQ(e->attention_mask, (std::vector<uint32_t>{1, 1, 1, 0, 0, 0}));
  EXPECT_EQ(e->type_ids, (std::vector<uint32_t>{0, 1, 0, 0, 0, 0}));

  // With one text there is no longer one to match, so just the multiple counts: 3 tokens grow to 4
  // and 5 tokens to 8. The padding goes in front.
  j["padding"] = {{"strategy", "BatchLongest"}, {"direction", "Left"}, {"pad_to_multiple_of", 4},
                  {"pad_id", 3}, {"pad_type_id", 0}};
  Tokenizer multiple = make(j);
  e = multiple.encode("ab", true);
  ASSERT_TRUE(e) << e.error();
  EXPECT_EQ(e->ids, (std::vector<uint32_t>{3, 1, 9, 2}));
  EXPECT_EQ(e->attention_mask, (std::vector<uint32_t>{0, 1, 1, 1}));
  EXPECT_EQ(ids_of(multiple, "ab ab ab"), (std::vector<uint32_t>{3, 3, 3, 1, 9, 9, 9, 2}));

  // Truncation set in the file applies until it is replaced.
  j["padding"] = nullptr;
  // A limit of 4 leaves two tokens of text, so 9, 9, 7, 9 is cut to 9, 9.
  j["truncation"] = {{"direction", "Right"}, {"max_length", 4}, {"strategy", "LongestFirst"}, {"stride", 0}};
  Tokenizer cut = make(j);
  EXPECT_EQ(ids_of(cut, "ab abc ab"), (std::vector<uint32_t>{1, 9, 9, 2}));
  ASSERT_TRUE(cut.set_truncation(Truncation{5, 0}));
  // The new limit replaces the one from the description: 5 leaves three tokens, which brings back
  // the 7.
  EXPECT_EQ(ids_of(cut, "ab abc ab"), (std::vector<uint32_t>{1, 9, 9, 7, 2}));
}

TEST(TokenizerDescription, AddedTokenOptions) {
  json j = tiny(kOldMetaspace);
  // Shares id 13 with the piece x. In the cases below a single 13 therefore means the added token
  // was cut out, and two in a row mean the model split "xx" into letters.
  j["added_tokens"].push_back({{"id", 13}, {"content", "xx"}, {"single_word", true}, {"normalized", false}});
  j["added_tokens"].push_back({{"id", 10}, {"content", "BC"}, {"rstrip", true}, {"normalized", false}});
  // Matched after normalization: the full-width letters become "ca" first.
  j["added_tokens"].push_back({{"id", 11}, {"content", "ca"}, {"normalized", true}});
  j["normalizer"] = {{"type", "NFKC"}};
  const Tokenizer t = make(j);
  struct Case {
    const char* text;
    std::vector<uint32_t> ids;
  };
  // The 4 before 13 and 10 is the space left in front of the added token, since neither takes
  // white space on its left. After "xx" the space stays and becomes the marker of the next word.
  // After "BC" the three spaces are gone, and the next word gets its marker from the prefix
  // setting.
  const Case cases[] = {
      {"ab xx ab", {1, 9, 4, 13, 9, 2}},   // a whole word: cut out
      {"abxx", {1, 9, 13, 13, 2}},         // inside a word: left to the model
      {"ab BC   ab", {1, 9, 4, 10, 9, 2}},  // takes the spaces after it
      {"\xEF\xBD\x83\xEF\xBD\x81", {1, 11, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids_of(t, c.text), c.ids) << c.text;
}

// Each case damages one part of a valid description and expects loading to fail with a message
// that names the problem. The last part covers a description that loads but cannot encode each
// text.
TEST(TokenizerDescription, ErrorsAreClear) {
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    const char* message_part;
  };
  const Case cases[] = {
      {"BPE model", [](json& j) { j["model"]["type"] = "BPE"; }, "model of unknown type \"BPE\""},
      {"unknown normalizer", [](json& j) { j["normalizer"] = {{"type", "BertNormalizer"}}; },
       "normalizer of unknown type \"BertNormalizer\""},
      {"unknown pre-tokenizer", [](json& j) { j["pre_tokenizer"] = {{"type", "ByteLevel"}}; },
       "pre-tokenizer of unknown type \"ByteLevel\""},
      {"unknown post-processor", [](json& j) { j["post_processor"] = {{"type", "ByteLevel"}}; },
       "post-processor of unknown type \"ByteLevel\""},
      {"unknown prepend scheme",
       [](json& j) { j["pre_tokenizer"] = {{"type", "Metaspace"}, {"prepend_scheme", "sometimes"}}; },
       "prepend scheme"},
      {"bad regex",
       [](json& j) {
         // The groups are never closed, so the pattern cannot be compiled.
         j["normalizer"] = {{"type", "Replace"}, {"pattern", {{"Regex", "(("}}}, {"content", ""}};
       },
       "regular expression"},
      {"damaged character map",
       [](json& j) { j["normalizer"] = {{"type", "Precompiled"}, {"precompiled_charsmap", "AAAA"}}; },
       "character map"},
      {"vocabulary entry of wrong shape", [](json& j) { j["model"]["vocab"][3] = "oops"; },
       "not a valid tokenizer description"},
      {"no model", [](json& j) { j.erase("model"); }, "has no model"},
      {"unk id outside the vocabulary", [](json& j) { j["model"]["unk_id"] = 99; }, "unknown token id"},
      {"template naming a missing special",
       [](json& j) {
         // The template uses a token that its own table of special tokens does not list, so no id
         // can be found for it.
         j["post_processor"] = {{"type", "TemplateProcessing"},
                                {"single", {{{"SpecialToken", {{"id", "[CLS]"}, {"type_id", 0}}}}}},
                                {"special_tokens", json::object()}};
       },
       "\"[CLS]\""},
      {"truncation shorter than the specials",
       [](json& j) { j["truncation"] = {{"max_length", 1}, {"stride", 0}}; }, "special tokens"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so one change does not carry over into the next.
    json j = tiny(kOldMetaspace);
    c.change(j);
    auto t = Tokenizer::from_json(j.dump());
    ASSERT_FALSE(t) << c.name;
    // Compares a part of the message, so the wording around it may change without breaking the
    // test.
    EXPECT_NE(t.error().find(c.message_part), std::string::npos) << c.name << ": " << t.error();
  }
  // JSON that ends too early must come back as an error result, not as an exception.
  auto t = Tokenizer::from_json("{\"model\": ");
  ASSERT_FALSE(t);
  EXPECT_NE(t.error().find("not a valid tokenizer description"), std::string::npos) << t.error();
  t = Tokenizer::from_file(kFixtures + "/no-such-tokenizer.json");
  ASSERT_FALSE(t);
  EXPECT_NE(t.error().find("No such file"), std::string::npos) << t.error();

  // No unknown token and a character no piece covers: encoding fails.
  json j = tiny(kOldMetaspace);
  // Leaving out the unknown token is allowed. "ab" is covered by the vocabulary and still works,
  // and the error comes with the first text that needs the missing token.
  j["model"]["unk_id"] = nullptr;
  const Tokenizer no_unk = make(j);
  EXPECT_TRUE(no_unk.encode("ab", true));
  auto e = no_unk.encode("a\xE2\x98\x83", true);
  ASSERT_FALSE(e);
  EXPECT_NE(e.error().find("unknown token"), std::string::npos) << e.error();
}

TEST(Unigram, ByteFallbackAndLatticeChoice) {
  // Ids are positions again: 1 to 3 are the byte pieces, 4 is "a" and 5 is "aa".
  std::vector<std::pair<std::string, double>> vocab = {
      {"<unk>", 0.0}, {"<0xE2>", -5.0}, {"<0x98>", -5.0}, {"<0x83>", -5.0}, {"a", -1.0}, {"aa", -1.5}};
  auto u = tavix_analysis::Unigram::make(vocab, 0, true);
  ASSERT_TRUE(u) << u.error();
  std::vector<uint32_t> ids;
  ASSERT_TRUE(u->tokenize("aa\xE2\x98\x83", ids));
  // "aa" (-1.5) beats "a"+"a" (-2); the snowman falls back to its bytes.
  EXPECT_EQ(ids, (std::vector<uint32_t>{5, 1, 2, 3}));
  ids.clear();
  ASSERT_TRUE(u->tokenize("\xE2\x98\x84", ids));  // 0x84 has no byte piece: unknown
  // Two of the three bytes do have pieces, yet the whole character becomes one unknown token: the
  // fallback needs a piece for each byte.
  EXPECT_EQ(ids, (std::vector<uint32_t>{0}));
}

TEST(Precompiled, DamagedMapsAreRefused) {
  // The first four bytes give the size of the trie in bytes, lowest byte first. The lengths are
  // passed to std::string because the data holds zero bytes, at which a plain literal would end.
  // One map claims 8 bytes with 2 present, another claims 3, which is not a multiple of the 4-byte
  // unit.
  EXPECT_FALSE(tavix_analysis::PrecompiledMap::parse(""));
  EXPECT_FALSE(tavix_analysis::PrecompiledMap::parse(std::string("\x08\0\0\0\0\0", 6)));  // trie past the end
  EXPECT_FALSE(tavix_analysis::PrecompiledMap::parse(std::string("\x03\0\0\0abcd", 8)));    // not whole units
  // A trie whose offsets point outside it never reads out of bounds.
  auto m = tavix_analysis::PrecompiledMap::parse(std::string("\x04\0\0\0\xFF\xFF\xFF\xFF", 8));
  // The size is consistent, so parsing accepts the map. The bad offsets matter at lookup, which
  // must find nothing and leave the text as it was.
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->transform("abc"));
  EXPECT_EQ(m->normalize("abc"), "abc");
}

}  // namespace

namespace {

std::string fixture_charsmap() {
  const json j = json::parse(read_file(kFixtures + "/tokenizer.json"));
  const std::string b64 = j["normalizer"]["precompiled_charsmap"].get<std::string>();
  // Four base64 characters hold three bytes, so this is the largest size the result can have.
  std::string out(b64.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  // EVP_DecodeBlock counts the padding as zero bytes, so they are taken off again: 8 characters
  // ending in "==" return 6, of which 4 are real. Without this the map would end in bytes that do
  // not belong to it.
  out.resize(static_cast<size_t>(n) - (b64.ends_with("==") ? 2 : b64.ends_with("=") ? 1 : 0));
  return out;
}

TEST(Precompiled, AppliedPerGraphemeCluster) {
  auto m = tavix_analysis::PrecompiledMap::parse(fixture_charsmap());
  ASSERT_TRUE(m) << m.error();
  struct Case {
    const char* name;
    std::string in, out;
  };
  // The two cluster cases sit on either side of the limit: the ligature and one accent are 3 + 2 =
  // 5 bytes, and the accent disappears with the replacement. A second accent makes 7 bytes, and
  // both are kept.
  const Case cases[] = {
      {"full-width letters", "\xEF\xBC\xA8\xEF\xBD\x85", "He"},
      {"ligature", "\xEF\xAC\x81x", "fix"},
      {"no-break space", "a\xC2\xA0" "b", "a b"},
      {"plain text unchanged", "plain text", "plain text"},
      // A short cluster is looked up whole: its mapped start replaces all of it.
      {"short cluster with a mapped start", "\xEF\xAC\x81\xCC\x81", "fi"},
      // A cluster of six bytes or more is mapped character by character.
      {"long cluster mapped per character", "\xEF\xAC\x81\xCC\x81\xCC\x81", "fi\xCC\x81\xCC\x81"},
  };
  for (const Case& c : cases) EXPECT_EQ(m->normalize(c.in), c.out) << c.name;
}

}  // namespace

namespace {

// Damaged maps from random bytes: every lookup stays inside the map (the
// sanitizers catch any read outside it).
TEST(Precompiled, RandomMapsNeverReadOutOfBounds) {
  // A fixed seed gives the same maps on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  const std::string inputs[] = {"abc", "\xEF\xBC\xA8\xEF\xBD\x85", "a\xCC\x81\xCC\x81\xCC\x81 b", "\xF0\x9F\x98\x80"};
  for (int round = 0; round < 300; ++round) {
    const size_t units = 1 + static_cast<size_t>(round % 40);
    // The size field, 1 to 40 units, and up to 8 bytes after the trie. Round 50 gives 11 units and
    // 5 more bytes, 4 + 44 + 5 = 53 in all. Since 40 and 9 share no factor, the 300 rounds have
    // 300 different combinations.
    std::string bytes(4 + units * 4 + static_cast<size_t>(round % 9), '\0');
    const uint32_t size = static_cast<uint32_t>(units * 4);
    // The size is written correctly and just the rest is random, so parsing succeeds and the
    // lookups are what gets tested. Copying the integer this way relies on a little-endian host.
    std::memcpy(bytes.data(), &size, 4);
    for (size_t i = 4; i < bytes.size(); ++i) bytes[i] = static_cast<char>(byte(rng));
    auto m = tavix_analysis::PrecompiledMap::parse(bytes);
    ASSERT_TRUE(m);
    // The text that comes back is of no interest; without the sanitizers the loop shows little
    // more than that nothing crashes.
    for (const std::string& in : inputs) (void)m->normalize(in);
  }
}

}  // namespace
