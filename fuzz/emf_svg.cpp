// Any bytes: the converter answers nothing or one whole SVG document, and
// never crashes or reads outside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "render/emf_svg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto svg = tavix_render::emf::to_svg(std::span<const uint8_t>(data, size));
  if (svg && (svg->rfind("<svg xmlns=", 0) != 0 || !svg->ends_with("</svg>"))) std::abort();
  return 0;
}
