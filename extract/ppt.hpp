#pragma once
// Text of PowerPoint 97-2003 presentations: every distinct text atom of the
// "/PowerPoint Document" stream, one per line, in stream order.

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "extract/reader.hpp"

namespace tavix_extract::legacy_ppt {

// The text of the records of a "/PowerPoint Document" stream.
std::variant<std::string, ReadFailure> stream_text(std::span<const uint8_t> stream);

}  // namespace tavix_extract::legacy_ppt
