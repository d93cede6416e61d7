// Feeds arbitrary bytes to the PowerPoint 97-2003 slide reader: the first
// four bytes are the newest edit's offset ("Current User"), the rest is the
// record stream, which also stands for the "/Pictures" stream.

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/le.hpp"
#include "render/ppt/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace lp = tavix_render::legacy_ppt;
  if (size < 4) return 0;
  std::span<const uint8_t> input(data, size), stream = input.subspan(4);
  auto scanned = lp::scan(stream);
  for (size_t n = 0; scanned && n < scanned->slides.size(); ++n)
    (void)lp::plain_slide(scanned->slides[n], scanned->width, scanned->height);
  if (auto chain = lp::edit_chain(stream, tavix_formats::le::u32(input, 0))) {
    lp::Deck deck(stream, stream, std::move(*chain), 1 << 20);
    if (deck.walk_document()) (void)deck.slides(720, 540);
  }
  (void)tavix_render::ppt_shapes::parse_drawing(stream, 0, stream.size());
  (void)tavix_render::ppt_shapes::drawing_defaults(stream, 0, stream.size());
  return 0;
}
