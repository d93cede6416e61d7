// The RTF preview reader over arbitrary bytes (a "{\rtf" head is put in
// front of inputs that lack it), then the page writer over what it built,
// whose SVG pictures must be well-formed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/html.hpp"
#include "render/readers.hpp"
#include "tests/support/well_formed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes;
  if (size < 5 || std::memcmp(data, "{\\rtf", 5) != 0) bytes = {'{', '\\', 'r', 't', 'f'};
  bytes.insert(bytes.end(), data, data + size);
  tavix_render::Limits limits;
  limits.max_picture = 1 << 16;
  auto doc = tavix_render::rtf::read(bytes, limits);
  if (!doc) return 0;
  const auto page = tavix_render::html::html(*doc, {});
  if (const auto fault = tavix_test::svg_pictures_fault(page); !fault.empty()) {
    std::fprintf(stderr, "not well-formed: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
