// The Word for Windows 1.x/2.0 preview reader over arbitrary bytes, then the
// page writer over what it built.
#include <cstddef>
#include <cstdint>
#include <span>

#include "render/html.hpp"
#include "render/readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = tavix_render::word2::read(std::span<const uint8_t>(data, size), tavix_render::Limits{});
  if (!doc) return 0;
  auto page = tavix_render::html::html(*doc, {});
  (void)page;
  return 0;
}
