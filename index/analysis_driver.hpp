#pragma once
// Runs the semantic analysis over the files that were read but not yet
// analysed. The library cannot see the analysis module (it builds later), so
// the embedder, the text preparation and the scoring reach it through the
// small interfaces below, which the analysis side fills in.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "index/db.hpp"

namespace tavix_index::analysis {

using db::Res;

// (category key, similarity), best first.
using Categories = std::vector<std::pair<std::string, float>>;

struct AnalysisProgress {
  uint32_t done = 0;   // files finished in this call, counting from 1
  uint32_t total = 0;  // length of this call's pending list
  bool operator==(const AnalysisProgress&) const = default;
};

// A sentence model: text in, vector out.
class Embedder {
 public:
  virtual ~Embedder() = default;
  // The vector, or the model's own message.
  virtual tavix_core::Result<std::vector<float>, std::string> embed(std::string_view text) = 0;
  // Names the model: the second key of the vector cache.
  virtual std::string_view version() const = 0;
};

// What the analysis does around the embedder.
struct Scoring {
  // The part of a text worth embedding; nothing when there is none.
  std::function<std::optional<std::string>(std::string_view text)> prepare;
  // The categories of a document vector (the category vectors are bound in).
  std::function<Categories(std::span<const float> vec)> score;
};

using Progress = std::function<void(AnalysisProgress)>;

// Analyses every file pending when the call starts, in id order, and returns
// how many it finished. The cancel flag is read before each file; an embedder
// failure ends the call with an Analysis error and leaves that file and
// those after it pending.
Res<uint32_t> analyse_pending(db::Db& db, Embedder& embedder, const Scoring& scoring,
                              const std::atomic<bool>& cancel, const Progress& progress);

// The vector cache's blob: each element as a little-endian IEEE 754 single,
// nothing else. Reading drops a trailing remainder of 1 to 3 bytes.
std::vector<uint8_t> to_blob(std::span<const float> vec);
std::vector<float> from_blob(std::span<const uint8_t> blob);

}  // namespace tavix_index::analysis
