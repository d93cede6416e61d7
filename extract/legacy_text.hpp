#pragma once
// Small text steps the binary-format readers share.

#include <string>
#include <string_view>

namespace tavix_extract::legacy_text {

// Removes Unicode White_Space from both ends of UTF-8 text.
std::string trim(std::string_view s);

// Removes U+0000 characters from the end of UTF-8 text.
std::string_view strip_trailing_nul(std::string_view s);

}  // namespace tavix_extract::legacy_text
