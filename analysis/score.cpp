/*
 * Prepares a text for embedding and ranks categories by the cosine similarity of their vectors to
 * a document's vector. prepare works on the text before there is a vector, normalize scales a
 * vector in place, and score compares, filters and sorts. They share no state and do not call each
 * other.
 */
#include "analysis/score.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

#include "analysis/utf8.hpp"

namespace tavix_analysis::score {
namespace {

constexpr size_t kMaxChars = 2000;
constexpr float kMinSimilarity = 0.4f;
// Added to the best similarity, hence negative: a best of 0.70 sets the threshold at 0.55.
constexpr float kBestMargin = -0.15f;

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const int8_t t = u_charType(u);
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

}  // namespace

std::optional<std::string> prepare(std::string_view text) {
  // One pass without storage (texts can be large): where the trimmed text
  // starts and ends, and whether it holds a letter or digit.
  size_t first = std::string_view::npos, last_end = 0;
  bool any = false;
  for (size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    if (!utf8::is_white_space(d.cp)) {
      if (first == std::string_view::npos) first = i;
      // Moves on with each character that is not white space, so inner spaces stay: " a b " gives
      // first = 1 and last_end = 4.
      last_end = i + d.len;
      if (!any) any = is_alphanumeric(d.cp);
    }
    i += d.len;
  }
  if (first == std::string_view::npos || !any) return std::nullopt;
  std::string out;
  size_t count = 0;
  // The limit counts decoded characters, not bytes. An invalid sequence counts as one and takes
  // three bytes in the result.
  for (size_t i = first; i < last_end && count < kMaxChars; ++count) {
    const utf8::Decoded d = utf8::decode(text, i);
    if (d.valid) {
      out.append(text.substr(i, d.len));
    } else {
      utf8::append(out, 0xFFFD);
    }
    i += d.len;
  }
  return out;
}

void normalize(std::vector<float>& v) {
  float sum = 0.0f;
  for (float x : v) sum += x * x;
  if (sum > 0.0f) {
    const float norm = std::sqrt(sum);
    for (float& x : v) x /= norm;
  }
}

std::vector<ScoreEntry> score(std::span<const float> v, std::span<const CategoryVec> categories) {
  std::vector<ScoreEntry> kept;
  for (const CategoryVec& c : categories) {
    // Vectors of different lengths are compared over their common part, and an empty one drops the
    // category.
    const size_t n = std::min(v.size(), c.vec.size());
    if (n == 0) continue;
    float d = 0.0f, a = 0.0f, b = 0.0f;
    for (size_t i = 0; i < n; ++i) {
      d += v[i] * c.vec[i];
      a += v[i] * v[i];
      b += c.vec[i] * c.vec[i];
    }
    if (a == 0.0f || b == 0.0f) continue;
    // Both lengths are divided out here, so neither vector has to be of unit length. The test
    // above keeps a zero vector from causing a division by zero.
    const float sim = d / (std::sqrt(a) * std::sqrt(b));
    // A NaN fails this comparison and is never kept.
    if (sim >= kMinSimilarity) kept.emplace_back(c.key, sim);
  }
  // Kept values are all >= 0.4, so plain ordering equals the IEEE total order.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const ScoreEntry& x, const ScoreEntry& y) { return x.second > y.second; });
  if (kept.empty()) return kept;
  const float threshold = kept.front().second + kBestMargin;
  std::vector<ScoreEntry> out;
  for (const ScoreEntry& e : kept) {
    if (e.second >= threshold || out.empty()) out.push_back(e);
  }
  return out;
}

}  // namespace tavix_analysis::score
