#pragma once
// Fonts as the page interpreter needs them: bytes to character codes, codes
// to text, and each code's advance width.


#include "pdf/qpdf.hpp"

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf/cid.hpp"
#include "pdf/cmap.hpp"

namespace tavix_pdf::font {

struct Glyph {
  std::string text;  // possibly empty
  double width = 0;  // text-space units per unit of font size
};

inline constexpr size_t kMaxCidWidths = 100000;
inline constexpr uint64_t kMaxRangeSpan = 65535;

struct Font {
  std::vector<double> widths;                                       // simple fonts: 256 entries
  std::optional<std::array<std::optional<char32_t>, 256>> codes;    // present for simple fonts
  std::optional<cmap::CMap> to_unicode;
  std::unordered_map<uint32_t, double> cid_widths;                  // composite fonts
  unsigned code_len = 1;
  double default_width = 0.6;
  // Composite fonts without ToUnicode: codes to CIDs, and CIDs to text
  // through the embedded font's glyphs or the character collection.
  std::shared_ptr<const cid::CodeMap> code_map;
  std::shared_ptr<const std::vector<char32_t>> collection;
  std::unordered_map<uint16_t, char32_t> glyph_chars;
  std::optional<std::vector<uint16_t>> cid_to_gid;  // absent: the identity
  std::optional<std::unordered_map<uint32_t, uint16_t>> cff_glyphs;  // CID-keyed CFF: CID to glyph

  // Never fails: what is missing or malformed falls back to a default.
  // `cap` bounds the decoded size of the ToUnicode stream.
  static Font load(QPDFObjectHandle dict, uint64_t cap);
  // The fields must not change once decode has run: simple fonts keep the
  // glyph of each code they have decoded.
  std::vector<Glyph> decode(std::string_view bytes) const;
  // The same into `out` (emptied first), whose room a caller can reuse.
  void decode(std::string_view bytes, std::vector<Glyph>& out) const;
  std::optional<char32_t> cid_char(uint32_t cid) const;

 private:
  Glyph simple_glyph(unsigned char b) const;
  mutable std::array<Glyph, 256> simple_{};
  mutable std::bitset<256> simple_known_;
};

std::optional<uint8_t> base_of(std::string_view name);

}  // namespace tavix_pdf::font
