#pragma once
// Spreadsheet cells as the text readers need them: every sheet's used cells
// with their values, for .xls and .xlsx alike. Cells are kept sparse (only
// those present), so a workbook that names a far corner cell costs nothing.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "formats/xml.hpp"

namespace tavix_formats::sheet {

struct Value {
  enum class Kind : uint8_t {
    Empty,
    Integer,
    Number,   // a 64-bit double
    Text,     // also a formula's cached text result
    Boolean,
    Date,     // a number under a date or time format: the serial number in `number`
    IsoDate,  // a date-time or duration stored as ISO 8601 text
    Error,    // #DIV/0!, #N/A...: `text` holds it as written
  };
  Kind kind = Kind::Empty;
  int64_t integer = 0;
  double number = 0;
  bool boolean = false;
  std::string text;
  // A Text value from the workbook's shared-string table, held by reference
  // (one long string used by many cells is stored once); `text` is then empty.
  std::shared_ptr<const std::string> shared;

  std::string_view text_view() const { return shared ? std::string_view(*shared) : std::string_view(text); }

  static Value empty() { return {}; }
  static Value of_integer(int64_t v) { Value x; x.kind = Kind::Integer; x.integer = v; return x; }
  static Value of_number(double v) { Value x; x.kind = Kind::Number; x.number = v; return x; }
  static Value of_text(std::string v) { Value x; x.kind = Kind::Text; x.text = std::move(v); return x; }
  static Value of_boolean(bool v) { Value x; x.kind = Kind::Boolean; x.boolean = v; return x; }
  static Value of_date(double serial) { Value x; x.kind = Kind::Date; x.number = serial; return x; }
  static Value of_iso_date(std::string v) { Value x; x.kind = Kind::IsoDate; x.text = std::move(v); return x; }
  static Value of_error(std::string v) { Value x; x.kind = Kind::Error; x.text = std::move(v); return x; }
};

struct Cell {
  uint32_t row = 0;  // 0-based
  uint32_t col = 0;  // 0-based
  Value value;
};

// One sheet's cells, in any order; a cell position given twice keeps the
// last value.
struct Range {
  std::vector<Cell> cells;
};

// TooLarge: a part read whole (the workbook, its relationships, the shared
// strings) unpacks past 256 MiB, whatever it declares, or the thread was told
// to stop while the workbook was being read.
enum class OpenError : uint8_t { Protected, Damaged, TooLarge };

// An .xlsx workbook's cells, read with our XML parser.
class XlsxWorkbook {
 public:
  // The bytes are borrowed for the workbook's life.
  static tavix_core::Result<std::unique_ptr<XlsxWorkbook>, OpenError> open(std::span<const uint8_t> bytes);
  ~XlsxWorkbook();

  // Sheet names in workbook order.
  const std::vector<std::string>& sheet_names() const { return names_; }
  // The sheet's cells; nothing when its part is missing or cannot be read
  // (a sheet damaged part-way keeps the cells read before the damage). The
  // reading ends after a kept cell for which `more` answers false (that cell
  // is kept), or when the thread is told to stop.
  std::optional<Range> range(std::string_view sheet_name, const std::function<bool(const Cell&)>& more = {}) const;

 private:
  XlsxWorkbook() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::vector<std::string> names_;
};

// The most characters a cell holds in Excel; longer texts are cut there.
inline constexpr size_t kCellTextCap = 32'767;
// The start of a cell's text that holds at most kCellTextCap characters.
std::string_view cell_text_prefix(std::string_view text);

// A cell position, both 0-based.
struct CellRef {
  uint32_t col = 0;
  uint32_t row = 0;
  bool operator==(const CellRef&) const = default;
};

// "B12" → column 1, row 11: one to three letters of either case, then a row
// number of at least 1 (a leading "+" allowed). Nothing for anything else.
std::optional<CellRef> cell_ref(std::string_view ref);

// "A1:C3" or a single reference (first and last alike).
struct RangeRef {
  CellRef first, last;
};
std::optional<RangeRef> range_ref(std::string_view ref);

// One cell of a worksheet part as written, before any meaning is given to it.
struct RawCell {
  CellRef at;              // its "r", else the slot after the previous cell of the row
  std::string_view kind;   // "t", empty when absent
  uint32_t style = 0;      // "s", 0 when absent or not a number
  std::string_view value;  // the text of its <v> and <t> elements, cut at kCellTextCap characters
};

// What a walk over a worksheet part reports, in document order.
class SheetVisitor {
 public:
  virtual ~SheetVisitor() = default;
  // False ends the walk.
  virtual bool cell(const RawCell& cell) = 0;
  // A <row>, with its 0-based index.
  virtual void row(uint32_t) {}
  virtual void dimension(std::optional<RangeRef>) {}
  // A <col> element: the parser stands on its tag.
  virtual void column(const xml::Parser&) {}
  virtual void merge(std::optional<RangeRef>) {}
};

// Reads a worksheet part to its end, its first XML error, a false from the
// visitor or a stop request of the thread. Formulas and phonetic runs are
// passed over; a cell left open at the end is dropped.
void walk_sheet(xml::Parser& part, SheetVisitor& visitor);

// Reads a shared-strings part: each item's text (its <t> elements outside
// phonetic runs, cut at kCellTextCap characters) goes to `item` until that
// answers false, the part ends or breaks, or the thread is asked to stop.
void walk_shared_strings(xml::Parser& part, const std::function<bool(std::string&&)>& item);

}  // namespace tavix_formats::sheet
