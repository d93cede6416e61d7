#include "formats/word_fib.hpp"

#include <algorithm>

#include "formats/codepage.hpp"
#include "formats/le.hpp"
#include "formats/unicode.hpp"
#include "formats/text_codec.hpp"

namespace tavix_formats::word {

using tavix_core::fail;

tavix_core::Result<FibHead, Error> fib_head(Bytes w) {
  if (w.size() < 2) return fail(Error::HeaderDamaged);
  FibHead h;
  h.ident = le::u16(w, 0);
  if (h.ident != kIdentWord97 && h.ident != kIdentWord6) return fail(Error::NotWord);
  if (w.size() < 12) return fail(Error::HeaderDamaged);
  h.nfib = le::u16(w, 2);
  h.flags = le::u16(w, 10);
  return h;
}

tavix_core::Result<Fib97, Error> fib97(Bytes w) {
  uint64_t n = w.size();
  if (n < 34) return fail(Error::HeaderDamaged);
  Fib97 f;
  uint64_t csw = le::u16(w, 32);
  f.rglw = 36 + 2 * csw;
  if (f.rglw > n) return fail(Error::HeaderDamaged);
  f.cslw = le::u16(w, 34 + 2 * csw);
  f.base = f.rglw + 4 * uint64_t{f.cslw};
  if (f.base + 274 > n) return fail(Error::HeaderDamaged);
  auto lw = [&](uint64_t off) -> uint32_t { return off + 4 <= 4 * uint64_t{f.cslw} ? le::u32(w, f.rglw + off) : 0; };
  f.ccp_text = lw(12);
  f.ccp_ftn = lw(16);
  f.ccp_hdd = lw(20);
  f.ccp_mcr = lw(24);
  f.ccp_atn = lw(28);
  f.ccp_edn = lw(32);
  f.fc_clx = le::u32(w, f.base + 266);
  f.lcb_clx = le::u32(w, f.base + 270);
  return f;
}

std::optional<FcLcb> fc_lcb(Bytes w, const Fib97& fib, uint32_t k) {
  uint64_t at = fib.base + 2 + 8 * uint64_t{k};
  auto fc = le::u32_at(w, at);
  auto lcb = le::u32_at(w, at + 4);
  if (!fc || !lcb) return std::nullopt;
  return FcLcb{*fc, *lcb};
}

tavix_core::Result<std::vector<Piece>, Error> piece_table(Bytes clx) {
  uint64_t len = clx.size();
  if (len == 0) return fail(Error::TextTableDamaged);
  uint64_t pos = 0;
  for (;;) {
    uint8_t type = clx[pos];
    if (type == 1) {
      if (pos + 3 > len) return fail(Error::TextTableDamaged);
      pos += 3 + uint64_t{le::u16(clx, pos + 1)};
      if (pos >= len) return fail(Error::TextTableDamaged);
      continue;
    }
    if (type != 2 || pos + 5 > len) return fail(Error::TextTableDamaged);
    uint64_t l = le::u32(clx, pos + 1);
    if (pos + 5 + l > len || l < 4 || (l - 4) % 12 != 0) return fail(Error::TextTableDamaged);
    Bytes plc = clx.subspan(pos + 5, l);
    uint64_t count = (l - 4) / 12;
    std::vector<Piece> out;
    out.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
      uint32_t a = le::u32(plc, 4 * i), b = le::u32(plc, 4 * (i + 1));
      out.push_back({b >= a ? uint64_t{b - a} : 0, le::u32(plc, 4 * (count + 1) + 8 * i + 2)});
    }
    return out;
  }
}

tavix_core::Result<void, Error> append_chars(Bytes w, uint64_t start, uint64_t count, bool utf16,
                                             std::vector<char32_t>& out, uint64_t room) {
  uint64_t len = utf16 ? (count > UINT64_MAX / 2 ? UINT64_MAX : count * 2) : count;
  uint64_t end = start > UINT64_MAX - len ? UINT64_MAX : start + len;
  if (end > w.size()) return fail(Error::TextCutShort);
  count = std::min(count, room);
  // The list grows geometrically, so many small pieces cost linear time.
  if (!utf16) {
    for (uint64_t i = 0; i < count; ++i) out.push_back(windows1252_char(w[start + i]));
    return {};
  }
  for (uint64_t i = 0; i < count; ++i) {
    char32_t u = le::u16(w, start + 2 * i);
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < count) {
      char32_t lo = le::u16(w, start + 2 * i + 2);
      if (lo >= 0xDC00 && lo < 0xE000) {
        out.push_back(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        out.push_back(0);
        ++i;
        continue;
      }
    }
    out.push_back(u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
  }
  return {};
}

std::optional<std::vector<uint32_t>> plc_positions(Bytes plc, uint32_t entry_size) {
  if (plc.size() < 4) return std::nullopt;
  uint64_t n = (plc.size() - 4) / (uint64_t{entry_size} + 4);
  std::vector<uint32_t> out;
  out.reserve(n + 1);
  for (uint64_t i = 0; i <= n; ++i) {
    auto v = le::u32_at(plc, 4 * i);
    if (!v || (!out.empty() && *v < out.back())) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

tavix_core::Result<Bytes, Error> word6_clx(Bytes w) {
  if (w.size() < 360) return fail(Error::HeaderDamaged);
  auto s = le::slice(w, le::u32(w, 352), le::u32(w, 356));
  if (!s) return fail(Error::TextTableDamaged);
  return *s;
}

tavix_core::Result<TextRange, Error> word6_range(Bytes w) {
  if (w.size() < 32) return fail(Error::HeaderDamaged);
  return TextRange{le::u32(w, 24), le::u32(w, 28)};
}

uint16_t word6_code_page(Bytes w) {
  if (w.size() < 22) return 1252;
  if (w[18] == 1 || le::u16(w, 20) == 256) return 10000;
  uint16_t lid = le::u16(w, 6);
  switch (lid & 0x3FF) {  // the primary language
    case 0x02: case 0x19: case 0x22: case 0x23: case 0x2F: return 1251;  // Bulgarian, Russian, Ukrainian, Belarusian, Macedonian
    case 0x05: case 0x0E: case 0x15: case 0x18: case 0x1B: case 0x1C: case 0x24: return 1250;  // Czech, Hungarian, Polish, Romanian, Slovak, Albanian, Slovenian
    case 0x1A: return (lid == 0x0C1A || lid == 0x1C1A) ? 1251 : 1250;  // Serbian Cyrillic, else Croatian / Serbian Latin
    case 0x08: return 1253;  // Greek
    case 0x1F: return 1254;  // Turkish
    case 0x0D: return 1255;  // Hebrew
    case 0x01: case 0x20: case 0x29: return 1256;  // Arabic, Urdu, Farsi
    case 0x25: case 0x26: case 0x27: return 1257;  // Estonian, Latvian, Lithuanian
    case 0x2A: return 1258;  // Vietnamese
    case 0x1E: return 874;   // Thai
    case 0x11: return 932;   // Japanese
    case 0x12: return 949;   // Korean
    case 0x04: return (lid == 0x0404 || lid == 0x0C04 || lid == 0x1404) ? 950 : 936;  // Chinese
    default: return 1252;
  }
}

void append_word6_chars(Bytes text, uint16_t code_page, std::vector<char32_t>& out, uint64_t room) {
  text = text.first(static_cast<size_t>(std::min<uint64_t>(text.size(), room)));
  if (code_page == 1252) {
    for (uint8_t b : text) out.push_back(windows1252_char(b));
    return;
  }
  std::string s = codepage_encoding(code_page).decode_without_bom(text);
  for (size_t i = 0; i < s.size() && room > 0; --room) out.push_back(next_char(s, i));
}

tavix_core::Result<Fib2, Error> fib2(Bytes f) {
  if (f.size() < 56) return fail(Error::HeaderDamaged);
  Fib2 h;
  h.nfib = le::u16(f, 2);
  h.flags = le::u16(f, 10);
  h.fc_min = le::u32(f, 24);
  h.fc_mac = le::u32(f, 28);
  h.ccp_text = le::u32(f, 52);
  if (f.size() >= 166) {
    h.fc_plcfbte_chpx = le::u32(f, 0xA0);
    h.cb_plcfbte_chpx = le::u16(f, 0xA4);
  }
  if (f.size() >= 292) {
    h.has_clx = true;
    h.fc_clx = le::u32(f, 286);
    h.lcb_clx = le::u16(f, 290);
  }
  return h;
}

std::optional<std::vector<Piece2>> pieces2(Bytes f, const Fib2& fib) {
  if (!fib.has_clx || fib.lcb_clx == 0) return std::nullopt;
  auto block = le::slice(f, fib.fc_clx, fib.lcb_clx);
  if (!block) return std::nullopt;
  Bytes b = *block;
  uint64_t len = b.size(), pos = 0;
  while (pos < len) {
    uint8_t type = b[pos];
    if (pos + 3 > len) return std::nullopt;
    uint64_t size = le::u16(b, pos + 1);
    if (type == 1) {
      pos += 3 + size;
      continue;
    }
    if (type != 2 || pos + 3 + size > len || size < 16) return std::nullopt;
    Bytes plc = b.subspan(pos + 3, size);
    uint64_t n = (size - 4) / 12;
    std::vector<Piece2> out;
    out.reserve(n);
    for (uint64_t i = 0; i < n; ++i)
      out.push_back({le::u32(plc, 4 * i), le::u32(plc, 4 * (i + 1)), le::u32(plc, 4 * (n + 1) + 8 * i + 2)});
    return out;
  }
  return std::nullopt;
}

}  // namespace tavix_formats::word
