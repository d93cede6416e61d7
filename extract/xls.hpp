#pragma once
// Text of Excel BIFF5/BIFF8 workbooks (.xls).

#include <cstdint>
#include <span>

#include "extract/reader.hpp"

namespace tavix_extract::sheet {

// The whole file's bytes (an OLE2 compound file with "/Workbook" or "/Book").
ReadResult xls(std::span<const uint8_t> bytes);

}  // namespace tavix_extract::sheet
