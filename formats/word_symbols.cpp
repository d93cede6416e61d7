/*
 * Turns characters that Word 97 text stores as codes of symbol fonts into Unicode. Constructing
 * Symbols97 reads the font names, classes each as a face, then walks the character formatting
 * pages and keeps the runs with an inserted symbol or a face that has a code table. Those runs end
 * up sorted and disjoint, and apply relies on that when it rewrites decoded text in place. The
 * rule for translating a code sits in unicode_in, which the run walk and the string helpers share.
 */
#include "formats/word_symbols.hpp"

#include <algorithm>
#include <unordered_set>

#include "core/deadline_thread.hpp"
#include "formats/le.hpp"
#include "formats/text_codec.hpp"
#include "formats/unicode.hpp"

namespace tavix_formats::word {

namespace {

// Bounds on what a file's own counts can make the constructor store; a font index past the cap is
// treated as no symbol face.
constexpr size_t kMaxFonts = 1'024;
constexpr size_t kMaxRuns = 1'000'000;
constexpr uint16_t kSprmCRgFtc0 = 0x4A4F;

bool shows(char32_t c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && !(c >= 0xD800 && c <= 0xDFFF); }

}  // namespace

// The opcode's top three bits fix the operand size: 0x6A09 >> 13 is 3, so 4 bytes. `at` must not
// exceed g.size(), or the unsigned subtraction wraps.
std::optional<size_t> sprm_size97(Bytes g, size_t at) {
  if (g.size() - at < 2) return std::nullopt;
  const uint16_t code = le::u16(g, at);
  const size_t rest = g.size() - at - 2;
  size_t n = 0;
  // This opcode has a 16-bit length, counted in the operand: a stored 5 gives 6 bytes, the 2
  // length bytes included.
  if (code == 0xD608) {
    auto v = le::u16_at(g, at + 2);
    if (!v) return std::nullopt;
    n = size_t{1} + *v;
  } else {
    switch (code >> 13) {
      case 0: case 1: n = 1; break;
      case 2: case 4: case 5: n = 2; break;
      case 3: n = 4; break;
      case 6:
        if (rest < 1) return std::nullopt;
        n = size_t{1} + g[at + 2];
        break;
      default: n = 3; break;
    }
  }
  if (n > rest) return std::nullopt;
  return n;
}


std::optional<Symbol> symbol_operand(Bytes op) {
  if (op.size() < 4) return std::nullopt;
  return Symbol{le::u16(op, 0), le::u16(op, 2)};
}

// Codes 0x20 to 0xFF and 0xF020 to 0xF0FF go through the face's table; other codes pass unchanged
// if they can be shown. Nothing means the caller must choose its own fallback.
std::optional<char32_t> unicode_in(SymbolFace face, char32_t code) {
  if (!has_code_table(face) || code < 0x20) return std::nullopt;
  if (code <= 0xFF || (code >= 0xF020 && code <= 0xF0FF)) {
    const char32_t c = face_char(face, code);
    if (c == 0 || is_private_use(c) || !shows(c)) return std::nullopt;
    return c;
  }
  // Unicode text the face happens to be named for, or a private-use code
  // only the face itself can draw.
  if (is_private_use(code) || !shows(code)) return std::nullopt;
  return code;
}

std::string shown_in(std::string_view text, SymbolFace codes, SymbolFace own) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    append_utf8(out, shown_char(next_char(text, i), codes, own));
  }
  return out;
}

// Private-use codes are read in `codes`, 0x20 to 0xFF in `own`; a character with no translation
// stays as it is.
char32_t shown_char(char32_t c, SymbolFace codes, SymbolFace own) {
  const bool code = c >= 0xF020 && c <= 0xF0FF;
  if (code || (c >= 0x20 && c <= 0xFF)) return unicode_in(code ? codes : own, c).value_or(c);
  return c;
}

Inserted inserted(SymbolFace face, uint16_t xchar) {
  if (auto c = unicode_in(face, xchar)) return {*c, false};
  // A character that cannot be shown leaves the placeholder Word stores.
  if (!shows(xchar)) return {kSymbolPlaceholder, false, false};
  return {xchar, true};
}

std::optional<std::vector<std::string>> font_names97(Bytes table, uint32_t fc, uint32_t lcb) {
  if (lcb < 2) return std::nullopt;
  auto s = le::slice(table, fc, lcb);
  if (!s) return std::nullopt;
  const Bytes b = *s;
  const size_t count = std::min<size_t>(le::u16(b, 0), kMaxFonts);
  std::vector<std::string> out;
  size_t at = 4;
  for (size_t i = 0; i < count; ++i) {
    auto m1 = le::u8_at(b, at);
    // Checked before any read: the name starts at byte 40 of a record of m1 + 1 bytes, so m1 = 51
    // leaves 6 UTF-16 units. One bad record drops the whole list, since later indexes could no
    // longer be matched to fonts.
    if (!m1 || *m1 < 39 || !le::fits(b, at, size_t{*m1} + 1)) return std::nullopt;
    // The name: NUL-terminated UTF-16 from byte 40 of the FFN.
    const size_t units = (*m1 - 39) / 2;
    size_t n = 0;
    while (n < units && le::u16(b, at + 40 + 2 * n) != 0) ++n;
    out.push_back(decode_utf16(b.subspan(at + 40, 2 * n), true));
    at += size_t{*m1} + 1;
  }
  return out;
}

Symbols97::Symbols97(Bytes w, Bytes table, const Fib97& fib) {
  auto pair = [&](uint32_t k) -> std::optional<Bytes> {
    auto fl = fc_lcb(w, fib, k);
    if (!fl || fl->lcb == 0) return std::nullopt;
    return le::slice(table, fl->fc, fl->lcb);
  };
  if (auto f = fc_lcb(w, fib, 15)) fonts_ = font_names97(table, f->fc, f->lcb).value_or(std::vector<std::string>{});
  faces_.reserve(fonts_.size());
  for (const auto& name : fonts_) faces_.push_back(symbol_face(name));
  auto face_of = [&](uint16_t ftc) { return ftc < faces_.size() ? faces_[ftc] : SymbolFace::None; };
  auto bin = pair(12);
  if (!bin || bin->size() < 4) return;
  // In text order, so the cap on runs keeps the symbols of the text's start.
  for (const uint32_t pn : bin_pages97(w, *bin)) {
    if (runs_.size() >= kMaxRuns || tavix_core::stop_requested()) break;
    auto page = le::slice(w, uint64_t{pn} * 512, 512);
    // Pages outside the stream come last, so stopping here loses none that could be read.
    if (!page) break;
    const Bytes pg = *page;
    const size_t crun = pg[511];
    // With 101 runs the offsets take 408 bytes and the last index byte is 508, still before the
    // count at 511.
    if (crun >= 102) break;
    for (size_t k = 0; k < crun && runs_.size() < kMaxRuns; ++k) {
      const size_t b = pg[4 * (crun + 1) + k];
      if (b == 0) continue;
      const size_t cb = pg[2 * b];
      if (2 * b + cb > 511) continue;
      const Bytes g = pg.subspan(2 * b + 1, cb);
      Run run;
      run.first = le::u32(pg, 4 * k);
      run.end = le::u32(pg, 4 * (k + 1));
      for (size_t at = 0; g.size() - at >= 2;) {
        auto size = sprm_size97(g, at);
        if (!size) break;
        const uint16_t code = le::u16(g, at);
        const Bytes op = g.subspan(at + 2, *size);
        if (code == kSprmCSymbol) run.symbol = symbol_operand(op);
        else if (code == kSprmCRgFtc0 && op.size() >= 2) run.face = face_of(le::u16(op, 0));
        at += 2 + *size;
      }
      // A face without a code table would translate nothing, so the run is kept only if it has a
      // symbol.
      if (!has_code_table(run.face)) run.face = SymbolFace::None;
      if (run.first < run.end && (run.symbol || run.face != SymbolFace::None)) runs_.push_back(run);
    }
  }
  // Runs that overlap (pages of a damaged file) keep the part the run
  // before them leaves, so a piece's walk meets each byte once.
  std::stable_sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
  // After [0,100), a run [50,150) becomes [100,150) and [20,60) vanishes. Ends then ascend too, as
  // the binary search in apply needs.
  std::vector<Run> kept;
  kept.reserve(runs_.size());
  for (Run r : runs_) {
    if (!kept.empty()) r.first = std::max(r.first, kept.back().end);
    if (r.first < r.end) kept.push_back(r);
  }
  runs_ = std::move(kept);
}

// `chars` must hold one entry per stored code unit from `fc`. For UTF-16 at 1000, a run
// [1004,1010) covers entries 2 to 4.
void Symbols97::apply(uint64_t fc, bool unicode, std::span<char32_t> chars) const {
  if (runs_.empty() || chars.empty()) return;
  const unsigned u = unicode ? 1 : 0;
  const uint64_t end = fc + (uint64_t{chars.size()} << u);
  auto it = std::upper_bound(runs_.begin(), runs_.end(), fc, [](uint64_t v, const Run& r) { return v < r.end; });
  for (; it != runs_.end() && it->first < end; ++it) {
    const size_t a = static_cast<size_t>((std::max(it->first, fc) - fc) >> u);
    const size_t b = std::min(chars.size(), static_cast<size_t>((std::min(it->end, end) - fc) >> u));
    const SymbolFace symbol_face_of =
        it->symbol && it->symbol->ftc < faces_.size() ? faces_[it->symbol->ftc] : SymbolFace::None;
    for (size_t i = a; i < b; ++i) {
      char32_t& c = chars[i];
      if (it->symbol && c == kSymbolPlaceholder) c = inserted(symbol_face_of, it->symbol->xchar).c;
      else if (auto m = unicode_in(it->face, c)) c = *m;
    }
  }
}

}  // namespace tavix_formats::word
