/*
 * Reads a serialized double-array trie and uses it to replace short strings. parse splits the
 * bytes into units_ and strings_, transform walks units_ for one chunk and ends at an offset into
 * strings_, and normalize cuts a text into grapheme clusters with ICU and calls transform on them.
 * The lookups change neither member.
 */
#include "analysis/precompiled.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>

#include "analysis/utf8.hpp"

namespace tavix_analysis {
namespace {

// Double-array unit fields (the layout of the darts-clone library).
bool has_leaf(uint32_t u) { return ((u >> 8) & 1) != 0; }
uint32_t value_of(uint32_t u) { return u & 0x7FFFFFFFu; }
// Bit 31 stays in the result. Value units have it set, so they cannot be taken for the label of a
// byte.
uint32_t label_of(uint32_t u) { return u & (0x80000000u | 0xFFu); }
// Bit 9 asks for 8 more bits of shift, since (1 << 9) >> 6 is 8. So 0x400 gives 1 and 0x600 gives
// 256.
uint32_t offset_of(uint32_t u) { return (u >> 10) << ((u & (1u << 9)) >> 6); }

struct BreakCloser {
  void operator()(UBreakIterator* b) const { ubrk_close(b); }
};
struct TextCloser {
  void operator()(UText* t) const { utext_close(t); }
};

}  // namespace

tavix_core::Result<PrecompiledMap, std::string> PrecompiledMap::parse(std::string_view bytes) {
  if (bytes.size() < 4) return tavix_core::fail(std::string("the precompiled character map is too short"));
  const auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
  const uint32_t trie_size = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
  // Whole units, at least one, and no more than what follows the 4-byte header: the loop and the
  // substr below rely on this.
  if (trie_size % 4 != 0 || trie_size > bytes.size() - 4 || trie_size == 0) {
    return tavix_core::fail(std::string("the precompiled character map is damaged"));
  }
  PrecompiledMap m;
  m.units_.resize(trie_size / 4);
  for (size_t i = 0; i < m.units_.size(); ++i) {
    const size_t at = 4 + i * 4;
    m.units_[i] = byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24;
  }
  m.strings_.assign(bytes.substr(4 + trie_size));
  return m;
}

std::optional<std::string_view> PrecompiledMap::transform(std::string_view chunk) const {
  if (units_.empty() || chunk.empty()) return std::nullopt;
  uint32_t pos = offset_of(units_[0]);
  for (char ch : chunk) {
    const auto c = static_cast<unsigned char>(ch);
    // The child for a byte sits at the parent's offset XOR that byte, and its label must equal the
    // byte. Otherwise the slot belongs to another parent or is free.
    pos ^= c;
    if (pos >= units_.size()) return std::nullopt;
    const uint32_t unit = units_[pos];
    if (label_of(unit) != c) return std::nullopt;
    pos ^= offset_of(unit);
    // The first leaf on the way answers: with entries for "a" and "ab", the chunk "ab" gets the
    // replacement of "a", and the callers put it in place of the whole chunk.
    if (has_leaf(unit)) {
      if (pos >= units_.size()) return std::nullopt;
      const uint32_t at = value_of(units_[pos]);
      if (at >= strings_.size()) return std::nullopt;
      const size_t end = strings_.find('\0', at);
      // The view points into strings_, so it is good only as long as this map lives unchanged.
      return std::string_view(strings_).substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
  }
  return std::nullopt;
}

std::string PrecompiledMap::normalize(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  const auto by_chars = [&](std::string_view g) {
    for (size_t i = 0; i < g.size();) {
      const utf8::Decoded d = utf8::decode(g, i);
      const std::string_view ch = g.substr(i, d.len);
      if (auto r = transform(ch)) {
        out.append(*r);
      } else {
        out.append(ch);
      }
      i += d.len;
    }
  };
  const auto by_grapheme = [&](std::string_view g) {
    // The limit counts bytes: "e" with a combining acute accent has 1 + 2 = 3 and is first looked
    // up whole.
    if (g.size() < 6) {
      if (auto r = transform(g)) {
        out.append(*r);
        return;
      }
    }
    by_chars(g);
  };

  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, TextCloser> ut(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  std::unique_ptr<UBreakIterator, BreakCloser> bi;
  if (U_SUCCESS(status)) bi.reset(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
  if (U_SUCCESS(status)) ubrk_setUText(bi.get(), ut.get(), &status);
  if (U_FAILURE(status)) {
    // Without cluster boundaries every character stands alone.
    by_chars(text);
    return out;
  }
  // With UTF-8 UText, indexes are byte offsets.
  int32_t start = ubrk_first(bi.get());
  // end is exclusive and becomes the next start. An empty text gives UBRK_DONE at once and so an
  // empty result.
  for (int32_t end = ubrk_next(bi.get()); end != UBRK_DONE; start = end, end = ubrk_next(bi.get())) {
    by_grapheme(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
  }
  return out;
}

}  // namespace tavix_analysis
