#include "extract/xls.hpp"

#include <string>
#include <vector>

#include "core/deadline_thread.hpp"
#include "formats/biff.hpp"
#include "extract/sheet.hpp"
#include "formats/ole2.hpp"
#include "formats/sheet_cells.hpp"

namespace tavix_extract::sheet {

namespace biff = tavix_formats::biff;

namespace {

constexpr const char* kDamaged = "the Excel workbook is damaged and could not be opened";

// The sheet's cells holding a value (blanks are left out).
tavix_formats::sheet::Range sheet_range(std::span<const uint8_t> stream, const biff::Book& book,
                                        const biff::SheetRef& ref, CellBudget& budget) {
  using tavix_formats::sheet::Value;
  tavix_formats::sheet::Range range;
  biff::walk_sheet(stream, book, ref.offset, [&](const biff::Cell& c) {
    if (budget.full() || tavix_core::stop_requested()) return false;
    Value v;
    if (auto* d = std::get_if<double>(&c.value)) v = Value::of_number(*d);
    else if (auto* s = std::get_if<std::string>(&c.value)) v = Value::of_text(*s);
    else if (auto* shared = std::get_if<biff::SharedText>(&c.value)) v = Value::of_text(*shared->text);
    else if (auto* b = std::get_if<bool>(&c.value)) v = Value::of_boolean(*b);
    else if (auto* e = std::get_if<biff::ErrorCode>(&c.value)) v = Value::of_error(biff::error_text(e->code));
    else return true;
    budget.charge(v);
    range.cells.push_back({c.row, c.col, std::move(v)});
    return true;
  });
  return range;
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
  std::vector<tavix_formats::sheet::Range> ranges;
  CellBudget budget;
  for (const auto& ref : book->sheets) {
    if (budget.full() || tavix_core::stop_requested()) break;
    if (!ref.worksheet()) continue;
    ranges.push_back(sheet_range(*stream, *book, ref, budget));
  }
  DocText doc;
  doc.text = cells(ranges);
  return doc;
}

}  // namespace tavix_extract::sheet
