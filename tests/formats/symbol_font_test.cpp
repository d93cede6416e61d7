#include "formats/symbol_font.hpp"

#include <gtest/gtest.h>

namespace {

using tavix_formats::face_char;
using tavix_formats::symbol_face;
using tavix_formats::SymbolFace;

TEST(SymbolFont, FacesByName) {
  struct Case {
    const char* name;
    SymbolFace face;
  };
  const Case cases[] = {
      {"Webdings", SymbolFace::Webdings},     {" WINGDINGS ", SymbolFace::Wingdings},
      {"Wingdings 2", SymbolFace::Wingdings2}, {"wingdings 3", SymbolFace::Wingdings3},
      {"Symbol", SymbolFace::Symbol},         {"OpenSymbol", SymbolFace::Other},
      {"Zapf Dingbats", SymbolFace::Dingbats},  {"Marlett", SymbolFace::Other},
      {"Arial", SymbolFace::None},            {"Wingdings 4", SymbolFace::None},
      {"Symbolic", SymbolFace::None},         {"", SymbolFace::None},
  };
  for (const Case& c : cases) EXPECT_EQ(symbol_face(c.name), c.face) << c.name;
}

TEST(SymbolFont, CodesAsTheCharactersTheFacesShow) {
  struct Case {
    SymbolFace face;
    char32_t code, want;
  };
  const Case cases[] = {
      // The marks of a table: Webdings' black circle and square.
      {SymbolFace::Webdings, U'n', 0x2B24},
      {SymbolFace::Webdings, U'g', 0x25A0},
      {SymbolFace::Webdings, 0xF06E, 0x2B24},  // the private-use form of the code
      {SymbolFace::Webdings, U'c', 0x25A1},
      {SymbolFace::Webdings, U'a', 0x2714},
      {SymbolFace::Webdings, 0x21, 0x1F577},  // the first code and the last
      {SymbolFace::Webdings, 0xFF, 0x1F54A},
      {SymbolFace::Wingdings, U'l', 0x25CF},
      {SymbolFace::Wingdings, 0xFC, 0x2713},
      {SymbolFace::Wingdings, 0xF0A7, 0x25AA},
      {SymbolFace::Wingdings, 0xFF, 0},  // the Windows logo has no Unicode form
      {SymbolFace::Wingdings2, U'R', 0x2611},
      {SymbolFace::Wingdings2, 0xF9, 0x2042},
      {SymbolFace::Wingdings3, U'p', 0x25B2},
      {SymbolFace::Wingdings3, 0xF1, 0},  // past the face's last glyph
      {SymbolFace::Symbol, U'a', 0x03B1},
      {SymbolFace::Symbol, 0xF0B7, 0x2022},
      // Symbol codes whose glyph is not the Latin-1 character of their number.
      {SymbolFace::Symbol, 0xF0E2, 0x00AE},  // registered sign, not "â"
      {SymbolFace::Symbol, 0xD3, 0x00A9},
      {SymbolFace::Symbol, 0x22, 0x2200},
      {SymbolFace::Symbol, 0xF0BC, 0x2026},
      {SymbolFace::Symbol, 0xF0B5, 0x221D},
      {SymbolFace::Symbol, 0xF0B0, 0x00B0},
      {SymbolFace::Symbol, 0x6D, 0x03BC},
      // Spaces, controls and characters outside the byte range stay.
      {SymbolFace::Webdings, U' ', U' '},
      {SymbolFace::Webdings, 0xF020, U' '},
      {SymbolFace::Wingdings, U'\t', U'\t'},
      {SymbolFace::Wingdings, 0x25CF, 0x25CF},
      // Faces without a table, and faces of letters, keep every code.
      {SymbolFace::Other, U'n', U'n'},
      {SymbolFace::None, U'n', U'n'},
  };
  for (const Case& c : cases)
    EXPECT_EQ(face_char(c.face, c.code), c.want) << int(c.face) << " " << std::hex << uint32_t(c.code);
}

}  // namespace
