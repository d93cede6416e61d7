// Placeholder until shape conversion lands: no shape is converted.
#include "render/ppt/ppt_shapes.hpp"

namespace tavix_render::ppt_shapes {

std::optional<Shape> convert(const Raw&, const SlideCtx&, bool) { return std::nullopt; }

}  // namespace tavix_render::ppt_shapes
