#pragma once
// Text of Word for Windows 1.x/2.0 documents (a single stream, no container).

#include <cstdint>
#include <span>

#include "extract/reader.hpp"

namespace tavix_extract::word2 {

// The text only (no title, no page count), or Corrupt / Encrypted.
ReadResult read(std::span<const uint8_t> bytes);

}  // namespace tavix_extract::word2
