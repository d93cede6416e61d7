#include <algorithm>
#include <iterator>
#include <string>

#include "formats/symbol_font.hpp"
#include "formats/text_codec.hpp"
#include "formats/unicode.hpp"
#include "formats/word_symbols.hpp"
#include "render/numfmt.hpp"
#include "render/odf/reader.hpp"
#include "render/placeholder.hpp"

namespace tavix_render::odf {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool same_format(const Run& a, const Run& b) {
  return a.font == b.font && a.size == b.size && a.color == b.color && a.background == b.background &&
         a.bold == b.bold && a.italic == b.italic &&
         a.underline == b.underline && a.strike == b.strike && a.baseline == b.baseline;
}

std::string utf8(char32_t c) {
  std::string s;
  tavix_formats::append_utf8(s, c);
  return s;
}

struct Shape {
  Para para;
  bool break_before = false;
  std::string label;  // written before the text
};

// Gives the next number at `level` (`start` restarts the count there) and
// lets the levels below start again.
uint32_t count(Counters& c, size_t level, const NumberFormat& f, std::optional<uint32_t> start) {
  level = std::min(level, c.last.size() - 1);
  uint32_t n = start                ? *start
               : !c.counted[level]  ? f.start
               : c.last[level] < 1'000'000'000 ? c.last[level] + 1
                                                : c.last[level];
  c.last[level] = n;
  c.counted[level] = true;
  for (size_t j = level + 1; j < c.counted.size(); ++j) c.counted[j] = false;
  return n;
}

// The numbers of the levels a label shows, joined by points, between the
// level's prefix and suffix.
std::string label_text(const std::vector<Mark>& marks, const Counters& c, size_t level, const NumberFormat& f) {
  level = std::min(level, c.last.size() - 1);
  size_t from = level + 1 > f.levels ? level + 1 - f.levels : 0;
  std::string s = f.prefix;
  for (size_t j = from; j <= level; ++j) {
    const Mark* m = j < marks.size() ? &marks[j] : nullptr;
    uint8_t style = m && m->kind == Mark::Kind::Number ? m->number.style : 0;
    uint32_t n = c.counted[j] ? c.last[j] : m ? m->number.start : 1;
    if (j > from) s += '.';
    s += numfmt::page_number(n, style);
  }
  return s + f.suffix;
}

// The page's own list markers show a plain number or letter and a point.
bool page_marker(const NumberFormat& f, size_t level) {
  return f.prefix.empty() && f.suffix == "." && (f.levels <= 1 || level == 0);
}

std::optional<uint32_t> start_value(const px::Parser& tag) {
  auto v = xml::attr(tag, "start-value");
  auto n = v ? xml::bounded_uint(*v, UINT32_MAX) : std::nullopt;
  if (n) *n = std::min<uint32_t>(*n, 1'000'000);
  return n;
}

// A heading outside lists takes its number from the outline.
void outline_label(const px::Parser& tag, Ctx& ctx, uint32_t outline_level, Shape& out) {
  if (xml::attr(tag, "is-list-header") == "true") return;
  size_t index = std::min<uint32_t>(outline_level - 1, 20);
  const auto& marks = ctx.styles.outline;
  Mark m;
  m.kind = Mark::Kind::None;
  if (index < marks.size()) m = marks[index];
  std::optional<uint32_t> start;
  if (xml::attr(tag, "restart-numbering") == "true") start = start_value(tag).value_or(m.number.start);
  Counters& c = ctx.numbering.outline;
  count(c, index, m.number, start);
  if (m.kind != Mark::Kind::Number) return;
  out.label = label_text(marks, c, index, m.number);
  if (m.number.gap) out.label += ' ';
}

// An item's first paragraph counts and shows its label; its later
// paragraphs, and a header's, show none. A heading keeps its own look with
// its label in its text, and so does a label the page cannot draw.
void list_label(const ListCtx& list, const Mark& mark, const std::vector<Mark>* marks, bool heading, Shape& out) {
  Para& p = out.para;
  if (!heading) {
    p.list = mark.kind == Mark::Kind::Bullet ? ListKind::Bulleted : ListKind::Numbered;
    p.level = list.level;
  }
  ListItem* item = list.item;
  const bool first = item && !item->header && !item->labelled && list.counters;
  if (item) item->labelled = true;
  if (!first) {
    p.unlabelled = !heading && item;
    return;
  }
  uint32_t n = count(*list.counters, list.level, mark.number, item->start);
  if (mark.kind == Mark::Kind::Bullet) {
    if (heading) {
      tavix_formats::append_utf8(out.label, mark.bullet);
      out.label += ' ';
    }
    return;
  }
  if (!heading && page_marker(mark.number, list.level)) {
    p.number = n;
    p.number_style = mark.number.style;
    return;
  }
  static const std::vector<Mark> none;
  out.label = label_text(marks ? *marks : none, *list.counters, list.level, mark.number);
  if (mark.number.gap) out.label += ' ';
  p.unlabelled = !heading;
}

// The look of a list level below the first in an outline frame; none
// elsewhere, where every level looks as the frame says.
const Ctx::LevelLook* level_look(const Ctx& ctx, const std::optional<ListCtx>& list) {
  if (!list || list->level == 0 || ctx.levels.empty()) return nullptr;
  return &ctx.levels[std::min<size_t>(list->level, ctx.levels.size()) - 1];
}

Shape shape_of(const px::Parser& tag, Ctx& ctx, const std::optional<ListCtx>& list) {
  const Style own = ctx.style(xml::attr(tag, "style-name"));
  Style s = own;
  const Ctx::LevelLook* look = level_look(ctx, list);
  s.under(look ? look->para : ctx.base_style);
  Shape out;
  Para& p = out.para;
  // Ordinary white space is collapsed as it is read; what is left is the text's own.
  p.keep_spaces = true;
  const bool heading = tag.event().local_name() == "h";
  uint32_t outline_level = 1;
  if (heading) {
    auto lv = xml::attr(tag, "outline-level");
    auto n = lv ? xml::bounded_uint(*lv, UINT32_MAX) : std::nullopt;
    outline_level = !n || *n == 0 ? 1 : *n;
    p.heading = static_cast<uint8_t>(std::min<uint32_t>(outline_level, 6));
  }
  std::optional<Mark> mark;
  const std::vector<Mark>* marks = nullptr;
  if (list) {
    mark = Mark{};
    if (list->style) {
      auto it = ctx.styles.lists.find(*list->style);
      if (it != ctx.styles.lists.end()) {
        marks = &it->second;
        if (list->level < it->second.size()) mark = it->second[list->level];
      }
    }
  }
  p.margin_left = s.margin_left;
  p.margin_right = s.margin_right;
  p.indent = s.indent;
  if (!ctx.slide_mode) {
    if (mark && mark->kind != Mark::Kind::None) {
      list_label(*list, *mark, marks, heading, out);
    } else if (heading && !list) {
      outline_label(tag, ctx, outline_level, out);
    }
  } else if (mark && mark->kind == Mark::Kind::Bullet) {
    // An item's later paragraphs, and a header's, stand at its text without
    // a label.
    ListItem* item = list->item;
    const bool first = !item || (!item->header && !item->labelled);
    if (item) item->labelled = true;
    const float margin = mark->margin ? *mark->margin : static_cast<float>(list->level) * 36 + 27;
    p.margin_left = s.margin_left.value_or(0) + margin;
    if (first) {
      p.bullet = mark->bullet;
      p.indent = mark->margin ? mark->indent.value_or(0) : -27.0f;
    } else {
      p.indent = 0.0f;
    }
  }
  p.space_before = s.space_before;
  p.space_after = s.space_after;
  p.shading = s.background;
  // A paragraph's area may be given as a fill alone.
  if (!p.shading && own.fill_kind == FillKind::Solid) p.shading = own.fill_color;
  p.align = s.align.value_or(Align::Left);
  out.break_before = s.break_before.value_or(false);
  return out;
}

// The note's citation goes into the text; its body, when there is one, waits
// in the context for the end of the flow.
void note(px::Parser& p, Ctx& ctx, const Run& format, std::vector<Run>& runs) {
  std::string citation, text;
  size_t depth = 0, citation_at = 0, body_at = 0;
  for (;;) {
    if (ctx.tick()) break;
    const auto& ev = p.next();
    if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) break;
    if (ev.kind == px::Kind::Start) {
      ++depth;
      if (ev.local_name() == "note-citation" && !citation_at) citation_at = depth;
      else if (ev.local_name() == "note-body" && !body_at) body_at = depth;
    } else if (ev.kind == px::Kind::End) {
      if (depth == 0) break;
      if (body_at && ev.local_name() == "p") text += ' ';
      if (depth == citation_at) citation_at = 0;
      if (depth == body_at) body_at = 0;
      --depth;
    } else if (ev.kind == px::Kind::Text) {
      if (body_at) text += ev.text;
      else if (citation_at) citation += ev.text;
    }
  }
  std::string_view cit = trim(citation), body_text = trim(text);
  Run sup = format;
  sup.baseline = 1;
  add_text(runs, sup, cit, false);
  if (body_text.empty()) return;
  ctx.notes.push_back(cit.empty() ? std::string(body_text) : std::string(cit) + " " + std::string(body_text));
}

// Drawing shapes that may stand in a line of text.
bool is_shape(std::string_view name) {
  for (std::string_view s : {"rect", "line", "polyline", "polygon", "regular-polygon", "path", "circle", "ellipse",
                             "g", "custom-shape", "connector", "measure", "caption", "control", "scene"})
    if (name == s) return true;
  return false;
}

bool ends_in_box(const std::vector<Block>& out) {
  return !out.empty() && (std::holds_alternative<Image>(out.back().v) || std::holds_alternative<Frame>(out.back().v));
}

// The document's text in its run's format: in a face of symbols with a
// table (LibreOffice keeps Wingdings' and Symbol's codes as U+F0xx) the
// characters the face shows, in the text face; in OpenSymbol the Unicode
// forms of its private-use marks.
void add_shown(std::vector<Run>& runs, const Run& format, std::string_view text, bool collapse) {
  if (!format.font) return add_text(runs, format, text, collapse);
  const tavix_formats::SymbolFace face = tavix_formats::symbol_face(*format.font);
  const bool table = tavix_formats::has_code_table(face);
  if (!table && !tavix_formats::is_open_symbol(*format.font)) return add_text(runs, format, text, collapse);
  if (!table) {
    std::string mapped;
    mapped.reserve(text.size());
    for (size_t i = 0; i < text.size();) tavix_formats::append_utf8(mapped, tavix_formats::open_symbol_char(tavix_formats::next_char(text, i)));
    return add_text(runs, format, mapped, collapse);
  }
  Run shown = format;
  shown.font.reset();
  add_text(runs, shown, tavix_formats::word::shown_in(text, face, face), collapse);
}

void para(px::Parser& p, Ctx& ctx, const std::optional<ListCtx>& list, const Run& base, std::vector<Block>& out) {
  Shape shape = shape_of(p, ctx, list);
  if (shape.break_before && !out.empty()) {
    flush_notes(ctx, out);
    ctx.push(out, PageBreak{});
  }
  const Ctx::LevelLook* look = level_look(ctx, list);
  std::vector<Run> stack{overlay(look ? look->base : base, ctx.style(xml::attr(p, "style-name")))};
  std::vector<Run> runs;
  if (!shape.label.empty()) add_text(runs, stack.back(), shape.label, false);
  auto flush = [&] {
    Para para = shape.para;
    para.runs = std::move(runs);
    runs.clear();
    light_on_dark(para.runs, para.shading ? para.shading : ctx.ground);
    ctx.push(out, std::move(para));
  };
  for (;;) {
    if (ctx.tick()) break;
    const auto& ev = p.next();
    if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) break;
    auto name = ev.local_name();
    switch (ev.kind) {
      case px::Kind::Text:
      case px::Kind::CData:
        add_shown(runs, stack.back(), ev.text, true);
        break;
      case px::Kind::GeneralRef:
        if (auto one = xml::entity_text(ev.name)) add_shown(runs, stack.back(), std::move(*one), false);
        break;
      case px::Kind::Start:
        if (name == "span") {
          stack.push_back(overlay(stack.back(), ctx.style(xml::attr(p, "style-name"))));
        } else if (name == "note") {
          note(p, ctx, stack.back(), runs);
        } else if (name == "page-number" || name == "page-count") {
          std::string t = name == "page-count" ? utf8(U'\uE001')
                          : ctx.mark_fields    ? std::string(kPageNumberMark)
                          : ctx.slide_mode     ? std::to_string(ctx.slide_number)
                                               : utf8(U'\uE000');
          add_text(runs, stack.back(), t, false);
          p.skip();
        } else if (name == "annotation" || name == "tracked-changes") {
          p.skip();
        } else if (name == "frame" && ctx.nesting < kMaxNesting) {
          if (!runs.empty()) flush();
          if (auto b = frame(p, ctx)) ctx.push(out, std::move(*b));
        } else if (is_shape(name)) {
          // A shape's title and description are its alternative text, read
          // here as text outside paragraphs; its own paragraphs stand apart
          // from the line it sits in.
          std::vector<Block> text;
          if (ctx.nesting < kMaxNesting) {
            ++ctx.nesting;
            body(p, ctx, std::nullopt, Run{}, text);
            --ctx.nesting;
          } else {
            p.skip();
          }
          if (!text.empty()) {
            if (!runs.empty()) flush();
            std::move(text.begin(), text.end(), std::back_inserter(out));
          }
        } else {
          stack.push_back(stack.back());
        }
        break;
      case px::Kind::Empty:
        if (name == "s") {
          auto c = xml::attr(p, "c");
          auto n = c ? xml::bounded_uint(*c, UINT32_MAX) : std::nullopt;
          add_text(runs, stack.back(), std::string(std::min<uint32_t>(n.value_or(1), 500), ' '), false);
        } else if (name == "tab") {
          add_text(runs, stack.back(), "\t", false);
        } else if (name == "line-break") {
          add_text(runs, stack.back(), "\n", false);
        } else if (name == "footer") {
          add_text(runs, stack.back(), ctx.footer_text, false);
        } else if (name == "date-time") {
          add_text(runs, stack.back(), ctx.date_text, false);
        }
        break;
      case px::Kind::End:
        stack.pop_back();
        break;
      default:
        break;
    }
    if (stack.empty()) break;
  }
  if (!runs.empty()) flush();
  else if (!ends_in_box(out)) ctx.push(out, shape.para);
}

// A list outside lists counts on from the list its "continue-list" names,
// or with "continue-numbering" from the list just before it when that has
// the same style; else anew. A list named that is no longer kept was one
// of the oldest: the last list is the best guess, better than a restart.
std::shared_ptr<Counters> counters_of(const px::Parser& tag, Ctx& ctx, const std::optional<std::string>& style) {
  Numbering& n = ctx.numbering;
  std::shared_ptr<Counters> c;
  if (auto from = xml::attr(tag, "continue-list")) {
    auto it = n.by_id.find(*from);
    if (it != n.by_id.end()) c = it->second;
    else if (n.ids_dropped) c = n.last;
  }
  if (!c && n.last && style && n.last_style == style && xml::attr(tag, "continue-numbering") == "true") c = n.last;
  if (!c) c = std::make_shared<Counters>();
  if (auto id = xml::attr(tag, "id")) n.keep_id(std::move(*id), c);
  n.last = c;
  n.last_style = style;
  return c;
}

void list(px::Parser& p, Ctx& ctx, const std::optional<ListCtx>& outer, const Run& base, std::vector<Block>& out) {
  ListCtx inner;
  inner.level = outer ? static_cast<uint8_t>(std::min(outer->level + 1, 255)) : 0;
  inner.style = xml::attr(p, "style-name");
  if (!inner.style && outer) inner.style = outer->style;
  inner.counters = outer ? outer->counters : counters_of(p, ctx, inner.style);
  ++ctx.nesting;
  for (;;) {
    if (ctx.tick()) break;
    const auto& ev = p.next();
    // The list's end tag, the end of the input or an error ends it.
    if (ev.kind == px::Kind::End || ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) break;
    if (ev.kind != px::Kind::Start) continue;
    if (ev.local_name() == "list-item" || ev.local_name() == "list-header") {
      ListItem item;
      item.header = ev.local_name() == "list-header";
      item.start = start_value(p);
      std::optional<ListCtx> item_list = inner;
      item_list->item = &item;
      body(p, ctx, item_list, base, out);
    } else if (!p.skip()) {
      break;
    }
  }
  --ctx.nesting;
}

bool skipped(std::string_view name) {
  for (std::string_view s : {"annotation", "sequence-decls", "variable-decls", "user-field-decls", "tracked-changes",
                             "font-face-decls", "automatic-styles", "scripts", "forms"})
    if (name == s) return true;
  return false;
}

}  // namespace

void Numbering::keep_id(std::string id, std::shared_ptr<Counters> c) {
  if (auto it = by_id.find(id); it != by_id.end()) {
    it->second = std::move(c);
    return;
  }
  const size_t bytes = id.size();
  while (!id_order.empty() && (id_order.size() >= kMaxListIds || id_bytes + bytes > kMaxListIdBytes)) {
    id_bytes -= id_order.front()->first.size();
    by_id.erase(id_order.front());
    id_order.pop_front();
    ids_dropped = true;
  }
  if (bytes > kMaxListIdBytes) {
    ids_dropped = true;
    return;
  }
  id_order.push_back(by_id.emplace(std::move(id), std::move(c)).first);
  id_bytes += bytes;
}

void add_text(std::vector<Run>& runs, const Run& format, std::string_view text, bool collapse) {
  std::string t;
  if (collapse) {
    t.reserve(text.size());
    for (char c : text) {
      if (!is_space(c)) {
        t += c;
        continue;
      }
      bool after_space = t.empty() ? (runs.empty() || runs.back().text.empty() || runs.back().text.back() == ' ')
                                   : t.back() == ' ';
      if (!after_space) t += ' ';
    }
  } else {
    t = text;
  }
  if (t.empty()) return;
  if (!runs.empty() && same_format(runs.back(), format)) {
    runs.back().text += t;
    return;
  }
  Run r = format;
  r.text = std::move(t);
  runs.push_back(std::move(r));
}

void flush_notes(Ctx& ctx, std::vector<Block>& out) {
  if (ctx.notes.empty() || ctx.slide_mode) return;
  ctx.push(out, notes_rule());
  for (auto& n : ctx.notes) {
    Run r;
    r.text = std::move(n);
    r.size = 9.0f;
    Para para;
    para.runs.push_back(std::move(r));
    ctx.push(out, std::move(para));
  }
  ctx.notes.clear();
}

void body(px::Parser& p, Ctx& ctx, const std::optional<ListCtx>& list_ctx, const Run& base, std::vector<Block>& out) {
  size_t depth = 0;
  for (;;) {
    if (ctx.tick()) return;
    const auto& ev = p.next();
    if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) return;
    auto name = ev.local_name();
    if (ev.kind == px::Kind::End) {
      if (depth == 0) return;
      --depth;
    } else if (ev.kind == px::Kind::Start) {
      bool room = ctx.nesting < kMaxNesting;
      if (name == "p" || name == "h") {
        para(p, ctx, list_ctx, base, out);
      } else if (name == "list" && room) {
        list(p, ctx, list_ctx, base, out);
      } else if (name == "table" && room) {
        ++ctx.nesting;
        Table t = table(p, ctx, base);
        --ctx.nesting;
        ctx.push(out, std::move(t));
      } else if (name == "frame" && room) {
        if (auto b = frame(p, ctx)) ctx.push(out, std::move(*b));
      } else if (skipped(name)) {
        if (!p.skip()) return;
      } else {
        // Deeper than the nesting cap, lists, tables and frames land here
        // too: their content joins the flow at the deepest level.
        if (name == "enhanced-geometry") ctx.geometry = xml::attr(p, "type");
        ++depth;
      }
    } else if (ev.kind == px::Kind::Empty) {
      if (name == "p" || name == "h") {
        Shape shape = shape_of(p, ctx, list_ctx);
        if (!shape.label.empty())
          add_text(shape.para.runs, overlay(base, ctx.style(xml::attr(p, "style-name"))), shape.label, false);
        light_on_dark(shape.para.runs, shape.para.shading ? shape.para.shading : ctx.ground);
        ctx.push(out, std::move(shape.para));
      }
      else if (name == "enhanced-geometry") ctx.geometry = xml::attr(p, "type");
    }
  }
}

}  // namespace tavix_render::odf
