#pragma once
// Plain text and title of an RTF file.

#include <cstdint>
#include <span>

#include "extract/reader.hpp"

namespace tavix_extract::rtf {

// Never a failure: any input gives a text (possibly empty) and no page count.
ReadResult read(std::span<const uint8_t> bytes);

}  // namespace tavix_extract::rtf
