#pragma once
// Unicode character properties (from ICU), and the white-space trimming and
// decimal parsing that readers and the extraction entry share.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavix_formats {

// The White_Space property (tab, line feed, space, U+00A0, U+2028, U+3000...).
bool is_white_space(char32_t c);
// The Alphabetic property.
bool is_alphabetic(char32_t c);
// General category Nd, Nl or No.
bool is_numeric(char32_t c);
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

// The scalar value at s[i] of valid UTF-8 text, advancing i past it. A
// malformed byte gives U+FFFD and advances one byte.
char32_t next_char(std::string_view s, size_t& i);

// The text without White_Space characters at either end (valid UTF-8 in).
std::string_view trim_white_space(std::string_view s);

// ASCII digits with an optional leading "+", at most `max`; nothing for an
// empty text, any other character or a larger value.
std::optional<uint64_t> parse_decimal(std::string_view s, uint64_t max);

// The byte length of the first n scalar values of s (all of s when shorter).
size_t prefix_bytes(std::string_view s, size_t n);

// The full Unicode upper case of valid UTF-8 text, in no particular
// language: one character may become several ("ß" gives "SS").
std::string upper_case(std::string_view s);

// Whether s holds at least one alphabetic or numeric character.
bool has_alphanumeric(std::string_view s);

}  // namespace tavix_formats
