/*
 * Turns the XML of a Word style sheet into a Styles value and answers what formatting a paragraph
 * or run ends up with. read walks the parser events once, with flags for the open property group,
 * and hands each property element to run_prop or para_prop. Properties found outside a style
 * become the document defaults. The resolving methods start from those defaults and merge layer
 * after layer, so a later layer wins wherever it sets a field.
 */
#include "render/docx/styles.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tavix_render::docstyles {

namespace px = xml::px;

using xml::number;
using xml::small_uint;

namespace {

// Twentieths of a point to points: "240" gives 12. A missing or unreadable attribute gives
// nullopt, so callers can leave the earlier value alone.
std::optional<float> twips(const px::Parser& tag, std::string_view name) {
  auto v = xml::attr(tag, name);
  if (!v) return std::nullopt;
  auto n = number(*v);
  if (!n) return std::nullopt;
  return *n / 20.0f;
}

// Copies just the fields the layer sets. An explicit false counts as set, so a style can turn off
// the bold of its parent.
void merge(RunProps& into, const RunProps& layer) {
  if (layer.font) into.font = layer.font;
  if (layer.size) into.size = layer.size;
  // State::None is a setting too: it replaces an inherited colour, while Unset lets that colour
  // through.
  if (layer.color.state != Color::State::Unset) into.color = layer.color;
  if (layer.bold) into.bold = layer.bold;
  if (layer.italic) into.italic = layer.italic;
  if (layer.underline) into.underline = layer.underline;
  if (layer.strike) into.strike = layer.strike;
  if (layer.baseline) into.baseline = layer.baseline;
}

void merge(ParaProps& into, const ParaProps& layer) {
  if (layer.margin_left) into.margin_left = layer.margin_left;
  if (layer.margin_right) into.margin_right = layer.margin_right;
  if (layer.indent) into.indent = layer.indent;
  if (layer.space_before) into.space_before = layer.space_before;
  if (layer.space_after) into.space_after = layer.space_after;
  if (layer.line_height) into.line_height = layer.line_height;
  if (layer.shading) into.shading = layer.shading;
  if (layer.align) into.align = layer.align;
  if (layer.break_before) into.break_before = layer.break_before;
  if (layer.num_id) into.num_id = layer.num_id;
  if (layer.num_level) into.num_level = layer.num_level;
}

bool is_side(std::string_view n) {
  return n == "top" || n == "left" || n == "bottom" || n == "right" || n == "start" || n == "end" ||
         n == "insideH" || n == "insideV";
}

}  // namespace

// An element without a val attribute counts as drawing nothing.
bool draws_line(const px::Parser& tag) {
  auto v = xml::attr(tag, "val");
  return v && *v != "none" && *v != "nil";
}

void run_prop(RunProps& props, std::string_view name, const px::Parser& tag, const xml::ThemeFonts& theme) {
  if (name == "b") {
    props.bold = xml::flag(tag);
  } else if (name == "i") {
    props.italic = xml::flag(tag);
  } else if (name == "u") {
    props.underline = xml::flag(tag);
  } else if (name == "strike" || name == "dstrike") {
    props.strike = xml::flag(tag);
  } else if (name == "sz") {
    auto v = xml::attr(tag, "val");
    auto n = v ? number(*v) : std::nullopt;
    // Sizes come in half points: "24" gives 12. An unreadable size leaves the field unset, so the
    // layer below decides.
    props.size = n ? std::optional<float>(*n * 0.5f) : std::nullopt;
  } else if (name == "color") {
    auto v = xml::attr(tag, "val");
    if (!v) {
      props.color = {};
    } else if (auto c = xml::hex_color(*v)) {
      props.color = {Color::State::Set, *c};
    } else {
      // A value that is no hex colour, such as "auto", still overrides inherited colours when
      // merged.
      props.color = {Color::State::None, {}};
    }
  } else if (name == "vertAlign") {
    auto v = xml::attr(tag, "val");
    // 0 is stored rather than left unset, so it cancels a raised or lowered baseline from a lower
    // layer.
    props.baseline = v && *v == "superscript" ? 1 : v && *v == "subscript" ? 2 : 0;
  } else if (name == "rFonts") {
    // A pointer to the theme's optional font, so three cases stay apart: no theme reference, a
    // reference to a font the theme lacks, and a usable one. Without a usable one or a literal
    // name, props.font keeps its value.
    const std::optional<std::string>* themed = nullptr;
    if (auto t = xml::attr(tag, "asciiTheme"))
      themed = t->size() >= 5 && t->starts_with("minor") ? &theme.minor : &theme.major;
    // A literal font name wins over the theme reference on the same element.
    if (auto ascii = xml::attr(tag, "ascii")) {
      props.font = std::move(*ascii);
    } else if (themed && *themed) {
      props.font = **themed;
    }
  }
}

void para_prop(ParaProps& props, std::string_view name, const px::Parser& tag) {
  if (name == "spacing") {
    if (auto v = twips(tag, "before")) props.space_before = v;
    if (auto v = twips(tag, "after")) props.space_after = v;
    auto rule = xml::attr(tag, "lineRule");
    // Under any other rule the line value is not a multiple of the line height, so line_height
    // stays as it was. The spacing before and after is already stored by now.
    if (rule && *rule != "auto") return;
    auto line = xml::attr(tag, "line");
    auto n = line ? number(*line) : std::nullopt;
    // 240 stands for single spacing: "360" gives 1.5. The clamp keeps extreme values between 0.5
    // and 5.
    if (n && *n > 0) props.line_height = std::clamp(*n / 240.0f, 0.5f, 5.0f);
  } else if (name == "ind") {
    auto left = twips(tag, "left");
    if (!left) left = twips(tag, "start");
    if (left) props.margin_left = left;
    auto right = twips(tag, "right");
    if (!right) right = twips(tag, "end");
    if (right) props.margin_right = right;
    if (auto first = twips(tag, "firstLine")) {
      props.indent = first;
    } else if (auto hanging = twips(tag, "hanging")) {
      // A hanging indent is a negative first-line indent: "360" gives -18. It is read when
      // firstLine is absent or unreadable.
      props.indent = -*hanging;
    }
  } else if (name == "jc") {
    auto v = xml::attr(tag, "val");
    // A missing or unlisted value stores Left, which overrides the alignment of a lower layer.
    Align a = Align::Left;
    if (v) {
      if (*v == "center") a = Align::Center;
      else if (*v == "right" || *v == "end") a = Align::Right;
      else if (*v == "both" || *v == "distribute") a = Align::Justify;
    }
    props.align = a;
  } else if (name == "shd") {
    auto fill = xml::attr(tag, "fill");
    if (fill && *fill != "auto")
      if (auto c = xml::hex_color(*fill)) props.shading = c;
  } else if (name == "pageBreakBefore") {
    props.break_before = xml::flag(tag);
  } else if (name == "numId") {
    props.num_id = xml::attr(tag, "val");
  } else if (name == "ilvl") {
    auto v = xml::attr(tag, "val");
    props.num_level = v ? xml::small_uint(*v).value_or(0) : 0;
  }
}

Styles read(std::string_view part, std::optional<std::string_view> theme) {
  Styles s;
  xml::ThemeFonts fonts;
  if (theme) fonts = xml::theme_fonts(*theme);
  // The open style and its id. It enters the map at its end tag, so a style cut off by an error or
  // a stop is dropped.
  std::optional<std::pair<std::string, StyleDef>> cur;
  bool in_ppr = false, in_rpr = false, in_borders = false;
  px::Parser p(part);
  for (size_t events = 0; !xml::stop_due(events);) {
    const auto& ev = p.next();
    if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) break;
    if (ev.kind == px::Kind::End) {
      auto name = ev.local_name();
      if (name == "pPr") in_ppr = false;
      else if (name == "rPr") in_rpr = false;
      else if (name == "tblBorders") in_borders = false;
      else if (name == "style" && cur) {
        // When an id occurs twice, the later definition replaces the earlier one.
        s.styles.insert_or_assign(std::move(cur->first), std::move(cur->second));
        cur.reset();
      }
      continue;
    }
    if (ev.kind != px::Kind::Start && ev.kind != px::Kind::Empty) continue;
    bool start = ev.kind == px::Kind::Start;
    auto name = ev.local_name();
    if (name == "style") {
      auto id = xml::attr(p, "styleId").value_or("");
      auto def = xml::attr(p, "default");
      auto type = xml::attr(p, "type");
      if (def && *def == "1" && type && *type == "paragraph") s.default_para_style = id;
      if (start) cur.emplace(std::move(id), StyleDef{});
      else cur.reset();
    } else if (name == "name" && cur) {
      cur->second.name = xml::attr(p, "val").value_or("");
    } else if (name == "basedOn" && cur) {
      cur->second.based_on = xml::attr(p, "val");
    } else if (name == "pPr") {
      // An empty element has no end event to clear the flag, so it must not set it.
      in_ppr = start;
    } else if (name == "rPr" && !in_ppr) {
      in_rpr = start;
    } else if (name == "tblBorders") {
      in_borders = start;
    } else if (in_borders && is_side(name)) {
      if (cur && draws_line(p)) cur->second.borders = true;
    } else if (in_rpr) {
      run_prop(cur ? cur->second.run : s.run_defaults, name, p, fonts);
    } else if (in_ppr) {
      para_prop(cur ? cur->second.para : s.para_defaults, name, p);
    } else {
      // Any other element outside the property groups ends both, so later elements are not read as
      // properties.
      in_ppr = in_rpr = false;
    }
  }
  return s;
}

// Follows based_on upwards from id; an unknown id ends the walk. The pointers refer to entries of
// styles and hold while those entries stay in the map.
std::vector<const StyleDef*> Styles::chain(const std::optional<std::string>& id) const {
  std::vector<const StyleDef*> out;
  if (!id || styles.empty()) return out;
  std::string_view next = *id;
  // The limit also ends a loop: two styles based on each other give 24 entries instead of running
  // forever.
  while (out.size() < 24) {
    auto it = styles.find(next);
    if (it == styles.end()) break;
    out.push_back(&it->second);
    if (!it->second.based_on) break;
    next = *it->second.based_on;
  }
  // Collected from the style up to its root, but merge needs the root first so that descendants
  // override it.
  std::reverse(out.begin(), out.end());
  return out;
}

RunProps Styles::run(const std::optional<std::string>& para_style, const std::optional<std::string>& char_style,
                     const RunProps& direct) const {
  RunProps r = run_defaults;
  // The default style stands in when no id is given; a given but unknown id adds nothing.
  for (const auto* st : chain(para_style ? para_style : default_para_style)) merge(r, st->run);
  for (const auto* st : chain(char_style)) merge(r, st->run);
  merge(r, direct);
  return r;
}

ParaProps Styles::para(const std::optional<std::string>& para_style, const ParaProps& direct) const {
  ParaProps r = para_defaults;
  for (const auto* st : chain(para_style ? para_style : default_para_style)) merge(r, st->para);
  merge(r, direct);
  return r;
}

// Goes by the style's name in ASCII lower case, not by its id. "Heading 2" gives 2, "Heading 9" is
// held to 6, and "heading 0" and "Title" give 1.
std::optional<uint8_t> Styles::heading(std::string_view id) const {
  auto it = styles.find(id);
  if (it == styles.end()) return std::nullopt;
  std::string name = it->second.name;
  for (auto& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (name == "title") return 1;
  if (!name.starts_with("heading ")) return std::nullopt;
  auto n = small_uint(xml::trim(std::string_view(name).substr(8)));
  if (!n) return std::nullopt;
  if (*n == 0) return 1;
  return std::min<uint8_t>(*n, 6);
}

// One style in the chain with borders is enough; a descendant without them does not switch them
// off.
bool Styles::table_borders(const std::optional<std::string>& id) const {
  for (const auto* st : chain(id))
    if (st->borders) return true;
  return false;
}

}  // namespace tavix_render::docstyles
