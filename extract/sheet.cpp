#include "extract/sheet.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

#include "core/deadline_thread.hpp"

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
      return std::string(v.text_view());
    case Value::Kind::Boolean:
      return std::string(v.boolean ? "true" : "false");
  }
  return std::nullopt;
}

bool CellBudget::charge(const Value& v) {
  char buf[400];
  size_t chars = 0;
  switch (v.kind) {
    case Value::Kind::Empty:
      return !full();
    case Value::Kind::Error:
      break;
    case Value::Kind::Integer:
      chars = static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v.integer).ptr - buf);
      break;
    case Value::Kind::Number:
    case Value::Kind::Date:
      if (std::isfinite(v.number)) chars = shortest(v.number).size();
      break;
    case Value::Kind::Text:
    case Value::Kind::IsoDate:
      // Every byte but a continuation byte starts a character.
      for (char c : v.text_view()) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      break;
    case Value::Kind::Boolean:
      chars = v.boolean ? 4 : 5;
      break;
  }
  chars_ += chars + 1;
  return !full();
}

std::string cells(std::span<const Range> sheets) {
  std::string out;
  std::vector<const Cell*> order;
  for (const Range& range : sheets) {
    if (text_full(out) || tavix_core::stop_requested()) break;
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
    size_t i = 0, steps = 0;
    bool stopped = false;
    // Checked by cells, not rows: one row may hold all of a sheet's cells.
    auto stop = [&] { return (++steps & 0xFFF) == 0 && (stopped = tavix_core::stop_requested()); };
    while (i < order.size() && !text_full(out) && !stopped) {
      uint32_t row = order[i]->row;
      bool first = true;
      bool any = false;
      while (i < order.size() && order[i]->row == row && !stop()) {
        size_t last = i;
        while (last + 1 < order.size() && order[last + 1]->row == row && order[last + 1]->col == order[i]->col) ++last;
        const Value& v = order[last]->value;
        // Texts go straight into the output: a long shared string is never copied whole.
        std::optional<std::string> number;
        std::string_view text;
        if (v.kind == Value::Kind::Text || v.kind == Value::Kind::IsoDate) {
          text = v.text_view();
        } else if ((number = value_text(v))) {
          text = *number;
        }
        if (number || v.kind == Value::Kind::Text || v.kind == Value::Kind::IsoDate) {
          if (!first) out += '\t';
          append_text(out, text);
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
    if (wb.error() == tavix_formats::sheet::OpenError::TooLarge) return ReadFailure::too_large();
    return corrupt("the Excel workbook is damaged and could not be opened");
  }
  std::vector<Range> ranges;
  CellBudget budget;
  const std::function<bool(const Cell&)> more = [&](const Cell& c) { return budget.charge(c.value); };
  for (const std::string& name : (*wb)->sheet_names()) {
    if (budget.full() || tavix_core::stop_requested()) break;
    if (auto r = (*wb)->range(name, more)) ranges.push_back(std::move(*r));
  }
  return DocText{cells(ranges), std::nullopt, std::nullopt};
}

}  // namespace tavix_extract::sheet
