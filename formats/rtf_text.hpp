#pragma once
// What the characters of RTF text are: 8-bit text is in the code page of the
// font it is set in (the font's \cpg, else its \fcharset, else the
// document's \ansicpg); a symbol font's bytes are its U+F0xx codes, those
// of Symbol, Wingdings 1-3 and Webdings in the Unicode forms of their glyphs; \u words are UTF-16 code units whose
// surrogate pairs make one character. The preview and the text reader share
// it, one per file. A face of symbols is never read in a double-byte code
// page: LibreOffice names one for its OpenSymbol bullets, whose bytes are
// single bytes of the document's code page (windows-1252 where that is
// double-byte too).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "formats/codepage.hpp"
#include "formats/rtf_lexer.hpp"
#include "formats/symbol_font.hpp"

namespace tavix_formats::rtf {

class TextDecoder {
 public:
  // The document's code page, for fonts that name none.
  void set_ansi(Encoding e) { ansi_ = e; }
  // \deffN: the font of text that names none.
  void set_default_font(const Token& t);

  // A token of the font table (its groups included, \* groups left out):
  // \fN, \fcharsetN and \cpgN describe an entry, text is its name up to ";".
  void table_token(const Token& t);

  // 8-bit text set in `font` (nothing: the default font) onto `out`.
  void decode(std::span<const uint8_t> bytes, std::optional<int64_t> font, std::string& out);
  // The code unit of \uN set in `font` onto `out`; a high surrogate waits for
  // the low half that should follow it.
  void unicode(int64_t n, std::optional<int64_t> font, std::string& out);
  // A high surrogate still waiting becomes U+FFFD: called before any other
  // text is written.
  void end_pair(std::string& out);
  // A high surrogate waits for its low half.
  bool waiting() const { return high_ != 0; }
  // The character a SYMBOL field's instruction inserts (code, \f "face",
  // \u for a Unicode code), in UTF-8, set in `font` when it names no face;
  // nothing for any other instruction.
  std::optional<std::string> symbol_field(std::string_view instr, std::optional<int64_t> font);

 private:
  struct Font {
    Encoding encoding = Encoding::windows1252();
    bool from_ansi = true;  // no code page of its own: the document's
    bool symbol = false;    // \fcharset2
    SymbolFace face = SymbolFace::None;  // of a symbol font with a table of its codes
    bool symbol_name = false;  // named as a face of symbols
  };
  const Font* find(std::optional<int64_t> font);
  void end_entry();

  Encoding ansi_ = Encoding::windows1252();
  std::optional<int64_t> default_font_;
  std::unordered_map<int64_t, Font> fonts_;
  std::optional<std::pair<int64_t, const Font*>> last_;  // the last lookup
  // The entry being read.
  std::optional<int64_t> number_;
  std::optional<int64_t> charset_, cpg_;
  std::string name_;
  char16_t high_ = 0;
};

}  // namespace tavix_formats::rtf
