// An OpenDocument presentation as slides: each page with its size and
// background, its master page's shapes (read once per master, their fields
// filled in for each slide) and then its own frames, shapes and lines.
#include <algorithm>
#include <map>

#include "formats/unicode.hpp"
#include "render/odf/reader.hpp"
#include "render/placeholder.hpp"

namespace tavix_render::odf_draw {

namespace {

using odf::Ctx;
using odf::Style;

bool has_text(const std::vector<Para>& paras) {
  for (const Para& p : paras)
    for (const Run& r : p.runs)
      if (xml::has_non_space(r.text)) return true;
  return false;
}

std::optional<ShapeLine> line_of(const Style& s) {
  if (!s.stroke || !*s.stroke) return std::nullopt;
  return ShapeLine{s.stroke_width ? std::max(*s.stroke_width, 0.25f) : 0.75f, **s.stroke};
}

// A shape's fill kind, said by none of its styles, is the default style's.
Style with_default_fill(Style s, const Ctx& ctx) {
  if (!s.fill_kind) s.fill_kind = ctx.styles.default_fill;
  return s;
}

// A shape's text insets where its styles say them. A presentation object's
// styles stand on their own (they hang under no default drawing style), so
// it has no inset they do not name.
std::optional<std::array<float, 4>> insets_of(const Style& s, bool presentation) {
  constexpr std::array<float, 4> kDefault{7.2f, 3.6f, 7.2f, 3.6f};
  bool said = false;
  for (const auto& pad : s.padding) said = said || pad.has_value();
  if (!said && !presentation) return std::nullopt;
  std::array<float, 4> out{};
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = std::max(s.padding[i].value_or(presentation ? 0.0f : kDefault[i]), 0.0f);
  return out;
}

Shape shape_at(const Box& b, const Style& s, Ctx& ctx) {
  Shape out;
  out.x = b.x;
  out.y = b.y;
  out.width = b.width;
  out.height = b.height;
  out.fill_image = ctx.fill_picture(s);
  if (!out.fill_image) out.fill = s.solid_fill();
  out.line = line_of(s);
  out.anchor = s.valign.value_or(0);
  return out;
}

body::Table slide_table(Table t, const Box& box) {
  size_t n = 1;
  for (const auto& row : t.rows) n = std::max(n, row.size());
  body::Table out;
  if (t.widths.size() == n) out.widths = std::move(t.widths);
  else out.widths.assign(n, box.width / static_cast<float>(n));
  const float height = box.height / static_cast<float>(std::max<size_t>(t.rows.size(), 1));
  std::optional<SlideBorder> border;
  if (t.borders) border = SlideBorder{0.75f, Rgb{128, 128, 128}};
  for (auto& row : t.rows) {
    SlideRow& r = out.rows.emplace_back();
    r.height = height;
    for (Cell& c : row) {
      SlideCell& sc = r.cells.emplace_back();
      sc.paras = paras(std::move(c.blocks));
      sc.borders = {border, border, border, border};
      sc.padding = {3.6f, 2.0f, 3.6f, 2.0f};
      sc.fill = c.shading;
      sc.colspan = c.colspan;
      sc.rowspan = c.rowspan;
    }
  }
  return out;
}

// The flow reader inside a shape, one nesting level deeper.
std::vector<Para> shape_text(px::Parser& p, Ctx& ctx, const Run& base) {
  std::vector<Block> blocks;
  ++ctx.nesting;
  odf::body(p, ctx, std::nullopt, base, blocks);
  --ctx.nesting;
  return paras(std::move(blocks));
}

void append(std::vector<Placed>& out, Placed shape, Ctx& ctx, size_t& room) {
  if (room == 0) {
    ctx.truncated = true;
    return;
  }
  --room;
  out.push_back(std::move(shape));
}

// An outline frame's list levels as LibreOffice shows them: where the
// frame's presentation style hangs under a master's "<name>-outline1", the
// paragraphs of level N take "<name>-outlineN" in its place. The frame's
// automatic styles above it say nothing to the deeper levels (LibreOffice
// reads no text properties from them); levels past the last style the
// master has look as that one.
std::vector<Ctx::LevelLook> outline_levels(const Ctx& ctx, const std::optional<std::string>& pres_name,
                                           const Style& own, const Style& text_style) {
  constexpr std::string_view kFirst = "-outline1";
  std::vector<Ctx::LevelLook> out;
  std::optional<std::string> next = pres_name;
  for (int applied = 0; next && !next->ends_with(kFirst) && applied < 12; ++applied) {
    auto it = ctx.styles.styles.find(*next);
    if (it == ctx.styles.styles.end()) return out;
    next = it->second.parent;
  }
  if (!next || !next->ends_with(kFirst)) return out;
  const std::string family = next->substr(0, next->size() - 1);
  for (int level = 2; level <= 9; ++level) {
    const std::string name = family + std::to_string(level);
    if (!ctx.styles.styles.contains(name)) break;
    const Style look = ctx.style(name);
    Ctx::LevelLook& l = out.emplace_back();
    l.base = odf::overlay(odf::overlay(odf::overlay(Run{}, ctx.styles.default_text), look), own);
    l.para = text_style;
    l.para.under(look);
  }
  return out;
}

// A frame: a text box, a picture or a table. In a master page a frame of a
// placeholder class is left out, but for the footer, date and page number,
// which wait for their slide's flags.
std::optional<Placed> frame(px::Parser& p, Ctx& ctx, bool master) {
  Placed out;
  const auto cls = attr_q(p, "presentation:class");
  if (cls && master) {
    if (*cls == "footer") out.shows = Shows::Footer;
    else if (*cls == "date-time") out.shows = Shows::Date;
    else if (*cls == "page-number") out.shows = Shows::PageNumber;
    else {
      p.skip();
      return std::nullopt;
    }
  }
  const auto pres_name = attr_q(p, "presentation:style-name"), own_name = attr_q(p, "draw:style-name");
  const Style pres = ctx.style(pres_name);
  const Style own = ctx.style(own_name);
  Style graphic = own;
  graphic.under(pres);
  // Under every style of a shape's text lie the default graphic style's text properties.
  const Run base = odf::overlay(odf::overlay(odf::overlay(Run{}, ctx.styles.default_text), pres), own);
  const Style text_style = ctx.style(attr_q(p, "draw:text-style-name"));
  ctx.base_style = text_style;
  ctx.base_style.under(pres);
  if (cls == "outline") ctx.levels = outline_levels(ctx, pres_name, own, text_style);
  const std::optional<Box> box = rect(p);

  ShapeBody body = body::Empty{};
  size_t depth = 0;
  bool object = false;
  for (;;) {
    if (ctx.tick()) break;
    const auto& ev = p.next();
    if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) break;
    const auto name = ev.local_name();
    if (ev.kind == px::Kind::End) {
      if (depth == 0) break;
      --depth;
      continue;
    }
    if (!xml::is_tag(ev.kind)) continue;
    const bool start = ev.kind == px::Kind::Start;
    if (name == "object" || name == "object-ole" || name == "plugin" || name == "applet") {
      // Embedded charts and objects show only through a replacement picture.
      object = true;
      if (start && !p.skip()) break;
    } else if (name == "image") {
      if (auto href = xml::attr(p, "href"); href && box)
        if (auto img = ctx.image(*href, box->width, box->height, ""))
          body = body::Picture{std::move(*img)};
      if (start) ++depth;
    } else if (!start) {
      continue;
    } else if (name == "text-box") {
      std::vector<Para> text = shape_text(p, ctx, base);
      if (has_text(text)) body = body::Text{std::move(text)};
    } else if (name == "table" && ctx.nesting < odf::kMaxNesting) {
      ++ctx.nesting;
      Table t = odf::table(p, ctx, base);
      --ctx.nesting;
      if (box) body = slide_table(std::move(t), *box);
    } else {
      ++depth;
    }
  }
  ctx.base_style = Style{};
  ctx.levels.clear();
  if (!box) return std::nullopt;
  // An object's frame has no fill or outline but what its own styles say:
  // the default style's fill is not under it, nor the fill and line of the
  // named style its automatic style hangs under, and a colour alone is no
  // fill.
  if (object) {
    const auto says = [&](auto field) {
      for (const auto& name : {own_name, pres_name})
        if (name)
          if (auto it = ctx.styles.styles.find(*name); it != ctx.styles.styles.end() && (it->second.*field))
            return true;
      return false;
    };
    if (!says(&Style::fill_kind)) graphic.fill_kind = odf::FillKind::None;
    if (!says(&Style::stroke)) graphic.stroke.reset();
  } else {
    graphic = with_default_fill(std::move(graphic), ctx);
  }
  // An object whose picture cannot be shown leaves its mark; a master
  // page's would stand on every slide, so it shows nothing.
  if (std::holds_alternative<body::Empty>(body) && object && !master)
    body = body::Text{{placeholder_para(odf::kPicturePlaceholder)}};
  out.shape = shape_at(*box, graphic, ctx);
  out.shape.insets = insets_of(graphic, pres_name && ctx.styles.styles.contains(*pres_name));
  out.shape.geom = geom::Rect{};
  // A table is drawn without its frame's box: LibreOffice keeps its tables
  // in frames of the default style, whose blue fill and outline never show.
  if (std::holds_alternative<body::Table>(body)) {
    out.shape.fill.reset();
    out.shape.fill_image.reset();
    out.shape.line.reset();
  }
  if (std::holds_alternative<body::Empty>(body) && !out.shape.fill && !out.shape.fill_image && !out.shape.line)
    return std::nullopt;
  out.shape.body = std::move(body);
  return out;
}

// Rectangles, circles, ellipses, custom shapes, lines and connectors.
std::optional<Shape> simple(px::Parser& p, Ctx& ctx, bool content) {
  const std::string kind(p.event().local_name());
  const Style style = with_default_fill(ctx.style(attr_q(p, "draw:style-name")), ctx);
  const Style text_style = ctx.style(attr_q(p, "draw:text-style-name"));
  const Run base = odf::overlay(odf::overlay(Run{}, ctx.styles.default_text), style);
  const bool line = kind == "line" || kind == "connector";
  std::optional<Box> box;
  bool flip_h = false, flip_v = false;
  if (line) {
    auto end = [&](std::string_view n) -> std::optional<float> {
      auto v = xml::attr(p, n);
      return v ? odf::len_pt(*v) : std::nullopt;
    };
    auto x1 = end("x1"), y1 = end("y1"), x2 = end("x2"), y2 = end("y2");
    if (x1 && y1 && x2 && y2) {
      box = Box{std::min(*x1, *x2), std::min(*y1, *y2), std::abs(*x2 - *x1), std::abs(*y2 - *y1)};
      flip_h = *x2 < *x1;
      flip_v = *y2 < *y1;
    }
  } else {
    box = rect(p);
  }
  ctx.geometry.reset();
  ctx.base_style = text_style;
  std::vector<Para> text;
  if (content) text = shape_text(p, ctx, base);
  ctx.base_style = Style{};
  if (!box) return std::nullopt;

  Shape out = shape_at(*box, style, ctx);
  out.insets = insets_of(style, false);
  if (line) {
    out.geom = geom::Line{};
    if (!out.line) out.line = ShapeLine{0.75f, Rgb{}};
    out.flip_h = flip_h;
    out.flip_v = flip_v;
    return out;
  }
  const std::string_view type = ctx.geometry ? std::string_view(*ctx.geometry) : std::string_view();
  if (kind == "circle" || kind == "ellipse" || type == "ellipse") out.geom = geom::Ellipse{};
  else if (type == "round-rectangle") out.geom = geom::RoundRect{0.17f};
  else out.geom = geom::Rect{};
  if (has_text(text)) out.body = body::Text{std::move(text)};
  return out;
}

bool is_simple(std::string_view name) {
  for (std::string_view s : {"rect", "line", "circle", "ellipse", "connector", "custom-shape"})
    if (name == s) return true;
  return false;
}

// The text of a footer or date declaration, references decoded, cut at
// kMaxDeclaration bytes.
std::string declaration(px::Parser& p, Ctx& ctx) {
  std::string text;
  auto add = [&](std::string_view s) { text.append(s.substr(0, kMaxDeclaration + 1 - std::min(text.size(), kMaxDeclaration + 1))); };
  for (size_t depth = 0;;) {
    if (ctx.tick()) break;
    const auto& ev = p.next();
    if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) return {};
    if (ev.kind == px::Kind::Start) ++depth;
    else if (ev.kind == px::Kind::End && depth-- == 0) break;
    else if (ev.kind == px::Kind::Text || ev.kind == px::Kind::CData) add(ev.text);
    else if (ev.kind == px::Kind::GeneralRef)
      if (auto t = xml::entity_text(ev.name)) add(*t);
  }
  std::string_view t = xml::trim(text);
  if (t.size() > kMaxDeclaration) {
    size_t n = kMaxDeclaration;
    while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
    t = xml::trim(t.substr(0, n));
  }
  return std::string(t);
}

// Where each master page's markup stands in the styles part, by name: the
// first master of a name counts; an empty-element master has no markup.
std::map<std::string, std::string_view, std::less<>> master_markup(std::string_view styles_xml, Ctx& ctx) {
  std::map<std::string, std::string_view, std::less<>> out;
  px::Parser p(styles_xml);
  for (;;) {
    if (ctx.tick()) break;
    const auto& ev = p.next();
    if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) break;
    if (!xml::is_tag(ev.kind) || ev.name != "style:master-page") continue;
    auto name = attr_q(p, "style:name");
    if (ev.kind == px::Kind::Empty) {
      if (name) out.try_emplace(*name);
      continue;
    }
    const size_t begin = static_cast<size_t>(p.offset());
    if (!p.skip()) break;
    const size_t end = styles_xml.rfind('<', static_cast<size_t>(p.offset()) - 1);
    if (name && end != std::string_view::npos && end >= begin)
      out.try_emplace(*name, styles_xml.substr(begin, end - begin));
  }
  return out;
}

void replace_all(std::string& s, std::string_view mark, std::string_view with) {
  for (size_t at = s.find(mark); at != std::string::npos; at = s.find(mark, at + with.size()))
    s.replace(at, mark.size(), with);
}

// Fills a master shape's field marks for one slide; the bytes of text it
// then holds.
size_t fill_marks(Shape& shape, const Ctx& ctx, const std::string& number) {
  size_t bytes = 0;
  auto fill = [&](std::vector<Para>& paras) {
    for (Para& p : paras)
      for (Run& r : p.runs) {
        replace_all(r.text, odf::kFooterMark, ctx.footer_text);
        replace_all(r.text, odf::kDateMark, ctx.date_text);
        replace_all(r.text, odf::kPageNumberMark, number);
        bytes += r.text.size();
      }
  };
  if (auto* t = std::get_if<body::Text>(&shape.body)) fill(t->paras);
  else if (auto* table = std::get_if<body::Table>(&shape.body))
    for (auto& row : table->rows)
      for (auto& cell : row.cells) fill(cell.paras);
  return bytes;
}

// A footer frame of plain text, without the footer field: it shows whether
// or not the slide names a footer.
bool plain_footer(const Shape& shape) {
  bool text = false, field = false;
  auto look = [&](const std::vector<Para>& paras) {
    for (const Para& p : paras)
      for (const Run& r : p.runs) {
        text = text || xml::has_non_space(r.text);
        field = field || r.text.find(odf::kFooterMark) != std::string::npos;
      }
  };
  if (const auto* t = std::get_if<body::Text>(&shape.body)) look(t->paras);
  else if (const auto* table = std::get_if<body::Table>(&shape.body))
    for (const auto& row : table->rows)
      for (const auto& cell : row.cells) look(cell.paras);
  return text && !field;
}

class Deck {
 public:
  Deck(Ctx& ctx, std::string_view styles_xml) : ctx_(ctx), markup_(master_markup(styles_xml, ctx)) {}

  void read(px::Parser& p) {
    for (;;) {
      if (ctx_.tick()) break;
      const auto& ev = p.next();
      if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error || ev.kind == px::Kind::End) break;
      if (ev.kind != px::Kind::Start) continue;
      const auto name = ev.local_name();
      if (name == "footer-decl" || name == "date-time-decl") {
        std::string key = attr_q(p, "presentation:name").value_or("");
        decls_.insert_or_assign(std::move(key), declaration(p, ctx_));
      } else if (name == "page" && slides_.size() < kMaxSlides) {
        page(p);
      } else {
        if (name == "page") ctx_.truncated = true;
        if (!p.skip()) break;
      }
    }
  }

  std::vector<Slide> take() { return std::move(slides_); }

 private:
  std::string decl(const std::optional<std::string>& name) const {
    if (!name) return {};
    auto it = decls_.find(*name);
    return it == decls_.end() ? std::string() : it->second;
  }

  const std::vector<Placed>& master_shapes(const std::string& name) {
    if (auto it = cache_.find(name); it != cache_.end()) return it->second;
    std::vector<Placed>& shapes = cache_[name];
    auto m = markup_.find(name);
    if (m == markup_.end() || !xml::has_non_space(m->second)) return shapes;
    const std::string wrapped = "<r>" + std::string(m->second) + "</r>";
    px::Parser mp(wrapped);
    mp.next();
    std::string footer = std::move(ctx_.footer_text), date = std::move(ctx_.date_text);
    ctx_.footer_text = odf::kFooterMark;
    ctx_.date_text = odf::kDateMark;
    ctx_.mark_fields = true;
    draw(mp, ctx_, true, shapes, master_room_);
    for (Placed& s : shapes)
      if (s.shows == Shows::Footer && plain_footer(s.shape)) s.shows = Shows::FooterText;
    ctx_.mark_fields = false;
    ctx_.footer_text = std::move(footer);
    ctx_.date_text = std::move(date);
    return shapes;
  }

  void page(px::Parser& p) {
    ctx_.footer_text = decl(attr_q(p, "presentation:use-footer-name"));
    ctx_.date_text = decl(attr_q(p, "presentation:use-date-time-name"));
    ctx_.slide_number = slides_.size() + 1;
    const auto master = attr_q(p, "draw:master-page-name");
    const Style style = ctx_.style(attr_q(p, "draw:style-name"));

    Slide slide;
    const odf::PageProps size = ctx_.styles.page_props(master);
    slide.width = size.width.value_or(720);
    slide.height = size.height.value_or(405);
    Style fill = style;
    if (!fill.says_fill() && master)
      for (const odf::Master& m : ctx_.styles.masters)
        if (m.name == *master) {
          fill = ctx_.style(m.style);
          break;
        }
    slide.bg_color = fill.solid_fill();
    slide.bg_image = ctx_.fill_picture(fill);
    footer_on_ = style.display_footer.value_or(false);
    ctx_.show_footer = footer_on_ && !ctx_.footer_text.empty();
    ctx_.show_date = style.display_date_time.value_or(false) && !ctx_.date_text.empty();
    ctx_.show_page_number = style.display_page_number.value_or(false);

    if (master) place_master(master_shapes(*master), slide);
    std::vector<Placed> own;
    draw(p, ctx_, false, own, room_);
    for (Placed& s : own) slide.shapes.push_back(std::move(s.shape));
    slides_.push_back(std::move(slide));
  }

  void place_master(const std::vector<Placed>& shapes, Slide& slide) {
    const std::string number = std::to_string(ctx_.slide_number);
    for (const Placed& m : shapes) {
      if ((m.shows == Shows::Footer && !ctx_.show_footer) || (m.shows == Shows::FooterText && !footer_on_) ||
          (m.shows == Shows::Date && !ctx_.show_date) || (m.shows == Shows::PageNumber && !ctx_.show_page_number))
        continue;
      Shape s = m.shape;
      const size_t bytes = fill_marks(s, ctx_, number);
      if (room_ == 0 || bytes > text_left_) {
        ctx_.truncated = true;
        return;
      }
      --room_;
      text_left_ -= bytes;
      slide.shapes.push_back(std::move(s));
    }
  }

  Ctx& ctx_;
  const std::map<std::string, std::string_view, std::less<>> markup_;
  std::map<std::string, std::vector<Placed>, std::less<>> cache_;
  std::map<std::string, std::string, std::less<>> decls_;
  std::vector<Slide> slides_;
  size_t room_ = kMaxShapes;         // shapes placed on the slides
  size_t master_room_ = kMaxShapes;  // shapes held for all master pages
  size_t text_left_ = kMaxFlowText;
  bool footer_on_ = false;  // the page's style shows footers
};

}  // namespace

std::optional<std::string> attr_q(const px::Parser& tag, std::string_view qualified) {
  for (const auto& a : tag.attributes())
    if (a.name == qualified) return a.value();
  return std::nullopt;
}

std::optional<Box> rect(const px::Parser& tag) {
  auto len = [&](std::string_view n) -> std::optional<float> {
    auto v = xml::attr(tag, n);
    return v ? odf::len_pt(*v) : std::nullopt;
  };
  auto w = len("width"), h = len("height");
  if (!w || !h) return std::nullopt;
  return Box{len("x").value_or(0), len("y").value_or(0), *w, *h};
}

std::vector<Para> paras(std::vector<Block> blocks) {
  std::vector<Para> out;
  // Frames hold blocks of their own: walked with a stack, not recursion.
  std::vector<std::pair<std::vector<Block>*, size_t>> stack{{&blocks, 0}};
  while (!stack.empty()) {
    auto& [list, next] = stack.back();
    if (next == list->size()) {
      stack.pop_back();
      continue;
    }
    Block& b = (*list)[next++];
    if (auto* p = std::get_if<Para>(&b.v)) {
      for (Run& r : p->runs) {
        replace_all(r.text, "\xEE\x80\x80", "");
        replace_all(r.text, "\xEE\x80\x81", "");
      }
      out.push_back(std::move(*p));
    } else if (auto* f = std::get_if<Frame>(&b.v)) {
      stack.emplace_back(&f->blocks, 0);
    }
  }
  return out;
}

void draw(px::Parser& p, Ctx& ctx, bool master, std::vector<Placed>& out, size_t& room) {
  for (size_t depth = 0;;) {
    if (ctx.tick()) return;
    const auto& ev = p.next();
    if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) return;
    if (ev.kind == px::Kind::End) {
      if (depth == 0) return;
      --depth;
      continue;
    }
    if (!xml::is_tag(ev.kind)) continue;
    const bool start = ev.kind == px::Kind::Start;
    const auto name = ev.local_name();
    if (name == "frame") {
      if (start)
        if (auto f = frame(p, ctx, master)) append(out, std::move(*f), ctx, room);
    } else if (is_simple(name)) {
      if (start || name != "custom-shape")
        if (auto s = simple(p, ctx, start)) append(out, Placed{std::move(*s)}, ctx, room);
    } else if (start && (name == "notes" || name == "forms" || name == "animations" || name == "event-listeners")) {
      if (!p.skip()) return;
    } else if (start) {
      ++depth;
    }
  }
}

Document read(px::Parser& p, Ctx& ctx, std::string_view styles_xml) {
  ctx.slide_mode = true;
  Deck deck(ctx, styles_xml);
  deck.read(p);
  Document doc;
  doc.content = deck.take();
  return doc;
}

}  // namespace tavix_render::odf_draw
