#pragma once
// The nine fixed Auto tag categories and the building of their vectors.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/embedder.hpp"
#include "core/result.hpp"

namespace tavix_analysis {

struct Category {
  std::string_view key;    // stored in the library and sent to the front end
  std::string_view label;  // what the user sees
  std::array<std::string_view, 4> descriptions;  // two English, French, German
};

// Order matters: it is the order of the vectors, of tie-breaking and of the
// front end's list.
extern const std::array<Category, 9> CATEGORIES;

struct CategoryVec {
  std::string_view key;  // points into CATEGORIES (static storage)
  std::vector<float> vec;
};

namespace categories {

// The label of a key, compared exactly; nothing for an unknown key.
std::optional<std::string_view> name_of(std::string_view key);

// One unit vector per category in table order, from the embeddings of its
// descriptions; the embedder's first error ends it.
tavix_core::Result<std::vector<CategoryVec>, std::string> category_vectors(Embedder& embedder);

}  // namespace categories
}  // namespace tavix_analysis
