// Fuzzes the content-stream parser and the CMap reader built on it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pdf/cmap.hpp"
#include "pdf/content.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto ops = tavix_pdf::content::parse(bytes, 100000);
  (void)ops;
  auto map = tavix_pdf::cmap::parse_cmap(bytes);
  for (uint32_t code = 0; code < 64; ++code) (void)map.lookup(code);
  return 0;
}
