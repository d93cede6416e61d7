/*
 * Turns what a user typed into search inputs: FTS5 match expressions for the full text, and LIKE
 * conditions, trigram matches and a two-character term for file names. Each path takes out NUL
 * bytes, splits the text into words and quoted phrases, and drops pieces without a letter or
 * number. The full-text and name paths share that splitting but treat trailing stars and short
 * words differently. Nothing is kept between calls.
 */
#include "index/search_text.hpp"

#include <unicode/uchar.h>

#include "core/text.hpp"

namespace tavix_index::search {
namespace {

using tavix_core::text::next_code_point;

bool is_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool is_alnum(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  if (u_isUAlphabetic(cp)) return true;
  // The alphabetic property leaves out digits, so the number categories are tested as well; a
  // character such as "½" counts too.
  int8_t t = u_charType(cp);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

bool has_alnum(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size())
    if (is_alnum(next_code_point(s, pos))) return true;
  return false;
}

struct Piece {
  std::string_view text;
  bool phrase;
};

// The pieces are views into `s`, so the caller must keep that buffer alive while it uses them;
// this is why callers hold the cleaned text in a named local. `foo "bar baz` gives the word foo
// and the phrase bar baz: an unclosed quote runs to the end. An empty pair of quotes gives an
// empty piece, which callers skip.
std::vector<Piece> split(std::string_view s) {
  std::vector<Piece> out;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t start = pos;
    char32_t c = next_code_point(s, pos);
    if (is_space(c)) continue;
    if (c == '"') {
      size_t end = s.find('"', pos);
      if (end == std::string_view::npos) {
        out.push_back({s.substr(pos), true});
        pos = s.size();
      } else {
        out.push_back({s.substr(pos, end - pos), true});
        pos = end + 1;
      }
      continue;
    }
    // A word runs to the next white space or double quote; the quote is left
    // for the loop, where it opens a phrase.
    size_t end = pos;
    while (end < s.size()) {
      size_t here = end;
      char32_t d = next_code_point(s, end);
      if (is_space(d) || d == '"') {
        // The decoder has already moved past the delimiter, so step back to leave it out of the
        // word.
        end = here;
        break;
      }
    }
    out.push_back({s.substr(start, end - start), false});
    pos = end;
  }
  return out;
}

std::string_view strip_stars(std::string_view s) {
  while (!s.empty() && s.back() == '*') s.remove_suffix(1);
  return s;
}

// U+0000 is taken out before anything else: FTS5 reads it as the end of
// its expression (and answers "unterminated string"), and no name holds it.
std::string without_nul(std::string_view s) {
  std::string out(s);
  std::erase(out, '\0');
  return out;
}

}  // namespace

std::vector<std::string> fts_phrases(std::string_view typed) {
  const std::string text = without_nul(typed);
  std::vector<std::string> out;
  for (const Piece& p : split(text)) {
    if (p.text.empty() || !has_alnum(p.text)) continue;
    std::string_view core = strip_stars(p.text);
    bool prefix = false;
    // A word of two or more characters matches as a prefix, a single character only with a typed
    // star: `ab` gives "ab"*, `a` gives "a", and `a*` gives "a"*. A quoted phrase is never a
    // prefix.
    if (!p.phrase) prefix = p.text.back() == '*' || tavix_core::text::code_point_count(core) >= 2;
    std::string one = "\"";
    // No escaping is needed, as splitting leaves no double quote inside a piece.
    one += core;
    one += '"';
    if (prefix) one += '*';
    out.push_back(std::move(one));
  }
  return out;
}

std::optional<std::string> fts_query(std::string_view typed) { return fts_query(fts_phrases(typed)); }

std::optional<std::string> fts_query(const std::vector<std::string>& phrases) {
  std::string out;
  for (const auto& p : phrases) {
    // FTS5 reads a space between strings as AND.
    if (!out.empty()) out += ' ';
    out += p;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool one_phrase(std::string_view typed) {
  const std::string text = without_nul(typed);
  int phrases = 0;
  for (const Piece& p : split(text)) {
    if (p.text.empty() || !has_alnum(p.text)) continue;
    // An unquoted word, or a second phrase, settles the answer at once.
    if (!p.phrase || ++phrases > 1) return false;
    // Two runs of letters or digits make two tokens at least.
    int runs = 0;
    bool in_run = false;
    for (size_t pos = 0; pos < p.text.size();) {
      const bool a = is_alnum(next_code_point(p.text, pos));
      // Counts only the step into a run, so "foo-bar" has two and "foo" one.
      runs += a && !in_run;
      in_run = a;
    }
    if (runs < 2) return false;
  }
  return phrases == 1;
}

std::vector<std::string> name_terms(std::string_view typed) {
  const std::string text = without_nul(typed);
  std::vector<std::string> out;
  for (const Piece& p : split(text)) {
    // Stars inside quotes are kept and must then appear in the name.
    std::string_view term = p.phrase ? p.text : strip_stars(p.text);
    if (term.empty() || !has_alnum(term)) continue;
    out.emplace_back(term);
  }
  return out;
}

std::string like_pattern(std::string_view term) {
  std::string out = "%";
  for (char c : term) {
    // With these escaped, `50%` becomes `%50\%%` and matches a literal percent sign.
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

NameClause name_clause(std::string_view text) {
  auto terms = name_terms(text);
  // A constant false condition, so a search without terms finds no name.
  if (terms.empty()) return NameClause{std::string("0"), {}};
  std::string cond("(");
  std::vector<std::string> params;
  for (size_t i = 0; i < terms.size(); ++i) {
    if (i) cond += " AND ";
    cond += "files.name LIKE ? ESCAPE '\\'";
    params.push_back(like_pattern(terms[i]));
  }
  cond += ")";
  return NameClause{std::move(cond), std::move(params)};
}

std::optional<std::string> name_trigrams(std::string_view text) {
  std::string out;
  for (const auto& t : name_terms(text)) {
    // Characters are counted, not bytes, so "é1" is too short despite its three bytes.
    if (tavix_core::text::code_point_count(t) < 3) continue;
    if (!out.empty()) out += ' ';
    out += '"' + t + '"';
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> name_pair(std::string_view text) {
  for (auto& t : name_terms(text))
    if (tavix_core::text::code_point_count(t) == 2) return std::move(t);
  return std::nullopt;
}

}  // namespace tavix_index::search
