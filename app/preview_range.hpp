#pragma once
// The one byte range a PDF answer serves, shared by the preview scheme and
// the loopback PDF server.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace tavix_app::preview {

// "bytes=a-b", "bytes=a-" or "bytes=-n"; only the first of several ranges
// counts. Both ends inclusive; nothing when the form is broken or the range
// lies outside a file of `size` bytes.
std::optional<std::pair<uint64_t, uint64_t>> parse_range(std::string_view value, uint64_t size);

}  // namespace tavix_app::preview
