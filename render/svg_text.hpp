#pragma once
// Text for the SVG documents the converters write: what a picture's text may
// hold so that the document stays well-formed XML whatever the file holds,
// and the characters a face of symbols shows.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formats/symbol_font.hpp"

namespace tavix_render::svg_text {

// Whether XML 1.0 allows the character anywhere in a document: tab, line
// feed, carriage return, U+0020-U+D7FF, U+E000-U+FFFD and U+10000 on.
bool xml_char(char32_t c);

// Whether a picture's text keeps the character: one XML allows that is no
// control (C0, DEL, C1).
bool kept(char32_t c);

// UTF-8 text as SVG character data or an attribute value: characters that
// are not kept are dropped, a byte that begins no UTF-8 sequence becomes
// U+FFFD, and the double quote, ampersand and angle brackets become entities.
void escape_into(std::string& out, std::string_view utf8);
std::string escape(std::string_view utf8);

// Characters in one run of a picture's text written as one text node.
inline constexpr size_t kRunChars = 128;

// A picture's text as SVG character data, as escape() makes it; a text longer
// than kRunChars characters goes in runs of at most that many, the first as
// the element's own text and each next one its own <tspan> in the text's flow
// (no position of its own), since WebKit's work on one text node grows with
// the square of its length.
std::string flowing(std::string_view utf8);

// The generic family a picture's text falls back to when the page has no
// face of the name: "serif" for the common serif faces (Times, Georgia,
// Garamond, Cambria, Palatino, Book Antiqua, ...), else "sans-serif".
const char* generic_family(std::string_view face);

// The character a face of symbols shows for a code (face_char), or 0 for
// none: also for a private-use code past the face's table, which only that
// face draws, while the picture names a text face for it.
char32_t symbol_glyph(tavix_formats::SymbolFace face, char32_t code);

// A metafile's 8-bit text in the character set its font names (LOGFONT's
// lfCharSet): windows-1252 for ANSI and the default set, the set's own code
// page for the others (1251 for Russian, Shift_JIS, ...), the Mac Roman and
// OEM (437) sets; a face of symbols is read by code elsewhere.
std::string ansi_text(uint8_t charset, std::span<const uint8_t> bytes);

}  // namespace tavix_render::svg_text
