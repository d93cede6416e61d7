// The compound-file reader over arbitrary bytes: open, walk, read every stream.
#include <cstddef>
#include <cstdint>

#include "formats/ole2.hpp"
#include "render/container.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto cf = tavix_formats::CompoundFile::open({data, size});
  if (!cf) return 0;
  for (const auto& e : cf->entries()) {
    auto path = cf->path(e);
    (void)cf->find(path);
    auto r = cf->read(e, 1 << 24);
    (void)r;
  }
  (void)tavix_render::container::ole_title(*cf);
  return 0;
}
