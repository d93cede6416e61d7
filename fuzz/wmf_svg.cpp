// Any bytes: the converter answers nothing or one whole SVG document that
// is well-formed XML, and never crashes or reads outside the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "render/wmf_svg.hpp"
#include "tests/support/well_formed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto svg = tavix_render::wmf::to_svg(std::span<const uint8_t>(data, size));
  if (!svg) return 0;
  if (svg->rfind("<svg xmlns=", 0) != 0 || !svg->ends_with("</svg>")) std::abort();
  if (const auto fault = tavix_test::xml_fault(*svg); !fault.empty()) {
    std::fprintf(stderr, "not well-formed: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
