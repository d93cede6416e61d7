#pragma once
// Small UTF-8 / UTF-16 helpers shared by the PDF text code.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavix_pdf::unicode {

// Appends the UTF-8 form of a scalar value; surrogates and values above
// U+10FFFF become U+FFFD.
void append_utf8(std::string& out, char32_t c);

// UTF-16 code units to UTF-8, unpaired surrogates as U+FFFD.
std::string from_utf16(const std::vector<uint16_t>& units);

// Bytes read as UTF-8, every invalid sequence replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// Removes white space from the end, or from both ends, of UTF-8 text.
std::string trim_end(std::string_view text);
std::string trim(std::string_view text);

}  // namespace tavix_pdf::unicode
