#pragma once
// Spreadsheet number formats: a format code applied to a cell's value, the
// General format, the built-in codes, and page numbers in Word's numbering
// styles. Pure functions; nothing fails (what is not understood is written
// literally or falls back to General).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavix_render::numfmt {

// date1904: the workbook counts days from 1 January 1904.
std::string format_number(std::string_view code, bool date1904, double value);

// The General format: integers as they are, short decimals, else scientific.
std::string general(double value);

// The code of a built-in format id (0-49), or nothing.
std::optional<std::string_view> builtin_format(uint16_t id);

// 0 decimal, 1/2 upper/lower roman, 3/4 upper/lower letters, 5 ordinal,
// 22 at least two digits; anything else decimal.
std::string page_number(uint32_t n, uint8_t style);

}  // namespace tavix_render::numfmt
