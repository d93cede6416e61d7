#pragma once
// The Excel 2007+ reader: cell styles from the styles part and the theme,
// and the workbook walk that turns each visible worksheet into a Sheet.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/sheet_cells.hpp"
#include "render/cell_grid.hpp"
#include "render/document.hpp"
#include "render/ooxml_package.hpp"

namespace tavix_render::xlsx {

inline constexpr const char* kNoSheetList = "the workbook has no list of sheets";
inline constexpr const char* kNoSheets = "the workbook has no sheets to show";
inline constexpr const char* kSheetUnreadable = "[this sheet could not be read]";
inline constexpr size_t kMaxSharedStrings = 500'000;
// Cell text copied into the sheets of one workbook, in bytes: a long shared
// string shown in every cell must not multiply into gigabytes.
inline constexpr size_t kMaxCellText = 16u << 20;

using tavix_formats::sheet::cell_ref;
using tavix_formats::sheet::range_ref;

// The theme's colours by SpreadsheetML theme number (0 lt1, 1 dk1, 2 lt2,
// 3 dk2, accents, links): twelve entries, or none without a usable theme.
std::vector<Rgb> theme_colors(std::optional<std::string_view> theme_part);

// A colour element ("color", "fgColor") the parser stands on: its "rgb",
// else "indexed", else "theme".
std::optional<Rgb> color_of(const xml::px::Parser& tag, const std::vector<Rgb>& theme);

// The default indexed colour table (0 to 63).
std::optional<Rgb> indexed_color(uint32_t index);

// One style per cell format of "cellXfs", in order.
std::vector<CellStyle> styles(std::string_view styles_part, const std::vector<Rgb>& theme);

// A shared-strings part read as a stream: at most kMaxSharedStrings items.
std::vector<std::string> shared_strings(xml::px::Parser& part);

}  // namespace tavix_render::xlsx
