// The Word 97-2003 and Word 6/95 preview reader. First byte 0: the rest is a
// whole compound file for the reader and the page writer, whose SVG pictures
// must be well-formed; any other first byte: the rest is a table stream for
// the style sheet, font table, list, section and property readers (with the
// same bytes as "/WordDocument").
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "render/doc/reader.hpp"
#include "render/html.hpp"
#include "render/readers.hpp"
#include "tests/support/well_formed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace doc = tavix_render::legacy_doc;
  if (size == 0) return 0;
  std::span<const uint8_t> b(data + 1, size - 1);
  if (data[0] == 0) {
    tavix_render::Limits limits;
    limits.max_picture = 1 << 20;
    auto r = doc::read(b, limits);
    if (!r) return 0;
    const auto page = tavix_render::html::html(*r, {});
    if (const auto fault = tavix_test::svg_pictures_fault(page); !fault.empty()) {
      std::fprintf(stderr, "not well-formed: %s\n", fault.c_str());
      std::abort();
    }
    return 0;
  }
  const auto n = static_cast<uint32_t>(b.size());
  const uint32_t half = n / 2;
  (void)doc::read_styles(b, 0, n);
  (void)doc::read_fonts(b, 0, n);
  (void)doc::Lists::read(b, 0, half, half, n - half);
  (void)doc::section_infos(b, 0, n, b);
  (void)doc::page_box(b, 0, n, b);
  (void)doc::read_anchors(b, 0, n);
  std::vector<doc::Piece> pieces = {{0, n, n, 0, false}, {0, n & ~1u, n / 2, n, true}};
  (void)doc::char_props(b, 0, n, b, pieces);
  (void)doc::para_props(b, 0, n, b, pieces);
  (void)doc::chp_of(b);
  (void)doc::pap_of(b);
  return 0;
}
