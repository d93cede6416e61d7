// Any bytes as a Word document's drawing data, its delay stream and its
// "/Data" stream: the picture lookups give a picture of a known kind or
// nothing, and never crash or read outside the input. The first eight bytes
// give the lengths of the first two parts; the rest is the "/Data" stream.
// A drawn metafile is a well-formed SVG document.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "formats/le.hpp"
#include "render/officeart/doc_pictures.hpp"
#include "tests/support/well_formed.hpp"

namespace {

using namespace tavix_render::doc_pictures;
namespace le = tavix_formats::le;

constexpr uint64_t kMax = 8'388'608;
constexpr size_t kMostLookups = 64;

void check(const std::optional<Picture>& p) {
  if (!p) return;
  const std::string_view mime = p->mime;
  if (mime == "image/svg+xml") {
    const std::string_view svg(reinterpret_cast<const char*>(p->data.data()), p->data.size());
    if (svg.rfind("<svg xmlns=", 0) != 0 || !svg.ends_with("</svg>")) std::abort();
    if (const auto fault = tavix_test::xml_fault(svg); !fault.empty()) {
      std::fprintf(stderr, "not well-formed: %s\n", fault.c_str());
      std::abort();
    }
  } else if (mime != "image/png" && mime != "image/jpeg" && mime != "image/bmp") {
    std::abort();
  }
  if (mime != "image/svg+xml" && p->data.size() > kMax + 14) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes all(data, size);
  const size_t dgg_size = std::min<size_t>(le::u32(all, 0), size - std::min<size_t>(size, 8));
  Bytes rest = all.subspan(std::min<size_t>(size, 8));
  const Bytes dgg = rest.first(dgg_size);
  rest = rest.subspan(dgg_size);
  const size_t delay_size = std::min<size_t>(le::u32(all, 4), rest.size());
  const Bytes delay = rest.first(delay_size);
  const Bytes stream = rest.subspan(delay_size);

  const Drawing d = Drawing::read(dgg, delay, kStoreCap);
  Pictures pictures;
  for (size_t i = 1; i <= std::min(d.blips.size(), kMostLookups); ++i)
    check(stored_picture(d.blips, i, kMax, 10, 10, pictures));
  for (size_t i = 0; i < std::min(d.pictures.size(), kMostLookups); ++i)
    check(stored_picture(d.blips, d.pictures[i].second, kMax, 10, 10, pictures));
  // The PICFs one after another, each at a four-byte boundary.
  size_t offset = 0;
  for (size_t k = 0; k < kMostLookups && le::fits(stream, offset, 36); ++k) {
    check(inline_picture(stream, offset, kMax, d, pictures));
    const uint64_t lcb = le::u32(stream, offset);
    if (lcb < 36) break;
    offset += size_t(std::min<uint64_t>((lcb + 3) & ~uint64_t(3), stream.size()));
  }
  (void)find_spid(dgg, 0);
  (void)find_prop(dgg, 0, 0x0104);
  if (const auto blip = find_blip(stream, 0)) (void)decode_blip(blip->type, blip->instance, blip->content, kMax);
  return 0;
}
