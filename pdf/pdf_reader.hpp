#pragma once
// The PDF reader of text extraction.

#include <cstdint>
#include <span>

#include "extract/reader.hpp"

namespace tavix_extract::pdf {

inline constexpr const char* kTextUnreadable = "the PDF's text could not be read";

ReadResult read(std::span<const uint8_t> bytes);

}  // namespace tavix_extract::pdf
