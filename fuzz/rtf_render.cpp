// The RTF preview reader over arbitrary bytes (a "{\rtf" head is put in
// front of inputs that lack it), then the page writer over what it built.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/html.hpp"
#include "render/readers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes;
  if (size < 5 || std::memcmp(data, "{\\rtf", 5) != 0) bytes = {'{', '\\', 'r', 't', 'f'};
  bytes.insert(bytes.end(), data, data + size);
  tavix_render::Limits limits;
  limits.max_picture = 1 << 16;
  auto doc = tavix_render::rtf::read(bytes, limits);
  if (!doc) return 0;
  auto page = tavix_render::html::html(*doc, {});
  (void)page;
  return 0;
}
