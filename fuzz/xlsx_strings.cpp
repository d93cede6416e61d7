// The Excel 2007+ shared strings, read as a stream from their stored part
// and shown through the sheet's cells that refer to them.
#include <cstddef>
#include <cstdint>

#include "fuzz/xlsx_package.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace x = fuzz_package::xlsx;
  x::render(x::kSheet, x::kStyles, fuzz_package::text_of(data, size));
  return 0;
}
