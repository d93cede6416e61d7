#pragma once
// ToUnicode character maps.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavix_pdf::cmap {

struct Range {
  uint32_t low;
  uint32_t high;
  std::vector<uint16_t> start;  // UTF-16 code units of the first code's text
};

struct ArrayRange {
  uint32_t low;
  std::vector<std::string> texts;
};

struct CMap {
  std::vector<Range> ranges;
  std::vector<ArrayRange> array_ranges;
  std::unordered_map<uint32_t, std::string> singles;
  unsigned code_len = 1;  // bytes per code, 1 to 4

  std::optional<std::string> lookup(uint32_t code) const;
  bool empty() const { return ranges.empty() && array_ranges.empty() && singles.empty(); }
};

inline constexpr uint64_t kMaxCMapOps = 1000000;
inline constexpr size_t kMaxCMapEntries = 100000;

// Bytes taken two by two, high byte first; an odd last byte is dropped.
std::vector<uint16_t> units_of(std::string_view bytes);

CMap parse_cmap(std::string_view data);

}  // namespace tavix_pdf::cmap
