#pragma once
// Text for the SVG documents the converters write: what a picture's text may
// hold so that the document stays well-formed XML whatever the file holds,
// and the characters a face of symbols shows.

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

// The character a face of symbols shows for a code (face_char), or 0 for
// none: also for a private-use code past the face's table, which only that
// face draws, while the picture names a text face for it.
char32_t symbol_glyph(tavix_formats::SymbolFace face, char32_t code);

}  // namespace tavix_render::svg_text
