#pragma once
// The paragraph that stands where a picture cannot be shown: its one run is
// the given text in italics.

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

}  // namespace tavix_render
