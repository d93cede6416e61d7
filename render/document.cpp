#include "render/document.hpp"

namespace tavix_render {

namespace {

// Moves the blocks nested in a table or frame into `into`; false when it holds none.
bool take_children(Block& b, std::vector<Block>& into) {
  bool any = false;
  auto take = [&](std::vector<Block>& blocks) {
    for (auto& c : blocks) {
      into.push_back(std::move(c));
      any = true;
    }
    blocks.clear();
  };
  if (auto* t = std::get_if<Table>(&b.v)) {
    for (auto& row : t->rows)
      for (auto& cell : row) take(cell.blocks);
  } else if (auto* f = std::get_if<Frame>(&b.v)) {
    take(f->blocks);
  }
  return any;
}

bool has_children(const Block& b) {
  if (const auto* t = std::get_if<Table>(&b.v)) {
    for (const auto& row : t->rows)
      for (const auto& cell : row)
        if (!cell.blocks.empty()) return true;
  } else if (const auto* f = std::get_if<Frame>(&b.v)) {
    return !f->blocks.empty();
  }
  return false;
}

}  // namespace

Block::~Block() {
  if (!has_children(*this)) return;
  // Nested blocks are freed from a work list, each once it holds no
  // children of its own. Should the list itself fail to grow, what is left
  // is freed the ordinary way.
  try {
    std::vector<Block> todo;
    take_children(*this, todo);
    while (!todo.empty()) {
      Block b = std::move(todo.back());
      todo.pop_back();
      take_children(b, todo);
    }
  } catch (...) {
  }
}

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
