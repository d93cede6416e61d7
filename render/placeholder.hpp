#pragma once
// Paragraphs the readers write of their own: the one that stands where a
// picture cannot be shown, and the rule above a flow's notes.

#include "render/document.hpp"

namespace tavix_render {

inline Para placeholder_para(const char* text) {
  Run r;
  r.text = text;
  r.italic = true;
  Para p;
  p.runs.push_back(std::move(r));
  return p;
}

// A short grey line of box-drawing characters.
inline Para notes_rule() {
  Run line;
  for (int i = 0; i < 12; ++i) line.text += "\xE2\x94\x80";  // U+2500
  line.size = 8.0f;
  line.color = Rgb{0x88, 0x88, 0x88};
  Para p;
  p.runs.push_back(std::move(line));
  return p;
}

}  // namespace tavix_render
