#pragma once
// Documents stored in OLE2 compound files: Word 97-2003 and 6/95,
// PowerPoint 97-2003 and Excel workbooks, with the title and page or slide
// count from the summary information.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "extract/ole_text.hpp"
#include "extract/reader.hpp"
#include "formats/ole2.hpp"

namespace tavix_extract::ole {

ReadResult read(std::span<const uint8_t> bytes);

// A stream's whole bytes; Corrupt "a part of the Office file is missing or
// damaged" when it cannot be opened, "a part of the Office file is damaged"
// when it cannot be read to its end.
tavix_core::Result<std::vector<uint8_t>, ReadFailure> stream(const tavix_formats::CompoundFile& cf,
                                                             std::string_view path);

}  // namespace tavix_extract::ole
