#pragma once
// UTF-8 helpers shared by every module that shows outside bytes as text.

#include <cstddef>
#include <string>
#include <string_view>

namespace tavix_core::text {

// The bytes as valid UTF-8: every ill-formed sequence (maximal subpart)
// becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Decodes the code point at `pos` and advances past it. Ill-formed input
// gives U+FFFD and advances past its maximal subpart.
char32_t next_code_point(std::string_view s, size_t& pos);

void append_utf8(std::string& out, char32_t cp);

// Number of code points (ill-formed subparts count as one each).
size_t code_point_count(std::string_view s);

// Equal but for the case of the ASCII letters (protocol and markup keywords).
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace tavix_core::text
