#pragma once
// Excel BIFF5/BIFF8 record layer over the bytes of a "/Workbook" or "/Book"
// stream: the record walk, the BOF gate, the workbook globals (code page,
// date system, sheets, shared strings with CONTINUE, formats, XF formats,
// fonts, palette), BIFF strings, the cell records of a worksheet and its
// extent, column and merge records. Shared by text extraction and the preview.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace tavix_formats::biff {

using Bytes = std::span<const uint8_t>;

namespace id {
inline constexpr uint16_t kBof = 0x0809, kEof = 0x000A, kFilepass = 0x002F, kDatemode = 0x0022,
                          kCodepage = 0x0042, kFont = 0x0031, kPalette = 0x0092, kXf = 0x00E0,
                          kFormat = 0x041E, kBoundsheet = 0x0085, kSst = 0x00FC, kContinue = 0x003C,
                          kNumber = 0x0203, kRk = 0x027E, kMulrk = 0x00BD, kLabel = 0x0204,
                          kLabelsst = 0x00FD, kBoolerr = 0x0205, kBlank = 0x0201, kMulblank = 0x00BE,
                          kFormula = 0x0006, kString = 0x0207, kDimensions = 0x0200, kArray = 0x0221,
                          kShrfmla = 0x04BC, kTable = 0x0236, kColinfo = 0x007D, kMergedcells = 0x00E5;
}

// A record whose whole content lies in the stream.
struct Record {
  uint16_t id = 0;
  uint64_t pos = 0;  // of its header
  Bytes data;
  uint64_t next() const { return pos + 4 + data.size(); }
};
std::optional<Record> record_at(Bytes stream, uint64_t pos);

enum class Error : uint8_t {
  Empty,        // under 4 bytes, or the first record is cut
  NotBiff,      // the first record is not a BOF
  Unsupported,  // a BIFF2-4 BOF, or a BOF version below 0x0500
  Encrypted,    // a FILEPASS record in the globals
};

// Text from a BIFF string: characters are one byte each (the code point of
// that number) or UTF-16LE units, by the flags byte.
struct UnicodeString {
  std::string text;
  uint64_t end = 0;  // after the skipped rich-text runs and extension data
};
// A BIFF8 string at `pos` with a `width`-byte (1 or 2) character count.
std::optional<UnicodeString> unicode_string(Bytes content, uint64_t pos, int width);

struct SheetRef {
  uint32_t offset = 0;  // of the sheet's BOF in the stream
  bool hidden = false;
  uint8_t kind = 0;     // 0 worksheet, 2 chart, 6 VB module, 1 macro sheet
  std::string name;
  bool worksheet() const { return kind == 0; }
};

struct Font {
  uint16_t color = 0x7FFF;  // colour index
  bool bold = false;
  bool italic = false;
};

// An XF record as stored; meaning (styles, colours) is the caller's.
struct RawXf {
  uint16_t font = 0;
  uint16_t format = 0;
  std::optional<uint8_t> halign;  // bits 0-2 of byte 6, when the record has it
  bool fill = false;              // a solid fill (BIFF8 only)
  uint16_t fill_color = 64;
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

struct Book {
  bool biff8 = false;
  uint16_t version = 0;
  uint16_t codepage = 1252;
  bool date1904 = false;
  std::vector<std::string> sst;
  std::vector<SheetRef> sheets;
  std::vector<RawXf> xfs;                     // in record order: index = XF index
  std::vector<Font> fonts;                    // in record order
  std::optional<std::vector<Rgb>> palette;    // entry i is colour index 8 + i
  std::map<uint16_t, std::string> formats;    // FORMAT records by index
  // 8-bit text in the workbook's code page; a leading byte-order mark wins.
  std::string text8(Bytes bytes) const;
};

inline constexpr uint32_t kMaxSharedStrings = 500000;
// BOUNDSHEET entries kept; one naming the offset of an earlier one is
// dropped, so no substream is read twice.
inline constexpr size_t kMaxSheets = 1000;
// XF and FONT records kept: cells and XFs name them by a u16 index, so later
// ones could never be used.
inline constexpr size_t kMaxIndexed = 65536;

// The first BOF and the globals up to their EOF.
tavix_core::Result<Book, Error> read_globals(Bytes stream);

// A worksheet cell value.
struct Blank {};
struct ErrorCode {
  uint8_t code = 0;
};
// A LABELSST cell's text: the workbook's shared string, borrowed from the
// Book, so a long string used by many cells is not copied for each.
struct SharedText {
  const std::string* text = nullptr;
};
using Value = std::variant<Blank, double, std::string, bool, ErrorCode, SharedText>;
struct Cell {
  uint16_t row = 0, col = 0, xf = 0;
  Value value;
};

// The number of an RK value.
double rk_number(uint32_t rk);

// How a cell shows an error code ("#DIV/0!"; "#ERROR!" for unknown codes).
const char* error_text(uint8_t code);

// Walks the worksheet substream at `offset`: every cell record at the
// sheet's own level goes to `on_cell` (a formula's string result comes with
// the formula's place), every other record at that level to `on_other`
// (when set). Either callback may stop the walk by returning false. A
// record cut by the end of the stream ends the walk. Answers the stream
// position after the last record read.
uint64_t walk_sheet(Bytes stream, const Book& book, uint32_t offset, const std::function<bool(const Cell&)>& on_cell,
                const std::function<bool(const Record&)>& on_other = {});

// DIMENSIONS: the sheet's row and column counts, in the BIFF8 layout when
// the content has 14 bytes, else the BIFF5 one (missing fields read as 0).
struct Dimensions {
  uint32_t rows = 0;
  uint16_t cols = 0;
};
Dimensions dimensions(Bytes content);

// COLINFO: columns first..last have `width` 1/256ths of a character.
struct ColInfo {
  uint16_t first = 0, last = 0, width = 0;
};
std::optional<ColInfo> colinfo(Bytes content);

// MERGEDCELLS: the ranges whose fields lie in the content and are not
// reversed, in order.
struct MergedRange {
  uint16_t first_row = 0, last_row = 0, first_col = 0, last_col = 0;
};
std::vector<MergedRange> merged_cells(Bytes content);

}  // namespace tavix_formats::biff

