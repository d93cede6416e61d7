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

// A theme with the colour and font schemes the parts' scheme colours and
// theme fonts refer to.
inline constexpr const char* kTheme =
    R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office">)"
    R"(<a:themeElements><a:clrScheme name="Office">)"
    R"(<a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1><a:lt1><a:sysClr val="window" )"
    R"(lastClr="FFFFFF"/></a:lt1><a:dk2><a:srgbClr val="1F497D"/></a:dk2><a:lt2><a:srgbClr val="EEECE1"/>)"
    R"(</a:lt2><a:accent1><a:srgbClr val="4F81BD"/></a:accent1><a:accent2><a:srgbClr val="C0504D"/>)"
    R"(</a:accent2><a:accent3><a:srgbClr val="9BBB59"/></a:accent3><a:accent4><a:srgbClr val="8064A2"/>)"
    R"(</a:accent4><a:accent5><a:srgbClr val="4BACC6"/></a:accent5><a:accent6><a:srgbClr val="F79646"/>)"
    R"(</a:accent6><a:hlink><a:srgbClr val="0000FF"/></a:hlink><a:folHlink><a:srgbClr val="800080"/>)"
    R"(</a:folHlink></a:clrScheme><a:fontScheme name="Office"><a:majorFont><a:latin typeface="Calibri"/>)"
    R"(</a:majorFont><a:minorFont><a:latin typeface="Calibri"/></a:minorFont></a:fontScheme>)"
    R"(<a:fmtScheme name="Office"><a:lnStyleLst><a:ln w="9525"/><a:ln w="25400"/><a:ln w="38100"/>)"
    R"(</a:lnStyleLst></a:fmtScheme></a:themeElements></a:theme>)";

// The fuzzed bytes as text.
inline std::string_view text_of(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzz_package
