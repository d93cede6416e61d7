#pragma once
// The Excel 5.0/95 and 97-2003 reader: the workbook globals give one cell
// style per XF record, and each visible worksheet's substream becomes a
// Sheet of formatted cells paid from the render's cell budget.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/biff.hpp"
#include "render/document.hpp"

namespace tavix_render::xls {

namespace biff = tavix_formats::biff;

inline constexpr const char* kEmpty = "the workbook is empty or damaged";
inline constexpr const char* kNotExcel = "this is not an Excel workbook";
inline constexpr const char* kNoSheets = "the workbook has no sheets to show";

// Merges kept in one workbook; a sheet holds at most what is left of it
// before the ones out of sight are dropped.
inline constexpr size_t kMaxMerges = 100'000;
// A number-format code longer than this (Excel allows 255 characters) is
// not applied: each cell would parse it again.
inline constexpr size_t kMaxFormatCode = 1024;

// A cell style of one XF record. The format code is borrowed from the Book
// (or the built-in table), so many XFs naming one code share it.
struct Style {
  std::string_view format = "General";
  std::optional<Rgb> color;  // font colour
  std::optional<Rgb> fill;
  bool bold = false, italic = false;
  std::optional<Align> align;
  bool operator==(const Style&) const = default;
};

// A BIFF colour index: 0-7 fixed, 8-63 the workbook's palette or the
// default one, anything higher (system and automatic colours) none.
std::optional<Rgb> color(const biff::Book& book, uint16_t index);

// One style per XF record, by XF index.
std::vector<Style> styles(const biff::Book& book);

}  // namespace tavix_render::xls
