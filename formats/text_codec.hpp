#pragma once
// The hand-coded decoders every reader needs: UTF-8, UTF-16 and windows-1252,
// following the WHATWG Encoding Standard. Output is always valid UTF-8;
// malformed input becomes U+FFFD.

#include <cstdint>
#include <span>
#include <string>

namespace tavix_formats {

void append_utf8(std::string& out, char32_t c);

bool is_valid_utf8(std::span<const uint8_t> bytes);

// Each maximal subpart of an ill-formed sequence becomes one U+FFFD.
std::string decode_utf8(std::span<const uint8_t> bytes);

// Unpaired surrogates and a final odd byte become U+FFFD.
std::string decode_utf16(std::span<const uint8_t> bytes, bool little_endian);

// The character of UTF-16 code units at `i`, a surrogate pair read whole
// (`i` moves past its first half); an unpaired surrogate is U+FFFD.
inline char32_t utf16_char_at(std::span<const uint16_t> units, size_t& i) {
  const char32_t c = units[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
    ++i;
    return 0x10000 + ((c - 0xD800) << 10) + (units[i] - 0xDC00);
  }
  return c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c;
}

// Every byte maps to a character (the five unassigned bytes to C1 controls).
std::string decode_windows1252(std::span<const uint8_t> bytes);
char32_t windows1252_char(uint8_t b);

inline std::span<const uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace tavix_formats
