// The Excel 2007+ styles part inside a workbook: its cell formats, number
// formats, fonts, fills and borders applied to the sheet's cells (the
// xlsx_styles target reads the part alone).
#include <cstddef>
#include <cstdint>

#include "fuzz/xlsx_package.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace x = fuzz_package::xlsx;
  x::render(x::kSheet, fuzz_package::text_of(data, size), x::kStrings);
  return 0;
}
