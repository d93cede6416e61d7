#pragma once
// The committed render fixtures, and the plain text of a flow block.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/document.hpp"

namespace render_fixture {

inline std::vector<uint8_t> bytes(const std::string& name) {
  std::ifstream in(std::string(TAVIX_FIXTURES) + "/render/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A paragraph's runs joined; empty for any other block.
inline std::string text_of(const tavix_render::Block& b) {
  std::string s;
  if (const auto* p = std::get_if<tavix_render::Para>(&b.v))
    for (const auto& r : p->runs) s += r.text;
  return s;
}

// A page's text without its tags.
inline std::string visible_text(const std::string& html) {
  std::string out;
  bool tag = false;
  for (char c : html) {
    if (c == '<') tag = true;
    if (!tag) out += c;
    if (c == '>') tag = false;
  }
  return out;
}

}  // namespace render_fixture
