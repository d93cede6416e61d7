// An Excel BIFF workbook as sheets of display texts: the globals give the
// cell styles and the sheet list, each visible worksheet's substream is
// walked once and its cells are formatted and paid from the render's cell
// budget and text allowance.
#include <algorithm>
#include <string>
#include <utility>

#include "core/deadline_thread.hpp"
#include "formats/sheet_cells.hpp"
#include "render/cell_grid.hpp"
#include "render/container.hpp"
#include "render/numfmt.hpp"
#include "render/readers.hpp"
#include "render/xls/reader.hpp"
#include "render/xlsx/reader.hpp"

namespace tavix_render::xls {

namespace {

std::optional<Align> horizontal(std::optional<uint8_t> h) {
  if (!h) return std::nullopt;
  switch (*h) {
    case 1: return Align::Left;
    case 2: case 6: return Align::Center;  // centre, centre across selection
    case 3: return Align::Right;
    case 5: case 7: return Align::Justify;  // justify, distributed
    default: return std::nullopt;           // general, fill
  }
}

// What all sheets of one workbook share while they are read.
struct Shared {
  const biff::Book& book;
  const std::vector<Style>& styles;
  size_t budget;
  size_t text_left = xlsx::kMaxCellText;  // cell text copied into the sheets, in bytes
  size_t merges_left = kMaxMerges;
};

class SheetState {
 public:
  SheetState(Shared& shared, std::string name) : shared_(shared) { sheet_.name = std::move(name); }

  // False once the sheet is exhausted: its walk ends there.
  bool put(const biff::Cell& c) {
    rows_seen_ = std::max<size_t>(rows_seen_, size_t{c.row} + 1);
    cols_seen_ = std::max<size_t>(cols_seen_, size_t{c.col} + 1);
    if (exhausted_) return false;
    if (c.col >= kGridColumns) return true;
    static const Style kNone = [] {
      Style none;
      none.format = "";
      return none;
    }();
    const Style& style = c.xf < shared_.styles.size() ? shared_.styles[c.xf] : kNone;

    SheetCell cell;
    Align align = Align::Left;
    namespace sheet = tavix_formats::sheet;
    if (const auto* n = std::get_if<double>(&c.value)) {
      cell.text = numfmt::format_number(style.format, shared_.book.date1904, *n);
      align = Align::Right;
    } else if (const auto* s = std::get_if<std::string>(&c.value)) {
      cell.text = sheet::cell_text_prefix(*s);
    } else if (const auto* t = std::get_if<biff::SharedText>(&c.value)) {
      cell.text = sheet::cell_text_prefix(*t->text);
    } else if (const auto* b = std::get_if<bool>(&c.value)) {
      cell.text = *b ? "TRUE" : "FALSE";
      align = Align::Center;
    } else if (const auto* e = std::get_if<biff::ErrorCode>(&c.value)) {
      cell.text = biff::error_text(e->code);
      align = Align::Center;
    }
    cell.color = style.color;
    cell.fill = style.fill;
    cell.bold = style.bold;
    cell.italic = style.italic;
    cell.align = style.align.value_or(align);

    // Every copy of a text is paid for, a shared string each time it is used.
    const size_t size = cell.text.size();
    if (size > shared_.text_left) {
      shared_.budget = 0;
      exhausted_ = true;
      return false;
    }
    if (!place_cell(sheet_, c.row, c.col, std::move(cell), shared_.budget)) {
      exhausted_ = true;
      return false;
    }
    shared_.text_left -= size;
    return true;
  }

  bool other(const biff::Record& r) {
    if (r.id == biff::id::kDimensions) {
      dimensions_ = biff::dimensions(r.data);
    } else if (r.id == biff::id::kColinfo) {
      if (auto col = biff::colinfo(r.data))
        set_col_width(sheet_.widths, col->first, col->last, static_cast<float>(col->width) / 256 * 5.25f + 3.75f);
    } else if (r.id == biff::id::kMergedcells) {
      for (const biff::MergedRange& m : biff::merged_cells(r.data)) {
        if (m.first_col >= kGridColumns || sheet_.merges.size() >= shared_.merges_left) continue;
        sheet_.merges.push_back(Merge{m.first_row, m.first_col, size_t{m.last_row} - m.first_row + 1u,
                                      size_t{m.last_col} - m.first_col + 1u});
      }
    }
    return true;
  }

  // The counts and the notice once the substream has been walked.
  Sheet finish(std::vector<std::string>& notices) {
    sheet_.total_rows = std::max(sheet_.rows.size(), dimensions_ ? size_t{dimensions_->rows} : rows_seen_);
    sheet_.columns = dimensions_ ? std::max<size_t>(cols_seen_, dimensions_->cols) : cols_seen_;
    keep_visible_merges(sheet_);
    shared_.merges_left -= sheet_.merges.size();
    fit_widths(sheet_);
    if (exhausted_) notices.push_back(large_sheet_notice(sheet_.name));
    return std::move(sheet_);
  }

 private:
  Shared& shared_;
  Sheet sheet_;
  bool exhausted_ = false;
  size_t rows_seen_ = 0, cols_seen_ = 0;
  std::optional<biff::Dimensions> dimensions_;
};

RenderError globals_error(biff::Error e) {
  switch (e) {
    case biff::Error::Empty: return RenderError::unreadable(kEmpty);
    case biff::Error::NotBiff: return RenderError::unreadable(kNotExcel);
    case biff::Error::Unsupported: return RenderError::unsupported();
    case biff::Error::Encrypted: break;
  }
  return RenderError::encrypted();
}

}  // namespace

std::optional<Rgb> color(const biff::Book& book, uint16_t index) {
  if (index >= 64) return std::nullopt;
  if (index >= 8 && book.palette && size_t{index} - 8 < book.palette->size()) {
    const biff::Rgb c = (*book.palette)[index - 8];
    return Rgb{c.r, c.g, c.b};
  }
  return xlsx::indexed_color(index);  // its first eight are the fixed colours
}

std::vector<Style> styles(const biff::Book& book) {
  std::vector<Style> out;
  out.reserve(book.xfs.size());
  for (const biff::RawXf& xf : book.xfs) {
    Style s;
    if (auto f = book.formats.find(xf.format); f != book.formats.end()) s.format = f->second;
    else if (auto builtin = numfmt::builtin_format(xf.format)) s.format = *builtin;
    if (s.format.size() > kMaxFormatCode) s.format = "General";
    // BIFF never writes font index 4: index 5 is the fifth FONT record.
    const size_t font = xf.font > 4 ? size_t{xf.font} - 1 : xf.font;
    if (font < book.fonts.size()) {
      const biff::Font& f = book.fonts[font];
      s.color = color(book, f.color);
      s.bold = f.bold;
      s.italic = f.italic;
    }
    if (xf.fill) s.fill = color(book, xf.fill_color);
    s.align = horizontal(xf.halign);
    out.push_back(s);
  }
  return out;
}

RenderResult<Document> read(Bytes bytes, const Limits& limits) {
  auto ole = container::open_ole(bytes);
  if (!ole) return tavix_core::fail(ole.error());
  Document doc;
  doc.title = container::ole_title(*ole);
  auto stream = container::stream(*ole, ole->exists("/Workbook") ? "/Workbook" : "/Book");
  if (!stream) return tavix_core::fail(stream.error());
  auto book = biff::read_globals(*stream);
  if (!book) return tavix_core::fail(globals_error(book.error()));

  const std::vector<Style> all_styles = styles(*book);
  Shared shared{*book, all_styles, limits.budget};
  std::vector<Sheet> sheets;
  // The substreams of a sound workbook do not overlap, so their walks
  // together cover the stream at most once; sheets that point into one
  // another stop being read well before that adds up.
  const uint64_t walk_allowance = 2 * uint64_t{stream->size()};
  uint64_t walked = 0;
  for (const biff::SheetRef& ref : book->sheets) {
    if (tavix_core::stop_requested() || walked > walk_allowance) break;
    if (ref.hidden || !ref.worksheet()) continue;
    SheetState state(shared, ref.name);
    const uint64_t end = biff::walk_sheet(
        *stream, *book, ref.offset, [&state](const biff::Cell& c) { return state.put(c); },
        [&state](const biff::Record& r) { return state.other(r); });
    walked += end > ref.offset ? end - ref.offset : 0;
    sheets.push_back(state.finish(doc.notices));
  }
  if (sheets.empty()) return tavix_core::fail(RenderError::unreadable(kNoSheets));
  doc.content = std::move(sheets);
  return doc;
}

}  // namespace tavix_render::xls
