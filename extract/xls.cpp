#include "extract/xls.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "formats/biff.hpp"
#include "formats/ole2.hpp"

namespace tavix_extract::sheet {

namespace biff = tavix_formats::biff;

namespace {

constexpr const char* kDamaged = "the Excel workbook is damaged and could not be opened";

// Shortest text that reads back as the same double, never with an exponent.
std::string number_text(double v) {
  if (std::isnan(v) || std::isinf(v)) return {};
  if (v == 0) return "0";
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

// Tab-separated lines per row, sheets ended by an empty line.
std::string sheet_text(const std::vector<biff::CellRange>& ranges) {
  std::string out;
  for (const auto& range : ranges) {
    uint64_t w = range.width();
    if (range.cells.empty() || w == 0) {
      out += '\n';
      continue;
    }
    for (uint64_t start = 0; start < range.cells.size(); start += w) {
      uint64_t end = std::min<uint64_t>(start + w, range.cells.size());
      bool any = false;
      for (uint64_t i = start; i < end; ++i) {
        const auto& v = range.cells[i];
        std::string field;
        if (auto* d = std::get_if<double>(&v)) field = number_text(*d);
        else if (auto* s = std::get_if<std::string>(&v)) field = *s;
        else if (auto* b = std::get_if<bool>(&v)) field = *b ? "true" : "false";
        else continue;  // blank or error
        if (any) out += '\t';
        out += field;
        any = true;
      }
      if (any) out += '\n';
    }
    out += '\n';
  }
  return out;
}

}  // namespace

ReadResult xls(std::span<const uint8_t> bytes) {
  auto cf = tavix_formats::CompoundFile::open(bytes);
  if (!cf) return corrupt(kDamaged);
  const char* name = cf->exists("/Workbook") ? "/Workbook" : "/Book";
  auto stream = cf->read(name);
  if (!stream) return corrupt(kDamaged);
  auto book = biff::read_globals(*stream);
  if (!book) {
    if (book.error() == biff::Error::Encrypted) return ReadFailure::encrypted();
    return corrupt(kDamaged);
  }
  std::vector<biff::CellRange> ranges;
  for (const auto& ref : book->sheets)
    if (ref.worksheet()) ranges.push_back(biff::cell_range(*stream, *book, ref));
  DocText doc;
  doc.text = sheet_text(ranges);
  return doc;
}

}  // namespace tavix_extract::sheet
