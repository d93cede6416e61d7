#pragma once
// Characters of the Symbol face and the private-use codes that symbol faces'
// bullets are stored as, in the Unicode forms any face can show.

#include <cstdint>
#include <string_view>

namespace tavix_formats {

// A character code of the Symbol face (a byte, or its U+F0xx form without
// the U+F000) as Unicode: Greek letters, operators, arrows, the bullet.
// Controls and surrogates give "?"; codes with no own form are kept.
char32_t symbol_char(uint16_t code);

// A list marker that can show in a text face: a private-use code (a symbol
// face's glyph, U+F095 of OpenSymbol for one), a middle dot, a control or a
// surrogate becomes the bullet U+2022.
char32_t marker_char(char32_t c);

inline bool is_private_use(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// A face of symbols rather than of a script (Symbol, OpenSymbol, StarSymbol,
// Wingdings, Webdings, ...), by its name, ASCII case-blind, spaces around it
// ignored.
bool is_symbol_face_name(std::string_view name);

}  // namespace tavix_formats
