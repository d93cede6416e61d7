#include "formats/word_fib.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "core/deadline_thread.hpp"
#include "formats/codepage.hpp"
#include "formats/le.hpp"
#include "formats/unicode.hpp"
#include "formats/text_codec.hpp"
#include "formats/word_symbols.hpp"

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

namespace {

constexpr uint64_t kFkpSize = 512;

Chp2 chpx2(Bytes page, uint64_t at) {
  Chp2 c;
  if (at == 0) return c;
  uint64_t n = le::u8(page, at);
  if (n == 0 || at + 1 + n > kFkpSize) return c;
  uint8_t flags = page[at + 1];
  c.bold = flags & 0x01;
  c.italic = flags & 0x02;
  c.strike = flags & 0x04;
  c.small_caps = flags & 0x20;
  c.caps = flags & 0x40;
  c.hidden = flags & 0x80;
  if (n >= 7) c.half_points = page[at + 1 + 6];
  return c;
}

}  // namespace

std::vector<ChpRun2> chp_runs2(Bytes f, const Fib2& fib) {
  std::vector<ChpRun2> out;
  if (f.size() < 166 || fib.nfib != 45 || fib.cb_plcfbte_chpx < 10) return out;
  uint64_t n = (uint64_t{fib.cb_plcfbte_chpx} - 4) / 6;
  uint64_t pages_at = uint64_t{fib.fc_plcfbte_chpx} + 4 * (n + 1);
  for (uint64_t i = 0; i < n; ++i) {
    auto pn = le::u16_at(f, pages_at + 2 * i);
    if (!pn) break;
    auto page = le::slice(f, uint64_t{*pn} * kFkpSize, kFkpSize);
    if (!page) continue;
    uint8_t count = (*page)[kFkpSize - 1];
    if (count < 1 || count > 101) continue;
    for (uint64_t j = 0; j < count; ++j) {
      uint64_t b = (*page)[4 * (count + 1) + j];
      out.push_back({le::u32(*page, 4 * j), le::u32(*page, 4 * j + 4), chpx2(*page, 2 * b)});
    }
  }
  return out;
}

bool FieldMarks::take(uint8_t b) {
  if (b == 0x13) {
    open_.push_back(false);
    ++in_instructions_;
  } else if (b == 0x14) {
    if (!open_.empty() && !open_.back()) {
      open_.back() = true;
      --in_instructions_;
    }
  } else if (b == 0x15) {
    if (!open_.empty()) {
      if (!open_.back()) --in_instructions_;
      open_.pop_back();
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace tavix_formats::word

namespace tavix_formats::word {

uint16_t font_code_page(uint8_t chs) {
  if (chs == 0) return 1252;
  if (chs == 77) return 10000;
  return charset_code_page(chs);  // 0 for default (1), symbol (2), OEM (255) and the rest
}

namespace {

// Operand sizes of the Word 6 sprms by opcode: 1-12 fixed, kByte a size byte
// leads the operand, kWord a u16 (the operand's length less one) does, kNone
// not defined.
constexpr int8_t kByte = -1, kWord = -2, kNone = -3;
constexpr std::array<int8_t, 256> kSprm6 = [] {
  std::array<int8_t, 256> t{};
  t.fill(kNone);
  auto set = [&](int a, int b, int8_t v) {
    for (int i = a; i <= b; ++i) t[static_cast<size_t>(i)] = v;
  };
  // Paragraphs.
  set(0, 0, 0), set(2, 2, 2), set(3, 3, kByte), set(4, 11, 1), set(12, 12, kByte), set(13, 14, 1), set(15, 15, kByte);
  set(16, 19, 2), set(20, 20, 4), set(21, 22, 2), set(23, 23, kByte), set(24, 25, 1), set(26, 28, 2);
  set(29, 29, 1), set(30, 36, 2), set(37, 37, 1), set(38, 43, 2), set(44, 44, 1), set(45, 49, 2);
  set(50, 51, 1), set(52, 52, 0);
  // Characters.
  set(65, 67, 1), set(68, 68, kByte), set(69, 69, 2), set(70, 70, 4), set(71, 71, 1), set(72, 72, 2);
  set(73, 73, 3), set(74, 74, kByte), set(75, 75, 1), set(80, 80, 2), set(81, 82, kByte), set(83, 83, 0);
  set(85, 92, 1), set(93, 93, 2), set(94, 94, 1), set(95, 95, 3), set(96, 97, 2), set(98, 98, 1);
  set(99, 99, 2), set(100, 100, 1), set(101, 101, 2), set(102, 102, 1), set(103, 103, kByte), set(104, 104, 1);
  set(105, 106, kByte), set(107, 107, 2), set(108, 108, kByte), set(109, 110, 2), set(117, 119, 1);
  set(120, 120, kByte), set(121, 124, 2);
  // Sections.
  set(131, 134, 1), set(135, 135, 1), set(136, 136, 2), set(137, 138, 1), set(139, 139, 2), set(140, 141, 1);
  set(142, 142, 1), set(143, 146, 2), set(147, 151, 1), set(152, 153, 2), set(154, 154, 1), set(155, 156, 2);
  set(157, 157, 1), set(158, 163, 2), set(164, 166, 2), set(167, 167, 1), set(168, 168, 2);
  // Tables.
  set(182, 184, 2), set(185, 186, 1), set(187, 187, 12), set(188, 188, kWord), set(189, 189, 2);
  set(190, 190, kWord), set(191, 191, kByte), set(192, 192, 4), set(193, 193, 5), set(194, 194, 4);
  set(195, 195, 2), set(196, 196, 4), set(197, 198, 2), set(199, 199, 5), set(200, 200, 4);
  return t;
}();

constexpr uint64_t kPage = 512;
constexpr uint8_t kSprm6CSymbol = 74;
constexpr size_t kMaxFonts6 = 1'024;
constexpr size_t kMaxStyles6 = 4'096;
constexpr size_t kMaxRuns6 = 1'000'000;

// The code page of each font of a Word 6 font table: a u16 total length,
// then FFNs of cbFfnM1 + 1 bytes with chs at 4 and the name from 6; and,
// when any is one, the face of symbols each font is.
std::vector<uint16_t> font_code_pages6(Bytes w, std::vector<SymbolFace>* faces = nullptr) {
  std::vector<uint16_t> out;
  std::vector<SymbolFace> named;
  bool symbols = false;
  auto fc = le::u32_at(w, kWord6Ffn), lcb = le::u32_at(w, kWord6Ffn + 4);
  if (!fc || !lcb || *lcb < 2) return out;
  auto t = le::slice(w, *fc, *lcb);
  if (!t) return out;
  uint64_t end = std::min<uint64_t>(t->size(), le::u16(*t, 0));
  for (uint64_t at = 2; at < end && out.size() < kMaxFonts6;) {
    uint64_t cb = uint64_t{(*t)[at]} + 1;
    if (cb < 6 || at + cb > end) break;
    out.push_back(font_code_page((*t)[at + 4]));
    if (faces) {
      const Bytes ffn = t->subspan(at + 6, cb - 6);
      const size_t n = std::find(ffn.begin(), ffn.end(), uint8_t{0}) - ffn.begin();
      named.push_back(symbol_face(std::string_view(reinterpret_cast<const char*>(ffn.data()), n)));
      symbols |= has_code_table(named.back());
    }
    at += cb;
  }
  if (faces && symbols) *faces = std::move(named);
  return out;
}

// The last sprmCFtc, sprmCIstd and sprmCSymbol of a Word 6 character grpprl.
struct Ftc6 {
  std::optional<uint16_t> ftc, istd;
  std::optional<Symbol> symbol;
};
Ftc6 ftc_of6(Bytes g) {
  Ftc6 r;
  for (size_t at = 0; at < g.size();) {
    auto n = sprm6_size(g, at);
    if (!n) break;
    if (g[at] == 93 && *n == 2) r.ftc = le::u16(g, at + 1);
    if (g[at] == 80 && *n == 2) r.istd = le::u16(g, at + 1);
    // sprmCSymbol: its size byte, the font, the character (one byte; two
    // where the size says so).
    if (g[at] == kSprm6CSymbol && *n >= 4)
      r.symbol = Symbol{le::u16(g, at + 2), *n >= 5 ? le::u16(g, at + 4) : uint16_t{g[at + 4]}};
    if (g[at] == 83) r = {};  // sprmCPlain: back to the style's look
    at += 1 + *n;
  }
  return r;
}

// The font of each style of a Word 6 style sheet, through its base styles
// (at most 24), the sheet's standard font where none sets one.
std::vector<uint16_t> style_fonts6(Bytes w) {
  std::vector<uint16_t> out;
  auto fc = le::u32_at(w, kWord6Stshf), lcb = le::u32_at(w, kWord6Stshf + 4);
  if (!fc || !lcb || *lcb < 2) return out;
  auto sheet = le::slice(w, *fc, *lcb);
  if (!sheet) return out;
  Bytes t = *sheet;
  uint64_t cbshi = le::u16(t, 0);
  if (cbshi < 4 || 2 + cbshi > t.size()) return out;
  const size_t cstd = std::min<size_t>(le::u16(t, 2), kMaxStyles6);
  const uint64_t base_len = le::u16(t, 4);
  const uint16_t standard = cbshi >= 14 ? le::u16(t, 14) : 0;
  std::vector<std::optional<uint16_t>> own(cstd), based(cstd);
  uint64_t at = 2 + cbshi;
  for (size_t i = 0; i < cstd; ++i) {
    auto cb = le::u16_at(t, at);
    if (!cb) break;
    auto std_bytes = le::slice(t, at + 2, *cb);
    at += 2 + uint64_t{*cb};
    if (!std_bytes || *cb < 8 || base_len + 1 > *cb) continue;
    Bytes s = *std_bytes;
    const uint16_t sgc = le::u16(s, 2) & 0xF, base = le::u16(s, 2) >> 4, cupx = le::u16(s, 4) & 0xF;
    if (base != 0xFFF) based[i] = base;
    uint64_t q = base_len + 1 + uint64_t{s[base_len]} + 1;  // the name: a length byte, the bytes, a zero
    // Paragraph styles hold their paragraph's UPX first, character styles only
    // the character one.
    const uint16_t chp_upx = sgc == 1 ? 1 : sgc == 2 ? 0 : 0xFFFF;
    for (uint16_t k = 0; k < cupx && k <= chp_upx; ++k) {
      q += q & 1;
      auto n = le::u16_at(s, q);
      if (!n || !le::fits(s, q + 2, *n)) break;
      if (k == chp_upx) own[i] = ftc_of6(s.subspan(q + 2, *n)).ftc;
      q += 2 + uint64_t{*n};
    }
  }
  out.assign(cstd, standard);
  for (size_t i = 0; i < cstd; ++i) {
    std::optional<size_t> s = i;
    for (int steps = 0; s && *s < cstd && steps < 24; ++steps) {
      if (own[*s]) {
        out[i] = *own[*s];
        break;
      }
      s = based[*s];
    }
  }
  return out;
}

// Calls visit(fc_first, fc_end, entry bytes of the run) for every run of a
// Word 6 formatting page list; `entry` is the size of a run's entry after
// the file offsets (1 for characters, 7 for paragraphs).
template <class Visit>
void fkp_runs6(Bytes w, const std::vector<uint32_t>& pages, size_t entry, Visit visit) {
  for (uint32_t pn : pages) {
    // A page table may list one page many times: bounded by the file, but stoppable.
    if (tavix_core::stop_requested()) break;
    auto page = le::slice(w, uint64_t{pn} * kPage, kPage);
    if (!page) break;
    Bytes pg = *page;
    const size_t crun = pg[511];
    if (4 * (crun + 1) + entry * crun > 511) continue;
    for (size_t k = 0; k < crun; ++k) visit(le::u32(pg, 4 * k), le::u32(pg, 4 * k + 4), pg, pg[4 * (crun + 1) + entry * k]);
  }
}

}  // namespace

std::optional<size_t> sprm6_size(Bytes g, size_t at) {
  if (at >= g.size()) return std::nullopt;
  const int8_t kind = kSprm6[g[at]];
  const size_t rest = g.size() - at - 1;
  size_t n = 0;
  if (kind == kNone) return std::nullopt;
  if (kind == kByte) {
    if (rest < 1) return std::nullopt;
    n = size_t{1} + g[at + 1];
  } else if (kind == kWord) {
    auto v = le::u16_at(g, at + 1);
    if (!v) return std::nullopt;
    n = size_t{1} + *v;  // the u16 and the bytes it counts less one
  } else {
    n = static_cast<size_t>(kind);
  }
  if (n > rest) return std::nullopt;
  return n;
}

std::vector<uint32_t> word6_pages(Bytes w, uint64_t pair_at, uint64_t count_at) {
  std::vector<uint32_t> out;
  auto fc = le::u32_at(w, pair_at), lcb = le::u32_at(w, pair_at + 4);
  if (!fc || !lcb || *lcb < 4) return out;
  auto plc = le::slice(w, *fc, *lcb);
  if (!plc) return out;
  const uint64_t most = w.size() / kPage;
  const uint64_t n = std::min<uint64_t>((*lcb - 4) / 6, most);
  for (uint64_t i = 0; i < n; ++i) out.push_back(le::u16(*plc, 4 * (n + 1) + 2 * i));
  const uint64_t count = std::min<uint64_t>(le::u16(w, count_at), most);
  while (!out.empty() && out.size() < count) out.push_back(out.back() + 1);
  in_text_order(w, out);
  return out;
}

void in_text_order(Bytes w, std::vector<uint32_t>& pages) {
  std::vector<std::pair<uint64_t, uint32_t>> keyed;
  keyed.reserve(pages.size());
  for (uint32_t pn : pages) {
    auto first = le::u32_at(w, uint64_t{pn} * kPage);
    keyed.push_back({first && uint64_t{pn} * kPage + kPage <= w.size() ? *first : UINT64_MAX, pn});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < pages.size(); ++i) pages[i] = keyed[i].second;
}

std::vector<uint32_t> bin_pages97(Bytes w, Bytes plc) {
  std::vector<uint32_t> out;
  if (plc.size() < 4) return out;
  const size_t n = (plc.size() - 4) / 8;
  std::unordered_set<uint32_t> seen;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t pn = le::u32(plc, 4 * (n + 1) + 4 * i);
    if (seen.insert(pn).second) out.push_back(pn);
  }
  in_text_order(w, out);
  return out;
}

Word6Text::Word6Text(Bytes w) : w_(w), fallback_(word6_code_page(w)) {
  if (fallback_ == 10000) return;  // a Macintosh file: its fonts name no Windows character sets
  fonts_ = font_code_pages6(w, &faces_);
  if (fonts_.empty()) return;
  styles_ = style_fonts6(w);
  // The paragraph style of each paragraph run (PAPX: a word count, then istd).
  fkp_runs6(w, word6_pages(w, kWord6BtePapx, 0x190), 7, [&](uint32_t a, uint32_t b, Bytes pg, uint8_t off) {
    if (paras_.size() >= kMaxRuns6 || a >= b) return;
    uint16_t istd = 0;
    if (off != 0 && 2 * size_t{off} + 3 <= 511 && pg[2 * size_t{off}] >= 1) istd = le::u16(pg, 2 * size_t{off} + 1);
    paras_.push_back({a, b, style_cp(istd)});
  });
  std::stable_sort(paras_.begin(), paras_.end(), [](const Run& x, const Run& y) { return x.first < y.first; });
  // Character runs: their own font, else their character style's; 0 leaves
  // it to the paragraph.
  fkp_runs6(w, word6_pages(w, kWord6BteChpx, 0x18E), 1, [&](uint32_t a, uint32_t b, Bytes pg, uint8_t off) {
    if (runs_.size() >= kMaxRuns6 || a >= b) return;
    Ftc6 f;
    if (off != 0) {
      const size_t at = 2 * size_t{off};
      const size_t cb = pg[at];
      if (at + 1 + cb <= 511) f = ftc_of6(pg.subspan(at + 1, cb));
    }
    const uint16_t own = f.ftc ? font_cp(*f.ftc) : (f.istd ? style_cp(*f.istd) : 0);
    runs_.push_back({a, b, f.ftc && own == 0 ? fallback_ : own});
    const std::optional<uint16_t> ftc =
        f.ftc ? f.ftc : f.istd && *f.istd < styles_.size() ? std::optional<uint16_t>(styles_[*f.istd]) : std::nullopt;
    const SymbolFace face = ftc ? face_of(*ftc) : SymbolFace::None;
    if (f.symbol || has_code_table(face)) symbols_.push_back({a, b, face, f.symbol});
  });
  std::stable_sort(runs_.begin(), runs_.end(), [](const Run& x, const Run& y) { return x.first < y.first; });
  std::stable_sort(symbols_.begin(), symbols_.end(),
                   [](const SymbolRun& x, const SymbolRun& y) { return x.first < y.first; });
}

SymbolFace Word6Text::face_of(uint16_t ftc) const { return ftc < faces_.size() ? faces_[ftc] : SymbolFace::None; }

uint16_t Word6Text::font_cp(uint16_t ftc) const { return ftc < fonts_.size() ? fonts_[ftc] : 0; }
uint16_t Word6Text::style_cp(uint16_t istd) const { return istd < styles_.size() ? font_cp(styles_[istd]) : 0; }

namespace {

// The run holding fc, or nothing.
template <class R>
const R* run_at(const std::vector<R>& runs, uint64_t fc) {
  auto it = std::upper_bound(runs.begin(), runs.end(), fc, [](uint64_t v, const R& r) { return v < r.first; });
  if (it == runs.begin() || (--it)->end <= fc) return nullptr;
  return &*it;
}

}  // namespace

uint16_t Word6Text::code_page_at(uint64_t fc) const {
  if (fonts_.empty()) return fallback_;
  uint16_t cp = 0;
  if (const Run* r = run_at(runs_, fc)) cp = r->code_page;
  if (cp == 0) {
    const Run* p = run_at(paras_, fc);
    cp = p ? p->code_page : style_cp(0);
  }
  return cp == 0 ? fallback_ : cp;
}

// One character per byte of a single-byte code page; U+FFFD for the lead
// bytes of a double-byte one.
const std::vector<char32_t>& Word6Text::table(uint16_t cp) const {
  for (const auto& [k, t] : tables_)
    if (k == cp) return t;
  std::vector<char32_t> t(256);
  const Encoding e = codepage_encoding(cp);
  for (unsigned b = 0; b < 256; ++b) {
    if (cp == 1252) {
      t[b] = windows1252_char(static_cast<uint8_t>(b));
      continue;
    }
    const uint8_t one[1] = {static_cast<uint8_t>(b)};
    std::string s = e.decode_without_bom(one);
    size_t i = 0;
    t[b] = s.empty() ? 0xFFFD : next_char(s, i);
  }
  tables_.emplace_back(cp, std::move(t));
  return tables_.back().second;
}

// A byte of a run that holds a symbol or is set in a face of symbols, as the
// character its face draws; nothing leaves it to its code page.
std::optional<char32_t> Word6Text::symbol_char6(const SymbolRun& run, uint8_t b) const {
  if (run.symbol && b == kSymbolPlaceholder) {
    const SymbolFace face = face_of(run.symbol->ftc);
    if (has_code_table(face) || run.symbol->xchar > 0xFF) return inserted(face, run.symbol->xchar).c;
    // A character of an ordinary font is a byte of its code page.
    const uint16_t cp = font_cp(run.symbol->ftc);
    const char32_t c = table(cp == 0 ? fallback_ : cp)[run.symbol->xchar];
    return inserted(SymbolFace::None, static_cast<uint16_t>(c <= 0xFFFF ? c : kSymbolPlaceholder)).c;
  }
  return unicode_in(run.face, b);
}

void Word6Text::append(uint64_t fc, uint64_t len, std::vector<char32_t>& out, uint64_t room) const {
  if (fc > w_.size()) return;
  len = std::min({len, room, uint64_t{w_.size()} - fc});
  uint16_t cp = 0;
  const std::vector<char32_t>* t = nullptr;
  for (uint64_t i = 0; i < len; ++i) {
    const uint16_t now = code_page_at(fc + i);
    if (!t || now != cp) {
      cp = now;
      t = &table(cp);
    }
    const uint8_t b = w_[fc + i];
    if (const SymbolRun* s = symbols_.empty() ? nullptr : run_at(symbols_, fc + i)) {
      if (auto c = symbol_char6(*s, b)) {
        out.push_back(*c);
        continue;
      }
    }
    const bool wide = cp == 932 || cp == 936 || cp == 949 || cp == 950;
    if (wide && (*t)[b] == 0xFFFD && i + 1 < len) {
      const uint8_t two[2] = {b, w_[fc + i + 1]};
      std::string s = codepage_encoding(cp).decode_without_bom(two);
      size_t k = 0;
      const char32_t c = s.empty() ? 0xFFFD : next_char(s, k);
      if (c != 0xFFFD && k == s.size()) {
        out.push_back(c);
        out.push_back(0);  // the trail byte's character position
        ++i;
        continue;
      }
    }
    out.push_back((*t)[b]);
  }
}

}  // namespace tavix_formats::word
