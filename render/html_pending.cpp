// The slide and sheet writers are not written yet: such pages show their
// notices and an empty body. Whoever writes one removes its definition here.
#include "render/html.hpp"

namespace tavix_render::html {

void write_slide(Writer&, const Slide&) {}
void write_sheet(Writer&, const Sheet&) {}

}  // namespace tavix_render::html
