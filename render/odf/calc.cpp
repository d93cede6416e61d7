// An OpenDocument spreadsheet as sheets of the texts its cells display. Rows
// and columns repeated to the sheet's full size are only counted; each
// stored cell costs one unit of the budget, the blank cells and rows before
// it cost nothing, and the page of a sheet is held to the grid's bound.
#include <algorithm>

#include "formats/unicode.hpp"
#include "render/cell_grid.hpp"
#include "render/odf/reader.hpp"

namespace tavix_render::odf_calc {

namespace {

size_t sat_add(size_t a, size_t b) { return b > SIZE_MAX - a ? SIZE_MAX : a + b; }

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A cell's paragraph text, cut at kMaxCellChars characters.
class CellText {
 public:
  void add(std::string_view s) {
    if (chars_ >= kMaxCellChars) return;
    size_t n = 0, taken = 0;
    for (; n < s.size(); ++n) {
      if (is_continuation(s[n])) continue;
      if (chars_ + taken == kMaxCellChars) break;
      ++taken;
    }
    text_.append(s.substr(0, n));
    chars_ += taken;
  }
  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  size_t chars_ = 0;
};

// The cell's content up to its own end tag: the text of its paragraphs, one
// line each; comments and pictures never reach it.
std::string cell_text(px::Parser& p, odf::Ctx& ctx) {
  CellText out;
  size_t paras = 0, open = 0;
  for (;;) {
    if (ctx.tick()) break;
    const auto& ev = p.next();
    if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) break;
    const auto name = ev.local_name();
    if (ev.kind == px::Kind::Start) {
      if (name == "p" || name == "h") {
        if (!out.text().empty() && paras == 0) out.add("\n");
        ++paras;
      } else if (name == "annotation" || name == "frame" || name == "shapes") {
        if (!p.skip()) break;
      } else {
        if (name == "tab" && paras > 0) out.add("\t");
        ++open;
      }
    } else if (ev.kind == px::Kind::Empty) {
      if (paras == 0) continue;
      if (name == "s") out.add(std::string(std::min<size_t>(count(p, "c"), 500), ' '));
      else if (name == "line-break") out.add("\n");
      else if (name == "tab") out.add("\t");
    } else if (ev.kind == px::Kind::End) {
      if (name == "p" || name == "h") {
        if (paras > 0) --paras;
      } else if (open > 0) {
        --open;
      } else {
        break;
      }
    } else if (paras > 0) {
      if (ev.kind == px::Kind::Text || ev.kind == px::Kind::CData) out.add(ev.text);
      else if (ev.kind == px::Kind::GeneralRef)
        if (auto t = xml::entity_text(ev.name)) out.add(*t);
    }
  }
  return out.take();
}

bool numeric(const std::optional<std::string>& type) {
  if (!type) return false;
  for (std::string_view t : {"float", "percentage", "date", "time", "currency"})
    if (*type == t) return true;
  return false;
}

// One table of the body into one sheet.
class SheetReader {
 public:
  SheetReader(odf::Ctx& ctx, size_t& budget, size_t& text_left, Sheet& sheet)
      : ctx_(ctx), budget_(budget), text_left_(text_left), sheet_(sheet) {}

  // True when the sheet's page could not hold all its rows.
  bool read(px::Parser& p) {
    for (;;) {
      if (ctx_.tick()) break;
      const auto& ev = p.next();
      if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) break;
      const auto name = ev.local_name();
      const bool start = ev.kind == px::Kind::Start;
      if (ev.kind == px::Kind::End) {
        if (name == "table-row") end_row();
        else if (name == "table") break;
        continue;
      }
      if (!start && ev.kind != px::Kind::Empty) continue;
      if (name == "table-row") {
        row_repeat_ = count(p, "number-rows-repeated");
        row_.clear();
        merges_.clear();
        gap_ = 0;
        if (!start) pending_ = sat_add(pending_, row_repeat_);
      } else if (name == "table-cell" || name == "covered-table-cell") {
        cell(p, start, name == "covered-table-cell");
      } else if (name == "table-column") {
        column(p);
      } else if (start && skipped(name)) {
        if (!p.skip()) break;
      }
    }
    finish();
    return full_;
  }

 private:
  static bool skipped(std::string_view name) {
    for (std::string_view s : {"shapes", "forms", "scenario", "named-expressions", "database-ranges",
                               "content-validations", "conditional-formats"})
      if (name == s) return true;
    return false;
  }

  void column(const px::Parser& tag) {
    const float w = ctx_.style(xml::attr(tag, "style-name")).column_width.value_or(0);
    const size_t n = std::min(count(tag, "number-columns-repeated"), kRowCells - std::min(widths_.size(), kRowCells));
    widths_.insert(widths_.end(), n, w);
  }

  // Empty and covered cells only widen the gap before the next stored one;
  // each stored copy costs one unit of the budget.
  void cell(px::Parser& p, bool start, bool covered) {
    // The tag's attributes are gone once its content is read.
    const auto type = xml::attr(p, "value-type");
    std::optional<std::string> value = xml::attr(p, "value");
    if (!value) value = xml::attr(p, "date-value");
    if (!value) value = xml::attr(p, "time-value");
    const size_t repeat = count(p, "number-columns-repeated");
    const size_t cols = count(p, "number-columns-spanned"), rows = count(p, "number-rows-spanned");
    const auto style_name = xml::attr(p, "style-name");
    std::string text = start ? cell_text(p, ctx_) : std::string();
    if (!covered && text.empty() && value) {
      // Past the cap only when the file says so: the raw value is shown as
      // written, so it is cut like paragraph text.
      text = value->substr(0, tavix_formats::prefix_bytes(*value, kMaxCellChars));
    }
    if (covered || text.empty()) {
      gap_ = sat_add(gap_, repeat);
      return;
    }
    if (budget_ == 0 || row_.size() >= kRowCells) {
      ctx_.truncated = true;
      return;
    }
    row_.insert(row_.end(), std::min(gap_, kRowCells), SheetCell{});
    gap_ = 0;
    const odf::Style style = ctx_.style(style_name);
    SheetCell c;
    c.text = std::move(text);
    c.color = style.color;
    c.fill = style.background;
    c.bold = style.bold.value_or(false);
    c.italic = style.italic.value_or(false);
    c.align = style.align.value_or(numeric(type) ? Align::Right : Align::Left);
    if (cols > 1 || rows > 1) merges_.push_back(Merge{0, row_.size(), rows, cols});
    const size_t copies = std::min(repeat, kCellCopies);
    for (size_t i = 0; i < copies && budget_ > 0; ++i) {
      if (c.text.size() > text_left_) {
        ctx_.truncated = true;
        break;
      }
      text_left_ -= c.text.size();
      row_text_ += c.text.size();
      row_.push_back(c);
      --budget_;
    }
  }

  void end_row() {
    if (row_.empty()) {
      pending_ = sat_add(pending_, row_repeat_);
      return;
    }
    const size_t at = sat_add(sheet_.rows.size(), pending_);
    if (full_ || at >= kMaxRows) {
      if (!full_) ctx_.truncated = true;
      clear_row();
      return;
    }
    // The first copy's text was paid as its cells were read; every further
    // copy pays again.
    size_t copies = std::min(row_repeat_, kRowCopies);
    if (row_text_ > 0 && copies > 1 + text_left_ / row_text_) {
      copies = 1 + text_left_ / row_text_;
      ctx_.truncated = true;
    }
    const size_t put = append_row(sheet_, pending_, row_, copies);
    text_left_ -= row_text_ * (put > 0 ? put - 1 : 0);
    if (put < copies) full_ = true;
    if (put > 0) {
      for (Merge& m : merges_) {
        m.row = at;
        sheet_.merges.push_back(m);
      }
      pending_ = 0;
    }
    clear_row();
  }

  void clear_row() {
    row_.clear();
    merges_.clear();
    row_text_ = 0;
  }

  void finish() {
    sheet_.total_rows = sheet_.rows.size();
    sheet_.columns = sheet_.longest_row;
    widths_.resize(std::min(widths_.size(), sheet_.longest_row));
    if (std::all_of(widths_.begin(), widths_.end(), [](float w) { return w > 0; })) sheet_.widths = std::move(widths_);
    keep_visible_merges(sheet_);
  }

  odf::Ctx& ctx_;
  size_t& budget_;
  size_t& text_left_;
  Sheet& sheet_;
  std::vector<SheetCell> row_;  // the current row, gaps filled
  std::vector<Merge> merges_;   // of the current row, its index still unset
  std::vector<float> widths_;
  size_t row_repeat_ = 1, pending_ = 0, gap_ = 0, row_text_ = 0;
  bool full_ = false;  // the page holds no further row
};

}  // namespace

size_t count(const px::Parser& tag, std::string_view name) {
  auto v = xml::attr(tag, name);
  auto n = v ? tavix_formats::parse_decimal(*v, SIZE_MAX) : std::nullopt;
  return n && *n > 0 ? static_cast<size_t>(*n) : 1;
}

Document read(px::Parser& p, odf::Ctx& ctx) {
  std::vector<Sheet> sheets;
  std::vector<std::string> notices;
  size_t budget = ctx.limits.budget, text_left = kMaxSheetText;
  for (;;) {
    if (ctx.tick()) break;
    const auto& ev = p.next();
    if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error || ev.kind == px::Kind::End) break;
    if (ev.kind != px::Kind::Start) continue;
    if (ev.local_name() != "table") {
      if (!p.skip()) break;
      continue;
    }
    Sheet& s = sheets.emplace_back();
    s.name = xml::attr(p, "name").value_or("");
    if (SheetReader(ctx, budget, text_left, s).read(p)) notices.push_back(large_sheet_notice(s.name));
  }
  Document doc;
  doc.notices = std::move(notices);
  doc.content = std::move(sheets);
  return doc;
}

}  // namespace tavix_render::odf_calc
