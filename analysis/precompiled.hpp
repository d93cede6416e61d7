#pragma once
// The character map that sentencepiece compiles into a model ("precompiled
// charsmap"): a double-array trie from input strings to replacement strings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tavix_analysis {

class PrecompiledMap {
 public:
  // From the decoded bytes: u32 trie size in bytes (little-endian), the trie
  // units, then the NUL-terminated replacement strings.
  static tavix_core::Result<PrecompiledMap, std::string> parse(std::string_view bytes);

  // Applies the map to each grapheme cluster of valid UTF-8 text: a short
  // cluster is looked up whole, otherwise (or when it has no entry) each of
  // its characters is looked up on its own.
  std::string normalize(std::string_view text) const;

  // The replacement of the shortest entry that is a prefix of chunk.
  std::optional<std::string_view> transform(std::string_view chunk) const;

 private:
  std::vector<uint32_t> units_;
  std::string strings_;
};

}  // namespace tavix_analysis
