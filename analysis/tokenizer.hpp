#pragma once
// Reads a tokenizer description ("tokenizer.json", the format of the Hugging
// Face tokenizers library) and encodes text to token ids with it: added
// tokens, normalizers, pre-tokenizers, the unigram model, the post-processor
// that adds the special tokens, truncation and padding.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tavix_analysis {

struct Encoding {
  std::vector<uint32_t> ids;
  std::vector<uint32_t> type_ids;
  std::vector<uint32_t> attention_mask;  // 1 for tokens, 0 for padding
};

enum class TruncationStrategy { LongestFirst, OnlyFirst, OnlySecond };
enum class Side { Right, Left };

struct Truncation {
  size_t max_length = 512;  // special tokens included
  size_t stride = 0;
  TruncationStrategy strategy = TruncationStrategy::LongestFirst;
  Side direction = Side::Right;  // Right cuts the end of the text
};

class Tokenizer {
 public:
  static tavix_core::Result<Tokenizer, std::string> from_json(std::string_view json);
  static tavix_core::Result<Tokenizer, std::string> from_file(const std::filesystem::path& path);

  Tokenizer(Tokenizer&&) noexcept;
  Tokenizer& operator=(Tokenizer&&) noexcept;
  ~Tokenizer();

  // Replaces the truncation the file set (if any).
  tavix_core::Result<void, std::string> set_truncation(const Truncation& t);

  tavix_core::Result<Encoding, std::string> encode(std::string_view text, bool add_special_tokens) const;

  // How many tokens the post-processor adds to one text.
  size_t special_token_count() const;

  struct Impl;

 private:
  explicit Tokenizer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavix_analysis
