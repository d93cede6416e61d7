#pragma once
// Enhanced Metafile (EMF) pictures played into one self-contained SVG
// document, so that the web view can show the charts and drawings that
// Office files carry in this form.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavix_render::emf {

// An affine transform: (x, y) -> (m11·x + m21·y + dx, m12·x + m22·y + dy).
struct Xform {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

  // The transform that applies a first and b second.
  static Xform then(const Xform& a, const Xform& b);
};

// The SVG text of one EMF file, or nothing when the bytes are not a usable
// EMF or nothing was drawn (the caller then falls back). Keeps no state
// between calls; safe to call from any thread.
std::optional<std::string> to_svg(std::span<const uint8_t> bytes);

// The SVG text of a metafile of either kind, told by its content rather than
// its name (LibreOffice names the EMF pictures it writes ".wmf"): an EMF by
// its header record, anything else as a WMF.
std::optional<std::string> metafile_to_svg(std::span<const uint8_t> bytes);

// A number for SVG: at most two decimals, no trailing zeros; "0" for NaN and
// infinities.
std::string num(double v);

// "#rrggbb" of a COLORREF (0x00BBGGRR).
std::string color(uint32_t c);

// Base64 of any length (OpenSSL's encoder in whole groups of three).
std::string base64(std::span<const uint8_t> data);

// The fill of a brush of GDI's hatch `style` (0 horizontal, 1 vertical, 2 and
// 3 the diagonals, 4 the cross, 5 the diagonal cross): "url(#hN)" of a
// pattern of lines in `color` a `cell` apart over `back`, or over nothing
// (the gaps show through), added to `defs` the first time it is asked for.
struct Hatches {
  std::map<std::string, std::string> ids;  // by hatch, colour and background
  std::string fill(std::string& defs, uint32_t style, uint32_t color, std::optional<uint32_t> back, double cell);
};

// UTF-8 text made fit for SVG character data and attribute values
// (svg_text::escape): controls and what XML does not allow dropped, the XML
// specials replaced by entities.
std::string escape(std::string_view text);

}  // namespace tavix_render::emf
