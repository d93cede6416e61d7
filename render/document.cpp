#include "render/document.hpp"

namespace tavix_render {

std::vector<FlowPage> pages_in_sections(std::span<const Block> flow) {
  std::vector<FlowPage> pages;
  size_t section = 0;
  bool starts = true;
  size_t begin = 0;
  for (size_t i = 0; i < flow.size(); ++i) {
    const auto& v = flow[i].v;
    bool page_break = std::holds_alternative<PageBreak>(v);
    bool section_break = std::holds_alternative<SectionBreak>(v);
    if (!page_break && !section_break) continue;
    pages.push_back({section, starts, flow.subspan(begin, i - begin)});
    begin = i + 1;
    if (section_break) {
      ++section;
      starts = true;
    } else {
      starts = false;
    }
  }
  if (begin < flow.size() || pages.empty()) pages.push_back({section, starts, flow.subspan(begin)});
  return pages;
}

size_t Document::pages() const {
  if (const auto* flow = std::get_if<Flow>(&content)) return pages_in_sections(*flow).size();
  return 1;
}

}  // namespace tavix_render
