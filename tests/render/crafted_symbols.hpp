#pragma once
// Word 97 files with symbols as Word writes them, for the preview's and the
// text reader's tests: a symbol inserted from a font is the placeholder "("
// whose character run holds sprmCSymbol (the font's index and the
// character), and text set in a face of symbols is that face's private-use
// codes in a run whose font (sprmCRgFtc0, and sprmCRgFtc2 beside it) is the
// face.

#include <string>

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

}  // namespace doc_test
