#include "pdf/layout.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>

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

struct Key {
  int64_t x, y;
  std::string text;
  bool operator==(const Key&) const = default;
};

struct KeyHash {
  size_t operator()(const Key& k) const {
    size_t h = std::hash<std::string>()(k.text);
    h ^= std::hash<int64_t>()(k.x) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<int64_t>()(k.y) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

double max3(double a, double b, double c) { return std::fmax(std::fmax(a, b), c); }

}  // namespace

std::string lay_out(std::vector<page::Run> runs) {
  std::erase_if(runs, [](const page::Run& r) { return r.text.empty(); });
  {
    std::unordered_set<Key, KeyHash> seen;
    seen.reserve(runs.size());
    std::vector<page::Run> kept;
    kept.reserve(runs.size());
    for (auto& r : runs) {
      if (seen.insert(Key{half_units(r.x), half_units(r.y), r.text}).second) kept.push_back(std::move(r));
    }
    runs = std::move(kept);
  }
  if (runs.size() >= 2) {
    std::stable_sort(runs.begin(), runs.end(), [](const page::Run& a, const page::Run& b) {
      int64_t ay = order_key(a.y), by = order_key(b.y);
      if (ay != by) return ay > by;
      return order_key(a.x) < order_key(b.x);
    });
  }
  std::vector<Line> lines;
  for (auto& r : runs) {
    if (!lines.empty()) {
      Line& last = lines.back();
      if (std::fabs(last.y - r.y) <= 0.5 * max3(last.size, r.size, 1.0)) {
        last.runs.push_back(std::move(r));
        continue;
      }
    }
    Line line;
    line.y = r.y;
    line.size = r.size;
    line.runs.push_back(std::move(r));
    lines.push_back(std::move(line));
  }

  std::string out;
  const Line* previous = nullptr;
  for (auto& line : lines) {
    if (line.runs.size() >= 2) {
      std::stable_sort(line.runs.begin(), line.runs.end(),
                       [](const page::Run& a, const page::Run& b) { return order_key(a.x) < order_key(b.x); });
    }
    std::string text;
    double right = -std::numeric_limits<double>::infinity();
    bool first = true;
    for (auto& r : line.runs) {
      if (!first && r.x - right > 0.15 * std::fmax(r.size, 1.0) && (text.empty() || text.back() != ' ') &&
          r.text.front() != ' ')
        text.push_back(' ');
      first = false;
      text += r.text;
      right = std::fmax(right, r.x + r.width);
    }
    text = unicode::trim_end(text);
    if (text.empty()) continue;
    if (previous) {
      out.push_back('\n');
      if (previous->y - line.y > 1.8 * std::fmax(previous->size, line.size)) out.push_back('\n');
    }
    out += text;
    previous = &line;
  }
  return out;
}

}  // namespace tavix_pdf::layout
