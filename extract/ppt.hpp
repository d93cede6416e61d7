#pragma once
// Text of PowerPoint 97-2003 presentations: every distinct text atom of the
// "/PowerPoint Document" stream, one per line, in stream order.

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <variant>

#include "core/result.hpp"
#include "extract/reader.hpp"
#include "formats/ole2.hpp"

namespace tavix_extract::legacy_ppt {

// The presentation's text; Encrypted when "/EncryptedSummary" exists.
tavix_core::Result<std::string, ReadFailure> text(const tavix_formats::CompoundFile& cf);

// The text of the records of a "/PowerPoint Document" stream, leaving out
// the containers at `masters` (stream offsets) and those that are masters by
// their kind.
std::variant<std::string, ReadFailure> stream_text(std::span<const uint8_t> stream,
                                                   const std::set<uint64_t>& masters = {});

}  // namespace tavix_extract::legacy_ppt
