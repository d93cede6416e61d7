// Placeholder until text formatting and shape conversion land: no shape is
// converted and text boxes have no paragraphs.
#include "render/ppt/ppt_shapes.hpp"
#include "render/ppt/ppt_text.hpp"

namespace tavix_render::ppt_text {

std::optional<Pf> read_pf(Bytes, size_t&) { return std::nullopt; }
std::optional<Cf> read_cf(Bytes, size_t&) { return std::nullopt; }
std::vector<LevelStyle> master_levels(Bytes, bool) { return {}; }
char32_t symbol_char(uint16_t code) { return code; }
std::vector<Para> paragraphs(const TextSrc&, std::span<const std::string>, std::span<const Rgb, 8>, const MasterStyles&) {
  return {};
}

}  // namespace tavix_render::ppt_text

namespace tavix_render::ppt_shapes {

std::vector<ppt_text::LevelStyle> text_style(const ppt_text::MasterStyles&, uint32_t) { return {}; }
std::optional<Shape> convert(const Raw&, const SlideCtx&, bool) { return std::nullopt; }

}  // namespace tavix_render::ppt_shapes
