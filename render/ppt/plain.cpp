// Text-only slides: what the record scan found in a slide, in a title box
// and a body box at fixed places, for files whose structure cannot be
// followed.
#include "formats/unicode.hpp"
#include "render/ppt/reader.hpp"

namespace tavix_render::legacy_ppt {

namespace {

constexpr uint32_t kTitle = 0, kBody = 1, kCenterTitle = 6;

Shape box(std::vector<Para> paras, float x, float y, float width, float height) {
  Shape s;
  s.body = body::Text{std::move(paras)};
  s.x = x;
  s.y = y;
  s.width = width;
  s.height = height;
  return s;
}

}  // namespace

std::vector<Para> paras(std::string_view text, float size, bool bold, ListKind list, Align align) {
  std::vector<Para> out;
  size_t i = 0;
  while (i <= text.size()) {
    size_t cr = text.find('\r', i);
    if (cr == std::string_view::npos) cr = text.size();
    std::string_view piece = text.substr(i, cr - i);
    i = cr + 1;
    std::string mapped;
    bool visible = false;
    for (size_t at = 0; at < piece.size();) {
      size_t from = at;
      char32_t c = tavix_formats::next_char(piece, at);
      if (c == 0x0B) c = '\n';
      else if (c != 0x09 && c != 0x0A && (c <= 0x1F || (c >= 0x7F && c <= 0x9F))) continue;
      if (c == '\n') mapped += '\n';
      else mapped.append(piece, from, at - from);
      if (!tavix_formats::is_white_space(c)) visible = true;
    }
    if (!visible) continue;
    Para p;
    Run r;
    r.text = std::move(mapped);
    r.size = size;
    r.bold = bold;
    p.runs.push_back(std::move(r));
    p.list = list;
    p.align = align;
    out.push_back(std::move(p));
  }
  return out;
}

Slide plain_slide(const PlainTexts& texts, float width, float height) {
  std::vector<Para> titles, body;
  for (const auto& [kind, text] : texts) {
    if (kind == kTitle || kind == kCenterTitle) {
      auto ps = paras(text, 32, true, ListKind::None, Align::Center);
      titles.insert(titles.end(), std::make_move_iterator(ps.begin()), std::make_move_iterator(ps.end()));
    } else {
      auto ps = paras(text, 20, false, kind == kBody ? ListKind::Bulleted : ListKind::None, Align::Left);
      body.insert(body.end(), std::make_move_iterator(ps.begin()), std::make_move_iterator(ps.end()));
    }
  }
  Slide slide;
  slide.width = width;
  slide.height = height;
  if (!titles.empty()) slide.shapes.push_back(box(std::move(titles), 0.05f * width, 0.04f * height, 0.9f * width, 0.15f * height));
  if (!body.empty()) slide.shapes.push_back(box(std::move(body), 0.05f * width, 0.2f * height, 0.9f * width, 0.75f * height));
  return slide;
}

}  // namespace tavix_render::legacy_ppt
