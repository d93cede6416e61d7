/*
 * Turns raw text into escaped SVG character data and maps font faces, symbol codes and charset
 * bytes to forms SVG can use. Both escape and flowing write through escape_into, which filters
 * with kept before escaping, so markup added by flowing stays intact. The functions share no
 * mutable state and can be called in any order.
 */
#include "render/svg_text.hpp"

#include <cctype>

#include "formats/codepage.hpp"
#include "formats/text_codec.hpp"
#include "formats/unicode.hpp"

namespace tavix_render::svg_text {

bool xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Stricter than XML itself: tab, line feed and carriage return are dropped too, with no space in
// their place, so "a", tab, "b" becomes "ab".
bool kept(char32_t c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && xml_char(c); }

void escape_into(std::string& out, std::string_view text) {
  // The loop has no increment because next_char advances i by reference, even for characters that
  // are then skipped.
  for (size_t i = 0; i < text.size();) {
    const char32_t c = tavix_formats::next_char(text, i);
    // Past U+10FFFF is no character at all; an encoded surrogate stands alone.
    if (!kept(c)) continue;
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: tavix_formats::append_utf8(out, c);
    }
  }
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  escape_into(out, text);
  return out;
}

std::string flowing(std::string_view text) {
  size_t chars = 0;
  // UTF-8 continuation bytes look like 10xxxxxx, so C3 A9 counts as one character.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  if (chars <= kRunChars) return escape(text);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t from = 0; from < text.size();) {
    // A run ends before the lead byte of its kRunChars + 1st character.
    size_t to = from, seen = 0;
    for (; to < text.size(); ++to) {
      // Continuation bytes never reach seen++, so a cut cannot split a sequence; 2 * kRunChars + 1
      // characters give two full runs and one of a single character.
      if ((static_cast<unsigned char>(text[to]) & 0xC0) != 0x80 && seen++ == kRunChars) break;
    }
    // The first run is the text's own: WebKit fits a text to its textLength
    // only when its first child is character data.
    if (from > 0) out += "<tspan>";
    escape_into(out, text.substr(from, to - from));
    if (from > 0) out += "</tspan>";
    from = to;
  }
  return out;
}

const char* generic_family(std::string_view face) {
  std::string low(face);
  for (char& c : low) c = char(std::tolower(static_cast<unsigned char>(c)));
  static constexpr std::string_view kSerif[] = {"times",   "georgia",   "garamond",     "cambria",
                                                "palatino", "book antiqua", "bookman", "century schoolbook",
                                                "baskerville", "constantia"};
  // Matches substrings of the lowered name, so "Times New Roman" is serif; table entries must be
  // lower case.
  for (std::string_view name : kSerif)
    if (low.find(name) != std::string::npos) return "serif";
  return "sans-serif";
}

char32_t symbol_glyph(tavix_formats::SymbolFace face, char32_t code) {
  const char32_t c = tavix_formats::face_char(face, code);
  // Zero means no glyph outside the private use area was found.
  return tavix_formats::is_private_use(c) ? 0 : c;
}

std::string ansi_text(uint8_t charset, std::span<const uint8_t> bytes) {
  constexpr uint8_t kMac = 77, kOem = 255;
  if (charset == kOem) return tavix_formats::decode_cp437(bytes);
  const uint16_t page = charset == kMac ? 10000 : tavix_formats::charset_code_page(charset);
  // A page of 0 falls back to 1252.
  return tavix_formats::codepage_encoding(page ? page : 1252).decode_without_bom(bytes);
}

}  // namespace tavix_render::svg_text
