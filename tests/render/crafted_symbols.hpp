#pragma once
// Word 97 files with symbols as Word writes them, for the preview's and the
// text reader's tests: a symbol inserted from a font is the placeholder "("
// whose character run holds sprmCSymbol (the font's index and the
// character), and text set in a face of symbols is that face's private-use
// codes in a run whose font (sprmCRgFtc0, and sprmCRgFtc2 beside it) is the
// face.

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/render/doc_builder.hpp"

namespace doc_test {

inline Bytes symbol_run(uint16_t ftc, uint16_t xchar) { return sprm(0x6A09, cat({u16(ftc), u16(xchar)})); }
inline Bytes face_run(uint16_t ftc) { return cat({sprm16(0x4A4F, ftc), sprm16(0x4A51, ftc)}); }

// "at 160(C, 5 (g/mL (measured)" with ° and µ inserted from Symbol (the
// last "(" is the document's own); "an angle, θ, with respect to" with θ in
// the Symbol face; a tick from Wingdings and its Windows logo, which has no
// Unicode form. Text in Times New Roman, the style sheet's font.
inline Bytes word97_symbols() {
  Word97 d;
  //           0         1         2         3         4         5         6
  //           0123456789012345678901234567890123456789012345678901234567890123456
  d.wide = u"at 160(C, 5 (g/mL (measured)\ran angle, \uF071, with respect to\r\uF0FC done \uF0FF\r";
  d.chars = {{0, 6}, {6, 7, symbol_run(1, 0xF0B0)}, {7, 12}, {12, 13, symbol_run(1, 0xF06D)},
             {13, 39}, {39, 40, cat({sprm8(0x0836, 0x81), face_run(1)})}, {40, 58},
             {58, 59, face_run(2)}, {59, 65}, {65, 66, face_run(2)}, {66, 67}};
  d.pairs[1] = stsh({{"Normal"}}, 0);
  d.pairs[15] = fonts({"Times New Roman", "Symbol", "Wingdings"});
  return d.build();
}

// `units` repeats of "at 160(C, " in one 8-bit piece, each cut into three
// character runs across as many property pages as they need, the "(" with
// sprmCSymbol (the degree sign of Symbol); with `symbols` false the same file
// without the symbols, for one of the same size and runs.
inline Bytes word97_many_symbols(size_t units, bool symbols) {
  const std::string unit = "at 160(C, ";
  std::string text;
  for (size_t i = 0; i < units; ++i) text += unit;
  Bytes w = office_test::word97(0x0200, office_test::bytes(text), 0, 0);
  while (w.size() % 512) w.push_back(0);
  const uint32_t base = static_cast<uint32_t>(office_test::kWord97Text);
  // Runs by file offset: [start, end) and whether it holds the symbol.
  std::vector<std::tuple<uint32_t, uint32_t, bool>> runs;
  for (size_t i = 0; i < units; ++i) {
    const uint32_t at = base + static_cast<uint32_t>(i * unit.size());
    runs.emplace_back(at, at + 6, false);
    runs.emplace_back(at + 6, at + 7, symbols);
    runs.emplace_back(at + 7, at + static_cast<uint32_t>(unit.size()), false);
  }
  // Every run holds six bytes of properties: the symbol, or two sprms no
  // reader knows.
  const Bytes symbol = symbol_run(1, 0xF0B0), none(6, 0);
  constexpr size_t kPerPage = 36;
  std::vector<uint32_t> fcs, pns;
  for (size_t first = 0; first < runs.size(); first += kPerPage) {
    const size_t n = std::min(kPerPage, runs.size() - first);
    Bytes pg(512, 0);
    pg[511] = static_cast<uint8_t>(n);
    size_t top = 510;
    for (size_t k = 0; k < n; ++k) {
      const auto& [a, b, sym] = runs[first + k];
      put32(pg, 4 * k, a);
      put32(pg, 4 * (k + 1), b);
      const Bytes& g = sym ? symbol : none;
      top = (top - (1 + g.size())) & ~size_t{1};
      pg[4 * (n + 1) + k] = static_cast<uint8_t>(top / 2);
      pg[top] = static_cast<uint8_t>(g.size());
      for (size_t i = 0; i < g.size(); ++i) pg[top + 1 + i] = g[i];
    }
    fcs.push_back(std::get<0>(runs[first]));
    pns.push_back(static_cast<uint32_t>(w.size() / 512));
    office_test::append(w, pg);
  }
  fcs.push_back(std::get<1>(runs.back()));
  std::vector<Bytes> entries;
  for (uint32_t pn : pns) entries.push_back(u32(pn));
  std::map<uint32_t, Bytes> pairs = {
      {12, plc(fcs, entries)},
      {15, fonts({"Times New Roman", "Symbol"})},
      {33, office_test::clx({{0, static_cast<uint32_t>(text.size()), (base << 1) | 0x40000000u}})}};
  Bytes table;
  for (auto& [k, blob] : pairs) {
    put32(w, 152 + 2 + 8 * k, static_cast<uint32_t>(table.size()));
    put32(w, 152 + 6 + 8 * k, static_cast<uint32_t>(blob.size()));
    office_test::append(table, blob);
  }
  return office_test::compound({{"WordDocument", w}, {"1Table", table}});
}

}  // namespace doc_test
