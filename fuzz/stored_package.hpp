#pragma once
// The package targets' input form: the fuzzed bytes become one stored
// (uncompressed) part of a minimal package, so that every mutation reaches
// the part's reader as it is, instead of breaking a deflate stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "render/html.hpp"
#include "render/render.hpp"
#include "tests/render/zip_writer.hpp"

namespace fuzz_package {

using Parts = std::vector<std::pair<std::string_view, std::string_view>>;

// Reads the package as the preview does and writes the page of each unit.
inline void render(const Parts& parts) {
  std::vector<zip_test::Entry> entries;
  for (const auto& [name, data] : parts) {
    entries.push_back({std::string(name), std::string(data)});
    entries.back().stored = true;
  }
  const std::vector<uint8_t> zip = zip_test::write(entries);
  tavix_render::Limits limits;
  limits.max_part = 1 << 20;
  limits.max_picture = 1 << 20;
  auto doc = tavix_render::parse(zip, "", limits);
  if (!doc) return;
  tavix_render::html::View view;
  view.terms = {"a", "Page"};
  (void)tavix_render::html::html(*doc, view);
  size_t units = 1;
  if (const auto* slides = std::get_if<std::vector<tavix_render::Slide>>(&doc->content)) units = slides->size();
  if (const auto* sheets = std::get_if<std::vector<tavix_render::Sheet>>(&doc->content)) units = sheets->size();
  for (size_t unit = 1; unit < units && unit < 4; ++unit) {
    view.unit = unit;
    (void)tavix_render::html::html(*doc, view);
  }
}

// A 16 by 16 PNG for the parts that refer to a picture.
inline constexpr unsigned char kPngBytes[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x08, 0x02, 0x00, 0x00,
    0x00, 0x90, 0x91, 0x68, 0x36, 0x00, 0x00, 0x00, 0x16, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0x38, 0x61, 0xa3, 0x41, 0x12, 0x62, 0x18, 0xd5, 0x30, 0xaa, 0x61, 0xf8,
    0x6a, 0x00, 0x00, 0x1e, 0x04, 0x2c, 0x10, 0x33, 0x03, 0xd2, 0x9e, 0x00, 0x00, 0x00,
    0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
};
inline const std::string_view kPng(reinterpret_cast<const char*>(kPngBytes), sizeof kPngBytes);

// The fuzzed bytes as text.
inline std::string_view text_of(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz_package
