#include "pdf/layout.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "pdf/unicode.hpp"

namespace tavix_pdf::layout {

namespace {

// IEEE 754 totalOrder as a signed integer key, so sorts never see NaN trouble.
int64_t order_key(double v) {
  auto bits = std::bit_cast<int64_t>(v);
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

// round(2·v) as a signed 64-bit integer, saturating; NaN counts as 0.
int64_t half_units(double v) {
  double r = std::round(2.0 * v);
  if (std::isnan(r)) return 0;
  if (r >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

// A run's place and text, for dropping the same text drawn twice at one place.
struct Key {
  int64_t x, y;
  std::string_view text;
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  size_t operator()(const Key& k) const {
    size_t h = std::hash<std::string_view>()(k.text);
    h ^= std::hash<int64_t>()(k.x) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<int64_t>()(k.y) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

// A kept run in the sorts: its keys and its index. Runs carry their text,
// so moving them in the sorts cost more than the rest of the layout.
struct Item {
  int64_t y, x;
  uint32_t run;
};

double max3(double a, double b, double c) { return std::fmax(std::fmax(a, b), c); }

}  // namespace

std::string lay_out(std::vector<page::Run> runs) {
  std::vector<Item> items;
  items.reserve(runs.size());
  {
    // The runs kept so far, by key, in a table of their indices (open
    // addressing): a node per run would cost more than the rest of the layout.
    size_t size = 16;
    while (size < 2 * runs.size()) size <<= 1;
    std::vector<uint32_t> table(size, 0);  // index + 1; 0 is a free slot
    std::vector<Key> keys(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      const auto& r = runs[i];
      if (r.text.empty()) continue;
      keys[i] = Key{half_units(r.x), half_units(r.y), r.text};
      bool seen = false;
      for (size_t at = KeyHash()(keys[i]) & (size - 1);; at = (at + 1) & (size - 1)) {
        if (table[at] == 0) {
          table[at] = static_cast<uint32_t>(i + 1);
          break;
        }
        if (keys[table[at] - 1] == keys[i]) {
          seen = true;
          break;
        }
      }
      if (!seen) items.push_back(Item{order_key(r.y), order_key(r.x), static_cast<uint32_t>(i)});
    }
  }
  // Top to bottom, then left to right; equal places keep the drawing order.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.y != b.y) return a.y > b.y;
    if (a.x != b.x) return a.x < b.x;
    return a.run < b.run;
  });

  // Lines as ranges of `items`; a line's height and size are its first run's.
  struct Span {
    size_t begin, end;
    double y, size;
  };
  std::vector<Span> lines;
  for (size_t k = 0; k < items.size(); ++k) {
    const auto& r = runs[items[k].run];
    if (!lines.empty()) {
      Span& last = lines.back();
      if (std::fabs(last.y - r.y) <= 0.5 * max3(last.size, r.size, 1.0)) {
        last.end = k + 1;
        continue;
      }
    }
    lines.push_back(Span{k, k + 1, r.y, r.size});
  }

  std::string out;
  const Span* previous = nullptr;
  std::string text;
  for (const auto& line : lines) {
    const auto first = items.begin() + static_cast<ptrdiff_t>(line.begin);
    const auto last = items.begin() + static_cast<ptrdiff_t>(line.end);
    if (line.end - line.begin >= 2)
      std::stable_sort(first, last, [](const Item& a, const Item& b) { return a.x < b.x; });
    text.clear();
    double right = -std::numeric_limits<double>::infinity();
    bool at_start = true;
    for (auto it = first; it != last; ++it) {
      const auto& r = runs[it->run];
      if (!at_start && r.x - right > 0.15 * std::fmax(r.size, 1.0) && (text.empty() || text.back() != ' ') &&
          r.text.front() != ' ')
        text.push_back(' ');
      at_start = false;
      text += r.text;
      right = std::fmax(right, r.x + r.width);
    }
    const std::string kept = unicode::trim_end(text);
    if (kept.empty()) continue;
    if (previous) {
      out.push_back('\n');
      if (previous->y - line.y > 1.8 * std::fmax(previous->size, line.size)) out.push_back('\n');
    }
    out += kept;
    previous = &line;
  }
  return out;
}

}  // namespace tavix_pdf::layout
