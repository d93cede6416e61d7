// Format detection and the readers behind it; the first byte picks the extension.
#include <cstddef>
#include <cstdint>

#include "render/render.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* exts[] = {"txt", "md", "doc", "docx", ""};
  if (size == 0) return 0;
  tavix_render::Limits limits;
  limits.max_part = 1 << 20;
  auto doc = tavix_render::parse({data + 1, size - 1}, exts[data[0] % 5], limits);
  (void)doc;
  return 0;
}
