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

// What the cells kept so far will write, in characters: each value with its
// tab or line feed. The readers keep cells until they fill char_cap(), so a
// sheet of a million numbers costs what its kept text does. Error values
// write nothing but count one, so that they too are bounded. (A position
// given twice, or cells out of row order, may end the keeping a little early;
// well-formed workbooks give neither.)
class CellBudget {
 public:
  // False once the kept cells fill the cap.
  bool charge(const tavix_formats::sheet::Value& value);
  bool full() const { return chars_ >= char_cap(); }

 private:
  size_t chars_ = 0;
};

// An .xlsx workbook's text (no title, no page count).
ReadResult xlsx(std::span<const uint8_t> bytes);

// An .xls (BIFF) workbook's text, the same way: Encrypted for a
// password-protected workbook, "the Excel workbook is damaged and could not
// be opened" for any other failure to open. Built with the BIFF cell reader.
ReadResult xls(std::span<const uint8_t> bytes);

}  // namespace tavix_extract::sheet
