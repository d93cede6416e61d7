#include "extract/sheet.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tavix_extract::sheet {

using tavix_formats::sheet::Cell;
using tavix_formats::sheet::Range;
using tavix_formats::sheet::Value;

namespace {

std::string shortest(double d) {
  if (d == 0) return "0";  // also -0
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  if (r.ec != std::errc()) return {};
  return std::string(buf, r.ptr);
}

}  // namespace

std::optional<std::string> value_text(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Empty:
    case Value::Kind::Error:
      return std::nullopt;
    case Value::Kind::Integer:
      return std::to_string(v.integer);
    case Value::Kind::Number:
    case Value::Kind::Date:
      if (!std::isfinite(v.number)) return std::nullopt;
      return shortest(v.number);
    case Value::Kind::Text:
    case Value::Kind::IsoDate:
      return v.text;
    case Value::Kind::Boolean:
      return std::string(v.boolean ? "true" : "false");
  }
  return std::nullopt;
}

std::string cells(std::span<const Range> sheets) {
  std::string out;
  std::vector<const Cell*> order;
  for (const Range& range : sheets) {
    if (range.cells.empty()) {
      out += '\n';
      continue;
    }
    order.clear();
    for (const Cell& c : range.cells) order.push_back(&c);
    // Row-major; a position given twice keeps its last value.
    std::stable_sort(order.begin(), order.end(), [](const Cell* a, const Cell* b) {
      return a->row != b->row ? a->row < b->row : a->col < b->col;
    });
    size_t i = 0;
    while (i < order.size()) {
      uint32_t row = order[i]->row;
      bool first = true;
      bool any = false;
      while (i < order.size() && order[i]->row == row) {
        size_t last = i;
        while (last + 1 < order.size() && order[last + 1]->row == row && order[last + 1]->col == order[i]->col) ++last;
        if (auto text = value_text(order[last]->value)) {
          if (!first) out += '\t';
          out += *text;
          first = false;
          any = true;
        }
        i = last + 1;
      }
      if (any) out += '\n';
    }
    out += '\n';
  }
  return out;
}

ReadResult xlsx(std::span<const uint8_t> bytes) {
  auto wb = tavix_formats::sheet::XlsxWorkbook::open(bytes);
  if (!wb) {
    if (wb.error() == tavix_formats::sheet::OpenError::Protected) return ReadFailure::encrypted();
    return corrupt("the Excel workbook is damaged and could not be opened");
  }
  std::vector<Range> ranges;
  for (const std::string& name : (*wb)->sheet_names())
    if (auto r = (*wb)->range(name)) ranges.push_back(std::move(*r));
  return DocText{cells(ranges), std::nullopt, std::nullopt};
}

}  // namespace tavix_extract::sheet
