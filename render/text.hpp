#pragma once
// Plain-text and Markdown files as one flow document without page breaks.
// Never fails: every byte sequence gives a document.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "render/document.hpp"

namespace tavix_render::text {

inline constexpr const char* kLongNotice = "This file is long, so only the first part is shown.";
inline constexpr size_t kMaxBytes = 4'194'304;
inline constexpr size_t kMaxBlocks = 100'000;
// Past either count of "|" Markdown is read without tables.
inline constexpr size_t kMaxTablePipes = 100'000;
inline constexpr size_t kMaxRowPipes = 256;

Document read(std::span<const uint8_t> bytes, bool markdown);

// A run of the text in the font "monospace" and nothing else.
Run mono(std::string_view text);

// Folds the events of the CommonMark parser into blocks.
struct Md {
  std::vector<Block> blocks;
  std::vector<Run> runs;
  std::vector<bool> lists;  // innermost last: true = numbered
  std::vector<Cell> row;
  std::optional<std::vector<std::vector<Cell>>> table;
  size_t count = 0;
  uint32_t bold = 0, italic = 0, strike = 0;
  std::optional<uint8_t> heading;
  bool code = false;
  bool head = false;

  // The pending runs become one paragraph; nothing when none is pending.
  void flush();
  // A run of `text` styled by the open spans.
  Run run(std::string text) const;
};

// The text the reader works on: decoded, then cut to kMaxBytes at a
// character boundary; `cut` says whether anything was left out.
std::string decode(std::span<const uint8_t> bytes, bool& cut);

}  // namespace tavix_render::text
