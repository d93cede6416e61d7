// An Excel workbook as sheets of display texts: the workbook part names the
// sheets, each visible worksheet is streamed once and its cells are formatted
// with the cell styles and paid from the render's cell budget.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/deadline_thread.hpp"
#include "formats/text_codec.hpp"
#include "render/container.hpp"
#include "render/numfmt.hpp"
#include "render/readers.hpp"
#include "render/xlsx/reader.hpp"

namespace tavix_render::xlsx {

namespace px = xml::px;
namespace sheet = tavix_formats::sheet;

namespace {

constexpr size_t kChunk = 8192;

struct SheetEntry {
  std::string name;
  std::string rel_id;
  bool hidden = false;
};

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// An optional sign, digits with an optional point, an optional exponent; or
// inf, infinity, nan in any case.
std::optional<double> cell_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::string_view body = s;
  if (body.front() == '+' || body.front() == '-') body.remove_prefix(1);
  if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
  if (body.find('(') != std::string_view::npos) return std::nullopt;  // no nan(payload)
  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: from_chars leaves v alone.
    const std::string copy(body);
    v = std::strtod(copy.c_str(), nullptr);
  } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  if (r.ptr != body.data() + body.size()) return std::nullopt;
  return s.front() == '-' ? -v : v;
}

std::vector<SheetEntry> sheet_entries(std::string_view workbook, bool& date1904) {
  std::vector<SheetEntry> out;
  px::Parser p(workbook);
  for (;;) {
    const px::Event& e = p.next();
    if (e.kind == px::Kind::Eof || e.kind == px::Kind::Error) break;
    if (e.kind != px::Kind::Start && e.kind != px::Kind::Empty) continue;
    const std::string_view name = e.local_name();
    if (name == "workbookPr") {
      auto v = xml::attr(p, "date1904");
      date1904 = v == "1" || v == "true";
    } else if (name == "sheet") {
      auto sheet_name = xml::attr(p, "name");
      auto id = xml::attr(p, "id");
      if (!sheet_name || !id) continue;
      auto state = xml::attr(p, "state");
      out.push_back({std::move(*sheet_name), std::move(*id), state == "hidden" || state == "veryHidden"});
    }
  }
  return out;
}

// What all sheets of the workbook share while they are read.
struct Book {
  bool date1904 = false;
  std::vector<CellStyle> styles;
  std::vector<std::string> strings;
  size_t budget = 0;
  size_t text_left = kMaxCellText;
};

class SheetReader : public sheet::SheetVisitor {
 public:
  SheetReader(Book& book, Sheet& sheet) : book_(book), sheet_(sheet) {}

  bool cell(const sheet::RawCell& c) override {
    widest_ = std::max<size_t>(widest_, size_t{c.at.col} + 1);
    if (c.at.col >= kGridColumns) return true;
    static const CellStyle kDefault = [] {
      CellStyle d;
      d.format.clear();
      return d;
    }();
    const CellStyle& style = c.style < book_.styles.size() ? book_.styles[c.style] : kDefault;

    SheetCell cell;
    Align align = Align::Left;
    const std::string_view v = c.value;
    if (c.kind == "b") {
      cell.text = trim(v) == "1" ? "TRUE" : "FALSE";
      align = Align::Center;
    } else if (c.kind == "e") {
      cell.text = v;
      align = Align::Center;
    } else if (c.kind == "s") {
      auto i = xml::bounded_uint(trim(v), UINT32_MAX);
      if (i && *i < book_.strings.size()) cell.text = book_.strings[*i];
      else cell.text = "\u2026";
    } else if (c.kind == "str" || c.kind == "inlineStr" || c.kind == "d") {
      cell.text = v;
    } else if (auto n = cell_number(trim(v))) {
      cell.text = numfmt::format_number(style.format, book_.date1904, *n);
      align = Align::Right;
    } else {
      cell.text = v;
    }
    cell.color = style.color;
    cell.fill = style.fill;
    cell.bold = style.bold;
    cell.italic = style.italic;
    cell.align = style.align.value_or(align);

    // Text copied into the grid is paid for like the cells themselves.
    if (cell.text.size() > book_.text_left) {
      book_.budget = 0;
      ran_out_ = true;
      return false;
    }
    const size_t size = cell.text.size();
    if (!place_cell(sheet_, c.at.row, c.at.col, std::move(cell), book_.budget)) {
      ran_out_ = true;
      return false;
    }
    book_.text_left -= size;
    return true;
  }

  void row(uint32_t r) override { rows_spanned_ = std::max<size_t>(rows_spanned_, size_t{r} + 1); }

  void dimension(std::optional<sheet::RangeRef> ref) override {
    if (ref) dimension_ = std::pair<size_t, size_t>{size_t{ref->last.col} + 1, size_t{ref->last.row} + 1};
    else dimension_.reset();
  }

  void column(const px::Parser& tag) override {
    auto min = xml::attr(tag, "min"), max = xml::attr(tag, "max"), width = xml::attr(tag, "width");
    if (!min || !max || !width) return;
    auto first = xml::bounded_uint(*min, UINT32_MAX), last = xml::bounded_uint(*max, UINT32_MAX);
    auto w = xml::number(*width);
    if (!first || !last || !w || *first < 1 || *last < *first) return;
    set_col_width(sheet_.widths, *first - 1, *last - 1, 5.25f * *w + 3.75f);
  }

  void merge(std::optional<sheet::RangeRef> ref) override {
    if (!ref || ref->last.row < ref->first.row || ref->last.col < ref->first.col) return;
    sheet_.merges.push_back(Merge{ref->first.row, ref->first.col, size_t{ref->last.row} - ref->first.row + 1,
                                  size_t{ref->last.col} - ref->first.col + 1});
  }

  // The totals and the notice once the part has been read.
  void finish(std::vector<std::string>& notices) {
    sheet_.total_rows = std::max(sheet_.rows.size(), dimension_ ? dimension_->second : rows_spanned_);
    sheet_.columns = dimension_ ? std::max(widest_, dimension_->first) : widest_;
    keep_visible_merges(sheet_);
    fit_widths(sheet_);
    if (ran_out_) notices.push_back(large_sheet_notice(sheet_.name));
  }

 private:
  Book& book_;
  Sheet& sheet_;
  size_t rows_spanned_ = 0;
  size_t widest_ = 0;
  std::optional<std::pair<size_t, size_t>> dimension_;  // (columns, rows)
  bool ran_out_ = false;
};

// An optional part whole; a damaged one counts as missing, one too large
// makes the workbook too large.
RenderResult<xml::Part> optional_part(const tavix_formats::ZipArchive& zip, std::string_view name,
                                      const Limits& limits) {
  auto part = xml::read_part(zip, name, limits);
  if (!part && part.error().kind == RenderError::Kind::Unreadable) return xml::Part{};
  return part;
}

px::ChunkSource chunks(tavix_formats::ZipStream& stream) {
  return [&stream](char* buf, size_t cap) {
    return stream.read(reinterpret_cast<uint8_t*>(buf), std::min(cap, kChunk));
  };
}

Sheet unreadable_sheet(std::string name) {
  Sheet s;
  s.name = std::move(name);
  SheetCell note;
  note.text = kSheetUnreadable;
  s.rows.push_back({std::move(note)});
  s.total_rows = s.columns = 1;
  return s;
}

}  // namespace

std::vector<std::string> shared_strings(px::Parser& part) {
  std::vector<std::string> out;
  sheet::walk_shared_strings(part, [&out](std::string&& s) {
    out.push_back(std::move(s));
    return out.size() < kMaxSharedStrings;
  });
  return out;
}

RenderResult<Document> read(Bytes bytes, const Limits& limits) {
  auto zip = container::open_zip(bytes, limits);
  if (!zip) return tavix_core::fail(zip.error());
  const tavix_formats::ZipArchive& pkg = **zip;

  auto workbook = xml::read_part(pkg, "xl/workbook.xml", limits);
  if (!workbook) return tavix_core::fail(workbook.error());
  if (!*workbook) return tavix_core::fail(RenderError::unreadable(kNoSheetList));

  Book book;
  book.budget = limits.budget;
  const std::vector<SheetEntry> entries = sheet_entries(**workbook, book.date1904);

  auto rels_part = xml::read_part(pkg, "xl/_rels/workbook.xml.rels", limits);
  if (!rels_part) return tavix_core::fail(rels_part.error());
  const xml::Rels rels = *rels_part ? xml::relationships(**rels_part) : xml::Rels{};

  // Theme and styles only dress the cells: without them the values still show.
  const auto theme_part = optional_part(pkg, "xl/theme/theme1.xml", limits);
  if (!theme_part) return tavix_core::fail(theme_part.error());
  const std::vector<Rgb> theme =
      theme_colors(*theme_part ? std::optional<std::string_view>(**theme_part) : std::nullopt);
  auto styles_part = optional_part(pkg, "xl/styles.xml", limits);
  if (!styles_part) return tavix_core::fail(styles_part.error());
  if (*styles_part) book.styles = styles(**styles_part, theme);
  styles_part->reset();

  // Streamed, but unlike a worksheet not let past the part cap: one that
  // runs on past it is too large, as one that declares so is.
  if (auto stream = container::zip_stream(pkg, "xl/sharedStrings.xml", limits.max_part); stream && *stream) {
    px::Parser p(chunks(**stream));
    book.strings = shared_strings(p);
    if ((*stream)->cut()) return tavix_core::fail(RenderError::too_large());
  }

  Document doc;
  auto core = optional_part(pkg, "docProps/core.xml", limits);
  if (!core) return tavix_core::fail(core.error());
  if (*core)
    if (auto title = xml::element_text(**core, "title"); title && xml::has_non_space(*title)) doc.title = std::move(*title);

  std::vector<Sheet> sheets;
  for (const SheetEntry& entry : entries) {
    if (tavix_core::stop_requested()) break;
    if (entry.hidden) continue;
    auto rel = rels.find(entry.rel_id);
    if (rel == rels.end()) continue;
    const std::string name = xml::resolve_part("xl", rel->second.target);
    auto stream = container::zip_stream(pkg, name, limits.max_part);
    if (!stream) {
      sheets.push_back(unreadable_sheet(entry.name));
      continue;
    }
    if (!*stream) continue;
    Sheet s;
    s.name = entry.name;
    SheetReader reader(book, s);
    px::Parser p(chunks(**stream));
    sheet::walk_sheet(p, reader);
    if ((*stream)->failed() && s.rows.empty()) {
      sheets.push_back(unreadable_sheet(entry.name));
      continue;
    }
    reader.finish(doc.notices);
    sheets.push_back(std::move(s));
  }
  if (sheets.empty()) return tavix_core::fail(RenderError::unreadable(kNoSheets));
  doc.content = std::move(sheets);
  return doc;
}

}  // namespace tavix_render::xlsx
