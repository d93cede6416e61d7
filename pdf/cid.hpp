#pragma once
// Text for composite fonts that carry no ToUnicode map: character codes to
// CIDs through the font's CMap (Identity, one of the predefined CMaps of
// poppler-data, or one embedded in the file), and CIDs to text through the
// embedded font program's own 'cmap' table or the registered character
// collection's table (Adobe-Japan1, -GB1, -CNS1, -Korea1).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavix_pdf::cid {

// Where Debian's poppler-data keeps the CMaps and collection tables.
inline constexpr const char* kDataDir = "/usr/share/poppler";

inline constexpr size_t kMaxCidEntries = 200000;  // ranges and singles of one CMap
inline constexpr int kMaxUseDepth = 4;            // CMaps that build on CMaps
inline constexpr size_t kMaxGlyphMappings = 131072;

struct CodeSpace {
  unsigned len = 1;  // 1 to 4 bytes
  std::array<uint8_t, 4> low{}, high{};
};

struct CidRange {
  uint32_t low = 0, high = 0, cid = 0;
  unsigned len = 1;
};

struct CodeMap {
  bool identity = false;  // two-byte codes that are their own CIDs
  std::vector<CodeSpace> spaces;
  std::vector<CidRange> ranges;                   // in the order read
  std::unordered_map<uint64_t, uint32_t> singles;  // (len << 32 | code) to CID

  // The length of the code that starts at `at` (at least 1, never past the
  // end of `bytes`), and the code itself.
  size_t next(std::string_view bytes, size_t at, uint32_t& code) const;
  std::optional<uint32_t> cid(uint32_t code, unsigned len) const;
};

// A CMap program's codespace ranges and cidrange/cidchar entries; a
// "usecmap" of a predefined CMap brings its entries in first.
CodeMap parse_code_map(std::string_view data, int depth = 0);

// A predefined CMap by name (such as 90ms-RKSJ-H), read once per process;
// nothing when the name is not one or poppler-data is missing.
std::shared_ptr<const CodeMap> predefined(std::string_view name);

// CID to Unicode of a registered collection by its ordering (Japan1, GB1,
// CNS1, Korea1); 0 stands for no character. Read once per process.
std::shared_ptr<const std::vector<char32_t>> collection(std::string_view ordering);

// Glyph id to character from the Unicode subtables of a TrueType or
// OpenType font program's 'cmap' table; empty when it has none.
std::unordered_map<uint16_t, char32_t> glyph_chars(std::string_view font);

// CID to glyph id of a CID-keyed CFF program (bare, or the 'CFF ' table of
// an OpenType font): the inverse of its charset. Nothing when the program is
// not CID-keyed, in which case CIDs are glyph ids.
std::optional<std::unordered_map<uint32_t, uint16_t>> cff_cid_glyphs(std::string_view program);

}  // namespace tavix_pdf::cid
