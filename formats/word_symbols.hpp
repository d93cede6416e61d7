#pragma once
// The characters of Word's symbols, shared by text extraction and previews.
// Word 97 writes a symbol inserted from a font as the placeholder "(" with
// sprmCSymbol, which names the font and the character; text set in a face
// of symbols it keeps as the face's codes (U+F0xx, or bytes in 8-bit
// pieces). Both become the Unicode characters the faces draw.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/symbol_font.hpp"
#include "formats/word_fib.hpp"

namespace tavix_formats::word {

// The operand size of the Word 97 sprm at `at` of a property list, nothing
// when it does not fit.
std::optional<size_t> sprm_size97(Bytes grpprl, size_t at);

// sprmCSymbol's operand (Symbol, in word_fib.hpp) in Word 97: the font
// index and the character, two bytes each.
std::optional<Symbol> symbol_operand(Bytes operand);

// A character set in a face as the character a reader is shown: with a face
// of symbols whose codes face_char knows, the Unicode form, to be shown in
// the text's own face; nothing for a code of such a face with no Unicode
// form (it stays in its face) and for every other face (its characters are
// Unicode already).
std::optional<char32_t> unicode_in(SymbolFace face, char32_t code);

// A run's text as shown: each private-use code U+F020-U+F0FF as the
// character of `codes`, each other character up to U+00FF as that of `own`,
// where the face has a table (unicode_in); every other character as it is.
std::string shown_in(std::string_view text, SymbolFace codes, SymbolFace own);
// One character of such a run, as shown_in shows it.
char32_t shown_char(char32_t c, SymbolFace codes, SymbolFace own);

// The face whose table a run's private-use codes are read in: its symbol
// face, else its own face when that is one of symbols, else Symbol (where a
// document keeps a symbol without naming the face).
inline SymbolFace code_face(SymbolFace symbol_face, SymbolFace own) {
  return has_code_table(symbol_face) ? symbol_face : has_code_table(own) ? own : SymbolFace::Symbol;
}

// The character an inserted symbol shows, and whether it keeps its own font
// (a face without a table, or an ordinary font whose character is Unicode).
// A code that is no character to show (a control, a surrogate) is not shown:
// Word 97 keeps the placeholder it stores, a .docx shows nothing.
struct Inserted {
  char32_t c = 0;
  bool own_font = false;
  bool shown = true;
};
Inserted inserted(SymbolFace face, uint16_t xchar);

// The names of a Word 97 font table (SttbfFfn), nothing when it is damaged;
// at most 1,024.
std::optional<std::vector<std::string>> font_names97(Bytes table, uint32_t fc, uint32_t lcb);

// For the text reader: the character runs of a Word 97 document that hold a
// symbol or are set in a face of symbols, by file offset, from the direct
// formatting of its character pages (fonts set through styles are not
// seen). `apply` maps the characters of one piece as stored.
class Symbols97 {
 public:
  Symbols97(Bytes word_document, Bytes table, const Fib97& fib);
  // chars are the characters read from file offset fc (two bytes each when
  // unicode).
  void apply(uint64_t fc, bool unicode, std::span<char32_t> chars) const;
  bool empty() const { return runs_.empty(); }

 private:
  struct Run {
    uint64_t first = 0, end = 0;
    SymbolFace face = SymbolFace::None;
    std::optional<Symbol> symbol;
  };
  std::vector<std::string> fonts_;
  std::vector<SymbolFace> faces_;
  std::vector<Run> runs_;  // sorted by first, not overlapping
};

}  // namespace tavix_formats::word
