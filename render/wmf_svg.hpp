#pragma once
// Windows Metafile (WMF) pictures, with or without the placeable header,
// played into one self-contained SVG document in the logical units of the
// first window they draw in.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tavix_render::wmf {

// The SVG text of one WMF file, or nothing when the bytes are not a usable
// WMF or nothing was drawn. Keeps no state between calls; safe to call from
// any thread.
std::optional<std::string> to_svg(std::span<const uint8_t> bytes);

}  // namespace tavix_render::wmf
