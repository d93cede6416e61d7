#pragma once
// Word's symbols in .docx and RTF as Word writes them, for the preview's and
// the text reader's tests. A symbol inserted from a font is a w:sym naming
// the font and the character's code (U+F0xx for a face of symbols, written
// as four hexadecimal digits); text typed in a face of symbols is a run whose
// w:rFonts names the face, holding the letters the face draws its symbols
// for. In RTF both are runs in a font of the symbol character set (\fcharset2)
// holding the face's bytes or \u codes, and an older Word writes an inserted
// symbol as a SYMBOL field with an empty result.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/render/zip_writer.hpp"

namespace word_symbols_test {

inline const std::string kWordNs =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";

inline std::string sym(const char* font, const char* code) {
  return std::string("<w:r><w:sym w:font=\"") + font + "\" w:char=\"" + code + "\"/></w:r>";
}

inline std::string text_run(const std::string& text, const std::string& rpr = "") {
  return "<w:r>" + (rpr.empty() ? "" : "<w:rPr>" + rpr + "</w:rPr>") + "<w:t xml:space=\"preserve\">" + text +
         "</w:t></w:r>";
}

inline std::string face(const char* font) {
  return std::string("<w:rFonts w:ascii=\"") + font + "\" w:hAnsi=\"" + font + "\"/>";
}

// The body of word/document.xml:
//   "at 160°C, 5 μg/mL (measured)": ° and μ inserted from Symbol, one of them
//     in a run that is itself set in Symbol, as Word writes it when the
//     symbol is inserted into text typed in the face;
//   "an angle, θ, with respect to": θ typed in the Symbol face ("q"), italic;
//   "θ or ° at 00B0": θ inserted as F071, and a ° written with the code Word
//     uses for a symbol of an ordinary font's range (00B0);
//   "✓ done \uF0FF": a tick inserted from Wingdings, then Wingdings text with
//     the Windows logo, which has no Unicode form.
inline std::string symbols_body() {
  return "<w:p>" + text_run("at 160") + sym("Symbol", "F0B0") + text_run("C, 5 ") +
         "<w:r><w:rPr>" + face("Symbol") + "</w:rPr><w:sym w:font=\"Symbol\" w:char=\"F06D\"/></w:r>" +
         text_run("g/mL (measured)") + "</w:p>" +
         "<w:p>" + text_run("an angle, ") + text_run("q", face("Symbol") + "<w:i/>") +
         text_run(", with respect to") + "</w:p>" +
         "<w:p>" + sym("Symbol", "F071") + text_run(" or ") + sym("Symbol", "00B0") + text_run(" at 00B0") +
         "</w:p>" +
         "<w:p>" + sym("Wingdings", "F0FC") + text_run(" done ") + text_run("\xEF\x83\xBF", face("Wingdings")) +
         "</w:p>";
}

// Text in Times New Roman, the document's default font.
inline std::vector<uint8_t> docx_symbols() {
  return zip_test::write(
      {{"word/document.xml", "<w:document" + kWordNs + "><w:body>" + symbols_body() + "</w:body></w:document>"},
       {"word/styles.xml", "<w:styles" + kWordNs +
                               "><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Times New Roman\" "
                               "w:hAnsi=\"Times New Roman\"/></w:rPr></w:rPrDefault></w:docDefaults></w:styles>"}});
}

// The same words in RTF: Symbol and Wingdings are fonts of the symbol
// character set. ° and μ are Symbol bytes, θ a Symbol letter, the tick a
// Wingdings \u code with its byte, and the last ° a SYMBOL field whose
// result Word left empty.
inline std::string rtf_symbols() {
  return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
         "{\\f3\\froman\\fcharset2 Symbol;}{\\f10\\fnil\\fcharset2 Wingdings;}}\n"
         "\\pard\\plain\\f0 at 160{\\f3 \\'b0}C, 5 {\\f3 \\'6d}g/mL (measured)\\par\n"
         "\\pard\\plain\\f0 an angle, {\\f3\\i q}, with respect to\\par\n"
         "\\pard\\plain\\f0 {\\f10 \\u-3844\\'fc} done {\\f10 \\'ff}\\par\n"
         "\\pard\\plain\\f0 at 100{\\field{\\*\\fldinst SYMBOL 176 \\\\f \"Symbol\" \\\\s 12}{\\fldrslt\\f3\\fs24}}C"
         "\\par\n}";
}

// Symbols LibreOffice shows otherwise than a first reading would, each
// paragraph beside the text LibreOffice shows for it (its PDF through
// pdftotext): a w:sym among a run's properties is not shown; "(" inserted
// from Arial or from Symbol is a character, not Word 97's placeholder; the
// codes Symbol leaves empty (0x7F-0x9F, in the check boxes of forms) show
// a bullet.
struct Shown {
  std::string body, text;
};
inline std::vector<Shown> symbols_as_shown() {
  return {
      {"<w:p>" + text_run("a [") + "<w:r><w:rPr><w:sym w:font=\"Wingdings\" w:char=\"F04A\"/></w:rPr><w:t>r</w:t>"
       "</w:r>" + text_run("]") + "</w:p>", "a [r]"},
      {"<w:p>" + text_run("b [") + sym("Arial", "0028") + text_run("x]") + "</w:p>", "b [(x]"},
      {"<w:p>" + text_run("c [") + sym("Symbol", "F028") + text_run("x] [") + sym("Symbol", "0028") + text_run("y]") +
       "</w:p>", "c [(x] [(y]"},
      {"<w:p>" + text_run("OF ") + sym("Symbol", "F094") + text_run(" TEL ") + sym("Symbol", "F07F") +
       sym("Symbol", "F09F") + sym("Symbol", "0085") + "</w:p>", "OF \u2022 TEL \u2022\u2022\u2022"},
  };
}

inline std::vector<uint8_t> docx_of(const std::string& body) {
  return zip_test::write({{"word/document.xml", "<w:document" + kWordNs + "><w:body>" + body + "</w:body></w:document>"}});
}

// One run in `font` of `pairs` times `unit`: in Wingdings "J" (a smiley)
// beside U+E000 (which no face draws) or U+F0FF (the Windows logo, which
// only the face draws) alternates a character the face maps with one it
// does not.
inline std::vector<uint8_t> docx_alternating(size_t pairs, const char* font, const std::string& unit) {
  std::string text;
  text.reserve(unit.size() * pairs);
  for (size_t i = 0; i < pairs; ++i) text += unit;
  return docx_of("<w:p>" + text_run(text, face(font)) + "</w:p>");
}

// For the benches: `n` paragraphs like the first and second above, with
// the symbols (`symbols`) or the same runs of ordinary text without them.
inline std::vector<uint8_t> docx_many_symbols(size_t n, bool symbols) {
  const std::string one =
      symbols ? "<w:p>" + text_run("at 160") + sym("Symbol", "F0B0") + text_run("C, angle ") +
                    text_run("q", face("Symbol")) + sym("Wingdings", "F0FC") + "</w:p>"
              : "<w:p>" + text_run("at 160") + text_run("d") + text_run("C, angle ") + text_run("q") + text_run("v") +
                    "</w:p>";
  std::string body;
  body.reserve(one.size() * n);
  for (size_t i = 0; i < n; ++i) body += one;
  return zip_test::write({{"word/document.xml", "<w:document" + kWordNs + "><w:body>" + body + "</w:body></w:document>"}});
}

inline std::string rtf_many_symbols(size_t n, bool symbols) {
  const std::string one = symbols ? "\\pard at 160{\\f3 \\'b0}C, angle {\\f3 q}{\\f10 \\'fc}"
                                    "{\\field{\\*\\fldinst SYMBOL 176 \\\\f \"Symbol\"}{\\fldrslt}}\\par\n"
                                  : "\\pard at 160{\\f0 d}C, angle {\\f0 q}{\\f0 v}"
                                    "{\\field{\\*\\fldinst PAGEREF x \\\\h}{\\fldrslt 1}}\\par\n";
  std::string out =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}{\\f3\\fcharset2 Symbol;}{\\f10\\fcharset2 Wingdings;}}\n";
  out.reserve(out.size() + one.size() * n + 1);
  for (size_t i = 0; i < n; ++i) out += one;
  return out + "}";
}

}  // namespace word_symbols_test
