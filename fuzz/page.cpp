// The readers behind format detection, then the page writer over what they
// built (with search terms, so hit marking runs too); the first byte picks
// the extension. The page's SVG pictures must be well-formed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/parse_input.hpp"
#include "render/html.hpp"
#include "tests/support/well_formed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = parse_input(data, size);
  if (!doc || !doc->ok()) return 0;
  tavix_render::html::View view;
  view.terms = {"a", "Page"};
  const auto page = tavix_render::html::html(**doc, view);
  if (const auto fault = tavix_test::svg_pictures_fault(page); !fault.empty()) {
    std::fprintf(stderr, "not well-formed: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
