/*
 * Turns the XML events of a word-processing part into the blocks of a flow. The walk sends each
 * element to start() and end() and character data to text(), which gathers it in the open run of
 * the innermost paragraph. A closing run is resolved against the styles and added to its
 * paragraph, and a closing paragraph becomes a block in the innermost open list, the lowest list
 * being the body. Text, runs and blocks draw on one shared budget; once it is spent new elements
 * are skipped, but those already open are still closed so that their contents are kept. finish()
 * comes last, as it moves the body out.
 */
#include <algorithm>

#include "formats/text_codec.hpp"
#include "formats/unicode.hpp"
#include "formats/word_symbols.hpp"
#include "render/docx/reader.hpp"

namespace tavix_render::docx {

namespace px = xml::px;

// Compares prefixes with ASCII case folded, so "Wingdings 2" and "SYMBOL" both match.
bool is_symbol_font(std::string_view name) {
  std::string lower(name);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.starts_with("wingdings") || lower.starts_with("webdings") || lower.starts_with("symbol");
}

// Codes outside U+F020 to U+F0FF pass through unchanged. Inside that range a code listed below
// becomes its Unicode form, as U+F0B7 becomes the bullet U+2022, and an unlisted one such as
// U+F041 is dropped.
std::string map_symbols(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = tavix_formats::next_char(text, i);
    if (c < 0xF020 || c > 0xF0FF) {
      tavix_formats::append_utf8(out, c);
      continue;
    }
    char32_t to = 0;
    switch (c) {
      case 0xF06C:
      case 0xF0B7: to = 0x2022; break;
      case 0xF06E: to = 0x25A0; break;
      case 0xF071: to = 0x2751; break;
      case 0xF076: to = 0x2756; break;
      case 0xF0A7: to = 0x25AA; break;
      case 0xF0D8: to = 0x27A2; break;
      case 0xF0FC: to = 0x2713; break;
      default: break;
    }
    if (to) tavix_formats::append_utf8(out, to);
  }
  return out;
}

Walker::Walker(const tavix_formats::ZipArchive* zip, const Limits& limits, const docstyles::Styles& styles,
               xml::ThemeFonts theme, const Numbering& numbering, xml::Rels rels)
    : zip_(zip), limits_(limits), styles_(styles), theme_(std::move(theme)), numbering_(numbering),
      rels_(std::move(rels)) {
  // The lowest list is the body. It must exist before the walk, since blocks are added to
  // blocks_.back() and finish() takes the front.
  blocks_.emplace_back();
}

std::vector<Block> Walker::finish() && { return std::move(blocks_.front()); }

// The block goes to the innermost open list, and is dropped without notice once the budget is
// spent.
void Walker::push_block(Block b) {
  if (charge()) blocks_.back().push_back(std::move(b));
}

void Walker::walk(std::string_view part) {
  px::Parser p(part);
  for (size_t events = 0; !(capped_ && closed()) && !xml::stop_due(events);) {
    const auto& ev = p.next();
    switch (ev.kind) {
      case px::Kind::Eof:
      case px::Kind::Error:
        // Cut short while a table was still being read to its end: it keeps
        // what it holds.
        if (capped_) close_tables();
        return;
      case px::Kind::Start:
        // skip_ counts the open elements of a skipped subtree so that their end tags can be paired
        // off. After the cap each new element is counted too, while the ends of elements opened
        // earlier still reach end(): a run cut short in mid-text is still added to its paragraph.
        if (capped_ || skip_) {
          ++skip_;
          break;
        }
        start(ev.local_name(), p);
        // start() opened nothing for this element, so its contents and its end tag are passed
        // over; otherwise end() would close an outer paragraph in its place.
        if (refused_) {
          refused_ = false;
          ++skip_;
        }
        break;
      case px::Kind::Empty: {
        if (capped_ || skip_) break;
        auto name = ev.local_name();
        // An empty element brings no end event, so both halves run here. A refused one has no
        // contents to skip, and clearing the flag is enough.
        start(name, p);
        if (refused_) refused_ = false;
        else end(name);
        break;
      }
      case px::Kind::End:
        if (skip_) --skip_;
        else end(ev.local_name());
        break;
      case px::Kind::Text:
      case px::Kind::CData:
        if (capped_ || skip_) break;
        // Text belongs first to an open text element, then to a drawing that claims it, and last
        // to the instruction of the innermost field. Instructions are charged as well, so a long
        // one cannot grow outside the budget.
        if (in_text_) {
          text(ev.text);
        } else if (drawing_text(ev.text)) {
        } else if (collect_instr_ && !fields_.empty() && !flat_fields_ && charge(ev.text.size())) {
          fields_.back().instr += ev.text;
        }
        break;
      case px::Kind::GeneralRef:
        // A reference is an event of its own, so "a&amp;b" reaches text() in three pieces.
        if (in_text_ && !capped_ && !skip_) {
          if (auto one = xml::entity_text(ev.name)) text(*one);
        }
        break;
      default:
        break;
    }
  }
  close_tables();
}

void Walker::start(std::string_view name, const px::Parser& p) {
  // Fallback repeats, for older readers, what the Choice beside it holds; reading both would show
  // the content twice. The depth is counted because such elements can nest.
  if (name == "Fallback") {
    ++fallback_depth_;
    return;
  }
  if (fallback_depth_) return;
  if (table_start(name, p) || drawing_start(name, p)) return;
  ParaState* para = paras_.empty() ? nullptr : &paras_.back();

  // Beyond the depth limit a paragraph gets no state of its own: its runs join the deepest one
  // kept, and flat_paras_ pairs off its end tag.
  if (name == "p") {
    // Counted as it begins, so a paragraph cut short still has its place.
    if (paras_.size() >= kMaxParaDepth) ++flat_paras_;
    else if (charge()) paras_.emplace_back();
    else refused_ = true;
  } else if (name == "r") {
    if (para) {
      para->run = Run{};
      para->page_mark = para->count_mark = false;
      para->run_props = {};
      para->char_style.reset();
    }
  } else if (name == "t") {
    in_text_ = true;
  } else if (name == "pPr") {
    in_ppr_ = true;
  } else if (name == "rPr") {
    // Run properties inside paragraph properties format the paragraph mark, so they must not reach
    // the run's own.
    in_rpr_ = !in_ppr_;
  } else if (name == "pStyle") {
    if (para) {
      para->style = xml::attr(p, "val");
      para->heading = para->style ? styles_.heading(*para->style) : std::nullopt;
    }
  } else if (name == "numId") {
    if (in_ppr_ && para) para->num_id = xml::attr(p, "val");
  } else if (name == "ilvl") {
    if (in_ppr_ && para) {
      // A missing or unreadable level is 0; level_given tells a stated 0 from no level at all.
      auto v = xml::attr(p, "val");
      para->level = v ? xml::small_uint(*v).value_or(0) : 0;
      para->level_given = true;
    }
  } else if (name == "jc" || name == "ind" || name == "spacing" || name == "shd" || name == "pageBreakBefore") {
    if (in_ppr_ && para) docstyles::para_prop(para->props, name, p);
  } else if (name == "sectPr") {
    if (in_ppr_) {
      // A section's properties sit in its last paragraph, and new_page is read in that order. With
      // {true, false} the first such paragraph ends its page and the second does not; an index
      // past the end gives no break.
      bool brk = section_index_ < new_page.size() && new_page[section_index_];
      ++section_index_;
      if (brk && para) para->page_break = true;
    }
  } else if (name == "b" || name == "i" || name == "u" || name == "sz" || name == "color" || name == "strike" ||
             name == "dstrike" || name == "vertAlign" || name == "rFonts" || name == "rStyle") {
    if (in_rpr_ && para) {
      if (name == "rStyle") {
        para->char_style = xml::attr(p, "val");
      } else {
        docstyles::run_prop(para->run_props, name, p, theme_);
      }
    }
  } else if (name == "tab") {
    // Inside paragraph properties this element defines a tab stop and is no character.
    if (!in_ppr_) text("\t");
  } else if (name == "ptab") {
    if (!in_ppr_ && !in_rpr_) position_tab(p);
  } else if (name == "br" || name == "cr") {
    if (!in_ppr_) {
      auto type = xml::attr(p, "type");
      if (type && *type == "page") {
        // A break ahead of the paragraph's content is kept apart as a leading one, which
        // end_para() can place before the paragraph. A later one goes after the whole paragraph.
        if (para && para->runs.empty() && (!para->run || para->run->text.empty()) && para->inline_blocks.empty())
          para->lead_break = true;
        else if (para)
          para->page_break = true;
      } else {
        text("\n");
      }
    }
  } else if (name == "fldSimple") {
    // The instruction is an attribute here, so the field is in its result from the start and
    // open_field() picks its mark at once.
    open_field({xml::attr(p, "instr").value_or(""), true});
  } else if (name == "fldChar") {
    auto type = xml::attr(p, "fldCharType");
    if (!type) return;
    if (*type == "begin") {
      open_field({});
    } else if (*type == "separate") {
      // While flat_fields_ is set the separator belongs to a field too deep to be held, and the
      // last held field must not change.
      if (!fields_.empty() && !flat_fields_) open_result(fields_.back());
    } else if (*type == "end") {
      close_field();
    }
  } else if (name == "instrText") {
    collect_instr_ = true;
  } else if (name == "sym") {
    if (!in_rpr_) symbol(p);
  }
}

void Walker::end(std::string_view name) {
  if (name == "Fallback") {
    if (fallback_depth_) --fallback_depth_;
    return;
  }
  if (fallback_depth_) return;
  if (table_end(name) || drawing_end(name)) return;
  if (name == "t") {
    in_text_ = false;
  } else if (name == "pPr") {
    in_ppr_ = false;
  } else if (name == "rPr") {
    in_rpr_ = false;
  } else if (name == "instrText") {
    collect_instr_ = false;
  } else if (name == "fldSimple") {
    close_field();
  } else if (name == "r") {
    end_run();
  } else if (name == "p") {
    // Paragraphs without a state are the innermost, so their ends come first.
    if (flat_paras_) --flat_paras_;
    else end_para();
  }
}

namespace {

// The first word of a field instruction, upper-cased.
std::string field_word(std::string_view instr) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  size_t i = 0;
  while (i < instr.size() && ws(instr[i])) ++i;
  size_t j = i;
  while (j < instr.size() && !ws(instr[j])) ++j;
  // " page \* MERGEFORMAT" gives "PAGE"; a blank instruction gives an empty word, which matches no
  // mark.
  std::string w(instr.substr(i, j - i));
  for (auto& c : w)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return w;
}

// U+E000 and U+E001 in UTF-8, three bytes each, which is what text() charges for a mark.
constexpr const char* kPageMark = "\xEE\x80\x80";
constexpr const char* kCountMark = "\xEE\x80\x81";

// Runs cost this much besides their text.
constexpr size_t kRunCost = 64;

// Pieces that runs in faces of symbols are split into, in a document: far
// more than the few codes with no Unicode form any real document mixes into
// such text; past them a run's codes keep to the text's face, their page
// costing what the same text in an ordinary face does.
constexpr size_t kMaxFaceSplits = 10'000;

}  // namespace

// A field's result from here on: a page or page-count field shows its mark.
void Walker::open_result(Field& f) {
  f.in_result = true;
  std::string word = field_word(f.instr);
  // The whole word must match: PAGEREF gets no mark and keeps its cached text.
  f.mark = word == "NUMPAGES" ? kCountMark : word == "PAGE" ? kPageMark : nullptr;
}

bool Walker::charge(size_t bytes) {
  // The total grows even on a refusal, and the cap is not lifted here. Reaching exactly 16 MiB
  // still passes; one byte more sets the cap.
  kept_ += bytes;
  if (kept_ > kMaxFlowText) capped_ = true;
  return !capped_;
}

void Walker::open_field(Field f) {
  // Fields past the depth limit are only counted. Their instructions are not kept, and their
  // results are read as ordinary text.
  if (fields_.size() >= kMaxFieldDepth) {
    ++flat_fields_;
    return;
  }
  if (f.in_result) open_result(f);
  fields_.push_back(std::move(f));
}

void Walker::close_field() {
  // Uncounted fields would be the wrong word for these: the too-deep ones are innermost and end
  // first. An end with no open field does nothing.
  if (flat_fields_) --flat_fields_;
  else if (!fields_.empty()) fields_.pop_back();
}

void Walker::text(std::string_view s) {
  if (paras_.empty() || !paras_.back().run) return;
  ParaState& para = paras_.back();
  Run& run = *para.run;
  if (!fields_.empty() && !flat_fields_ && fields_.back().mark) {
    // Once per run, however many pieces the cached result has.
    const char* mark = fields_.back().mark;
    // Compares pointers, not characters: open_result() sets the mark from these same two
    // constants.
    bool& shown = mark == kPageMark ? para.page_mark : para.count_mark;
    if (!shown && charge(3)) run.text += mark;
    shown = true;
    return;
  }
  // s is longer than the room left, so s[keep] exists. With 10 bytes of room and a three-byte
  // character at bytes 9 to 11, byte 10 is a continuation byte and keep drops to 9.
  if (kept_ + s.size() > kMaxFlowText) {
    // The part that fits, cut at a character boundary.
    size_t keep = kept_ < kMaxFlowText ? kMaxFlowText - kept_ : 0;
    while (keep > 0 && (static_cast<unsigned char>(s[keep]) & 0xC0) == 0x80) --keep;
    s = s.substr(0, keep);
    capped_ = true;
  }
  kept_ += s.size();
  run.text += s;
  // Text that holds a mark itself counts as showing it.
  if (s.find(kPageMark) != std::string_view::npos) para.page_mark = true;
  if (s.find(kCountMark) != std::string_view::npos) para.count_mark = true;
}

Run Walker::run_of(const docstyles::RunProps& r, std::string text) const {
  Run out;
  out.font = r.font;
  // Properties the styles leave open get fixed values here, a size of 10 points among them, while
  // a colour that is not set stays absent.
  out.size = r.size.value_or(10.0f);
  if (r.color.state == docstyles::Color::State::Set) out.color = r.color.rgb;
  out.bold = r.bold.value_or(false);
  out.italic = r.italic.value_or(false);
  out.underline = r.underline.value_or(false);
  out.strike = r.strike.value_or(false);
  out.baseline = r.baseline.value_or(0);
  // Faces with a table are mapped as their runs are added.
  const bool table = r.font && tavix_formats::has_code_table(tavix_formats::symbol_face(*r.font));
  out.text = r.font && !table && is_symbol_font(*r.font) ? map_symbols(text) : std::move(text);
  return out;
}

// The face that mapped symbols are shown in. It comes from the paragraph style alone, and is
// absent when that is itself a face of symbols, which would draw Unicode text as other signs.
std::optional<std::string> Walker::text_face(const ParaState& para) const {
  auto font = styles_.run(para.style, std::nullopt, {}).font;
  if (font && tavix_formats::is_symbol_face_name(*font)) return std::nullopt;
  return font;
}

void Walker::push_run(ParaState& para, Run run) {
  using tavix_formats::SymbolFace;
  const SymbolFace face = run.font ? tavix_formats::symbol_face(*run.font) : SymbolFace::None;
  if (!tavix_formats::has_code_table(face)) {
    // Its text is paid for already: the run that reaches the cap is kept.
    charge(kRunCost + (run.font ? run.font->size() : 0));
    para.runs.push_back(std::move(run));
    return;
  }
  // A code with no Unicode form stays in the face, which alone draws it.
  // Characters neither face draws (controls, private-use codes outside the
  // face's) go with the piece they are in, so they split nothing; each
  // piece is paid for, and the run ends where the text's budget does.
  const std::optional<std::string> own = text_face(para);
  // Each piece copies the run's formatting and differs in font and text alone. A mapped code, then
  // an unmapped one of the face, then a mapped one give three runs: text face, symbol face, text
  // face.
  Run part = run;
  part.text.clear();
  bool mapped = false, decided = false;
  auto flush = [&] {
    if (part.text.empty()) return true;
    part.font = mapped ? own : run.font;
    if (!charge(kRunCost + (part.font ? part.font->size() : 0))) return false;
    para.runs.push_back(part);
    part.text.clear();
    return true;
  };
  const std::string_view text = run.text;
  for (size_t i = 0; i < text.size();) {
    char32_t c = tavix_formats::next_char(text, i);
    auto m = tavix_formats::word::unicode_in(face, c);
    const bool face_code = (c >= 0x20 && c <= 0xFF) || (c >= 0xF020 && c <= 0xF0FF);
    if (m || face_code) {
      // Once the splits are used up each code counts as text, so a run can change face at most
      // once more, back to the text face.
      const bool in_text_face = m.has_value() || face_splits_ >= kMaxFaceSplits;
      if (decided && in_text_face != mapped) {
        if (!flush()) return;
        ++face_splits_;
      }
      mapped = in_text_face;
      decided = true;
    }
    tavix_formats::append_utf8(part.text, m.value_or(c));
  }
  flush();
}

void Walker::symbol(const px::Parser& p) {
  if (paras_.empty() || !paras_.back().run) return;
  auto code = xml::attr(p, "char");
  if (!code || code->empty() || code->size() > 4) return;
  uint16_t xchar = 0;
  for (char c : *code) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return;
    // At most four digits fit 16 bits: "F0B7" goes 15, 240, 3851, 61623.
    xchar = static_cast<uint16_t>(xchar * 16 + d);
  }
  ParaState& para = paras_.back();
  const docstyles::RunProps props = styles_.run(para.style, para.char_style, para.run_props);
  auto font = xml::attr(p, "font");
  if (!font || font->empty()) font = props.font;
  const auto in = tavix_formats::word::inserted(font ? tavix_formats::symbol_face(*font) : tavix_formats::SymbolFace::None, xchar);
  // Without a face a private-use code draws nothing.
  if (!in.shown || (!font && tavix_formats::is_private_use(in.c))) return;
  std::string one;
  tavix_formats::append_utf8(one, in.c);
  // Charged before the collected text is taken out, so a refused symbol leaves that text in the
  // run for end_run().
  if (!charge(one.size())) return;
  // Text before the symbol becomes a run first, which keeps the order. The open run stays,
  // emptied, to collect what follows.
  std::string collected = std::move(para.run->text);
  para.run->text.clear();
  if (!collected.empty()) push_run(para, run_of(props, std::move(collected)));
  Run sym = run_of(props, std::move(one));
  // A mapped symbol shows in the run's face, or the paragraph's when the run
  // is itself in a face of symbols.
  if (in.own_font) sym.font = font;
  else if (sym.font && tavix_formats::is_symbol_face_name(*sym.font)) sym.font = text_face(para);
  charge(kRunCost + (sym.font ? sym.font->size() : 0));
  para.runs.push_back(std::move(sym));
}

void Walker::position_tab(const px::Parser& p) {
  if (paras_.empty() || !paras_.back().run || !charge(kRunCost)) return;
  ParaState& para = paras_.back();
  std::string collected = std::move(para.run->text);
  para.run->text.clear();
  if (!collected.empty())
    push_run(para, run_of(styles_.run(para.style, para.char_style, para.run_props), std::move(collected)));
  auto align = xml::attr(p, "alignment");
  auto relative = xml::attr(p, "relativeTo");
  auto leader = xml::attr(p, "leader");
  PosTab t;
  // The tab stands before the next run to be added, so the pending text had to be added first.
  // With nothing after the tab the index equals the number of runs.
  t.run = para.runs.size();
  // Unknown or missing values fall back to left, measured from the margins; a leader of any kind
  // but "none" becomes the dotted one.
  t.align = !align ? Align::Left : *align == "center" ? Align::Center : *align == "right" ? Align::Right : Align::Left;
  t.from_margin = !relative || *relative != "indent";
  t.leader = leader && *leader != "none";
  para.pos_tabs.push_back(t);
}

void Walker::end_run() {
  if (paras_.empty() || !paras_.back().run) return;
  ParaState& para = paras_.back();
  std::string collected = std::move(para.run->text);
  // With the run closed, text() ignores characters that stand between runs.
  para.run.reset();
  Run run = run_of(styles_.run(para.style, para.char_style, para.run_props), std::move(collected));
  if (run.text.empty()) return;
  push_run(para, std::move(run));
}

// A new page for a paragraph of the body, unless nothing comes before it or
// a break already does.
void Walker::break_before() {
  if (blocks_.size() != 1 || blocks_.front().empty() || is_break(blocks_.front().back())) return;
  push_block(PageBreak{});
}

// Output order matters: a break before, floating blocks, the paragraph, its inline blocks, then a
// break after.
void Walker::end_para() {
  if (paras_.empty()) return;
  ParaState para = std::move(paras_.back());
  paras_.pop_back();

  docstyles::ParaProps props = styles_.para(para.style, para.props);
  ListLabel label = list_label(para, props);
  const ListKind list = label.kind;
  if (!label.text.empty() && charge(kRunCost + label.text.size())) {
    // The label takes the paragraph style's look, not that of the first run. Being inserted in
    // front it moves each run up by one, so a tab before run 2 must now stand before run 3.
    para.runs.insert(para.runs.begin(), run_of(styles_.run(para.style, std::nullopt, {}), std::move(label.text)));
    for (PosTab& t : para.pos_tabs) ++t.run;
  }
  // An empty paragraph still needs one run to carry the font and size of its line.
  if (para.runs.empty()) para.runs.push_back(run_of(styles_.run(para.style, std::nullopt, {}), {}));

  bool all_empty = std::all_of(para.runs.begin(), para.runs.end(), [](const Run& r) { return r.text.empty(); });
  // A page break alone in an empty paragraph, or inside a cell or a text
  // box, ends the page after it.
  if (para.lead_break && (all_empty || blocks_.size() != 1)) para.page_break = true;
  else if (para.lead_break || props.break_before.value_or(false)) break_before();
  stack_frames(para.float_blocks, para.stacked);
  // The paragraph and what it holds were counted as they began.
  std::vector<Block>& into = blocks_.back();
  // Placed after a break before the paragraph, so floating blocks land on the same page as it.
  for (auto& b : para.float_blocks) into.push_back(std::move(b));
  if (!(all_empty && para.page_break)) {
    // An empty paragraph that ends its page leaves just the break, without a blank line.
    Para out;
    out.runs = std::move(para.runs);
    out.pos_tabs = std::move(para.pos_tabs);
    out.keep_spaces = true;
    // For a list item both stay absent, so its list kind and level are what tell its place.
    if (list == ListKind::None) {
      out.margin_left = props.margin_left;
      out.indent = props.indent;
    }
    out.margin_right = props.margin_right;
    out.line_height = props.line_height;
    // Unset spacing is written as a stated zero, since an absent value would leave it open.
    out.space_before = props.space_before.value_or(0.0f);
    out.space_after = props.space_after.value_or(0.0f);
    out.shading = props.shading;
    out.align = props.align.value_or(Align::Left);
    out.heading = para.heading;
    out.list = list;
    out.level = label.level;
    out.number = label.number;
    out.number_style = label.style;
    out.unlabelled = label.unlabelled;
    into.push_back(std::move(out));
  }

  Align align = props.align.value_or(Align::Left);
  for (auto& b : para.inline_blocks) {
    // An image has no alignment of its own, so a centred or right-aligned one is wrapped in a
    // frame that has. Other blocks, and images in left or justified paragraphs, go in bare.
    if (std::holds_alternative<Image>(b.v) && (align == Align::Center || align == Align::Right)) {
      Frame f;
      f.blocks.push_back(std::move(b));
      f.pos = pos::Aligned{align};
      into.push_back(std::move(f));
    } else {
      into.push_back(std::move(b));
    }
  }
  // Comes after the inline blocks, which belong to the page that ends here.
  if (para.page_break) push_block(PageBreak{});
}

}  // namespace tavix_render::docx
