/*
 * Turns text into token ids in the way a tokenizer.json describes. from_json builds an Impl from
 * the JSON; the helpers throw on a bad description, and from_json catches that and returns it as
 * an error. encode then works in a fixed order: cut out added tokens, normalize the rest, cut
 * again, split into pieces, tokenize, truncate, apply the template and pad. The steps count on
 * valid UTF-8, so encode sanitizes its input first. encode only reads Impl while set_truncation
 * writes to it, so the two must not run at the same time on one Tokenizer.
 */
#include "analysis/tokenizer.hpp"

#include <openssl/evp.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "analysis/precompiled.hpp"
#include "analysis/unigram.hpp"
#include "analysis/utf8.hpp"

namespace tavix_analysis {

using tavix_core::fail;
using tavix_core::Result;
using json = nlohmann::json;

namespace {

// Thrown only inside this file while reading the description; turned into
// an error value before it leaves.
struct BadDescription {
  std::string message;
};

// Does not return, which is why functions with a result, such as make_normalizer, can end in a
// call to it.
[[noreturn]] void bad(std::string message) { throw BadDescription{std::move(message)}; }

std::string type_of(const json& j, std::string_view what) {
  if (!j.is_object() || !j.contains("type") || !j["type"].is_string()) {
    bad("the word list's " + std::string(what) + " has no type");
  }
  return j["type"].get<std::string>();
}

bool flag(const json& j, const char* key, bool fallback) {
  auto it = j.find(key);
  // A missing key and a null both mean the fallback. A value that is not a boolean makes get
  // throw, and from_json reports that.
  if (it == j.end() || it->is_null()) return fallback;
  return it->get<bool>();
}

uint32_t id_value(const json& j) {
  // Read as a signed 64-bit number first, so that -1 is seen as negative and refused instead of
  // wrapping to 4294967295.
  const auto v = j.get<int64_t>();
  if (v < 0 || v > static_cast<int64_t>(UINT32_MAX)) bad("the word list holds a token id out of range");
  return static_cast<uint32_t>(v);
}

// Decides what counts as part of a word when split_added checks the borders of a single_word
// token.
bool is_word_char(char32_t c) {
  if (c == '_') return true;
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const int8_t t = u_charType(u);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// The character that ends just before byte `at` of valid UTF-8 text.
utf8::Decoded char_before(std::string_view s, size_t at) {
  // at must be greater than 0. The loop steps back over continuation bytes to the lead byte: in
  // "aé" with at = 3, i goes from 2 to 1.
  size_t i = at - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return utf8::decode(s, i);
}

std::string from_unicode(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string base64_decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    // Line breaks and spaces are dropped before the length is tested, as the test needs the count
    // of the base64 characters alone.
    if (c != '\n' && c != '\r' && c != ' ') clean.push_back(c);
  }
  if (clean.size() % 4 != 0) bad("the precompiled character map is not valid base64");
  std::string out(clean.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(clean.data()),
                                static_cast<int>(clean.size()));
  if (n < 0) bad("the precompiled character map is not valid base64");
  // EVP_DecodeBlock counts three bytes for every four characters, padding included, so the '='
  // signs have to be taken off. "TQ==" gives n = 3 and pad = 2, which leaves the one byte "M".
  size_t pad = 0;
  if (!clean.empty() && clean.back() == '=') ++pad;
  if (clean.size() > 1 && clean[clean.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// ---- normalizers ----

class Normalizer {
 public:
  virtual ~Normalizer() = default;
  // Rewrites s in place, which lets a sequence hand the result of one step to the next. It is
  // const, so one normalizer can serve many encode calls.
  virtual void apply(std::string& s) const = 0;
};

class PrecompiledNormalizer : public Normalizer {
 public:
  explicit PrecompiledNormalizer(PrecompiledMap m) : map_(std::move(m)) {}
  void apply(std::string& s) const override { s = map_.normalize(s); }

 private:
  PrecompiledMap map_;
};

class ReplaceString : public Normalizer {
 public:
  ReplaceString(std::string pattern, std::string content)
      : pattern_(std::move(pattern)), content_(std::move(content)) {}
  void apply(std::string& s) const override {
    std::string out;
    size_t from = 0;
    // The search goes on behind each match and does not look at inserted content again: replacing
    // "aa" by "a" turns "aaaa" into "aa".
    for (size_t at = s.find(pattern_); at != std::string::npos; at = s.find(pattern_, from)) {
      out.append(s, from, at - from);
      out.append(content_);
      from = at + pattern_.size();
    }
    // from is still 0 only when nothing matched, because make_normalizer refuses an empty pattern.
    // The same refusal keeps the loop above from standing still.
    if (from == 0) return;
    out.append(s, from, std::string::npos);
    s = std::move(out);
  }

 private:
  std::string pattern_, content_;
};

class ReplaceRegex : public Normalizer {
 public:
  ReplaceRegex(const std::string& pattern, std::string content) : content_(std::move(content)) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError pe;
    regex_.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, pe, status));
    if (U_FAILURE(status) || !regex_) bad("the word list's replacement pattern is not a valid regular expression");
  }
  void apply(std::string& s) const override {
    UErrorCode status = U_ZERO_ERROR;
    // ICU works on UTF-16, so start, end and from are positions in this copy and must not be used
    // on s.
    const icu::UnicodeString in = icu::UnicodeString::fromUTF8(s);
    std::unique_ptr<icu::RegexMatcher> m(regex_->matcher(in, status));
    // If the matcher cannot be made, the text stays as it was.
    if (U_FAILURE(status) || !m) return;
    icu::UnicodeString out;
    const icu::UnicodeString content = icu::UnicodeString::fromUTF8(content_);
    int32_t from = 0;
    bool any = false;
    while (m->find(status) && U_SUCCESS(status)) {
      const int32_t start = m->start(status), end = m->end(status);
      if (U_FAILURE(status)) break;
      out.append(in, from, start - from);
      // The content goes in literally: a "$1" in it is not expanded to a group.
      out.append(content);
      from = end;
      any = true;
    }
    if (!any) return;
    // The tail behind the last match. With "b" replaced by "x", "abc" collects "a", "x" and then
    // "c".
    out.append(in, from, in.length() - from);
    s = from_unicode(out);
  }

 private:
  std::unique_ptr<icu::RegexPattern> regex_;
  std::string content_;
};

class Strip : public Normalizer {
 public:
  Strip(bool left, bool right) : left_(left), right_(right) {}
  void apply(std::string& s) const override {
    size_t first = 0, last = s.size();
    // The comparison of first and last keeps the two ends from crossing, so a text of nothing but
    // white space becomes empty. Stripping only the left side turns "  a " into "a ".
    while (left_ && first < last) {
      const utf8::Decoded d = utf8::decode(s, first);
      if (!utf8::is_white_space(d.cp)) break;
      first += d.len;
    }
    while (right_ && last > first) {
      const utf8::Decoded d = char_before(s, last);
      if (!utf8::is_white_space(d.cp)) break;
      last -= d.len;
    }
    s = s.substr(first, last - first);
  }

 private:
  bool left_, right_;
};

class UnicodeForm : public Normalizer {
 public:
  explicit UnicodeForm(const std::string& form) {
    UErrorCode status = U_ZERO_ERROR;
    if (form == "NFC") {
      norm_ = icu::Normalizer2::getNFCInstance(status);
    } else if (form == "NFD") {
      norm_ = icu::Normalizer2::getNFDInstance(status);
    } else if (form == "NFKC") {
      norm_ = icu::Normalizer2::getNFKCInstance(status);
    } else {
      // Stands for NFKD, as make_normalizer passes just the four names of the forms.
      norm_ = icu::Normalizer2::getNFKDInstance(status);
    }
    if (U_FAILURE(status) || !norm_) bad("Unicode normalization is not available");
  }
  void apply(std::string& s) const override {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString out = norm_->normalize(icu::UnicodeString::fromUTF8(s), status);
    if (U_SUCCESS(status)) s = from_unicode(out);
  }

 private:
  // ICU owns this shared instance, so it is not deleted here.
  const icu::Normalizer2* norm_ = nullptr;
};

class Lowercase : public Normalizer {
 public:
  void apply(std::string& s) const override {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    // The root locale makes the result the same on every machine. Under Turkish rules "I" would
    // become a dotless i and no longer match the vocabulary's "i".
    u.toLower(icu::Locale::getRoot());
    s = from_unicode(u);
  }
};

class Prepend : public Normalizer {
 public:
  explicit Prepend(std::string p) : prefix_(std::move(p)) {}
  void apply(std::string& s) const override {
    // An empty text stays empty, so encode can still drop it.
    if (!s.empty()) s.insert(0, prefix_);
  }

 private:
  std::string prefix_;
};

class NormalizerSequence : public Normalizer {
 public:
  std::vector<std::unique_ptr<Normalizer>> steps;
  void apply(std::string& s) const override {
    for (const auto& n : steps) n->apply(s);
  }
};

// Builds the normalizer tree by recursion. A null pointer means that there is nothing to do, for a
// null description as well as for a Precompiled step with a null map, and callers have to allow
// for it. The outermost level has depth 0 and the last accepted one is 8, which bounds the
// recursion.
std::unique_ptr<Normalizer> make_normalizer(const json& j, int depth = 0) {
  if (j.is_null()) return nullptr;
  if (depth > 8) bad("the word list's normalizers are nested too deeply");
  const std::string type = type_of(j, "normalizer");
  if (type == "Precompiled") {
    const json& map = j.at("precompiled_charsmap");
    if (map.is_null()) return nullptr;
    auto parsed = PrecompiledMap::parse(base64_decode(map.get<std::string>()));
    if (!parsed) bad(std::move(parsed).error());
    return std::make_unique<PrecompiledNormalizer>(std::move(*parsed));
  }
  if (type == "Sequence") {
    auto seq = std::make_unique<NormalizerSequence>();
    for (const json& step : j.at("normalizers")) {
      // Steps without effect come back null and are left out, so NormalizerSequence can call its
      // steps without a test.
      if (auto n = make_normalizer(step, depth + 1)) seq->steps.push_back(std::move(n));
    }
    return seq;
  }
  if (type == "Replace") {
    const json& pattern = j.at("pattern");
    std::string content = j.at("content").get<std::string>();
    if (pattern.contains("String")) {
      std::string p = pattern["String"].get<std::string>();
      if (p.empty()) bad("the word list's replacement pattern is empty");
      return std::make_unique<ReplaceString>(std::move(p), std::move(content));
    }
    if (pattern.contains("Regex")) {
      return std::make_unique<ReplaceRegex>(pattern["Regex"].get<std::string>(), std::move(content));
    }
    bad("the word list's replacement pattern is neither a string nor a regular expression");
  }
  if (type == "Strip") return std::make_unique<Strip>(flag(j, "strip_left", true), flag(j, "strip_right", true));
  if (type == "NFC" || type == "NFD" || type == "NFKC" || type == "NFKD") return std::make_unique<UnicodeForm>(type);
  if (type == "Lowercase") return std::make_unique<Lowercase>();
  if (type == "Prepend") return std::make_unique<Prepend>(j.at("prepend").get<std::string>());
  bad("the word list uses a normalizer of unknown type \"" + type + "\"");
}

// ---- pre-tokenizers ----

struct Piece {
  std::string text;
  // Metaspace reads this for PrependScheme::First, so each pre-tokenizer has to carry it along
  // correctly when it cuts a piece.
  bool at_start;  // begins at the very start of the input
};

class PreTokenizer {
 public:
  virtual ~PreTokenizer() = default;
  // Takes the whole list and returns a new one, in text order. The ids later follow the order of
  // the pieces.
  virtual std::vector<Piece> split(std::vector<Piece> pieces) const = 0;
};

enum class PrependScheme { Always, Never, First };

// Writes spaces as a visible mark and cuts in front of each mark. With "_" as the mark and Always,
// "a b" becomes "_a_b" and then the pieces "_a" and "_b".
class Metaspace : public PreTokenizer {
 public:
  Metaspace(std::string replacement, PrependScheme prepend, bool split)
      : replacement_(std::move(replacement)), prepend_(prepend), split_(split) {}

  std::vector<Piece> split(std::vector<Piece> pieces) const override {
    std::vector<Piece> out;
    for (Piece& p : pieces) {
      std::string s;
      s.reserve(p.text.size() + replacement_.size());
      for (char c : p.text) {
        if (c == ' ') {
          s.append(replacement_);
        } else {
          s.push_back(c);
        }
      }
      const bool add = prepend_ == PrependScheme::Always || (prepend_ == PrependScheme::First && p.at_start);
      // No second mark is added when the text already began with a space: " a" becomes "_a" and
      // not "__a".
      if (add && !s.starts_with(replacement_)) s.insert(0, replacement_);
      if (!split_) {
        out.push_back({std::move(s), p.at_start});
        continue;
      }
      // Each replacement character starts a new piece.
      size_t from = 0;
      // The search begins at 1 because a mark at position 0 opens the first piece and does not end
      // one. Marks in a row each get a piece: "__a" gives "_" and "_a".
      for (size_t at = s.find(replacement_, 1); at != std::string::npos; at = s.find(replacement_, at + 1)) {
        if (at > from) out.push_back({s.substr(from, at - from), p.at_start && from == 0});
        from = at;
      }
      if (from < s.size()) out.push_back({s.substr(from), p.at_start && from == 0});
    }
    return out;
  }

 private:
  std::string replacement_;
  PrependScheme prepend_;
  bool split_;
};

class WhitespaceSplit : public PreTokenizer {
 public:
  std::vector<Piece> split(std::vector<Piece> pieces) const override {
    std::vector<Piece> out;
    for (const Piece& p : pieces) {
      size_t from = std::string::npos;
      // Runs one step past the end with a made-up space, so that the last piece is closed by the
      // same branch as the others. from is npos while no piece is open.
      for (size_t i = 0; i <= p.text.size();) {
        const bool end = i == p.text.size();
        const utf8::Decoded d = end ? utf8::Decoded{' ', 1, true} : utf8::decode(p.text, i);
        if (utf8::is_white_space(d.cp)) {
          // A piece is at the start only if it begins at byte 0, so for " a" the piece "a" loses
          // the mark.
          if (from != std::string::npos) out.push_back({p.text.substr(from, i - from), p.at_start && from == 0});
          from = std::string::npos;
        } else if (from == std::string::npos) {
          from = i;
        }
        i += d.len;
      }
    }
    return out;
  }
};

class PreTokenizerSequence : public PreTokenizer {
 public:
  std::vector<std::unique_ptr<PreTokenizer>> steps;
  std::vector<Piece> split(std::vector<Piece> pieces) const override {
    // Each step cuts the pieces of the step before, so their order in the description matters.
    for (const auto& s : steps) pieces = s->split(std::move(pieces));
    return pieces;
  }
};

// Follows the same pattern as make_normalizer: null for no pre-tokenizer, a bounded depth, and an
// error for an unknown type instead of going on without it.
std::unique_ptr<PreTokenizer> make_pre_tokenizer(const json& j, int depth = 0) {
  if (j.is_null()) return nullptr;
  if (depth > 8) bad("the word list's pre-tokenizers are nested too deeply");
  const std::string type = type_of(j, "pre-tokenizer");
  if (type == "Metaspace") {
    std::string replacement = j.contains("replacement") ? j["replacement"].get<std::string>() : "\xE2\x96\x81";
    // An empty mark would be found at every position, and Metaspace::split would cut the text into
    // single bytes.
    if (replacement.empty()) bad("the word list's Metaspace replacement is empty");
    PrependScheme prepend = PrependScheme::Always;
    if (j.contains("prepend_scheme") && !j["prepend_scheme"].is_null()) {
      const std::string scheme = j["prepend_scheme"].get<std::string>();
      if (scheme == "always") {
        prepend = PrependScheme::Always;
      } else if (scheme == "never") {
        prepend = PrependScheme::Never;
      } else if (scheme == "first") {
        prepend = PrependScheme::First;
      } else {
        bad("the word list's Metaspace prepend scheme \"" + scheme + "\" is unknown");
      }
    } else if (j.contains("add_prefix_space")) {
      // This older key is looked at only when there is no prepend scheme: true means Always and
      // false means Never.
      prepend = flag(j, "add_prefix_space", true) ? PrependScheme::Always : PrependScheme::Never;
    }
    return std::make_unique<Metaspace>(std::move(replacement), prepend, flag(j, "split", true));
  }
  if (type == "WhitespaceSplit") return std::make_unique<WhitespaceSplit>();
  if (type == "Sequence") {
    auto seq = std::make_unique<PreTokenizerSequence>();
    for (const json& step : j.at("pretokenizers")) {
      if (auto p = make_pre_tokenizer(step, depth + 1)) seq->steps.push_back(std::move(p));
    }
    return seq;
  }
  bad("the word list uses a pre-tokenizer of unknown type \"" + type + "\"");
}

// ---- the rest of the description ----

struct AddedToken {
  std::string content;
  uint32_t id = 0;
  bool single_word = false, lstrip = false, rstrip = false, normalized = false;
};

// One part of the output, in output order. encode puts the text's ids where sequence is set and
// copies ids otherwise.
struct TemplateItem {
  bool sequence = false;  // the text itself; otherwise special token ids
  std::vector<uint32_t> ids;
  uint32_t type_id = 0;
};

struct Padding {
  // With fixed set, length is the target; otherwise the target is the encoding's own length. A
  // multiple of 0 means no rounding up.
  bool fixed = false;
  size_t length = 0;
  Side direction = Side::Right;
  size_t multiple = 0;
  uint32_t pad_id = 0, pad_type_id = 0;
};

std::vector<TemplateItem> make_template(const json& j) {
  std::vector<TemplateItem> items;
  if (j.is_null()) {
    // Without a post-processor the output is the text alone, with type id 0.
    items.push_back({true, {}, 0});
    return items;
  }
  const std::string type = type_of(j, "post-processor");
  if (type == "TemplateProcessing") {
    const json& specials = j.at("special_tokens");
    // The special tokens may be an object keyed by name or an array of entries with an "id". One
    // name can stand for several ids, all of which count in special_count.
    const auto special_ids = [&](const std::string& name) {
      const json* entry = nullptr;
      if (specials.is_object() && specials.contains(name)) {
        entry = &specials[name];
      } else if (specials.is_array()) {
        for (const json& e : specials) {
          if (e.contains("id") && e["id"] == name) entry = &e;
        }
      }
      if (!entry) bad("the word list's template names the unknown special token \"" + name + "\"");
      std::vector<uint32_t> ids;
      for (const json& id : entry->at("ids")) ids.push_back(id_value(id));
      return ids;
    };
    bool has_sequence = false;
    for (const json& item : j.at("single")) {
      if (item.contains("SpecialToken")) {
        const json& s = item["SpecialToken"];
        items.push_back({false, special_ids(s.at("id").get<std::string>()), id_value(s.at("type_id"))});
      } else if (item.contains("Sequence")) {
        const json& s = item["Sequence"];
        // encode has a single input, so a template that asks for another sequence could not be
        // filled.
        if (s.at("id").get<std::string>() != "A") bad("the word list's template for one text uses a second text");
        items.push_back({true, {}, id_value(s.at("type_id"))});
        has_sequence = true;
      } else {
        bad("the word list's template holds an unknown piece");
      }
    }
    // Without this test such a template would give the same ids for every text.
    if (!has_sequence) bad("the word list's template leaves out the text");
    return items;
  }
  if (type == "RobertaProcessing" || type == "BertProcessing") {
    const json& cls = j.at("cls");
    const json& sep = j.at("sep");
    // cls and sep are pairs of text and id, so the id is at index 1: ["<s>", 0] gives 0. The
    // output is cls, the text, sep, all with type id 0.
    items.push_back({false, {id_value(cls.at(1))}, 0});
    items.push_back({true, {}, 0});
    items.push_back({false, {id_value(sep.at(1))}, 0});
    return items;
  }
  bad("the word list uses a post-processor of unknown type \"" + type + "\"");
}

Truncation make_truncation(const json& j) {
  Truncation t;
  // max_length has to be present, while the other keys keep the defaults of Truncation. Whether
  // the limit leaves room for the special tokens is tested later by set_truncation, because the
  // template is not known here.
  t.max_length = j.at("max_length").get<size_t>();
  if (j.contains("stride")) t.stride = j["stride"].get<size_t>();
  if (j.contains("strategy")) {
    const std::string s = j["strategy"].get<std::string>();
    if (s == "LongestFirst") {
      t.strategy = TruncationStrategy::LongestFirst;
    } else if (s == "OnlyFirst") {
      t.strategy = TruncationStrategy::OnlyFirst;
    } else if (s == "OnlySecond") {
      t.strategy = TruncationStrategy::OnlySecond;
    } else {
      bad("the word list's truncation strategy \"" + s + "\" is unknown");
    }
  }
  if (j.contains("direction")) t.direction = j["direction"].get<std::string>() == "Left" ? Side::Left : Side::Right;
  return t;
}

Padding make_padding(const json& j) {
  Padding p;
  const json& strategy = j.at("strategy");
  // For BatchLongest fixed stays false: encode handles one text, which is its own longest, so only
  // a multiple can add padding.
  if (strategy.is_object() && strategy.contains("Fixed")) {
    p.fixed = true;
    p.length = strategy["Fixed"].get<size_t>();
  } else if (!(strategy.is_string() && strategy.get<std::string>() == "BatchLongest")) {
    bad("the word list's padding strategy is unknown");
  }
  if (j.contains("direction")) p.direction = j["direction"].get<std::string>() == "Left" ? Side::Left : Side::Right;
  if (j.contains("pad_to_multiple_of") && !j["pad_to_multiple_of"].is_null()) {
    p.multiple = j["pad_to_multiple_of"].get<size_t>();
  }
  if (j.contains("pad_id")) p.pad_id = id_value(j["pad_id"]);
  if (j.contains("pad_type_id")) p.pad_type_id = id_value(j["pad_type_id"]);
  return p;
}

Unigram make_model(const json& j) {
  const std::string type = type_of(j, "model");
  if (type != "Unigram") bad("the word list uses a model of unknown type \"" + type + "\"");
  std::vector<std::pair<std::string, double>> vocab;
  const json& v = j.at("vocab");
  vocab.reserve(v.size());
  // Each entry is a pair of piece and score, and the order of the file is kept.
  for (const json& entry : v) vocab.emplace_back(entry.at(0).get<std::string>(), entry.at(1).get<double>());
  std::optional<uint32_t> unk;
  if (j.contains("unk_id") && !j["unk_id"].is_null()) unk = id_value(j["unk_id"]);
  auto u = Unigram::make(std::move(vocab), unk, flag(j, "byte_fallback", false));
  if (!u) bad(std::move(u).error());
  return std::move(*u);
}

}  // namespace

// The normalizer, the pre-tokenizer, truncation and padding may be absent, and encode tests each
// before use. model is always set once from_json has succeeded, and encode uses it without a test.
struct Tokenizer::Impl {
  std::vector<AddedToken> raw_added;         // matched in the text as given
  std::vector<AddedToken> normalized_added;  // matched after normalization
  std::unique_ptr<Normalizer> normalizer;
  std::unique_ptr<PreTokenizer> pre_tokenizer;
  std::optional<Unigram> model;
  std::vector<TemplateItem> single;
  size_t special_count = 0;
  std::optional<Truncation> truncation;
  std::optional<Padding> padding;
};

namespace {

// A stretch of the input. An added one already has its id and goes past the normalizer and the
// model; any other still has to be tokenized.
struct Segment {
  std::string text;
  bool added = false;
  uint32_t id = 0;
  bool at_start = false;
};

// Cuts the added tokens out of text, leftmost and longest first.
void split_added(const std::string& text, bool at_start, const std::vector<AddedToken>& tokens,
                 std::vector<Segment>& out) {
  if (tokens.empty()) {
    out.push_back({text, false, 0, at_start});
    return;
  }
  // seg_start marks the first byte not yet handed out, while i looks for the next token ahead of
  // it.
  size_t seg_start = 0;
  for (size_t i = 0; i < text.size();) {
    const AddedToken* found = nullptr;
    for (const AddedToken& t : tokens) {  // sorted longest first
      // Comparing bytes is enough: both sides are valid UTF-8, so a match cannot begin in the
      // middle of a character.
      if (text.compare(i, t.content.size(), t.content) != 0) continue;
      if (t.single_word) {
        const size_t end = i + t.content.size();
        // With single_word, the token "cat" is passed over in "concat" and in "cats", and a
        // shorter token may still match at the same place.
        if (i > 0 && is_word_char(char_before(text, i).cp)) continue;
        if (end < text.size() && is_word_char(utf8::decode(text, end).cp)) continue;
      }
      found = &t;
      break;
    }
    if (!found) {
      ++i;
      continue;
    }
    size_t start = i, end = i + found->content.size();
    while (found->lstrip && start > seg_start) {
      const utf8::Decoded d = char_before(text, start);
      if (!utf8::is_white_space(d.cp)) break;
      start -= d.len;
    }
    while (found->rstrip && end < text.size()) {
      const utf8::Decoded d = utf8::decode(text, end);
      if (!utf8::is_white_space(d.cp)) break;
      end += d.len;
    }
    if (start > seg_start) out.push_back({text.substr(seg_start, start - seg_start), false, 0, at_start && seg_start == 0});
    out.push_back({found->content, true, found->id, false});
    // The search goes on behind the token and the white space it swallowed, so matches do not
    // overlap.
    seg_start = i = end;
  }
  if (seg_start < text.size()) out.push_back({text.substr(seg_start), false, 0, at_start && seg_start == 0});
}

}  // namespace

// The moves and the destructor are defined here, where Impl is a complete type, as unique_ptr
// needs that to delete it.
Tokenizer::Tokenizer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;
Tokenizer::~Tokenizer() = default;

Result<Tokenizer, std::string> Tokenizer::from_json(std::string_view text) {
  try {
    const json j = json::parse(text);
    if (!j.is_object()) bad("tokenizer.json does not describe a tokenizer");
    auto impl = std::make_unique<Impl>();
    if (j.contains("added_tokens") && !j["added_tokens"].is_null()) {
      for (const json& t : j["added_tokens"]) {
        AddedToken a;
        a.content = t.at("content").get<std::string>();
        a.id = id_value(t.at("id"));
        a.single_word = flag(t, "single_word", false);
        a.lstrip = flag(t, "lstrip", false);
        a.rstrip = flag(t, "rstrip", false);
        // Without the key, special tokens are matched in the text as given and the others after
        // normalization.
        a.normalized = flag(t, "normalized", !flag(t, "special", false));
        if (a.content.empty()) continue;
        // The input is sanitized too, so both sides must have the same form to match. It comes
        // before the sort, which goes by the final byte length.
        a.content = utf8::sanitize(a.content);
        (a.normalized ? impl->normalized_added : impl->raw_added).push_back(std::move(a));
      }
      const auto longest_first = [](const AddedToken& x, const AddedToken& y) {
        return x.content.size() > y.content.size();
      };
      // split_added takes the first match in the list, so this order makes the longest one win.
      // Tokens of equal length keep the order of the file.
      std::stable_sort(impl->raw_added.begin(), impl->raw_added.end(), longest_first);
      std::stable_sort(impl->normalized_added.begin(), impl->normalized_added.end(), longest_first);
    }
    // A missing key is read as null, which the make functions treat as an absent part.
    impl->normalizer = make_normalizer(j.value("normalizer", json()));
    impl->pre_tokenizer = make_pre_tokenizer(j.value("pre_tokenizer", json()));
    if (!j.contains("model")) bad("tokenizer.json has no model");
    impl->model.emplace(make_model(j["model"]));
    impl->single = make_template(j.value("post_processor", json()));
    // Needs the template, and has to be done before set_truncation below, which subtracts this
    // count. A template with one start and one end token gives 2.
    for (const TemplateItem& item : impl->single) impl->special_count += item.ids.size();
    if (j.contains("truncation") && !j["truncation"].is_null()) impl->truncation = make_truncation(j["truncation"]);
    if (j.contains("padding") && !j["padding"].is_null()) impl->padding = make_padding(j["padding"]);
    Tokenizer tok(std::move(impl));
    if (tok.impl_->truncation) {
      // Sends the file's own limit through the same tests as a later call, so a description whose
      // limit does not fit fails to load.
      if (auto r = tok.set_truncation(*tok.impl_->truncation); !r) return fail(r.error());
    }
    return tok;
  } catch (const BadDescription& e) {
    return fail(e.message);
  } catch (const json::exception& e) {
    // json::exception derives from std::exception, so its handler has to come before the general
    // one to give this message.
    return fail("tokenizer.json is not a valid tokenizer description: " + std::string(e.what()));
  } catch (const std::exception& e) {
    return fail("tokenizer.json could not be read: " + std::string(e.what()));
  }
}

Result<Tokenizer, std::string> Tokenizer::from_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(path.filename().string() + " cannot be opened: " + std::strerror(errno));
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return fail(path.filename().string() + " cannot be read");
  return from_json(buf.str());
}

Result<void, std::string> Tokenizer::set_truncation(const Truncation& t) {
  const size_t special = impl_->special_count;
  // max_length includes the special tokens. A limit of 256 with 2 of them leaves room for 254, so
  // a stride of 253 is accepted and one of 254 refused.
  if (t.max_length < special) {
    return fail("the truncation length " + std::to_string(t.max_length) + " leaves no room for the " +
                std::to_string(special) + " special tokens");
  }
  const size_t room = t.max_length - special;
  if (t.stride > 0 && t.stride >= room) {
    return fail("the truncation stride " + std::to_string(t.stride) + " is not smaller than the room of " +
                std::to_string(room) + " tokens left after the special tokens");
  }
  // Stored only after both tests, so a refused call leaves the former limit in force.
  impl_->truncation = t;
  return {};
}

size_t Tokenizer::special_token_count() const { return impl_->special_count; }

Result<Encoding, std::string> Tokenizer::encode(std::string_view input, bool add_special_tokens) const {
  const Impl& m = *impl_;
  std::vector<Segment> raw;
  // This first cut comes before normalization, so a raw token is recognized even if the normalizer
  // would change its characters.
  split_added(utf8::sanitize(input), true, m.raw_added, raw);

  std::vector<Segment> segments;
  for (Segment& s : raw) {
    if (s.added) {
      segments.push_back(std::move(s));
      continue;
    }
    if (m.normalizer) m.normalizer->apply(s.text);
    // An empty segment must not go on: Metaspace with Always would turn it into a lone mark, and
    // the text would gain a token that it does not hold.
    if (s.text.empty()) continue;
    // The tokens from the first cut skip this second one and keep their place between the
    // segments.
    split_added(s.text, s.at_start, m.normalized_added, segments);
  }

  std::vector<uint32_t> seq;
  for (const Segment& s : segments) {
    if (s.added) {
      seq.push_back(s.id);
      continue;
    }
    // Without a pre-tokenizer the whole segment goes to the model as one piece.
    std::vector<Piece> pieces{{s.text, s.at_start}};
    if (m.pre_tokenizer) pieces = m.pre_tokenizer->split(std::move(pieces));
    for (const Piece& p : pieces) {
      // The ids of all pieces gather in seq in text order, and one failed piece fails the whole
      // call.
      if (auto r = m.model->tokenize(p.text, seq); !r) return fail(r.error());
    }
  }

  if (m.truncation) {
    const size_t special = add_special_tokens ? m.special_count : 0;
    // The min keeps the unsigned subtraction from wrapping. With a limit of 128 and 2 special
    // tokens the room is 126, or 128 when they are not added.
    const size_t room = m.truncation->max_length - std::min(special, m.truncation->max_length);
    if (seq.size() > room) {
      // LongestFirst and OnlyFirst come to the same for one text. OnlySecond gives an error, but
      // only when the text is too long.
      if (m.truncation->strategy == TruncationStrategy::OnlySecond) {
        return fail(std::string("the text cannot be cut to length: the word list cuts only a second text"));
      }
      if (m.truncation->direction == Side::Right) {
        seq.resize(room);
      } else {
        // Left drops ids from the front: with a room of 2, [1, 2, 3, 4] becomes [3, 4], where
        // Right would keep [1, 2].
        seq.erase(seq.begin(), seq.end() - static_cast<std::ptrdiff_t>(room));
      }
    }
  }

  Encoding e;
  // Adds to the three vectors together, so they stay of equal length and an index means the same
  // token in each.
  const auto push = [&](uint32_t id, uint32_t type) {
    e.ids.push_back(id);
    e.type_ids.push_back(type);
    e.attention_mask.push_back(1);
  };
  if (add_special_tokens) {
    // The special tokens are added after the cut, so truncation cannot remove them.
    for (const TemplateItem& item : m.single) {
      if (item.sequence) {
        for (uint32_t id : seq) push(id, item.type_id);
      } else {
        for (uint32_t id : item.ids) push(id, item.type_id);
      }
    }
  } else {
    for (uint32_t id : seq) push(id, 0);
  }

  if (m.padding) {
    const Padding& p = *m.padding;
    size_t target = p.fixed ? p.length : e.ids.size();
    // Rounds up to the next multiple: 10 ids with a multiple of 8 give 10 + (8 - 2) = 16.
    if (p.multiple > 0 && target % p.multiple != 0) target += p.multiple - target % p.multiple;
    // A fixed length below the number of ids pads nothing and cuts nothing.
    if (target > e.ids.size()) {
      const size_t n = target - e.ids.size();
      // Takes the position anew for each vector, since an iterator belongs to one vector alone.
      const auto at = [&](auto& v) { return p.direction == Side::Right ? v.end() : v.begin(); };
      e.ids.insert(at(e.ids), n, p.pad_id);
      e.type_ids.insert(at(e.type_ids), n, p.pad_type_id);
      // The 0 marks padding, where push wrote 1 for real tokens.
      e.attention_mask.insert(at(e.attention_mask), n, 0u);
    }
  }
  return e;
}

}  // namespace tavix_analysis
