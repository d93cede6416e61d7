// Feeds a PowerPoint record stream to the text formatting and the shape
// conversion: every TextMasterStyleAtom becomes a master style, every
// drawing's shapes are converted with the texts of the stream's slide lists.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "formats/le.hpp"
#include "formats/ppt_records.hpp"
#include "render/ppt/ppt_shapes.hpp"
#include "render/ppt/ppt_text.hpp"

namespace ps = tavix_render::ppt_shapes;
namespace pt = tavix_render::ppt_text;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> s(data, size);
  pt::MasterStyles styles;
  std::vector<pt::TextSrc> texts;
  std::vector<std::pair<size_t, size_t>> drawings;
  std::vector<std::pair<size_t, size_t>> todo{{0, size}};
  uint32_t kind = 4;
  for (size_t steps = 0; !todo.empty() && steps < 10'000; ++steps) {
    auto [from, to] = todo.back();
    todo.pop_back();
    for (const ps::Rec& r : ps::recs(s, from, to)) {
      auto body = s.subspan(r.start, r.end - r.start);
      if (r.type == 1036) drawings.emplace_back(r.start, r.end);
      else if (r.version == 0xF) todo.emplace_back(r.start, r.end);
      else if (r.type == 4003) styles[r.instance] = pt::master_levels(body, r.instance > 4);
      else if (r.type == 3999) kind = tavix_formats::le::u32(body, 0);
      else if (r.type == 4000) texts.push_back({tavix_formats::ppt::char_units(body), {}, {}, {}, kind});
      else if (r.type == 4008) texts.push_back({tavix_formats::ppt::byte_units(body), {}, {}, {}, kind});
      else if (r.type == 4001 && !texts.empty()) texts.back().style = body;
      else if (r.type == 4006 && !texts.empty()) texts.back().ruler = body;
      else if (r.type == 4063 && !texts.empty() && body.size() >= 8)
        texts.back().links.emplace_back(tavix_formats::le::u32(body, 0), tavix_formats::le::u32(body, 4));
    }
  }
  const std::vector<std::string> fonts{"Arial", "Symbol", "Wingdings"};
  ps::TextBudget budget;
  ps::OutlineCache outlines;
  ps::SlideCtx ctx;
  ctx.fonts = fonts;
  ctx.styles = &styles;
  ctx.texts = texts;
  ctx.budget = &budget;
  ctx.outlines = &outlines;
  ctx.picture = [](uint32_t i) -> std::optional<tavix_render::Image> {
    if (i % 2 == 0) return std::nullopt;
    return tavix_render::Image{};
  };
  for (const pt::TextSrc& t : texts) (void)pt::paragraphs(t, fonts, ctx.scheme, styles);
  std::vector<ps::Drawing> parsed;
  for (auto [from, to] : drawings) parsed.push_back(ps::parse_drawing(s, from, to));
  for (size_t i = 0; i < parsed.size(); ++i) {
    ctx.master_shapes = parsed[0].shapes;
    for (const ps::Raw& raw : parsed[i].shapes) (void)ps::convert(raw, ctx, i == 0);
  }
  return 0;
}
