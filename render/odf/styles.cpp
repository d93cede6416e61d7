/*
 * Reads ODF style markup into a Styles table and resolves it into plain values for the renderer.
 * read_styles makes one pass over a part's events: open-element state decides which style, list
 * level or page layout a property element belongs to, and the small *_props helpers copy its
 * attributes into optional fields. An unset field means "not said here", which lets Ctx::style lay
 * a style over its parents and overlay lay the result over a run. Declared symbol faces are looked
 * up while reading, so they must be in the table before the styles that name them. The Ctx methods
 * at the end keep the stop flag and block budget shared by the body readers.
 */
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/deadline_thread.hpp"
#include "formats/symbol_font.hpp"
#include "formats/unicode.hpp"
#include "formats/word_symbols.hpp"
#include "render/odf/reader.hpp"

namespace tavix_render::odf {

namespace {

std::string_view trim(std::string_view s) {
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && sp(s.front())) s.remove_prefix(1);
  while (!s.empty() && sp(s.back())) s.remove_suffix(1);
  return s;
}

// Takes just the seven-character "#rrggbb" form. Words such as "transparent" and short forms such
// as "#fff" give nothing.
std::optional<Rgb> hash_color(const std::optional<std::string>& v) {
  if (!v || v->size() != 7 || (*v)[0] != '#') return std::nullopt;
  return xml::hex_color(std::string_view(*v).substr(1));
}

// Leaves the field as it was when the attribute is missing or is no length len_pt can read. A
// margin of "5%" therefore stays unset, and a parent style's margin can still fill it.
void set_len(std::optional<float>& field, const px::Parser& p, std::string_view name) {
  if (auto v = xml::attr(p, name))
    if (auto n = len_pt(*v)) field = n;
}

// A border value mixes width, line kind and colour in one string, as in "0.5pt solid #000000", so
// the line kind is searched for anywhere in it.
bool names_line(std::string_view v) {
  for (std::string_view k : {"solid", "double", "dotted", "dashed"})
    if (v.find(k) != std::string_view::npos) return true;
  return false;
}

// A face name without the spaces and quotes around it; nothing when empty.
void unquote(std::optional<std::string>& font) {
  if (!font) return;
  std::string_view f = trim(*font);
  while (!f.empty() && f.front() == '\'') f.remove_prefix(1);
  while (!f.empty() && f.back() == '\'') f.remove_suffix(1);
  while (!f.empty() && f.front() == '"') f.remove_prefix(1);
  while (!f.empty() && f.back() == '"') f.remove_suffix(1);
  // f is a view into the string that font still holds, so a separate string is built before font
  // is assigned. A name of nothing but quotes and outer spaces becomes unset, and the parent's
  // face then applies.
  font = f.empty() ? std::nullopt : std::optional<std::string>(std::string(f));
}

// A style's face named by a declaration of a face of symbols, as that face.
void symbol_family(const Styles& styles, Style& s) {
  if (!s.font) return;
  if (auto it = styles.symbol_faces.find(*s.font); it != styles.symbol_faces.end()) s.font = it->second;
}

// Fields are set when their attribute is present, even to false, so a child's "normal" weight can
// cancel a parent's bold. The same function fills named styles, the default text style and the
// face of a list label.
void text_props(const px::Parser& p, Style& s) {
  if (auto v = xml::attr(p, "font-weight")) {
    auto n = xml::bounded_uint(*v, UINT32_MAX);
    // Numeric weights count as bold from 600 up: "700" is bold and "400" is not.
    s.bold = *v == "bold" || (n && *n >= 600);
  }
  if (auto v = xml::attr(p, "font-style")) s.italic = *v == "italic" || *v == "oblique";
  if (auto v = xml::attr(p, "text-underline-style")) s.underline = *v != "none" && *v != "normal";
  if (auto v = xml::attr(p, "text-line-through-style")) s.strike = *v != "none" && *v != "normal";
  if (auto c = hash_color(xml::attr(p, "color"))) s.color = c;
  if (xml::attr(p, "use-window-font-color") == "true") s.auto_color = true;
  if (auto v = xml::attr(p, "background-color")) s.text_background = hash_color(v);
  set_len(s.size, p, "font-size");
  auto font = xml::attr(p, "font-name");
  if (!font) font = xml::attr(p, "font-family");
  if (font) {
    s.font = std::move(font);
    unquote(s.font);
  }
  if (auto v = xml::attr(p, "text-position")) {
    std::string_view w = trim(*v);
    // The first word alone tells the position; a second one, as in "super 58%", is the glyph size
    // and is ignored. "-33% 58%" leaves -33 and gives 2 (below the line), while "0% 100%" gives an
    // explicit 0 that overrides a raised parent.
    w = w.substr(0, w.find_first_of(" \t\n\r"));
    if (w == "sub") {
      s.baseline = 2;
    } else if (w == "super") {
      s.baseline = 1;
    } else {
      while (!w.empty() && w.back() == '%') w.remove_suffix(1);
      auto n = xml::number(w);
      s.baseline = !n ? 0 : *n < 0 ? 2 : *n > 0 ? 1 : 0;
    }
  }
}

void paragraph_props(const px::Parser& p, Style& s) {
  if (auto v = xml::attr(p, "text-align")) {
    s.align = (*v == "end" || *v == "right") ? Align::Right
              : *v == "center"               ? Align::Center
              : *v == "justify"              ? Align::Justify
                                             : Align::Left;
  }
  set_len(s.margin_left, p, "margin-left");
  set_len(s.margin_right, p, "margin-right");
  set_len(s.indent, p, "text-indent");
  set_len(s.space_before, p, "margin-top");
  set_len(s.space_after, p, "margin-bottom");
  // Any value other than "page" is stored as false rather than left unset, so a child style can
  // cancel the page break of its parent.
  if (auto v = xml::attr(p, "break-before")) s.break_before = *v == "page";
}

void background(const px::Parser& p, Style& s) {
  auto v = xml::attr(p, "background-color");
  if (v) s.background = hash_color(v);
}

// One visible side is enough to set the flag, because a cell keeps a single yes or no for its
// borders. The shorthand is tried first and spares the look at the sides.
void cell_props(const px::Parser& p, Style& s) {
  auto all = xml::attr(p, "border");
  if (all && names_line(*all)) {
    s.border = true;
    return;
  }
  for (std::string_view side : {"border-left", "border-right", "border-top", "border-bottom"}) {
    auto v = xml::attr(p, side);
    if (v && names_line(*v)) {
      s.border = true;
      return;
    }
  }
}

// Kind, colour and picture name are stored independently, since a style may give one and inherit
// the rest. A colour can therefore sit beside a kind that does not use it; Style::solid_fill
// weighs the two together once parents are merged.
void fill_props(const px::Parser& p, Style& s) {
  if (auto f = xml::attr(p, "fill"))
    s.fill_kind = *f == "none"     ? FillKind::None
                  : *f == "solid"  ? FillKind::Solid
                  : *f == "bitmap" ? FillKind::Bitmap
                                   : FillKind::Other;
  if (auto c = hash_color(xml::attr(p, "fill-color"))) s.fill_color = c;
  if (auto n = xml::attr(p, "fill-image-name")) s.fill_image = std::move(n);
  if (auto r = xml::attr(p, "repeat"))
    s.fill_cover = *r == "stretch" ? Cover::Stretch : *r == "no-repeat" ? Cover::Once : Cover::Tile;
  set_len(s.fill_image_width, p, "fill-image-width");
  set_len(s.fill_image_height, p, "fill-image-height");
}

void graphic_props(const px::Parser& p, Style& s) {
  fill_props(p, s);
  if (auto st = xml::attr(p, "stroke")) {
    if (*st == "none") s.stroke = std::optional<Rgb>{};
    else s.stroke = hash_color(xml::attr(p, "stroke-color")).value_or(Rgb{});
  }
  set_len(s.stroke_width, p, "stroke-width");
  // Sides one by one: LibreOffice does not read a shape's padding shorthand.
  size_t side = 0;
  // The order of the names fixes the indexes of the padding array: 0 left, 1 top, 2 right, 3
  // bottom.
  for (std::string_view a : {"padding-left", "padding-top", "padding-right", "padding-bottom"})
    set_len(s.padding[side++], p, a);
  if (auto v = xml::attr(p, "textarea-vertical-align")) {
    if (*v == "top") s.valign = 0;
    else if (*v == "middle") s.valign = 1;
    else if (*v == "bottom") s.valign = 2;
  }
  if (auto v = xml::attr(p, "display-footer")) s.display_footer = *v == "true";
  if (auto v = xml::attr(p, "display-page-number")) s.display_page_number = *v == "true";
  if (auto v = xml::attr(p, "display-date-time")) s.display_date_time = *v == "true";
}

uint8_t number_style(std::string_view format) {
  if (format == "I") return 1;
  if (format == "i") return 2;
  if (format == "A") return 3;
  if (format == "a") return 4;
  return 0;  // digits, and the scripts the page cannot count in
}

// A label's prefix or suffix, kept short: every numbered paragraph copies it.
std::string affix(const std::optional<std::string>& v) {
  if (!v) return {};
  size_t i = 0;
  // Steps by whole characters, not bytes, so the cut after eight never splits a multi-byte one.
  for (int n = 0; n < 8 && i < v->size(); ++n) tavix_formats::next_char(*v, i);
  return v->substr(0, i);
}

// The index of a level element (level 1 at 0), at most 20.
std::optional<size_t> level_index(const px::Parser& p) {
  auto lv = xml::attr(p, "level");
  auto n = lv ? xml::bounded_uint(*lv, UINT32_MAX) : std::nullopt;
  if (!n) return std::nullopt;
  return std::min<size_t>(*n == 0 ? 0 : *n - 1, 20);
}

// A bullet's character as shown in a text face: a face of symbols' code as
// the character it draws (a bullet for a glyph with no form); a private-use
// code of OpenSymbol, the face LibreOffice sets bullets in when the list
// names none, as its Unicode form, or a bullet.
char32_t shown_bullet(char32_t code, const std::optional<std::string>& font) {
  const tavix_formats::SymbolFace face = font ? tavix_formats::symbol_face(*font) : tavix_formats::SymbolFace::None;
  if (tavix_formats::has_code_table(face)) return tavix_formats::word::unicode_in(face, code).value_or(U'\u2022');
  const char32_t c = !font || tavix_formats::is_open_symbol(*font) ? tavix_formats::open_symbol_char(code) : code;
  return tavix_formats::is_private_use(c) ? U'\u2022' : c;
}

// Builds the mark from the level element's own attributes. Margins, label gap and label face
// arrive in child elements and are added later by read_styles. A level that is neither numbered
// nor has a bullet-char keeps the default-built mark.
Mark level_mark(const px::Parser& p, std::string_view kind) {
  Mark m;
  if (kind == "list-level-style-number" || kind == "outline-level-style") {
    auto f = xml::attr(p, "num-format");
    // A missing or empty num-format means the level shows no number, though its prefix, suffix and
    // start value are still recorded.
    m.kind = f && !f->empty() ? Mark::Kind::Number : Mark::Kind::None;
    NumberFormat& nf = m.number;
    if (f) nf.style = number_style(*f);
    nf.prefix = affix(xml::attr(p, "num-prefix"));
    nf.suffix = affix(xml::attr(p, "num-suffix"));
    // The clamp must come before the narrowing cast: 300 becomes 10 here, but cast directly to
    // eight bits it would wrap to 44.
    if (auto d = xml::attr(p, "display-levels"))
      if (auto n = xml::bounded_uint(*d, UINT32_MAX)) nf.levels = static_cast<uint8_t>(std::clamp<uint32_t>(*n, 1, 10));
    if (auto v = xml::attr(p, "start-value"))
      if (auto n = xml::bounded_uint(*v, UINT32_MAX)) nf.start = std::min<uint32_t>(*n, 1'000'000);
  } else if (auto c = xml::attr(p, "bullet-char")) {
    if (!xml::has_non_space(*c)) {
      m.kind = Mark::Kind::None;
    } else {
      size_t i = 0;
      // The raw code is kept beside the shown character because the label's face is not known yet.
      // When text-properties names one, read_styles maps again from this code, not from the result
      // of the faceless mapping.
      m.code = tavix_formats::next_char(*c, i);
      m.bullet = shown_bullet(m.code, std::nullopt);
    }
  }
  return m;
}

}  // namespace

// Splits the text into a leading number and a unit of exactly two letters, and converts to points:
// "2.54cm" gives 72 and "96px" gives 72. A bare "0", "50%", "12 pt" with an inner space and an
// unlisted unit all give nothing, which callers treat as unset.
std::optional<float> len_pt(std::string_view text) {
  text = trim(text);
  size_t n = 0;
  while (n < text.size() && (std::isdigit(static_cast<unsigned char>(text[n])) || text[n] == '+' ||
                             text[n] == '-' || text[n] == '.'))
    ++n;
  auto value = xml::number(text.substr(0, n));
  std::string_view unit = text.substr(n);
  if (!value || unit.size() != 2) return std::nullopt;
  double scale = unit == "cm" ? 72.0 / 2.54
                 : unit == "mm" ? 7.2 / 2.54
                 : unit == "in" ? 72.0
                 : unit == "pt" ? 1.0
                 : unit == "pc" ? 12.0
                 : unit == "px" ? 0.75
                                : 0.0;
  if (scale == 0) return std::nullopt;
  float r = static_cast<float>(*value * scale);
  // A large double can overflow when narrowed to float, so the check is made on the narrowed
  // value.
  if (!std::isfinite(r)) return std::nullopt;
  return r;
}

// Fills the gaps of this style from o and never replaces a value already set, so the nearest style
// must be applied first and its ancestors after it. The parent name is not merged. A new
// inheritable field needs its own line here, or children will not inherit it.
void Style::under(const Style& o) {
  auto fill_in = [](auto& a, const auto& b) {
    if (!a) a = b;
  };
  fill_in(font, o.font);
  fill_in(size, o.size);
  fill_in(margin_left, o.margin_left);
  fill_in(margin_right, o.margin_right);
  fill_in(indent, o.indent);
  fill_in(space_before, o.space_before);
  fill_in(space_after, o.space_after);
  fill_in(column_width, o.column_width);
  fill_in(stroke_width, o.stroke_width);
  // The colour and the automatic flag are taken as a pair. If a red child took just the flag from
  // an automatic parent, overlay would let the flag win and drop the red.
  if (!color && !auto_color) {
    color = o.color;
    auto_color = o.auto_color;
  }
  fill_in(background, o.background);
  fill_in(text_background, o.text_background);
  fill_in(fill_kind, o.fill_kind);
  fill_in(fill_color, o.fill_color);
  fill_in(fill_image, o.fill_image);
  fill_in(fill_cover, o.fill_cover);
  fill_in(fill_image_width, o.fill_image_width);
  fill_in(fill_image_height, o.fill_image_height);
  fill_in(stroke, o.stroke);
  fill_in(bold, o.bold);
  fill_in(italic, o.italic);
  fill_in(underline, o.underline);
  fill_in(strike, o.strike);
  fill_in(break_before, o.break_before);
  fill_in(border, o.border);
  fill_in(display_footer, o.display_footer);
  fill_in(display_page_number, o.display_page_number);
  fill_in(display_date_time, o.display_date_time);
  fill_in(baseline, o.baseline);
  fill_in(valign, o.valign);
  fill_in(align, o.align);
  for (size_t i = 0; i < padding.size(); ++i) fill_in(padding[i], o.padding[i]);
}

// A colour with no kind counts as solid; any other kind, such as a bitmap, hides the colour. Ask
// this of a resolved style, as the kind may come from a parent.
std::optional<Rgb> Style::solid_fill() const {
  if (fill_kind && *fill_kind != FillKind::Solid) return std::nullopt;
  return fill_color;
}

Style Ctx::style(const std::optional<std::string>& name) const {
  Style out;
  std::optional<std::string> next = name;
  // Walks from the named style up through its parents, nearest first as under requires. The limit
  // of 12 styles also ends a chain that loops back on itself. An unknown name stops the walk and
  // keeps what was gathered so far.
  for (int applied = 0; next && applied < 12; ++applied) {
    auto it = styles.styles.find(*next);
    if (it == styles.styles.end()) break;
    out.under(it->second);
    next = it->second.parent;
  }
  return out;
}

// Lays a resolved style over the run it is nested in: what the style says wins, the rest comes
// from the run. Only formatting fields are carried over, so the result is a fresh run to put text
// in.
Run overlay(const Run& run, const Style& s) {
  Run r;
  r.font = s.font ? s.font : run.font;
  r.size = s.size ? s.size : run.size;
  // Automatic colour clears the inherited one and beats a colour in the same style. The empty
  // result is what lets light_on_dark choose white later.
  r.color = s.auto_color ? std::nullopt : s.color ? s.color : run.color;
  r.background = s.text_background ? s.text_background : run.background;
  r.bold = s.bold.value_or(run.bold);
  r.italic = s.italic.value_or(run.italic);
  r.underline = s.underline.value_or(run.underline);
  r.strike = s.strike.value_or(run.strike);
  r.baseline = s.baseline.value_or(run.baseline);
  return r;
}

// Whitens runs that have no colour of their own on a dark ground; an explicit colour is left alone
// even if hard to read. A run's own background counts before the ground behind it, so uncoloured
// text highlighted in white stays as it is inside a dark cell.
void light_on_dark(std::vector<Run>& runs, const std::optional<Rgb>& ground) {
  // Relative luminance (sRGB); below about 0.19 white reads better than the
  // page's near-black text.
  auto dark = [](const Rgb& c) {
    auto lin = [](uint8_t v) {
      const double x = v / 255.0;
      return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    // For greys the threshold falls between 120 (about 0.188, dark) and 121 (about 0.191, not
    // dark).
    return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b) < 0.19;
  };
  for (Run& r : runs) {
    const std::optional<Rgb>& behind = r.background ? r.background : ground;
    if (!r.color && behind && dark(*behind)) r.color = Rgb{255, 255, 255};
  }
}

// Adds to what out already holds, so several parts can be read into one table. A repeated style
// name replaces the earlier style, while a repeated list name keeps its levels and overwrites
// those declared again. A parse error or a stop request ends the pass and leaves what was read so
// far in out.
void read_styles(std::string_view part, Styles& out) {
  px::Parser p(part);
  std::optional<std::string> cur_style, cur_list, cur_layout;
  bool in_default = false;  // in the default graphic style
  bool in_outline = false;
  // The level whose properties come next: in the outline, or in the
  // current list style.
  std::optional<size_t> cur_level;
  bool cur_aligned = false;
  bool in_list = false;  // in a list style, named or not  // the current level places its label by its alignment
  // Looks the vector up afresh on each call, since the target changes with the open element. The
  // outline takes precedence, and a list style without a name has no vector at all.
  auto level_marks = [&]() -> std::vector<Mark>* {
    if (in_outline) return &out.outline;
    if (!cur_list) return nullptr;
    auto it = out.lists.find(*cur_list);
    return it == out.lists.end() ? nullptr : &it->second;
  };
  for (uint64_t events = 1;; ++events) {
    const auto& ev = p.next();
    if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) break;
    if (events % 4096 == 0 && tavix_core::stop_requested()) break;
    auto name = ev.local_name();
    if (ev.kind == px::Kind::End) {
      if (name == "style") {
        cur_style.reset();
      } else if (name == "list-style") {
        cur_list.reset();
        in_list = false;
      } else if (name == "outline-style") {
        in_outline = false;
      } else if (name.starts_with("list-level-style-") || name == "outline-level-style") {
        cur_level.reset();
      } else if (name == "page-layout") {
        cur_layout.reset();
      } else if (name == "default-style") {
        in_default = false;
      }
      continue;
    }
    if (ev.kind != px::Kind::Start && ev.kind != px::Kind::Empty) continue;
    // An Empty element is not followed by an End, so state is opened on Start alone; otherwise it
    // would leak into the siblings that follow.
    bool start = ev.kind == px::Kind::Start;
    if (name == "style") {
      auto n = xml::attr(p, "name");
      if (!n) continue;
      Style s;
      s.parent = xml::attr(p, "parent-style-name");
      out.styles.insert_or_assign(*n, std::move(s));
      if (start) cur_style = std::move(n);
    } else if (name == "list-style") {
      // Set before the name is checked: the levels of an unnamed list are dropped, but its label
      // properties must still not land in the style around it.
      in_list = start;
      auto n = xml::attr(p, "name");
      if (!n) continue;
      out.lists.try_emplace(*n);
      if (start) cur_list = std::move(n);
    } else if (name == "page-layout") {
      auto n = xml::attr(p, "name");
      if (!n) continue;
      out.layouts.try_emplace(*n);
      if (start) cur_layout = std::move(n);
    } else if (name == "default-style") {
      in_default = start && xml::attr(p, "family") == "graphic";
    } else if (name == "font-face") {
      // A declared face whose family is one of symbols: styles name the
      // declaration ("Wingdings1"), and the family says what its codes draw.
      auto n = xml::attr(p, "name");
      auto family = xml::attr(p, "font-family");
      if (!n || !family) continue;
      Style face;
      face.font = std::move(family);
      unquote(face.font);
      // Keeps just the declarations whose name differs from their family, since the others need no
      // translation.
      if (face.font && *face.font != *n && tavix_formats::is_symbol_face_name(*face.font))
        out.symbol_faces.insert_or_assign(*n, std::move(*face.font));
    } else if (name == "fill-image") {
      auto n = xml::attr(p, "name");
      auto href = xml::attr(p, "href");
      if (n && href) out.fill_images.insert_or_assign(*n, std::move(*href));
    } else if (name == "master-page") {
      auto n = xml::attr(p, "name");
      if (!n) continue;
      // Document order matters: page_of uses the first master, and Styles::page_props falls back
      // to it.
      out.masters.push_back({*n, xml::attr(p, "page-layout-name"), xml::attr(p, "style-name")});
    } else if (name == "page-layout-properties") {
      if (!cur_layout) continue;
      auto& l = out.layouts[*cur_layout];
      auto get = [&](std::string_view a) -> std::optional<float> {
        auto v = xml::attr(p, a);
        return v ? len_pt(*v) : std::nullopt;
      };
      // Values are matched by position: width, height, top, bottom, left, right. The Page built in
      // page_of puts left and right before top and bottom, so the two lists cannot be swapped for
      // each other.
      l = {get("page-width"), get("page-height"), get("margin-top"),
           get("margin-bottom"), get("margin-left"), get("margin-right")};
    } else if (name == "outline-style") {
      in_outline = start;
      cur_level.reset();
    } else if (name == "list-level-style-number" || name == "list-level-style-bullet" ||
               name == "list-level-style-image" || (name == "outline-level-style" && in_outline)) {
      cur_level.reset();
      cur_aligned = false;
      // Inside the outline just its own level elements count; a list level found there gets no
      // vector and is skipped.
      std::vector<Mark>* marks = in_outline ? (name == "outline-level-style" ? &out.outline : nullptr)
                                            : level_marks();
      auto index = level_index(p);
      if (!marks || !index) continue;
      // Levels a style leaves out are bullets in a list, unnumbered in the
      // outline.
      Mark filler;
      if (in_outline) filler.kind = Mark::Kind::None;
      // Levels may come in any order or with gaps. If level 3 comes first, the vector grows to
      // three entries, the first two being fillers that a later level 1 or 2 overwrites.
      if (marks->size() < *index + 1) marks->resize(*index + 1, filler);
      (*marks)[*index] = level_mark(p, name);
      if (start) cur_level = index;
    } else if (name == "list-level-properties") {
      std::vector<Mark>* marks = cur_level ? level_marks() : nullptr;
      if (!marks || *cur_level >= marks->size()) continue;
      Mark& m = (*marks)[*cur_level];
      cur_aligned = xml::attr(p, "list-level-position-and-space-mode") == "label-alignment";
      // In this mode the distances stand in the list-level-label-alignment element that follows,
      // which reads cur_aligned to know that it should take them.
      if (cur_aligned) continue;
      auto get = [&](std::string_view a) -> std::optional<float> {
        auto v = xml::attr(p, a);
        return v ? len_pt(*v) : std::nullopt;
      };
      // The label starts after the space before it and the text after the
      // label's width; what the level leaves out is 0.
      const float label = get("min-label-width").value_or(0);
      // With 18pt before the label and a label width of 18pt, the text margin is 36 and the indent
      // -18, so the label starts at 18.
      m.margin = get("space-before").value_or(0) + label;
      m.indent = -label;
    } else if (name == "list-level-label-alignment") {
      std::vector<Mark>* marks = cur_level ? level_marks() : nullptr;
      if (!marks || *cur_level >= marks->size()) continue;
      Mark& m = (*marks)[*cur_level];
      // Read in both positioning modes. A missing attribute compares unequal to "nothing", so a
      // gap is the default.
      m.number.gap = xml::attr(p, "label-followed-by") != "nothing";
      if (cur_aligned) {
        auto margin = xml::attr(p, "margin-left"), indent = xml::attr(p, "text-indent");
        m.margin = (margin ? len_pt(*margin) : std::nullopt).value_or(0);
        m.indent = (indent ? len_pt(*indent) : std::nullopt).value_or(0);
      }
    } else if (name == "text-properties" && cur_level && (in_list || in_outline)) {
      // The face of the level's label.
      std::vector<Mark>* marks = level_marks();
      if (!marks || *cur_level >= marks->size()) continue;
      Mark& m = (*marks)[*cur_level];
      Style face;
      text_props(p, face);
      symbol_family(out, face);
      if (m.kind == Mark::Kind::Bullet && m.code && face.font) m.bullet = shown_bullet(m.code, face.font);
    } else if (name == "graphic-properties" && in_default) {
      Style d;
      // Read into a throwaway style so that the fill kind alone is kept as the default, not the
      // colour or picture beside it.
      fill_props(p, d);
      if (d.fill_kind) out.default_fill = d.fill_kind;
    } else if (name == "text-properties" && in_default) {
      text_props(p, out.default_text);
      symbol_family(out, out.default_text);
    } else if (name.ends_with("-properties")) {
      // A list style inside a style (a presentation style's) looks to its
      // own labels only.
      if (!cur_style || in_list) continue;
      auto it = out.styles.find(*cur_style);
      if (it == out.styles.end()) continue;
      Style& s = it->second;
      if (name == "text-properties") {
        text_props(p, s);
        symbol_family(out, s);
      } else if (name == "paragraph-properties") {
        paragraph_props(p, s);
        background(p, s);
      } else if (name == "table-cell-properties") {
        background(p, s);
        cell_props(p, s);
      } else if (name == "table-column-properties") {
        auto v = xml::attr(p, "column-width");
        s.column_width = v ? len_pt(*v) : std::nullopt;
      } else if (name == "graphic-properties" || name == "drawing-page-properties") {
        graphic_props(p, s);
        background(p, s);
      }
    }
  }
}

// Gives the page of the first master, or nothing unless its layout has both width and height.
// Missing margins become 72 points, one inch.
std::optional<Page> page_of(const Styles& styles) {
  if (styles.masters.empty() || !styles.masters[0].page_layout) return std::nullopt;
  auto it = styles.layouts.find(*styles.masters[0].page_layout);
  if (it == styles.layouts.end() || !it->second.width || !it->second.height) return std::nullopt;
  const PageProps& l = it->second;
  return Page{*l.width, *l.height, l.margin_left.value_or(72), l.margin_right.value_or(72),
              l.margin_top.value_or(72), l.margin_bottom.value_or(72)};
}

// An unknown or absent master name falls back to the first master. Unlike page_of, it fills in no
// defaults, so the caller may get unset fields or an empty result.
PageProps Styles::page_props(const std::optional<std::string>& master) const {
  const Master* m = nullptr;
  if (master)
    for (const auto& x : masters)
      if (x.name == *master) {
        m = &x;
        break;
      }
  if (!m && !masters.empty()) m = &masters[0];
  if (!m || !m->page_layout) return {};
  auto it = layouts.find(*m->page_layout);
  return it == layouts.end() ? PageProps{} : it->second;
}

bool Ctx::tick() {
  // Polls for a stop once in 4096 calls to keep the reading loops cheap. Once set, the flag stays
  // set, so nested readers all unwind at their next tick.
  if (!stopped && ++events % 4096 == 0) stopped = tavix_core::stop_requested();
  return stopped;
}

// Takes one unit of the budget shared by blocks, table columns and empty cells. truncated is set
// on the first refusal, not when the budget reaches zero, so content that fits exactly is not
// marked as cut.
bool Ctx::charge() {
  if (budget == 0) {
    truncated = true;
    return false;
  }
  --budget;
  return true;
}

// A block that the budget cannot pay for is dropped without a return value; truncated is the sign
// that it happened.
void Ctx::push(std::vector<Block>& blocks, Block block) {
  if (charge()) blocks.push_back(std::move(block));
}

}  // namespace tavix_render::odf
