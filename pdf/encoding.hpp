#pragma once
// The base encodings of simple fonts and the glyph names they use.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavix_pdf::encoding {

enum Base : uint8_t { WinAnsi = 0, MacRoman = 1, Standard = 2 };

// The character a byte stands for in a base encoding, if any.
std::optional<char32_t> byte_to_char(uint8_t base, uint8_t b);

// The character a glyph name stands for, if any.
std::optional<char32_t> glyph_to_char(std::string_view name);

}  // namespace tavix_pdf::encoding
