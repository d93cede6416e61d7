/*
 * Turns UTF-16 units or raw bytes into valid UTF-8 and trims Unicode white space from text. Both
 * conversions get their U+FFFD from append_utf8, while sanitize_utf8 and the trimming read through
 * the strict decode_one and so agree on what is valid. The functions share no state.
 */
#include "pdf/unicode.hpp"

namespace tavix_pdf::unicode {

void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC takes this branch and becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string from_utf16(const std::vector<uint16_t>& units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      char32_t lo = units[i + 1];
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
      ++i;
    } else {
      append_utf8(out, u);  // a lone surrogate becomes U+FFFD there
    }
  }
  return out;
}

namespace {

// Decodes one UTF-8 sequence at `i`; returns its length, or 0 when invalid.
size_t decode_one(std::string_view s, size_t i, char32_t& c) {
  // The caller must pass i below s.size(). When 0 is returned, c may hold a partial value and must
  // not be used.
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  size_t len;
  char32_t min;
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    c = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    c = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    c = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Rejects overlong forms such as E0 80 80 (0, below 0x800), encoded surrogates, and values such
  // as F4 90 80 80 (0x110000).
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    char32_t c;
    size_t n = decode_one(bytes, i, c);
    if (n == 0) {
      append_utf8(out, 0xFFFD);
      // Skipping one byte, not the expected length, keeps good text after a broken sequence: E2 82
      // 41 becomes two U+FFFD and then A.
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

namespace {

// Length of the white space at the start of valid UTF-8 text.
size_t leading_space(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    size_t n = decode_one(s, i, c);
    if (n == 0 || !is_white_space(c)) break;
    i += n;
  }
  return i;
}

// Where the white space at the end of the text begins.
size_t trailing_space_start(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    size_t start = end - 1;
    // Steps back over at most three continuation bytes, since a sequence has at most four bytes.
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
      --start;
    char32_t c;
    size_t n = decode_one(s, start, c);
    // The sequence must reach exactly to end. For a space followed by a stray 80, n is 1 but the
    // span is 2, so nothing is trimmed.
    if (n != end - start || !is_white_space(c)) break;
    end = start;
  }
  return end;
}

}  // namespace

std::string trim_end(std::string_view text) { return std::string(text.substr(0, trailing_space_start(text))); }

std::string trim(std::string_view text) {
  std::string_view rest = text.substr(leading_space(text));
  return std::string(rest.substr(0, trailing_space_start(rest)));
}

}  // namespace tavix_pdf::unicode
