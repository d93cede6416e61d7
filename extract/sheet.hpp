#pragma once
// Workbooks as text: every sheet's values as tab-separated lines.

#include <cstdint>
#include <span>
#include <string>

#include "extract/reader.hpp"
#include "formats/sheet_cells.hpp"

namespace tavix_extract::sheet {

// The sheets' cells in workbook order as text: per sheet, one line per row
// that has a value (empty cells and error values left out, the others joined
// by tabs), then one more line feed; a sheet without cells gives one line
// feed. Numbers are written in their shortest fixed form (3, 0.1, -2.5).
std::string cells(std::span<const tavix_formats::sheet::Range> sheets);

// One value as cells() writes it; empty cells and errors give nothing.
std::optional<std::string> value_text(const tavix_formats::sheet::Value& value);

// An .xlsx workbook's text (no title, no page count).
ReadResult xlsx(std::span<const uint8_t> bytes);

// An .xls (BIFF) workbook's text, the same way: Encrypted for a
// password-protected workbook, "the Excel workbook is damaged and could not
// be opened" for any other failure to open. Built with the BIFF cell reader.
ReadResult xls(std::span<const uint8_t> bytes);

}  // namespace tavix_extract::sheet
