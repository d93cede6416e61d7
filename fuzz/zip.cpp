// The ZIP wrapper and the render containers over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "render/container.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavix_render;
  Limits limits;
  limits.max_part = 1 << 20;
  auto zip = container::open_zip({data, size}, limits);
  if (!zip) return 0;
  for (const auto& e : (*zip)->entries()) {
    (void)container::zip_size(**zip, e.name);
    auto part = container::zip_part(**zip, e.name, 1 << 16);
    (void)part;
    auto s = container::zip_stream(**zip, e.name, 4096);
    if (s && *s) {
      uint8_t buf[512];
      while ((*s)->read(buf, sizeof buf) > 0) {
      }
    }
  }
  return 0;
}
