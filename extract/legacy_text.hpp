#pragma once
// Small text steps the binary-format readers share.

#include <string>
#include <string_view>

namespace tavix_extract::legacy_text {

// Removes Unicode White_Space from both ends of UTF-8 text.
std::string trim(std::string_view s);

// The scalar value at s[i] of valid UTF-8, advancing i past it.
char32_t next_char(std::string_view s, size_t& i);

// Removes U+0000 characters from the end of UTF-8 text.
std::string_view strip_trailing_nul(std::string_view s);

}  // namespace tavix_extract::legacy_text
