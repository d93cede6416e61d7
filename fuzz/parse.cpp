// Format detection and the readers behind it; the first byte picks the extension.
#include <cstddef>
#include <cstdint>

#include "fuzz/parse_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = parse_input(data, size);
  (void)doc;
  return 0;
}
