// The readers behind format detection, then the page writer over what they
// built (with search terms, so hit marking runs too); the first byte picks
// the extension.
#include <cstddef>
#include <cstdint>

#include "fuzz/parse_input.hpp"
#include "render/html.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = parse_input(data, size);
  if (!doc || !doc->ok()) return 0;
  tavix_render::html::View view;
  view.terms = {"a", "Page"};
  auto page = tavix_render::html::html(**doc, view);
  (void)page;
  return 0;
}
