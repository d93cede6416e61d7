#pragma once
// Characters of the faces of symbols (Symbol, Wingdings 1-3, Webdings) and the
// private-use codes that their bullets are stored as, in the Unicode forms any
// face can show.

#include <cstdint>
#include <string_view>

namespace tavix_formats {

// A character code of the Symbol face (a byte, or its U+F0xx form without
// the U+F000) as Unicode: Greek letters, operators, arrows, the bullet.
// Codes 0x7F-0x9F, which the face leaves empty, give the bullet LibreOffice
// shows for them; controls and surrogates give "?"; codes with no own form
// are kept.
char32_t symbol_char(uint16_t code);

// A list marker that can show in a text face: a private-use code (a symbol
// face's glyph, U+F095 of OpenSymbol for one), a middle dot, a control or a
// surrogate becomes the bullet U+2022.
char32_t marker_char(char32_t c);

// A symbol character in a form that the common text faces draw: an arrow,
// square, circle, diamond, star, cross or hand of Unicode's newer blocks
// becomes the nearest of the same shape and meaning in the older ones (U+2B9A
// the arrowhead becomes U+27A2); pictographs and every other character stay.
// symbol_char, marker_char and face_char give their results in this form.
char32_t common_form(char32_t c);

inline bool is_private_use(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// A face of symbols rather than of a script, by its name, ASCII case-blind,
// spaces around it ignored. `Dingbats` is Zapf Dingbats and the faces of its
// layout (Monotype Sorts). `Other` is a face of symbols whose codes have no
// table here (OpenSymbol and StarSymbol hold Unicode text; MT Extra, Marlett).
enum class SymbolFace : uint8_t { None, Symbol, Wingdings, Wingdings2, Wingdings3, Webdings, Other, Dingbats };
SymbolFace symbol_face(std::string_view name);

inline bool is_symbol_face_name(std::string_view name) { return symbol_face(name) != SymbolFace::None; }

// Whether face_char knows the codes of a face.
inline bool has_code_table(SymbolFace face) { return face != SymbolFace::None && face != SymbolFace::Other; }

// The character a face of symbols shows for a code (a byte, or its U+F0xx
// form): Unicode's forms of the Wingdings and Webdings glyphs, symbol_char
// for Symbol. Spaces, controls, other code points and faces without a table
// give the code itself; 0 is a glyph with no Unicode form (the Windows logo).
char32_t face_char(SymbolFace face, char32_t code);

// A private-use character of OpenSymbol (StarSymbol before it), whose first
// codes are the bullets and marks LibreOffice's lists offer, as the Unicode
// character of the same shape; every other character stays.
char32_t open_symbol_char(char32_t c);

// Whether a face is OpenSymbol or StarSymbol, by its name as symbol_face reads it.
bool is_open_symbol(std::string_view name);

}  // namespace tavix_formats
