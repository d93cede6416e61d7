// The Excel 2007+ sheet reader: the input is the worksheet part of a
// workbook with styles and shared strings for its cells to use.
#include <cstddef>
#include <cstdint>

#include "fuzz/xlsx_package.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace x = fuzz_package::xlsx;
  x::render(fuzz_package::text_of(data, size), x::kStyles, x::kStrings);
  return 0;
}
