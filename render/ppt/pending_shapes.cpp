// Placeholder until the drawing reader lands: drawings read as empty.
#include "render/ppt/ppt_shapes.hpp"

namespace tavix_render::ppt_shapes {

std::vector<Rec> recs(Bytes, size_t, size_t) { return {}; }
Drawing parse_drawing(Bytes, size_t, size_t) { return {}; }
void walk_group(Bytes, size_t, size_t, Transform, uint32_t, std::vector<Raw>&) {}
Raw parse_sp(Bytes, size_t, size_t, Transform) { return {}; }
Props drawing_defaults(Bytes, size_t, size_t) { return {}; }
Props merged_props(const std::optional<Props>&, const Props& own) { return own; }
std::optional<Rgb> resolve_color_at(uint32_t, std::span<const Rgb, 8>, const Props&, uint32_t) { return std::nullopt; }
Gradient gradient_of(const Props&, std::optional<Bytes>, Rgb, std::span<const Rgb, 8>) { return {}; }
std::string utf16_text(Bytes) { return {}; }

}  // namespace tavix_render::ppt_shapes
