// The cell styles of an Excel workbook: the first byte says whether the rest
// is a theme (T) read for its colour list, or a styles part read with a
// twelve-colour theme.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "render/xlsx/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] == 'T') {
    auto colours = tavix_render::xlsx::theme_colors(text);
    (void)colours;
  } else {
    auto styles = tavix_render::xlsx::styles(text, std::vector<tavix_render::Rgb>(12));
    (void)styles;
  }
  return 0;
}
