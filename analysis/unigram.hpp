#pragma once
// The unigram word-piece model: the most likely split of a word into pieces
// of the vocabulary (Viterbi over piece log-probabilities).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace tavix_analysis {

class Unigram {
 public:
  // vocab in id order with each piece's score; unk_id names the piece used
  // for characters no piece covers.
  static tavix_core::Result<Unigram, std::string> make(std::vector<std::pair<std::string, double>> vocab,
                                                       std::optional<uint32_t> unk_id, bool byte_fallback);

  // Appends the ids of word's pieces; runs of unknown characters become one
  // unknown piece (or their bytes, with byte fallback).
  tavix_core::Result<void, std::string> tokenize(std::string_view word, std::vector<uint32_t>& ids) const;

  std::optional<uint32_t> id_of(std::string_view piece) const;
  size_t size() const { return vocab_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::vector<std::pair<std::string, double>> vocab_;
  std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> ids_;
  std::optional<uint32_t> unk_id_;
  bool byte_fallback_ = false;
  double unk_score_ = 0.0;
  size_t max_piece_ = 0;
};

}  // namespace tavix_analysis
