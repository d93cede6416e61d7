#include "formats/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>

namespace tavix_formats {

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool is_numeric(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

char32_t next_char(std::string_view s, size_t& i) {
  uint8_t b0 = static_cast<uint8_t>(s[i]);
  size_t need;
  char32_t c;
  if (b0 < 0x80) {
    ++i;
    return b0;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (s.size() - i <= need) {
    ++i;
    return 0xFFFD;
  }
  for (size_t k = 1; k <= need; ++k) {
    uint8_t t = static_cast<uint8_t>(s[i + k]);
    if ((t & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (t & 0x3F);
  }
  i += need + 1;
  return c;
}

std::optional<uint64_t> parse_decimal(std::string_view s, uint64_t max) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<uint64_t>(c - '0');
    if (v > (max - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::string_view trim_white_space(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t j = start;
    if (!is_white_space(next_char(s, j))) break;
    start = j;
  }
  size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last character.
    size_t k = end - 1;
    while (k > start && (static_cast<uint8_t>(s[k]) & 0xC0) == 0x80 && end - k < 4) --k;
    size_t j = k;
    if (!is_white_space(next_char(s, j)) || j != end) break;
    end = k;
  }
  return s.substr(start, end - start);
}

size_t prefix_bytes(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); ++k) next_char(s, i);
  return i;
}

std::string upper_case(std::string_view s) {
  if (s.size() > static_cast<size_t>(INT32_MAX)) return std::string(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool has_alphanumeric(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      if ((b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z')) return true;
      ++i;
      continue;
    }
    if (is_alphanumeric(next_char(s, i))) return true;
  }
  return false;
}

}  // namespace tavix_formats
