#pragma once
// The one way the analysis talks to a sentence model: text in, vector out.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tavix_analysis {

class Embedder {
 public:
  virtual ~Embedder() = default;
  // The text's vector (unit length unless all zero), or a message the user
  // reads as the reason of a failed run.
  virtual tavix_core::Result<std::vector<float>, std::string> embed(std::string_view text) = 0;
  // Names the model; cached vectors are stored under it, so another model
  // never reuses them.
  virtual std::string_view version() const = 0;
};

}  // namespace tavix_analysis
