// The walk over one story's characters that makes paragraphs, runs, tables,
// pictures, frames and breaks.
#include <algorithm>

#include "core/deadline_thread.hpp"
#include "formats/le.hpp"
#include "formats/text_codec.hpp"
#include "render/doc/reader.hpp"
#include "render/table_grid.hpp"

namespace tavix_render::legacy_doc {

namespace le = tavix_formats::le;
namespace pics = doc_pictures;
namespace word = tavix_formats::word;
using tavix_formats::symbol_face;
using tavix_formats::SymbolFace;
using tavix_formats::has_code_table;

namespace {

bool all_space(const std::string& s) { return s.find_first_not_of(" \t\n\r") == std::string::npos; }

bool has_text(const Para& p) {
  return std::any_of(p.runs.begin(), p.runs.end(), [](const Run& r) { return !r.text.empty(); });
}

Run run_of(const RunProps& p, std::string text) {
  Run r;
  r.text = std::move(text);
  r.font = p.font;
  r.size = p.size;
  r.color = p.color;
  r.bold = p.bold;
  r.italic = p.italic;
  r.underline = p.underline;
  r.strike = p.strike;
  r.baseline = p.baseline;
  return r;
}

Image image_of(const pics::Picture& pic) {
  Image im;
  im.data = pic.data;  // shared with every other use of the picture
  im.mime = pic.mime;
  im.width = pic.width;
  im.height = pic.height;
  return im;
}

struct DocField {
  std::string instruction;
  char32_t kind = 0;  // the placeholder its result shows: page number or count
  bool in_instruction = true;
  bool shown = false;
  bool toc = false;
  bool shape = false;  // a SHAPE field: its result is an object set in line with the text
};

// The first word of a field instruction, ASCII letters upper-cased.
std::string first_word(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_first_of(" \t\r\n", b);
  std::string w = s.substr(b, e == std::string::npos ? std::string::npos : e - b);
  for (char& c : w)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return w;
}

// How a cell of a row definition joins its neighbours.
CellMerge merge_of(uint16_t flags) {
  if (flags & 0x0020) return flags & 0x0040 ? CellMerge::Down : CellMerge::Up;  // fVertMerge, fVertRestart
  if (flags & 0x0002) return CellMerge::Left;                                  // fMerged
  return CellMerge::None;
}

class Builder {
 public:
  Builder(Look& look, size_t start_cp, bool body) : look_(look), start_(start_cp), body_(body) {}

  std::vector<Block> run(std::span<const char32_t> chars);

 private:
  void flush_text();
  void push_block(Block b);
  void push_to(std::vector<Block>& target, Block b);
  void flush_table();
  // `stored`: c is the document's own character (not one the walk puts in
  // place of a mark), so a face of symbols may map it.
  void show(char32_t c, size_t cp, bool stored = false);
  void map_symbol(char32_t& c, const Chp* chp, RunProps& p) const;
  void character(char32_t c, size_t cp, bool first);
  void brk(size_t cp);
  void picture(size_t cp, bool first);
  void drawn(size_t cp);
  void in_line(Block b);
  void picture_text();
  void end_paragraph(char32_t mark, size_t mark_cp);
  void end_row(const Pap& pap);
  void break_before();
  Para make_para();
  // The face of the paragraph's text, for characters mapped out of a face of
  // symbols (none when that is a face of symbols too).
  std::optional<std::string> text_face() const {
    const auto& f = para_.base.font;
    if (f && tavix_formats::is_symbol_face_name(*f)) return std::nullopt;
    return f;
  }
  bool story_empty() const { return blocks_.empty() && rows_.empty() && cells_.empty() && cell_blocks_.empty(); }

  Look& look_;
  size_t start_;
  bool body_;
  std::vector<Block> blocks_;
  std::vector<Run> runs_;
  std::string text_;
  RunProps props_;
  const Chp* last_chp_ = nullptr;
  bool cached_ = false;
  RunProps cached_props_;
  SymbolFace cached_face_ = SymbolFace::None;
  std::optional<std::string> face_font_;  // the font cached_face_ is of
  // The face of the font the last inserted symbol named.
  mutable std::optional<uint16_t> symbol_ftc_;
  mutable SymbolFace symbol_ftc_face_ = SymbolFace::None;
  std::vector<Block> cell_blocks_;
  std::vector<Cell> cells_;
  std::vector<EdgeRow> rows_;
  std::vector<int16_t> last_bounds_;  // the cell edges of the last row ended
  bool bordered_ = false;
  std::optional<std::pair<int16_t, int16_t>> cell_pad_;  // the first row's cell margins, left and right
  std::vector<DocField> fields_;
  size_t in_instruction_ = 0;  // open fields still in their instruction
  size_t tocs_ = 0;            // open table-of-contents fields in their result
  size_t flat_ = 0;            // fields opened past kMaxFieldDepth
  std::vector<Block> before_, after_;
  Counters counters_;
  Resolved para_;
  std::optional<Label> label_;
  bool line_ended_ = false;  // an object in line ended the line: its line break is spent
};

void Builder::flush_text() {
  if (text_.empty()) return;
  if (!look_.budget->charge(text_.size() + sizeof(Run))) {
    text_.clear();
    return;
  }
  runs_.push_back(run_of(props_, std::move(text_)));
  text_.clear();
}

void Builder::flush_table() {
  if (rows_.empty()) return;
  Table t = grid_table(std::move(rows_), bordered_);
  // Word's cell margins, not the page's: text that fits Word's cell fits ours.
  if (cell_pad_)
    t.cell_padding = std::array<float, 2>{std::clamp(cell_pad_->first / 20.0f, 0.0f, 72.0f),
                                          std::clamp(cell_pad_->second / 20.0f, 0.0f, 72.0f)};
  rows_.clear();
  last_bounds_.clear();
  bordered_ = false;
  cell_pad_.reset();
  blocks_.push_back(std::move(t));
}

// The cells collected become a row standing on the row's cell edges; a row
// without enough edges leaves the table without a grid.
void Builder::end_row(const Pap& pap) {
  if (cells_.empty()) return;
  EdgeRow row;
  const auto& bounds = pap.cell_bounds;
  if (rows_.empty()) {
    cell_pad_ = pap.cell_pad ? pap.cell_pad : pap.default_pad;
    if (!cell_pad_ && pap.gap_half) cell_pad_ = std::pair(*pap.gap_half, *pap.gap_half);
  }
  row.edges = bounds.size() > cells_.size();
  if (!bounds.empty()) row.left = bounds[0];
  for (size_t i = 0; i < cells_.size(); ++i) {
    EdgeCell c;
    c.cell = std::move(cells_[i]);
    if (i < pap.cell_shading.size()) c.cell.shading = pap.cell_shading[i];
    if (row.edges) c.right = bounds[i + 1];
    if (i < pap.cell_flags.size()) c.merge = merge_of(pap.cell_flags[i]);
    row.cells.push_back(std::move(c));
  }
  rows_.push_back(std::move(row));
  cells_.clear();
  last_bounds_ = bounds;
}

// A paragraph that starts a new page, unless nothing comes before it or a
// break already does.
void Builder::break_before() {
  if (!body_ || !para_.pap.page_break_before.value_or(false) || para_.pap.in_table.value_or(false)) return;
  if (story_empty() || (rows_.empty() && !blocks_.empty() && is_break(blocks_.back()))) return;
  push_block(PageBreak{});
}

void Builder::push_block(Block b) {
  if (!look_.budget->block()) return;
  flush_table();
  blocks_.push_back(std::move(b));
}

void Builder::push_to(std::vector<Block>& target, Block b) {
  if (&target == &blocks_) return push_block(std::move(b));
  if (look_.budget->block()) target.push_back(std::move(b));
}

// What a face of symbols draws, in the paragraph's own face where it has a
// Unicode form: a symbol Word inserted from a font is its placeholder with
// the font and the character in the run's properties.
void Builder::map_symbol(char32_t& c, const Chp* chp, RunProps& p) const {
  if (chp && chp->symbol && c == word::kSymbolPlaceholder) {
    const word::Symbol& sym = *chp->symbol;
    const std::string* font = sym.ftc < look_.fonts.size() ? &look_.fonts[sym.ftc] : nullptr;
    if (!symbol_ftc_ || *symbol_ftc_ != sym.ftc) {
      symbol_ftc_ = sym.ftc;
      symbol_ftc_face_ = font ? symbol_face(*font) : SymbolFace::None;
    }
    const word::Inserted in = word::inserted(symbol_ftc_face_, sym.xchar);
    c = in.c;
    if (!in.own_font) p.font = text_face();
    else if (font) p.font = *font;
  } else if (auto m = word::unicode_in(cached_face_, c)) {
    c = *m;
    p.font = text_face();
  }
}

void Builder::show(char32_t c, size_t cp, bool stored) {
  line_ended_ = false;
  const Chp* chp = look_.chars.at(cp);
  if (!cached_ || chp != last_chp_) {
    cached_props_ = look_.char_style(para_.base, cp);
    // Runs change often and their font seldom: the face of the last font is kept.
    if (cached_props_.font != face_font_) {
      face_font_ = cached_props_.font;
      cached_face_ = face_font_ ? symbol_face(*face_font_) : SymbolFace::None;
    }
    last_chp_ = chp;
    cached_ = true;
  }
  RunProps p = cached_props_;
  // Most text is in no face of symbols and holds no symbol: that is tested here.
  if (stored && (has_code_table(cached_face_) || (chp && chp->symbol))) map_symbol(c, chp, p);
  if (tocs_) {
    p.underline = false;
    p.color.reset();
  }
  if (!text_.empty() && !(p == props_)) flush_text();
  if (text_.empty()) props_ = std::move(p);
  tavix_formats::append_utf8(text_, c);
}

void Builder::picture_text() {
  flush_text();
  Run r;
  r.text = kPicture;
  r.italic = true;
  if (look_.budget->charge(r.text.size() + sizeof(Run))) runs_.push_back(std::move(r));
}

void Builder::character(char32_t c, size_t cp, bool first) {
  if (c == 0x13) {
    if (fields_.size() >= kMaxFieldDepth) {
      ++flat_;
    } else {
      fields_.emplace_back();
      ++in_instruction_;
    }
    return;
  }
  if (c == 0x14) {
    if (flat_ || fields_.empty() || !fields_.back().in_instruction) return;
    DocField& f = fields_.back();
    f.in_instruction = false;
    --in_instruction_;
    std::string w = first_word(f.instruction);
    if (w == "PAGE") f.kind = 0xE000;
    else if (w == "NUMPAGES") f.kind = 0xE001;
    else if (w == "TOC") f.toc = true;
    else if (w == "SHAPE") f.shape = true;
    if (f.toc) ++tocs_;
    return;
  }
  if (c == 0x15) {
    if (flat_) {
      --flat_;
      return;
    }
    if (fields_.empty()) return;
    const DocField& f = fields_.back();
    if (f.in_instruction) --in_instruction_;
    if (f.toc && !f.in_instruction) --tocs_;
    fields_.pop_back();
    return;
  }
  if (!fields_.empty()) {
    DocField& f = fields_.back();
    if (in_instruction_) {
      // Only the first word matters; the rest is not kept.
      if (f.in_instruction && f.instruction.size() < 64) tavix_formats::append_utf8(f.instruction, c);
      return;
    }
    if (f.kind) {
      if (!f.shown) {
        f.shown = true;
        show(f.kind, cp);
      }
      return;
    }
  }
  switch (c) {
    case 0x0B:
      if (line_ended_) {
        line_ended_ = false;
        return;
      }
      show('\n', cp);
      return;
    case 0x09: show('\t', cp); return;
    case 0x0C: brk(cp); return;
    case 0x01: picture(cp, first); return;
    case 0x08: drawn(cp); return;
    case 0x1E: show('-', cp); return;
    case 0xA0: show(' ', cp); return;
    default: break;
  }
  if (c < 0x20) return;
  show(c, cp, true);
}

Para Builder::make_para() {
  Para p = para_of(std::move(runs_), para_.pap, para_.heading, look_.stsh.has_value(), label_);
  runs_.clear();
  label_.reset();
  return p;
}

void Builder::brk(size_t cp) {
  flush_text();
  // The frames and pictures met so far go with the part before the break.
  auto& target = para_.pap.in_table.value_or(false) ? cell_blocks_ : blocks_;
  for (auto& b : before_) push_to(target, std::move(b));
  if (!runs_.empty()) push_to(target, make_para());
  for (auto& b : after_) push_to(target, std::move(b));
  before_.clear();
  after_.clear();
  auto it = look_.section_end.find(cp + 1);
  if (it != look_.section_end.end()) {
    size_t i = it->second;
    if (i + 1 >= look_.sections.size() || look_.sections[i + 1].new_page) push_block(SectionBreak{});
    return;
  }
  push_block(PageBreak{});
}

void Builder::picture(size_t cp, bool first) {
  flush_text();
  const Chp* chp = look_.chars.at(cp);
  if (!chp || chp->special) return;
  // An OLE object's character names its storage, not a place in "/Data".
  if (chp->ole2 && chp->pic_location) {
    if (const ObjectPicture* obj = look_.object_svg(static_cast<uint32_t>(*chp->pic_location))) {
      Image im;
      im.data = obj->svg;  // shared with every other use of the object
      im.mime = "image/svg+xml";
      im.width = obj->width;
      im.height = obj->height;
      after_.push_back(std::move(im));
      return;
    }
  }
  if (chp->pic_location) {
    auto at = static_cast<size_t>(static_cast<uint32_t>(*chp->pic_location));
    if (const pics::Picture* pic = look_.picture(false, at)) {
      after_.push_back(image_of(*pic));
      return;
    }
  }
  if (chp->obj_location && chp->pic_location) {
    auto at = static_cast<uint64_t>(static_cast<uint32_t>(*chp->pic_location));
    if (le::fits(look_.data, at, 36)) {
      if (const ObjectPicture* obj = look_.object_svg(static_cast<uint32_t>(*chp->obj_location))) {
        Image im;
        im.data = obj->svg;  // shared with every other use of the object
        im.mime = "image/svg+xml";
        im.width = std::max(static_cast<int16_t>(le::u16(look_.data, at + 28)) * (le::u16(look_.data, at + 32) / 1000.0f) / 20.0f, 1.0f);
        im.height = std::max(static_cast<int16_t>(le::u16(look_.data, at + 30)) * (le::u16(look_.data, at + 34) / 1000.0f) / 20.0f, 1.0f);
        after_.push_back(std::move(im));
        return;
      }
    }
  }
  if (!first && look_.shape_at(cp - 1, true)) return;
  if (chp->pic_location) picture_text();
}

// An object set in line with the text stands in its own line: the text
// before it ends a paragraph, and the line break that ends its line is the
// end of the object's block.
void Builder::in_line(Block b) {
  flush_text();
  auto& target = para_.pap.in_table.value_or(false) ? cell_blocks_ : blocks_;
  for (auto& x : before_) push_to(target, std::move(x));
  if (!runs_.empty()) push_to(target, make_para());
  for (auto& x : after_) push_to(target, std::move(x));
  before_.clear();
  after_.clear();
  if (auto* f = std::get_if<Frame>(&b.v)) f->pos = pos::Inline{};
  push_to(target, std::move(b));
  line_ended_ = true;
}

void Builder::drawn(size_t cp) {
  if (auto b = look_.shape_at(cp, false)) {
    // Word keeps an object in line with the text as a SHAPE field's result.
    if (!fields_.empty() && fields_.back().shape && !fields_.back().in_instruction) return in_line(std::move(*b));
    flush_text();
    (std::holds_alternative<Frame>(b->v) ? before_ : after_).push_back(std::move(*b));
    return;
  }
  // A drawn picture that cannot be shown still shows where it stands.
  const Spa* s = look_.spa_at(cp);
  if (!s || s->text_box >= 1) return;
  if (look_.picture_of.count(s->spid)) picture_text();
}

void Builder::end_paragraph(char32_t mark, size_t mark_cp) {
  line_ended_ = false;
  if (mark == 0x0C) return brk(mark_cp);
  flush_text();
  if (runs_.empty() && mark) {
    Run r = run_of(look_.char_style(para_.base, mark_cp), {});
    runs_.push_back(std::move(r));
  }
  const Pap& pap = para_.pap;
  Para p = make_para();
  const bool text = has_text(p);
  if (mark == 0x0D) {
    if (story_empty())
      for (auto& b : before_)
        if (auto* f = std::get_if<Frame>(&b.v))
          if (auto* a = std::get_if<pos::Anchored>(&f->pos); a && !a->y_from_page) {
            a->y_from_page = true;
            a->y += look_.first_top;
          }
    auto& target = pap.in_table.value_or(false) ? cell_blocks_ : blocks_;
    for (auto& b : before_) push_to(target, std::move(b));
    push_to(target, std::move(p));
    for (auto& b : after_) push_to(target, std::move(b));
  } else if (mark == 0x07) {
    bool cell = !pap.row_end && (text || look_.paras.has_value() || cells_.empty());
    if (cell) {
      Cell c;
      c.blocks = std::move(cell_blocks_);
      cell_blocks_.clear();
      for (auto& b : before_) c.blocks.push_back(std::move(b));
      if (text || c.blocks.empty()) c.blocks.push_back(std::move(p));
      for (auto& b : after_) c.blocks.push_back(std::move(b));
      if (look_.budget->block()) cells_.push_back(std::move(c));
    } else {
      bordered_ |= pap.has_borders;
      end_row(pap);
      cell_blocks_.clear();
    }
  } else {
    for (auto& b : before_) push_block(std::move(b));
    if (text) push_block(std::move(p));
    for (auto& b : after_) push_block(std::move(b));
  }
  before_.clear();
  after_.clear();
}

std::vector<Block> Builder::run(std::span<const char32_t> chars) {
  const size_t n = chars.size();
  size_t i = 0;
  size_t steps = 0;
  bool stopped = false;
  while (i < n && !look_.budget->capped && !stopped) {
    // A section's last character ends its paragraph too, so the text before
    // it takes that paragraph's properties, not the next one's.
    size_t m = i;
    while (m < n && chars[m] != 0x0D && chars[m] != 0x07 &&
           !(chars[m] == 0x0C && look_.section_end.count(start_ + m + 1)))
      ++m;
    const bool has_mark = m < n;
    const size_t mark_cp = start_ + (has_mark ? m : n - 1);
    para_ = resolve_para(look_, mark_cp);
    label_ = list_label(look_, para_.pap, has_mark, counters_);
    cached_ = false;
    break_before();
    for (size_t k = i; k < m; ++k) {
      if ((++steps & 4095) == 0 && (tavix_core::stop_requested() || look_.budget->capped)) {
        stopped = true;
        break;
      }
      character(chars[k], start_ + k, k == 0);
    }
    if (stopped) break;
    end_paragraph(has_mark ? chars[m] : 0, mark_cp);
    i = m + 1;
  }
  if (!cell_blocks_.empty()) {
    Cell c;
    c.blocks = std::move(cell_blocks_);
    cells_.push_back(std::move(c));
  }
  // Cells left without their row mark stand on the edges of the row before.
  Pap last;
  last.cell_bounds = last_bounds_;
  end_row(last);
  flush_table();
  return std::move(blocks_);
}

}  // namespace

std::vector<Block> build_blocks(std::span<const char32_t> chars, Look& look, size_t start_cp, bool body) {
  return Builder(look, start_cp, body).run(chars);
}

const Spa* Look::spa_at(size_t cp) const {
  auto it = std::lower_bound(spas.begin(), spas.end(), cp, [](const Spa& s, size_t c) { return s.cp < c; });
  if (it == spas.end() || it->cp != cp) return nullptr;
  return &*it;
}

std::optional<Block> Look::shape_at(size_t cp, bool probe) const {
  const Spa* s = spa_at(cp);
  if (!s) return std::nullopt;
  const float w = std::max((static_cast<float>(s->right) - static_cast<float>(s->left)) / 20.0f, 1.0f);
  const float h = std::max((static_cast<float>(s->bottom) - static_cast<float>(s->top)) / 20.0f, 1.0f);
  const float x = static_cast<float>(s->left) / 20.0f, y = static_cast<float>(s->top) / 20.0f;
  const unsigned horizontal = (s->flags >> 1) & 3, vertical = (s->flags >> 3) & 3, wrap = (s->flags >> 5) & 0xF;
  // 1 top and bottom; 0 around, 2 square, 4 tight, 5 through; 3 none.
  const pos::Wrap room = wrap == 1                                        ? pos::Wrap::TopBottom
                         : wrap == 0 || wrap == 2 || wrap == 4 || wrap == 5 ? pos::Wrap::Sides
                                                                            : pos::Wrap::None;
  // The shape's own origins, where it gives them, win over the anchor's.
  bool x_page = horizontal == 1, y_page = vertical == 1;
  if (auto it = origin_of.find(s->spid); it != origin_of.end()) {
    if ((it->second & 0xFF) != 0xFF) x_page = (it->second & 0xFF) == 1;
    if ((it->second >> 8) != 0xFF) y_page = (it->second >> 8) == 1;
  }
  auto positioned = [&](std::vector<Block> blocks) {
    Frame f;
    f.blocks = std::move(blocks);
    f.pos = pos::Anchored{x_page, y_page, (s->flags & 0x4000) != 0, x, y, room};
    f.width = w;
    f.min_height = h;
    return f;
  };
  auto fill = [&]() -> std::optional<Rgb> {
    auto it = fill_of.find(s->spid);
    if (it == fill_of.end()) return std::nullopt;
    return it->second;
  };
  if (s->text_box >= 1) {
    auto box = static_cast<size_t>(s->text_box - 1);
    if (box >= text_boxes.size()) return std::nullopt;
    if (probe) return Block(Frame{});
    if (!budget->charge(text_box_cost[box])) return std::nullopt;
    Frame f = positioned(text_boxes[box]);
    f.background = fill();
    if (auto it = insets_of.find(s->spid); it != insets_of.end()) f.insets = it->second;
    return Block(std::move(f));
  }
  if (auto stored = picture_of.find(s->spid); stored != picture_of.end()) {
    const pics::Picture* pic = picture(true, stored->second);
    if (!pic) return std::nullopt;
    if (probe) return Block(Frame{});
    Image im = image_of(*pic);
    im.width = w;
    im.height = h;
    if (s->left == 0 && s->top == 0 && horizontal == 2 && vertical == 2) return Block(std::move(im));
    std::vector<Block> one;
    one.emplace_back(std::move(im));
    if (wrap == 3 || wrap == 5) return Block(positioned(std::move(one)));
    Frame f;
    f.blocks = std::move(one);
    f.pos = pos::Aligned{Align::Center};
    return Block(std::move(f));
  }
  if (auto rgb = fill()) {
    Frame f = positioned({});
    f.background = *rgb;
    return Block(std::move(f));
  }
  return std::nullopt;
}

void drop_story_mark(std::vector<Block>& blocks) {
  if (blocks.size() < 2) return;
  const auto* p = std::get_if<Para>(&blocks.back().v);
  if (p && !has_text(*p)) blocks.pop_back();
}

const pics::Picture* Look::picture(bool stored, size_t key) const {
  const uint64_t id = (uint64_t{key} << 1) | (stored ? 1 : 0);
  auto it = pictures.find(id);
  if (it == pictures.end()) {
    std::optional<pics::Picture> pic =
        stored ? pics::stored_picture(drawing.blips, key, max_picture, 1, 1, budget->decoded)
               : pics::inline_picture(data, key, max_picture, drawing, budget->decoded);
    if (pic && pic->data.size() > kPictureTotal - budget->pictures) pic.reset();
    if (pic) budget->pictures += pic->data.size();
    it = pictures.emplace(id, std::move(pic)).first;
  }
  return it->second ? &*it->second : nullptr;
}

size_t cost_of(const std::vector<Block>& blocks) {
  size_t total = 0;
  std::vector<const std::vector<Block>*> todo{&blocks};
  while (!todo.empty()) {
    const auto* list = todo.back();
    todo.pop_back();
    for (const Block& b : *list) {
      total += sizeof(Block);
      if (const auto* p = std::get_if<Para>(&b.v)) {
        for (const Run& r : p->runs) total += sizeof(Run) + r.text.size();
      } else if (const auto* t = std::get_if<Table>(&b.v)) {
        for (const auto& row : t->rows)
          for (const Cell& c : row) {
            total += sizeof(Cell);
            todo.push_back(&c.blocks);
          }
      } else if (const auto* f = std::get_if<Frame>(&b.v)) {
        todo.push_back(&f->blocks);
      }
    }
  }
  return total;
}

bool shows_something(const std::vector<Block>& blocks) {
  for (const Block& b : blocks) {
    const auto* p = std::get_if<Para>(&b.v);
    if (!p) return true;
    for (const Run& r : p->runs)
      if (!all_space(r.text)) return true;
  }
  return false;
}

}  // namespace tavix_render::legacy_doc
