#pragma once
// Text preparation before embedding, and the scoring of a document vector
// against the category vectors.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/categories.hpp"

namespace tavix_analysis::score {

// (category key, similarity); the key points into CATEGORIES.
using ScoreEntry = std::pair<std::string_view, float>;

// The beginning of a document's text worth embedding: trimmed of Unicode
// white space, cut at 2,000 characters; nothing when no letter or digit is
// left. Invalid UTF-8 bytes come out as U+FFFD.
std::optional<std::string> prepare(std::string_view text);

// Scales to unit length in f32; an all-zero or empty vector stays as it is.
void normalize(std::vector<float>& v);

// Cosine similarity against each category; keeps those at 0.4 or more that
// are within 0.15 of the best, best first (ties in table order).
std::vector<ScoreEntry> score(std::span<const float> v, std::span<const CategoryVec> categories);

}  // namespace tavix_analysis::score
