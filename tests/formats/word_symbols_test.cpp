#include "formats/word_symbols.hpp"

#include <gtest/gtest.h>

namespace {

namespace word = tavix_formats::word;
using tavix_formats::SymbolFace;

TEST(WordSymbols, CharactersAsTheirFacesDrawThem) {
  struct Case {
    SymbolFace face;
    char32_t code;
    std::optional<char32_t> want;
  };
  const Case cases[] = {
      {SymbolFace::Symbol, 0xF071, U'\u03B8'},     // a private-use code of the face
      {SymbolFace::Symbol, U'q', U'\u03B8'},       // the same code as a byte of 8-bit text
      {SymbolFace::Symbol, U'2', U'2'},            // digits are digits, shown in the text's face
      {SymbolFace::Symbol, U'\u03B8', U'\u03B8'},  // Unicode text named for the face
      {SymbolFace::Wingdings, 0xF0FC, U'\u2713'},
      {SymbolFace::Wingdings, 0xF0FF, std::nullopt},  // the Windows logo: no Unicode form
      {SymbolFace::Wingdings, 0xE123, std::nullopt},  // other private-use codes only the face draws
      {SymbolFace::Symbol, U'\t', std::nullopt},
      {SymbolFace::Other, 0xF071, std::nullopt},  // no table: the face draws its own codes
      {SymbolFace::None, U'q', std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(word::unicode_in(c.face, c.code), c.want) << int(c.face) << " " << std::hex << uint32_t(c.code);
}

TEST(WordSymbols, InsertedSymbols) {
  struct Case {
    SymbolFace face;
    uint16_t xchar;
    char32_t c;
    bool own_font;
    bool shown = true;
  };
  const Case cases[] = {
      {SymbolFace::Symbol, 0xF0B0, U'\u00B0', false},
      {SymbolFace::Symbol, 0xF06D, U'\u03BC', false},
      {SymbolFace::Wingdings, 0xF0FF, 0xF0FF, true},  // no Unicode form: in its face
      {SymbolFace::Other, 0xF0B7, 0xF0B7, true},
      {SymbolFace::None, 0x00B0, U'\u00B0', true},  // an ordinary font's own character
      {SymbolFace::None, 0x0007, U'(', false, false},  // a control keeps the placeholder
      {SymbolFace::None, 0xD800, U'(', false, false},
      {SymbolFace::None, 0x0028, U'(', true},        // "(" itself is a character
      {SymbolFace::Symbol, 0xF028, U'(', false},
      {SymbolFace::Symbol, 0xF094, U'\u2022', false},  // empty in the face; LibreOffice shows a bullet
  };
  for (const Case& c : cases) {
    const word::Inserted in = word::inserted(c.face, c.xchar);
    EXPECT_EQ(in.c, c.c) << std::hex << c.xchar;
    EXPECT_EQ(in.own_font, c.own_font) << std::hex << c.xchar;
    EXPECT_EQ(in.shown, c.shown) << std::hex << c.xchar;
  }
  EXPECT_EQ(word::symbol_operand(std::vector<uint8_t>{1, 0, 0xB0, 0xF0}), (word::Symbol{1, 0xF0B0}));
  EXPECT_FALSE(word::symbol_operand(std::vector<uint8_t>{1, 0, 0xB0}));
}

}  // namespace
