#pragma once
// The input form of the parse and page targets: the first byte picks the
// extension, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "render/render.hpp"

inline std::optional<tavix_render::RenderResult<tavix_render::Document>> parse_input(const uint8_t* data,
                                                                                      size_t size) {
  static const char* exts[] = {"txt", "md", "doc", "docx", ""};
  if (size == 0) return std::nullopt;
  tavix_render::Limits limits;
  limits.max_part = 1 << 20;
  return tavix_render::parse({data + 1, size - 1}, exts[data[0] % 5], limits);
}
