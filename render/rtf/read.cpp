// Rich Text Format: one pass over the lexer's tokens with a small state and
// a stack of saved group states. Paragraphs of styled runs, simple tables,
// page breaks, pictures, the title, the page box and the first section's
// header and footer are read; other words pass by.
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/deadline_thread.hpp"
#include "formats/codepage.hpp"
#include "formats/rtf_lexer.hpp"
#include "formats/rtf_text.hpp"
#include "formats/symbol_font.hpp"
#include "formats/text_codec.hpp"
#include "formats/unicode.hpp"
#include "render/container.hpp"
#include "render/emf_svg.hpp"
#include "render/wmf_svg.hpp"
#include "render/flow_budget.hpp"
#include "render/numfmt.hpp"
#include "render/placeholder.hpp"
#include "render/readers.hpp"
#include "render/table_grid.hpp"

namespace tavix_render::rtf {

namespace lex = tavix_formats::rtf;
using tavix_core::fail;

namespace {

constexpr size_t kMaxGroups = 200;
constexpr size_t kMaxColors = 65'536;
constexpr size_t kMaxCellDefs = 4'096;  // \cellx words kept for one row
constexpr size_t kMaxNesting = 16;      // tables in cells; deeper ones read as the deepest
constexpr size_t kMaxInstr = 64;        // characters kept of a field's instruction
constexpr uint64_t kPictureTotal = 64u << 20;
constexpr const char* kLongNotice = "This document is long, so only the first part is shown.";

// "nonesttables" is the copy of nested tables' text for readers without them.
constexpr std::array<std::string_view, 26> kSkipped = {
    "nonesttables", "stylesheet", "listtable",  "listoverridetable", "revtbl",      "rsidtbl",  "generator",
    "xmlnstbl",  "objdata",    "themedata",         "colorschememapping",    "datastore",
    "latentstyles", "fldinst", "mmathPr",    "pgdsctbl",          "filetbl",     "bkmkstart", "bkmkend",
    "protusertbl", "wgrffmtfilter", "nonshppict", "shpinst",      "sp",          "sn",       "sv"};

// The fixed text a control word writes.
std::string_view written(std::string_view w) {
  struct Map {
    std::string_view word, text;
  };
  static constexpr Map maps[] = {
      {"line", "\n"},       {"tab", "\t"},             {"emdash", "\xE2\x80\x94"},    {"endash", "\xE2\x80\x93"},
      {"bullet", "\xE2\x80\xA2"}, {"lquote", "\xE2\x80\x98"}, {"rquote", "\xE2\x80\x99"},
      {"ldblquote", "\xE2\x80\x9C"}, {"rdblquote", "\xE2\x80\x9D"}, {"emspace", " "}, {"enspace", " "},
      {"qmspace", " "},
  };
  for (const auto& m : maps)
    if (m.word == w) return m.text;
  return {};
}

// Body text, the title, a skipped group, the colour table, a picture, the
// font table, a nested table row's definition (text dropped, its row words
// read).
enum class Dest : uint8_t { Body, Title, Skip, Colors, Picture, Fonts, RowProps };

// A page length in twips, when it is one.
std::optional<float> twips(const lex::Token& t) {
  if (!t.param || *t.param < 0 || *t.param > 1'000'000) return std::nullopt;
  return static_cast<float>(*t.param) / 20;
}

// The page box and header distances, from the document's words and from the
// first section's, which win.
struct PageWords {
  std::optional<float> width, height, left, right, top, bottom, header, footer;
  bool title_page = false;
};

// U+E000 or U+E001 for a PAGE or NUMPAGES field's instruction, else nothing.
const char* field_mark(std::string_view instr) {
  size_t i = 0;
  while (i < instr.size() && (instr[i] == ' ' || instr[i] == '\t')) ++i;
  size_t j = i;
  std::string w;
  for (; j < instr.size() && ((instr[j] >= 'A' && instr[j] <= 'Z') || (instr[j] >= 'a' && instr[j] <= 'z')); ++j)
    w.push_back(static_cast<char>(instr[j] >= 'a' ? instr[j] - 'a' + 'A' : instr[j]));
  if (w == "PAGE") return "\xEE\x80\x80";
  if (w == "NUMPAGES") return "\xEE\x80\x81";
  return nullptr;
}

// A list label's private-use codes (a symbol face's bullet) as the bullet.
void clean_label(std::string& s) {
  if (s.find('\xEE') == std::string::npos && s.find('\xEF') == std::string::npos) return;
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char32_t c = tavix_formats::next_char(s, i);
    tavix_formats::append_utf8(out, tavix_formats::is_private_use(c) ? tavix_formats::marker_char(c) : c);
  }
  s = std::move(out);
}

// A ground as Word describes one: a pattern colour laid over a background
// colour at a strength in hundredths of a percent (\shading, \chshdng);
// auto colours are white behind and black in front.
struct Ground {
  std::optional<Rgb> back, pattern;
  int64_t shade = 0;
  bool operator==(const Ground&) const = default;

  std::optional<Rgb> color() const {
    const int64_t k = std::clamp<int64_t>(shade, 0, 10'000);
    if (k == 0) return back;
    const Rgb b = back.value_or(Rgb{255, 255, 255}), f = pattern.value_or(Rgb{0, 0, 0});
    auto mix = [k](uint8_t fg, uint8_t bg) { return static_cast<uint8_t>((fg * k + bg * (10'000 - k) + 5'000) / 10'000); };
    return Rgb{mix(f.r, b.r), mix(f.g, b.g), mix(f.b, b.b)};
  }
};

struct Fmt {
  std::optional<float> size;
  std::optional<Rgb> color;
  bool bold = false, italic = false, underline = false, strike = false;
  uint8_t baseline = 0;  // 1 raised, 2 lowered
  std::optional<Rgb> highlight;
  Ground ground;
  bool operator==(const Fmt&) const = default;
};

// What a note mark shows in a numbering style of \ftnn... and \aftnn...
struct NoteStyle {
  std::string_view suffix;
  uint8_t style;
};
constexpr NoteStyle kNoteStyles[] = {{"ar", 0}, {"ruc", 1}, {"rlc", 2}, {"auc", 3}, {"alc", 4}};

struct Group {
  Fmt fmt;
  uint64_t uc = 1;
  Dest dest = Dest::Body;
  bool pict_ok = true;
  bool name = false;
  std::optional<int64_t> font;
  bool label = false;
  size_t instr = 0;
  bool object = false;
};

struct Picture {
  std::string hex;
  bool too_large = false;
  const char* mime = nullptr;
  bool emf = false, wmf = false;  // a metafile, drawn as SVG
  std::optional<float> width, height;
};

// One cell of a row definition: its right edge, how it merges, its ground.
struct CellDef {
  int32_t right = 0;
  CellMerge merge = CellMerge::None;
  std::optional<Rgb> shading;
};

// A cell's shading words: the pattern's colour laid over its background at
// the shading's strength (hundredths of a percent). Automatic colours are a
// black pattern on white.
struct CellGround {
  std::optional<Rgb> back, fore;
  bool back_given = false;
  uint32_t shade = 0;

  std::optional<Rgb> colour() const {
    if (shade == 0) return back_given ? back : std::nullopt;
    const Rgb f = fore.value_or(Rgb{0, 0, 0}), b = back.value_or(Rgb{255, 255, 255});
    auto mix = [&](uint8_t x, uint8_t y) {
      return static_cast<uint8_t>((x * shade + y * (10'000 - shade) + 5'000) / 10'000);
    };
    return Rgb{mix(f.r, b.r), mix(f.g, b.g), mix(f.b, b.b)};
  }
};

// One table of the nesting: the outermost is the first. Its open cell's
// blocks, the cells of the row under way, the rows read, and the row
// definition in force: \trleft, the cells' \cellx edges and the words
// waiting for the next \cellx.
struct Level {
  std::vector<Block> cell_blocks;
  std::vector<Cell> row;
  std::vector<EdgeRow> rows;
  int32_t row_left = 0;
  std::vector<CellDef> defs;
  CellMerge next_merge = CellMerge::None;
  CellGround next_ground;
};

bool on(const lex::Token& t) { return !t.param || *t.param != 0; }

// A cell edge in twips, any sign.
int32_t edge_of(const lex::Token& t) {
  if (!t.param) return 0;
  return static_cast<int32_t>(std::clamp<int64_t>(*t.param, INT32_MIN, INT32_MAX));
}

uint8_t component(const lex::Token& t) {
  if (!t.param || *t.param < 0) return 0;
  return static_cast<uint8_t>(std::min<int64_t>(*t.param, 255));
}

class Rtf {
 public:
  explicit Rtf(const Limits& limits) : limits_(limits) {}

  std::optional<RenderError> walk(Bytes bytes);
  Document finish();

 private:
  using K = lex::Token::Kind;

  void decode_pending();
  void add_text(std::string_view s);
  void flush_text();
  void set_fmt(const Fmt& f);
  void set_dest(Dest d);
  void end_para();
  void push_block(Block b);
  void end_table();
  Level& level(size_t depth);
  void close_levels(size_t keep);
  size_t nest_depth() const { return std::clamp<size_t>(depth_, 2, kMaxNesting); }
  size_t row_depth() const { return dest_ == Dest::RowProps ? nest_depth() : 1; }
  std::optional<Rgb> color_of(const lex::Token& t) const;
  void end_cell(size_t depth);
  void end_row(size_t depth);
  void take_row(Level& l);
  void finish_pict();
  void pict_digits(std::span<const uint8_t> bytes);
  void color_bytes(std::span<const uint8_t> bytes);
  void word(const lex::Token& t);
  bool page_word(const lex::Token& t);
  void begin_story(std::vector<Block>* slot);
  void end_story();
  void begin_note();
  void end_note();
  void note_mark();
  void make_endnote();
  void page_break();
  void flush_notes(std::vector<std::vector<Block>>& notes, bool separator);
  bool body() const { return dest_ == Dest::Body; }
  std::string& out() { return dest_ == Dest::Body ? text_ : title_; }

  const Limits& limits_;
  FlowBudget budget_;
  std::vector<uint8_t> pending_;
  lex::TextDecoder chars_;
  std::optional<int64_t> font_;  // nothing: the default font
  bool label_ = false;           // in a list label (\listtext, \pntext)
  std::string text_;
  Fmt fmt_;
  std::vector<Run> runs_;
  Align align_ = Align::Left;
  // The paragraph's table nesting: 0 outside tables, 1 in a cell, 2 in a
  // cell of a table in a cell...
  size_t depth_ = 0;
  std::vector<Block> blocks_;
  std::vector<Level> levels_ = std::vector<Level>(1);
  // The token a \* stood before, and the destination it left.
  uint64_t token_ = 0, star_token_ = UINT64_MAX;
  Dest star_from_ = Dest::Body;
  bool pagebb_ = false;  // the paragraph starts a new page
  std::vector<std::optional<Rgb>> colors_;
  std::optional<uint8_t> red_, green_, blue_;
  std::string title_;
  Dest dest_ = Dest::Body;
  // Whether a \pict here is shown: not inside a skipped destination word
  // (such as the fallback copy in "nonshppict"), except in the value of a
  // shape's "pib" property, which is the picture itself.
  bool pict_ok_ = true;
  bool name_ = false;  // collecting a shape property's name
  std::string property_;
  uint64_t uc_ = 1;
  lex::UnicodeSkip skip_;
  lex::GroupStack<Group> groups_;
  Picture pict_;
  uint64_t picture_bytes_ = 0;
  // The open fields, innermost last, each with the depth of its group and
  // the start of its instruction (enough to name a page number or a symbol);
  // whether its result was read. One per open group at most.
  struct Field {
    size_t depth = 0;
    std::string instr;
    bool result = false;
  };
  std::vector<Field> fields_;
  // The field whose instruction is being read, 1-based; 0 none.
  size_t instr_ = 0;
  // In an object's group, whose result is shown.
  bool object_ = false;
  void append_instr(std::span<const uint8_t> bytes);
  // The text of a field's empty result: a symbol, or a page number's mark in
  // a header or footer; nothing for any other field.
  std::optional<std::string> field_text(const Field& f);
  // The field a \fldinst or \fldrslt word belongs to: the one whose group
  // holds its group.
  Field* own_field() {
    return !fields_.empty() && fields_.back().depth + 1 == groups_.depth() ? &fields_.back() : nullptr;
  }
  // A header or footer being read: where its blocks go (nothing for a kind
  // the model has no place for), the depth of its group, where its blocks
  // start, and the body paragraph under way that waits for it.
  // The body paragraph under way, put aside while a header, footer or note
  // is read.
  struct Held {
    std::vector<Run> runs;
    Align align = Align::Left;
    size_t nesting = 0;
    bool pagebb = false;
    Ground ground;
  };
  Held hold();
  void take_back(Held h);
  struct Story {
    std::vector<Block>* slot = nullptr;
    size_t depth = 0, mark = 0;
    Held held;
  };
  std::optional<Story> story_;
  // A footnote or endnote being read: the depth of its group, its number,
  // where its mark stands in the paragraph, and the paragraph under way that
  // waits for it. Finished notes wait for the end of their page or of the
  // flow.
  struct Note {
    size_t depth = 0;
    bool endnote = false;
    std::string number;
    std::optional<size_t> mark;
    Held held;
    std::vector<Block> blocks;
  };
  std::optional<Note> note_;
  std::optional<size_t> mark_at_;  // a \chftn mark in runs_ waiting for its note
  std::vector<std::vector<Block>> footnotes_, endnotes_;
  uint32_t footnotes_seen_ = 0, endnotes_seen_ = 0;
  uint8_t footnote_style_ = 0, endnote_style_ = 2;  // arabic; lower-case roman
  Ground para_ground_;
  SectionDecor decor_;
  PageWords doc_page_, sect_page_;
  size_t sections_ = 0;  // \sect words seen in the body
};

// Also ends a surrogate pair that is still waiting: its halves are adjacent.
void Rtf::decode_pending() {
  if (pending_.empty() && !chars_.waiting()) return;  // most control words
  if (dest_ == Dest::Body || dest_ == Dest::Title) {
    // Straight onto the text, but for a list label, which is cleaned first.
    std::string label;
    std::string& s = label_ ? label : out();
    if (pending_.empty()) chars_.end_pair(s);
    else chars_.decode(pending_, font_, s);
    if (label_) {
      clean_label(label);
      out() += label;
    }
  }
  pending_.clear();
}

void Rtf::add_text(std::string_view s) {
  decode_pending();
  budget_.charge(s.size());
  if (dest_ == Dest::Body || dest_ == Dest::Title) out() += s;
}

void Rtf::flush_text() {
  if (text_.empty()) return;
  budget_.charge(sizeof(Run));
  Run r;
  r.text = std::move(text_);
  r.size = fmt_.size;
  r.color = fmt_.color;
  r.bold = fmt_.bold;
  r.italic = fmt_.italic;
  r.underline = fmt_.underline;
  r.strike = fmt_.strike;
  r.baseline = fmt_.baseline;
  r.background = fmt_.highlight ? fmt_.highlight : fmt_.ground.color();
  runs_.push_back(std::move(r));
  text_.clear();
}

void Rtf::set_fmt(const Fmt& f) {
  if (f == fmt_) return;
  decode_pending();
  flush_text();
  fmt_ = f;
}

void Rtf::set_dest(Dest d) {
  decode_pending();
  dest_ = d;
}

void Rtf::end_para() {
  decode_pending();
  flush_text();
  // A new page, unless nothing comes before the paragraph or a break does;
  // headers and footers have no pages of their own.
  if (pagebb_ && depth_ == 0 && !story_ && !note_ &&
      (!levels_[0].rows.empty() || (!blocks_.empty() && !is_break(blocks_.back()))))
    page_break();
  Para p;
  p.runs = std::move(runs_);
  p.keep_spaces = true;
  runs_.clear();
  mark_at_.reset();
  p.align = align_;
  p.shading = para_ground_.color();
  push_block(std::move(p));
}

void Rtf::push_block(Block b) {
  budget_.charge(sizeof(Block));
  if (note_) {
    note_->blocks.push_back(std::move(b));
    return;
  }
  if (depth_ > 0) {
    close_levels(depth_);
    level(depth_).cell_blocks.push_back(std::move(b));
    return;
  }
  end_table();
  blocks_.push_back(std::move(b));
}

Level& Rtf::level(size_t depth) {
  depth = std::clamp<size_t>(depth, 1, kMaxNesting);
  if (levels_.size() < depth) levels_.resize(depth);
  return levels_[depth - 1];
}

// The tables deeper than `keep` end: each goes, as a table, into the open
// cell of the one around it.
void Rtf::close_levels(size_t keep) {
  keep = std::max<size_t>(keep, 1);
  while (levels_.size() > keep) {
    Level& l = levels_.back();
    // A cell or row left open still shows its text.
    if (!l.cell_blocks.empty()) {
      Cell c;
      c.blocks = std::move(l.cell_blocks);
      l.row.push_back(std::move(c));
    }
    take_row(l);
    std::vector<EdgeRow> rows = std::move(l.rows);
    levels_.pop_back();
    if (!rows.empty()) levels_.back().cell_blocks.emplace_back(grid_table(std::move(rows), true));
  }
}

void Rtf::end_table() {
  close_levels(1);
  Level& top = levels_[0];
  if (top.rows.empty()) return;
  // RTF tables are drawn with their grid.
  Table t = grid_table(std::move(top.rows), true);
  top.rows.clear();
  blocks_.emplace_back(std::move(t));
}

// The cells of the row go to the table on the edges of the row definition.
void Rtf::take_row(Level& l) {
  // Cells past a row's definition that hold nothing stand for no cell.
  if (!l.defs.empty())
    while (l.row.size() > l.defs.size() && l.row.back().blocks.empty()) l.row.pop_back();
  if (l.row.empty()) return;
  EdgeRow row;
  row.left = l.row_left;
  row.edges = l.defs.size() >= l.row.size();
  for (size_t i = 0; i < l.row.size(); ++i) {
    EdgeCell c;
    c.cell = std::move(l.row[i]);
    if (i < l.defs.size()) {
      c.right = l.defs[i].right;
      c.merge = l.defs[i].merge;
      c.cell.shading = l.defs[i].shading;
    }
    row.cells.push_back(std::move(c));
  }
  budget_.charge(sizeof(EdgeRow) + row.cells.size() * (sizeof(EdgeCell) - sizeof(Cell)));
  l.rows.push_back(std::move(row));
  l.row.clear();
}

void Rtf::end_cell(size_t depth) {
  decode_pending();
  flush_text();
  if (!runs_.empty()) {
    const size_t was = depth_;
    depth_ = depth;
    end_para();
    depth_ = was;
  }
  close_levels(depth);
  budget_.charge(sizeof(Cell));
  Level& l = level(depth);
  Cell c;
  c.blocks = std::move(l.cell_blocks);
  l.cell_blocks.clear();
  l.row.push_back(std::move(c));
}

void Rtf::end_row(size_t depth) {
  decode_pending();
  flush_text();
  close_levels(depth);
  if (!runs_.empty() || !level(depth).cell_blocks.empty()) end_cell(depth);
  take_row(level(depth));
  depth_ = std::min(depth_, depth - 1);
}

std::optional<Rgb> Rtf::color_of(const lex::Token& t) const {
  if (t.param && *t.param >= 0 && static_cast<uint64_t>(*t.param) < colors_.size())
    return colors_[static_cast<size_t>(*t.param)];
  return std::nullopt;
}

void Rtf::finish_pict() {
  Picture p = std::move(pict_);
  pict_ = Picture{};
  if (!runs_.empty()) end_para();
  if (p.too_large) {
    push_block(placeholder_para("[picture too large to show]"));
    return;
  }
  if (!p.mime || p.hex.size() < 2 || picture_bytes_ + p.hex.size() / 2 > kPictureTotal) {
    push_block(placeholder_para("[picture]"));
    return;
  }
  std::vector<uint8_t> data;
  data.reserve(p.hex.size() / 2);
  for (size_t i = 0; i + 1 < p.hex.size(); i += 2)
    data.push_back(static_cast<uint8_t>(lex::hex_value(p.hex[i]) * 16 + lex::hex_value(p.hex[i + 1])));
  picture_bytes_ += data.size();
  Image img;
  img.mime = p.mime;
  img.width = p.width;
  img.height = p.height;
  if (p.emf || p.wmf) {
    auto svg = p.emf ? emf::to_svg(data) : wmf::to_svg(data);
    if (!svg) {
      push_block(placeholder_para("[picture]"));
      return;
    }
    img.data = PictureData(std::vector<uint8_t>(svg->begin(), svg->end()));
  } else {
    img.data = PictureData(std::move(data));
  }
  push_block(std::move(img));
}

void Rtf::pict_digits(std::span<const uint8_t> bytes) {
  const uint64_t most = limits_.max_picture > UINT64_MAX / 2 ? UINT64_MAX : 2 * limits_.max_picture;
  for (uint8_t c : bytes) {
    if (lex::hex_value(c) < 0) continue;
    if (pict_.hex.size() < most) pict_.hex.push_back(static_cast<char>(c));
    else pict_.too_large = true;
  }
}

void Rtf::color_bytes(std::span<const uint8_t> bytes) {
  for (uint8_t c : bytes) {
    if (c != ';') continue;
    if (colors_.size() < kMaxColors) {
      std::optional<Rgb> entry;
      if (red_ || green_ || blue_) entry = Rgb{red_.value_or(0), green_.value_or(0), blue_.value_or(0)};
      colors_.push_back(entry);
    }
    red_.reset();
    green_.reset();
    blue_.reset();
  }
}

Rtf::Held Rtf::hold() {
  Held h{std::move(runs_), align_, depth_, pagebb_, para_ground_};
  runs_.clear();
  align_ = Align::Left;
  depth_ = 0;
  pagebb_ = false;
  para_ground_ = Ground{};
  return h;
}

void Rtf::take_back(Held h) {
  runs_ = std::move(h.runs);
  align_ = h.align;
  depth_ = h.nesting;
  pagebb_ = h.pagebb;
  para_ground_ = h.ground;
}

void Rtf::begin_story(std::vector<Block>* slot) {
  decode_pending();
  flush_text();
  end_table();
  Story s;
  s.slot = slot;
  s.depth = groups_.depth();
  s.mark = blocks_.size();
  s.held = hold();
  mark_at_.reset();
  story_ = std::move(s);
}

void Rtf::end_story() {
  decode_pending();
  flush_text();
  if (!runs_.empty()) end_para();
  end_table();
  Story s = std::move(*story_);
  story_.reset();
  const auto from = blocks_.begin() + static_cast<std::ptrdiff_t>(s.mark);
  // The first of each kind is kept; later sections' pass by.
  if (s.slot && s.slot->empty()) s.slot->assign(std::make_move_iterator(from), std::make_move_iterator(blocks_.end()));
  blocks_.erase(from, blocks_.end());
  take_back(std::move(s.held));
  mark_at_.reset();
}

// The mark of the note that follows, raised; \footnote gives it its number.
void Rtf::note_mark() {
  decode_pending();
  flush_text();
  if (note_) {
    // The note's own copy of its mark, at its start.
    if (note_->number.empty()) return;
    Run r;
    r.text = note_->number;
    r.size = fmt_.size;
    r.color = fmt_.color;
    r.baseline = 1;
    runs_.push_back(std::move(r));
    return;
  }
  budget_.charge(sizeof(Run));
  Run r;
  r.text = numfmt::page_number(footnotes_seen_ + 1, footnote_style_);
  r.size = fmt_.size;
  r.color = fmt_.color;
  r.bold = fmt_.bold;
  r.baseline = 1;
  runs_.push_back(std::move(r));
  mark_at_ = runs_.size() - 1;
}

void Rtf::begin_note() {
  decode_pending();
  flush_text();
  Note n;
  n.depth = groups_.depth();
  n.number = numfmt::page_number(++footnotes_seen_, footnote_style_);
  if (mark_at_ && *mark_at_ < runs_.size()) {
    n.mark = mark_at_;
    runs_[*mark_at_].text = n.number;
  }
  mark_at_.reset();
  n.held = hold();
  note_ = std::move(n);
  dest_ = Dest::Body;
}

// \ftnalt: the note is an endnote, numbered with those.
void Rtf::make_endnote() {
  if (!note_ || note_->endnote) return;
  note_->endnote = true;
  --footnotes_seen_;
  note_->number = numfmt::page_number(++endnotes_seen_, endnote_style_);
  if (note_->mark && *note_->mark < note_->held.runs.size()) note_->held.runs[*note_->mark].text = note_->number;
}

void Rtf::end_note() {
  decode_pending();
  flush_text();
  if (!runs_.empty()) end_para();
  Note n = std::move(*note_);
  note_.reset();
  // Paragraph marks that end the note add no lines of their own.
  while (!n.blocks.empty() && std::holds_alternative<Para>(n.blocks.back().v) &&
         std::get<Para>(n.blocks.back().v).runs.empty())
    n.blocks.pop_back();
  // The tab after the note's mark is a gap, not a tab stop.
  if (!n.blocks.empty())
    if (auto* p = std::get_if<Para>(&n.blocks.front().v); p && p->runs.size() > 1 && p->runs[0].baseline == 1)
      if (std::string& t = p->runs[1].text; !t.empty() && t[0] == '\t') t[0] = ' ';
  if (!n.blocks.empty()) (n.endnote ? endnotes_ : footnotes_).push_back(std::move(n.blocks));
  take_back(std::move(n.held));
}

// A line, then each note's paragraphs.
void Rtf::flush_notes(std::vector<std::vector<Block>>& notes, bool separator) {
  if (notes.empty()) return;
  if (separator) push_block(notes_rule());
  for (auto& blocks : notes)
    for (auto& b : blocks) push_block(std::move(b));
  notes.clear();
}

// The footnotes of a page close it.
void Rtf::page_break() {
  if (depth_ == 0 && !story_) flush_notes(footnotes_, true);
  push_block(PageBreak{});
}

bool Rtf::page_word(const lex::Token& t) {
  struct Word {
    std::string_view doc, sect;
    std::optional<float> PageWords::*field;
  };
  static constexpr Word words[] = {
      {"paperw", "pgwsxn", &PageWords::width},  {"paperh", "pghsxn", &PageWords::height},
      {"margl", "marglsxn", &PageWords::left},  {"margr", "margrsxn", &PageWords::right},
      {"margt", "margtsxn", &PageWords::top},   {"margb", "margbsxn", &PageWords::bottom},
      {"", "headery", &PageWords::header},      {"", "footery", &PageWords::footer},
  };
  const std::string_view w = t.name;
  // Page styles of a skipped table and later sections do not count.
  const bool first = dest_ == Dest::Body && !story_ && sections_ == 0;
  for (const Word& x : words) {
    if (w == x.doc) {
      if (first) doc_page_.*x.field = twips(t);
      return true;
    }
    if (w == x.sect) {
      if (first) sect_page_.*x.field = twips(t);
      return true;
    }
  }
  if (w == "titlepg") {
    if (first) sect_page_.title_page = on(t);
    return true;
  }
  return false;
}

void Rtf::word(const lex::Token& t) {
  const std::string_view w = t.name;
  // The word right after a \* that stood in body text.
  const bool starred = star_token_ + 1 == token_ && star_from_ == Dest::Body;
  if (dest_ == Dest::Fonts) {
    chars_.table_token(t);
    return;
  }
  if (page_word(t)) return;
  if (std::string_view s = written(w); !s.empty()) {
    add_text(s);
    return;
  }
  Fmt f = fmt_;
  if (w == "par" || w == "sect") {
    if (body()) end_para();
    if (body() && w == "sect" && !story_) ++sections_;
  } else if (w == "f") {
    decode_pending();
    font_ = t.param;
  } else if (w == "deff") {
    decode_pending();
    chars_.set_default_font(t);
  } else if (w == "fonttbl") {
    set_dest(Dest::Fonts);
  } else if (w == "listtext" || w == "pntext") {
    decode_pending();
    label_ = true;
  } else if (w == "header" || w == "headerr" || w == "footer" || w == "footerr" || w == "headerf" ||
             w == "footerf" || w == "headerl" || w == "footerl") {
    if (!body() || story_ || note_) return;
    std::vector<Block>* slot = nullptr;  // left pages' forms have no place in the model
    if (sections_ == 0) {
      if (w == "header" || w == "headerr") slot = &decor_.header;
      else if (w == "footer" || w == "footerr") slot = &decor_.footer;
      else if (w == "headerf") slot = &decor_.first_header;
      else if (w == "footerf") slot = &decor_.first_footer;
    }
    begin_story(slot);
  } else if (w == "field") {
    // A second \field word in one group starts that group's field again.
    if (!fields_.empty() && fields_.back().depth == groups_.depth()) fields_.pop_back();
    if (groups_.depth() > 0) fields_.push_back(Field{groups_.depth(), {}, false});
  } else if (w == "fldrslt") {
    instr_ = 0;
    Field* f = own_field();
    if (!f || f->result) return;
    f->result = true;
    if (!body()) return;
    // An inserted symbol (Word may leave the result empty) and a page number
    // in a header or footer (the writer's, page by page) replace the result.
    if (auto s = field_text(*f)) {
      add_text(*s);
      set_dest(Dest::Skip);
    }
  } else if (w == "object") {
    // Its data is skipped; its result is what Word shows for it.
    object_ = body();
    set_dest(Dest::Skip);
    pict_ok_ = false;
  } else if (w == "result") {
    if (!object_) return;
    object_ = false;
    set_dest(Dest::Body);
    pict_ok_ = true;
  } else if (w == "page") {
    if (!body() || note_) return;
    decode_pending();
    flush_text();
    if (!runs_.empty()) end_para();
    page_break();
  } else if (w == "footnote") {
    // LibreOffice writes it after \*, Word without.
    if ((body() || (dest_ == Dest::Skip && starred)) && !story_ && !note_) begin_note();
    else set_dest(Dest::Skip);
  } else if (w == "ftnalt") {
    if (note_ && body()) make_endnote();
  } else if (w == "chftn") {
    // Headers and footers hold no notes.
    if (body() && !story_) note_mark();
  } else if (w.starts_with("ftnn") || w.starts_with("aftnn")) {
    const bool end = w[0] == 'a';
    for (const NoteStyle& n : kNoteStyles)
      if (w.substr(end ? 5 : 4) == n.suffix) (end ? endnote_style_ : footnote_style_) = n.style;
  } else if (w == "b") {
    f.bold = on(t);
  } else if (w == "i") {
    f.italic = on(t);
  } else if (w == "ul" || w == "uld" || w == "ulw" || w == "uldb" || w == "ulth" || w == "ulwave") {
    f.underline = on(t);
  } else if (w == "ulnone") {
    f.underline = false;
  } else if (w == "strike" || w == "striked") {
    f.strike = on(t);
  } else if (w == "super" || w == "sub" || w == "nosupersub") {
    f.baseline = w == "super" ? 1 : w == "sub" ? 2 : 0;
  } else if (w == "up" || w == "dn") {
    // A shift in half-points, 6 without a number.
    f.baseline = !on(t) ? 0 : w == "up" ? 1 : 2;
  } else if (w == "highlight") {
    f.highlight.reset();
    if (on(t)) f.highlight = color_of(t);
  } else if (w == "chcbpat") {
    f.ground.back = color_of(t);
  } else if (w == "chcfpat") {
    f.ground.pattern = color_of(t);
  } else if (w == "chshdng") {
    f.ground.shade = t.param.value_or(0);
  } else if (w == "cbpat" || w == "cfpat" || w == "shading") {
    if (!body()) return;
    if (w == "cbpat") para_ground_.back = color_of(t);
    else if (w == "cfpat") para_ground_.pattern = color_of(t);
    else para_ground_.shade = t.param.value_or(0);
  } else if (w == "fs") {
    f.size.reset();
    if (t.param && *t.param > 0) f.size = static_cast<float>(*t.param) / 2;
  } else if (w == "cf") {
    f.color = color_of(t);
  } else if (w == "plain") {
    decode_pending();
    font_.reset();
    f = Fmt{};
  } else if (w == "ql") {
    align_ = Align::Left;
  } else if (w == "qc") {
    align_ = Align::Center;
  } else if (w == "qr") {
    align_ = Align::Right;
  } else if (w == "qj") {
    align_ = Align::Justify;
  } else if (w == "pard") {
    // A list label's own \pard leaves the paragraph it labels alone.
    if (label_) return;
    align_ = Align::Left;
    depth_ = 0;
    pagebb_ = false;
    para_ground_ = Ground{};
  } else if (w == "trowd") {
    if (note_) return;
    if (dest_ != Dest::RowProps && depth_ == 0) depth_ = 1;
    // Style sheets' rows are skipped groups: their words leave the row in
    // force alone. A nested table's row is defined in its own group.
    if (body() || dest_ == Dest::RowProps) {
      Level& l = level(row_depth());
      l.row_left = 0;
      l.defs.clear();
      l.next_merge = CellMerge::None;
      l.next_ground = CellGround{};
    }
  } else if (w == "intbl") {
    if (depth_ == 0 && !note_) depth_ = 1;
  } else if (w == "itap") {
    if (body() && !note_) depth_ = t.param ? static_cast<size_t>(std::clamp<int64_t>(*t.param, 0, kMaxNesting)) : 1;
  } else if (w == "nesttableprops") {
    // Written as "\*\nesttableprops": read when the star left the body.
    const Dest from = star_token_ + 1 == token_ ? star_from_ : dest_;
    if (from == Dest::Body && !note_) set_dest(Dest::RowProps);
  } else if (w == "pagebb") {
    if (body() && !note_) pagebb_ = on(t);
  } else if (w == "trleft" || w == "cellx" || w == "clvmgf" || w == "clvmrg" || w == "clmrg" || w == "clcbpat" ||
             w == "clcfpat" || w == "clshdng" || w == "clcbpatraw" || w == "clcfpatraw" || w == "clshdngraw" ||
             w == "clshdrawnil") {
    if ((!body() && dest_ != Dest::RowProps) || note_) return;
    Level& l = level(row_depth());
    if (w == "trleft") l.row_left = edge_of(t);
    else if (w == "clvmgf") l.next_merge = CellMerge::Down;
    else if (w == "clvmrg") l.next_merge = CellMerge::Up;
    else if (w == "clmrg") l.next_merge = CellMerge::Left;
    else if (w == "clcbpat" || w == "clcbpatraw") {
      l.next_ground.back = color_of(t);
      l.next_ground.back_given = true;
    } else if (w == "clcfpat" || w == "clcfpatraw") {
      l.next_ground.fore = color_of(t);
    } else if (w == "clshdng" || w == "clshdngraw") {
      l.next_ground.shade = t.param ? static_cast<uint32_t>(std::clamp<int64_t>(*t.param, 0, 10'000)) : 0;
    } else if (w == "clshdrawnil") {
      l.next_ground = CellGround{};
    } else {
      if (l.defs.size() < kMaxCellDefs) l.defs.push_back({edge_of(t), l.next_merge, l.next_ground.colour()});
      l.next_merge = CellMerge::None;
      l.next_ground = CellGround{};
    }
  } else if (w == "cell") {
    if (body() && !note_) end_cell(1);
  } else if (w == "nestcell") {
    if (body() && !note_ && depth_ > 0) end_cell(nest_depth());
  } else if (w == "row") {
    if (body() && !note_) end_row(1);
  } else if (w == "nestrow") {
    if ((body() || dest_ == Dest::RowProps) && !note_ && depth_ > 0) end_row(nest_depth());
  } else if (w == "u") {
    if (!t.param) return;
    if (dest_ == Dest::Body || dest_ == Dest::Title) {
      // Not decode_pending when nothing is pending: a low surrogate joins the
      // high one before it.
      if (!pending_.empty()) decode_pending();
      std::string s;
      chars_.unicode(*t.param, font_, s);
      if (label_) clean_label(s);
      budget_.charge(s.size());
      out() += s;
    }
    skip_.start(uc_);
  } else if (w == "uc") {
    uc_ = !t.param ? 1 : (*t.param < 0 ? 0 : static_cast<uint64_t>(*t.param));
  } else if (w == "ansicpg") {
    decode_pending();
    uint16_t cp = 1252;
    if (t.param && *t.param >= 0 && *t.param <= 0xFFFF) cp = static_cast<uint16_t>(*t.param);
    chars_.set_ansi(container::codepage_encoding(cp));
  } else if (w == "colortbl") {
    set_dest(Dest::Colors);
  } else if (w == "red" || w == "green" || w == "blue") {
    if (dest_ != Dest::Colors) return;
    (w == "red" ? red_ : w == "green" ? green_ : blue_) = component(t);
  } else if (w == "info") {
    set_dest(Dest::Skip);
  } else if (w == "title") {
    if (dest_ == Dest::Skip) set_dest(Dest::Title);
  } else if (w == "pict") {
    if (!pict_ok_) return;
    set_dest(Dest::Picture);
    pict_ = Picture{};
  } else if (dest_ == Dest::Picture && (w == "pngblip" || w == "jpegblip" || w == "emfblip" || w == "wmetafile")) {
    pict_.mime = w == "pngblip" ? "image/png" : w == "jpegblip" ? "image/jpeg" : "image/svg+xml";
    pict_.emf = w == "emfblip";
    pict_.wmf = w == "wmetafile";
  } else if (dest_ == Dest::Picture && (w == "picwgoal" || w == "pichgoal")) {
    std::optional<float> v;
    if (t.param && *t.param > 0) v = static_cast<float>(*t.param) / 20;
    (w == "picwgoal" ? pict_.width : pict_.height) = v;
  } else if (std::find(kSkipped.begin(), kSkipped.end(), w) != kSkipped.end()) {
    set_dest(Dest::Skip);
    pict_ok_ = w == "sv" && property_ == "pib";
    if (w == "fldinst") {
      Field* f = own_field();
      instr_ = f && f->instr.empty() ? fields_.size() : 0;
    }
    if (w == "sn") {
      name_ = true;
      property_.clear();
    }
  }
  set_fmt(f);
}

void Rtf::append_instr(std::span<const uint8_t> bytes) {
  if (instr_ == 0 || instr_ > fields_.size()) return;
  std::string& s = fields_[instr_ - 1].instr;
  const size_t n = std::min(bytes.size(), kMaxInstr - std::min(kMaxInstr, s.size()));
  s.append(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
}

std::optional<std::string> Rtf::field_text(const Field& f) {
  if (auto sym = chars_.symbol_field(f.instr, font_)) return sym;
  if (story_)
    if (const char* mark = field_mark(f.instr)) return std::string(mark);
  return std::nullopt;
}

std::optional<RenderError> Rtf::walk(Bytes bytes) {
  lex::Lexer lexer(bytes);
  for (uint64_t tokens = 0; !budget_.spent(); ++tokens) {
    if ((tokens & 0xFFF) == 0 && tavix_core::stop_requested()) break;
    const lex::Token t = lexer.next();
    ++token_;
    switch (t.kind) {
      case K::End: return std::nullopt;
      case K::GroupOpen:
        decode_pending();
        flush_text();
        if (groups_.depth() >= kMaxGroups) return RenderError::unreadable("the groups are nested too deeply");
        groups_.push({fmt_, uc_, dest_, pict_ok_, name_, font_, label_, instr_, object_});
        skip_.reset();
        break;
      case K::GroupClose: {
        decode_pending();
        flush_text();
        const Dest closing = dest_;
        auto g = groups_.pop();
        if (g) {
          fmt_ = g->fmt;
          uc_ = g->uc;
          dest_ = g->dest;
          pict_ok_ = g->pict_ok;
          name_ = g->name;
          font_ = g->font;
          label_ = g->label;
          instr_ = g->instr;
          object_ = g->object;
        }
        // A field that ends without a result still shows what its
        // instruction inserts, where it stands.
        if (!fields_.empty() && groups_.depth() < fields_.back().depth) {
          Field f = std::move(fields_.back());
          fields_.pop_back();
          if (instr_ > fields_.size()) instr_ = 0;
          if (!f.result && body())
            if (auto s = field_text(f)) add_text(*s);
        }
        if (note_ && groups_.depth() < note_->depth) end_note();
        if (story_ && groups_.depth() < story_->depth) end_story();
        // A group nested in a picture leaves it collecting.
        if (closing == Dest::Picture && (!g || dest_ != Dest::Picture)) finish_pict();
        skip_.reset();
        break;
      }
      case K::Text: {
        auto rest = t.bytes.subspan(skip_.take(t.bytes.size()));
        if (dest_ == Dest::Colors) {
          color_bytes(rest);
        } else if (dest_ == Dest::Picture) {
          pict_digits(rest);
        } else if (dest_ == Dest::Body || dest_ == Dest::Title) {
          // What fits under the cap is kept; the charge then ends the walk.
          const auto take = static_cast<std::ptrdiff_t>(std::min(rest.size(), budget_.room()));
          budget_.charge(rest.size());
          pending_.insert(pending_.end(), rest.begin(), rest.begin() + take);
        } else if (dest_ == Dest::Fonts) {
          chars_.table_token(t);
        } else if (name_ && property_.size() < 32) {
          property_.append(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(rest.size(), 32)));
        } else if (instr_) {
          append_instr(rest);
        }
        break;
      }
      case K::Hex:
        if (dest_ == Dest::Fonts) chars_.table_token(t);
        if (skip_.take(1) == 0 && (dest_ == Dest::Body || dest_ == Dest::Title)) {
          budget_.charge(1);
          pending_.push_back(t.byte);
        }
        break;
      case K::Symbol:
        switch (t.byte) {
          case '\\': case '{': case '}':
            if (dest_ == Dest::Body || dest_ == Dest::Title) {
              budget_.charge(1);
              pending_.push_back(t.byte);
            } else if (instr_) {
              append_instr(std::span<const uint8_t>(&t.byte, 1));
            }
            break;
          case '~': add_text(" "); break;
          case '_': add_text("-"); break;
          case '*':
            star_token_ = token_;
            star_from_ = dest_;
            set_dest(Dest::Skip);
            break;
          case '\r': case '\n': add_text("\n"); break;
          default: break;
        }
        break;
      case K::Bin: break;
      case K::Word: word(t); break;
    }
  }
  return std::nullopt;
}

Document Rtf::finish() {
  if (note_) end_note();
  if (story_) end_story();
  decode_pending();
  flush_text();
  if (!runs_.empty()) end_para();
  close_levels(1);
  take_row(levels_[0]);
  end_table();
  depth_ = 0;
  const bool foot = !footnotes_.empty();
  flush_notes(footnotes_, true);
  flush_notes(endnotes_, !foot);
  Document doc;
  doc.content = std::move(blocks_);
  // The first section's page, Letter with the usual margins for what the
  // file leaves out.
  auto pick = [&](std::optional<float> PageWords::*f, float fallback) {
    return (sect_page_.*f).value_or((doc_page_.*f).value_or(fallback));
  };
  Page page{pick(&PageWords::width, 612),  pick(&PageWords::height, 792), pick(&PageWords::left, 90),
            pick(&PageWords::right, 90),   pick(&PageWords::top, 72),     pick(&PageWords::bottom, 72)};
  if (page.width < 72) page.width = 612;
  if (page.height < 72) page.height = 792;
  if (page.margin_left + page.margin_right > page.width - 36) page.margin_left = page.margin_right = 0;
  if (page.margin_top + page.margin_bottom > page.height - 36) page.margin_top = page.margin_bottom = 0;
  doc.page = page;
  decor_.header_space = doc.decor.header_space = pick(&PageWords::header, 36);
  decor_.footer_space = doc.decor.footer_space = pick(&PageWords::footer, 36);
  decor_.title_page = sect_page_.title_page;
  doc.decor.sections.push_back(std::move(decor_));
  std::string_view title = tavix_formats::trim_white_space(title_);
  if (!title.empty()) doc.title = std::string(title);
  if (budget_.spent()) doc.notices.emplace_back(kLongNotice);
  return doc;
}

}  // namespace

RenderResult<Document> read(Bytes bytes, const Limits& limits) {
  // "{\rtf", or any "{\" for a file that names itself RTF (the core sees to that).
  if (bytes.size() <= 5 || bytes[0] != '{' || bytes[1] != '\\')
    return fail(RenderError::unreadable("this is not an RTF document"));
  Rtf rtf(limits);
  if (auto err = rtf.walk(bytes)) return fail(std::move(*err));
  return rtf.finish();
}

}  // namespace tavix_render::rtf
