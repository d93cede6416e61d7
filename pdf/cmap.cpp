/*
 * Reads a ToUnicode CMap into lookup tables and turns character codes into UTF-8 text. parse_cmap
 * takes the operators from content::parse and files their operands as single codes, as ranges with
 * a starting text, or as ranges with one text per code. CMap::lookup then tries these three in
 * that order. Codes are kept as plain numbers without their length.
 */
#include "pdf/cmap.hpp"

#include <algorithm>

#include "pdf/content.hpp"
#include "pdf/unicode.hpp"

namespace tavix_pdf::cmap {

using content::Operand;

std::vector<uint16_t> units_of(std::string_view bytes) {
  std::vector<uint16_t> out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<uint16_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                        static_cast<unsigned char>(bytes[i + 1])));
  return out;
}

namespace {

uint32_t code_of(std::string_view bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes.size() && i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return v;
}

std::string utf16_text(std::string_view bytes) { return unicode::from_utf16(units_of(bytes)); }

}  // namespace

CMap parse_cmap(std::string_view data) {
  CMap map;
  // Zero marks that no codespace has been seen; the widest one found replaces it, and 1 is used if
  // there is none.
  map.code_len = 0;
  size_t entries = 0;
  for (auto& op : content::parse(data, kMaxCMapOps)) {
    auto& v = op.operands;
    if (op.op == "endcodespacerange") {
      for (size_t i = 0; i + 1 < v.size(); i += 2) {
        if (!v[i].is(Operand::Kind::String)) continue;
        map.code_len = std::max<unsigned>(map.code_len, static_cast<unsigned>(std::min<size_t>(v[i].bytes.size(), 4)));
      }
    } else if (op.op == "endbfchar") {
      for (size_t i = 0; i + 1 < v.size(); i += 2) {
        if (!v[i].is(Operand::Kind::String) || !v[i + 1].is(Operand::Kind::String)) continue;
        map.singles[code_of(v[i].bytes)] = utf16_text(v[i + 1].bytes);
        ++entries;
      }
    } else if (op.op == "endbfrange") {
      for (size_t i = 0; i + 2 < v.size(); i += 3) {
        if (!v[i].is(Operand::Kind::String) || !v[i + 1].is(Operand::Kind::String)) continue;
        uint32_t low = code_of(v[i].bytes), high = code_of(v[i + 1].bytes);
        if (high < low) continue;
        // A range counts as one entry however many codes it spans, and the limit is tested only
        // between operators.
        ++entries;
        auto& dst = v[i + 2];
        if (dst.is(Operand::Kind::String)) {
          map.ranges.push_back(Range{low, high, units_of(dst.bytes)});
        } else if (dst.is(Operand::Kind::Array)) {
          ArrayRange r{low, {}};
          r.texts.reserve(dst.items.size());
          // Elements that are not strings become empty texts, so the later ones keep their place
          // relative to r.low.
          for (auto& e : dst.items) r.texts.push_back(e.is(Operand::Kind::String) ? utf16_text(e.bytes) : std::string());
          map.array_ranges.push_back(std::move(r));
        }
      }
    } else {
      continue;
    }
    if (entries > kMaxCMapEntries) break;
  }
  if (map.code_len == 0) map.code_len = 1;
  return map;
}

// A code found nowhere gives nothing, while an array element that was no string gives an empty
// text.
std::optional<std::string> CMap::lookup(uint32_t code) const {
  if (auto it = singles.find(code); it != singles.end()) return it->second;
  for (const auto& r : ranges) {
    if (code < r.low || code > r.high) continue;
    if (r.start.empty()) return std::nullopt;
    auto units = r.start;
    // Only the last UTF-16 unit counts up: a range from 0x20 whose text starts at 0041 gives 0043
    // for code 0x22. A prefix, or the high half of a surrogate pair, stays as it is.
    units.back() = static_cast<uint16_t>(units.back() + (code - r.low));
    return unicode::from_utf16(units);
  }
  for (const auto& r : array_ranges) {
    if (code < r.low) continue;
    // Array ranges store no upper end, so the number of texts is what bounds them.
    uint64_t at = code - r.low;
    if (at < r.texts.size()) return r.texts[at];
  }
  return std::nullopt;
}

}  // namespace tavix_pdf::cmap
