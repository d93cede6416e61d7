#include "formats/text_codec.hpp"

namespace tavix_formats {

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace {

// Decodes one scalar at bytes[i]; on success advances i past it. On failure
// advances i past the maximal subpart (at least one byte) and returns false.
bool next_utf8(std::span<const uint8_t> b, size_t& i, char32_t& c) {
  uint8_t b0 = b[i];
  if (b0 < 0x80) {
    c = b0;
    ++i;
    return true;
  }
  size_t need;
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++i;
    return false;
  }
  size_t j = i + 1;
  for (size_t k = 0; k < need; ++k, ++j) {
    if (j >= b.size() || b[j] < lo || b[j] > hi) {
      i = j;  // the bytes so far form the maximal subpart
      return false;
    }
    c = (c << 6) | (b[j] & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  i = j;
  return true;
}

}  // namespace

bool is_valid_utf8(std::span<const uint8_t> bytes) {
  size_t i = 0;
  char32_t c;
  while (i < bytes.size()) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    if (!next_utf8(bytes, i, c)) return false;
  }
  return true;
}

std::string decode_utf8(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  char32_t c;
  while (i < bytes.size()) {
    size_t start = i;
    if (next_utf8(bytes, i, c)) {
      out.append(reinterpret_cast<const char*>(bytes.data() + start), i - start);
    } else {
      append_utf8(out, 0xFFFD);
    }
  }
  return out;
}

std::string decode_utf16(std::span<const uint8_t> bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](size_t i) -> char16_t {
    return little_endian ? static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8))
                         : static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1]);
  };
  size_t n = bytes.size() / 2;
  for (size_t k = 0; k < n; ++k) {
    char16_t u = unit(2 * k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < n) {
      char16_t v = unit(2 * (k + 1));
      if (v >= 0xDC00 && v <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(v) - 0xDC00));
        ++k;
        continue;
      }
    }
    append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : char32_t(u));
  }
  if (bytes.size() % 2) append_utf8(out, 0xFFFD);
  return out;
}

char32_t windows1252_char(uint8_t b) {
  static const char16_t high[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  if (b >= 0x80 && b <= 0x9F) return high[b - 0x80];
  return b;
}

std::string decode_windows1252(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (uint8_t b : bytes) append_utf8(out, windows1252_char(b));
  return out;
}

}  // namespace tavix_formats
