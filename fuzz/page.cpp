// The readers behind format detection, then the page writer over what they
// built (with a search term, so hit marking runs too); the first byte picks
// the extension.
#include <cstddef>
#include <cstdint>

#include "render/html.hpp"
#include "render/render.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* exts[] = {"txt", "md", "doc", "docx", ""};
  if (size == 0) return 0;
  tavix_render::Limits limits;
  limits.max_part = 1 << 20;
  auto doc = tavix_render::parse({data + 1, size - 1}, exts[data[0] % 5], limits);
  if (!doc.ok()) return 0;
  tavix_render::html::View view;
  view.terms = {"a", "Page"};
  auto page = tavix_render::html::html(*doc, view);
  (void)page;
  return 0;
}
