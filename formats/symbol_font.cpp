#include "formats/symbol_font.hpp"

namespace tavix_formats {

char32_t symbol_char(uint16_t code) {
  static constexpr char16_t kLower[26] = {0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9,
                                          0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1,
                                          0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6};
  static constexpr char16_t kUpper[26] = {0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399,
                                          0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F, 0x03A0, 0x0398, 0x03A1,
                                          0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396};
  if (code >= 0x61 && code <= 0x7A) return kLower[code - 0x61];
  if (code >= 0x41 && code <= 0x5A) return kUpper[code - 0x41];
  switch (code) {
    case 0xA3: return 0x2264;
    case 0xA5: return 0x221E;
    case 0xAB: return 0x2194;
    case 0xAC: return 0x2190;
    case 0xAE: return 0x2192;
    case 0xB0: return 0x00B0;
    case 0xB1: return 0x00B1;
    case 0xB3: return 0x2265;
    case 0xB4: return 0x00D7;
    case 0xB6: return 0x2202;
    case 0xB7: return 0x2022;
    case 0xB8: return 0x00F7;
    case 0xB9: return 0x2260;
    case 0xD1: return 0x2207;
    case 0xD5: return 0x220F;
    case 0xD6: return 0x221A;
    case 0xE5: return 0x2211;
    case 0xF2: return 0x222B;
    default: break;
  }
  if ((code >= 0xD800 && code <= 0xDFFF) || code < 0x20 || (code >= 0x7F && code <= 0x9F)) return U'?';
  return code;
}

char32_t marker_char(char32_t c) {
  if (c == 0x00B7 || is_private_use(c)) return 0x2022;
  if ((c >= 0xD800 && c <= 0xDFFF) || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return 0x2022;
  return c;
}

bool is_symbol_face_name(std::string_view name) {
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  static constexpr std::string_view kFaces[] = {"symbol",     "opensymbol", "starsymbol", "wingdings",
                                                "wingdings 2", "wingdings 3", "webdings",  "zapfdingbats",
                                                "zapf dingbats", "mt extra", "marlett"};
  for (std::string_view f : kFaces) {
    if (f.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < f.size() && same; ++i) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == f[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace tavix_formats
