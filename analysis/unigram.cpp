/*
 * Splits a word into the vocabulary pieces whose scores add up to the highest total and appends
 * their ids to the caller's list. Building the model checks the vocabulary and derives the lookup
 * map, the longest piece length and the unknown score, which splitting then only reads. Splitting
 * runs forward over byte offsets to record the best way to reach each one, walks those records
 * back from the end, then turns the pieces into ids in text order.
 */
#include "analysis/unigram.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "analysis/utf8.hpp"

namespace tavix_analysis {
namespace {

// Score of an unknown character below the least likely piece, as
// sentencepiece does.
constexpr double kUnknownPenalty = 10.0;

}  // namespace

tavix_core::Result<Unigram, std::string> Unigram::make(std::vector<std::pair<std::string, double>> vocab,
                                                       std::optional<uint32_t> unk_id, bool byte_fallback) {
  if (vocab.empty()) return tavix_core::fail(std::string("the word list's vocabulary is empty"));
  // Keeps each id below the largest uint32_t, which tokenize reserves as its marker for unknown
  // text.
  if (vocab.size() > std::numeric_limits<uint32_t>::max()) {
    return tavix_core::fail(std::string("the word list's vocabulary is too large"));
  }
  if (unk_id && *unk_id >= vocab.size()) {
    return tavix_core::fail(std::string("the word list's unknown token id is outside its vocabulary"));
  }
  Unigram u;
  double min_score = std::numeric_limits<double>::infinity();
  for (size_t i = 0; i < vocab.size(); ++i) {
    min_score = std::min(min_score, vocab[i].second);
    u.max_piece_ = std::max(u.max_piece_, vocab[i].first.size());
    // The first of duplicated pieces wins.
    u.ids_.emplace(vocab[i].first, static_cast<uint32_t>(i));
  }
  // With a lowest piece score of -12, an unknown character costs -22.
  u.unk_score_ = min_score - kUnknownPenalty;
  u.vocab_ = std::move(vocab);
  u.unk_id_ = unk_id;
  u.byte_fallback_ = byte_fallback;
  return u;
}

std::optional<uint32_t> Unigram::id_of(std::string_view piece) const {
  auto it = ids_.find(piece);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

tavix_core::Result<void, std::string> Unigram::tokenize(std::string_view word, std::vector<uint32_t>& ids) const {
  if (word.empty()) return {};
  constexpr uint32_t kUnknown = std::numeric_limits<uint32_t>::max();
  struct Best {
    double score = 0.0;
    size_t from = 0;
    uint32_t id = 0;
    bool reached = false;
  };
  const size_t n = word.size();
  std::vector<Best> best(n + 1);
  best[0].reached = true;
  for (size_t at = 0; at < n;) {
    const size_t char_len = utf8::decode(word, at).len;
    if (!best[at].reached) {
      at += char_len;
      continue;
    }
    const double here = best[at].score;
    bool single = false;
    const size_t longest = std::min(max_piece_, n - at);
    for (size_t len = 1; len <= longest; ++len) {
      auto it = ids_.find(word.substr(at, len));
      if (it == ids_.end()) continue;
      const double cand = here + vocab_[it->second].second;
      Best& b = best[at + len];
      // With a = -1, b = -1 and ab = -1.5, offset 2 of "ab" keeps -1.5 from offset 0, since a + b
      // gives only -2. On a tie the earlier start stays, so the longer last piece wins.
      if (!b.reached || cand > b.score) b = {cand, at, it->second, true};
      if (len == char_len) single = true;
    }
    // A longer piece starting here does not count: without this step the next character could be
    // unreachable and the walk back would have no path.
    if (!single) {
      const double cand = here + unk_score_;
      Best& b = best[at + char_len];
      if (!b.reached || cand > b.score) b = {cand, at, kUnknown, true};
    }
    at += char_len;
  }

  // Walk back from the end; pieces come out last first.
  struct Piece {
    size_t from, to;
    uint32_t id;
  };
  std::vector<Piece> pieces;
  for (size_t end = n; end > 0;) {
    const Best& b = best[end];
    // The vocabulary's own unknown piece, matched by its text, is treated like uncovered text, so
    // it also fuses and takes the byte fallback.
    const bool unknown = b.id == kUnknown || (unk_id_ && b.id == *unk_id_);
    if (unknown && !pieces.empty() && pieces.back().id == kUnknown) {
      pieces.back().from = b.from;  // fuse runs of unknown characters
    } else {
      pieces.push_back({b.from, end, unknown ? kUnknown : b.id});
    }
    end = b.from;
  }
  std::reverse(pieces.begin(), pieces.end());

  for (const Piece& p : pieces) {
    if (p.id != kUnknown) {
      ids.push_back(p.id);
      continue;
    }
    if (byte_fallback_) {
      std::vector<uint32_t> bytes;
      bool all = true;
      // All or nothing: bytes C3 A9 need both <0xC3> and <0xA9>, otherwise the whole run becomes
      // one unknown id.
      for (size_t i = p.from; i < p.to && all; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "<0x%02X>", static_cast<unsigned char>(word[i]));
        auto id = id_of(name);
        if (id) {
          bytes.push_back(*id);
        } else {
          all = false;
        }
      }
      if (all) {
        ids.insert(ids.end(), bytes.begin(), bytes.end());
        continue;
      }
    }
    if (!unk_id_) {
      // Ids of earlier pieces have already been appended to the caller's list at this point.
      return tavix_core::fail(std::string("the word list has no unknown token for text it does not cover"));
    }
    ids.push_back(*unk_id_);
  }
  return {};
}

}  // namespace tavix_analysis
