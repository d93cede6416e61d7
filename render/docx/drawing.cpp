// Drawings of the body walker: pictures, text boxes, DrawingML shapes and
// VML shapes, and where their frames go.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/deadline_thread.hpp"
#include "render/container.hpp"
#include "render/docx/reader.hpp"
#include "render/emf_svg.hpp"
#include "render/placeholder.hpp"

namespace tavix_render::docx {

namespace px = xml::px;

namespace {

// The file's lengths are in EMU, 12700 to the point, so 914400 gives 72. A missing or unreadable
// attribute gives nothing rather than 0, so callers can choose their own default.
std::optional<float> emu(const px::Parser& p, std::string_view name) {
  auto v = xml::attr(p, name);
  auto n = v ? xml::number(*v) : std::nullopt;
  if (!n) return std::nullopt;
  return *n / 12700.0f;
}

// One side without the other is no size, so a caller that tests the result keeps what it had
// before.
std::optional<std::pair<float, float>> emu_size(const px::Parser& p) {
  auto cx = emu(p, "cx"), cy = emu(p, "cy");
  if (!cx || !cy) return std::nullopt;
  return std::pair(*cx, *cy);
}

std::string ext_lower(std::string_view name) {
  size_t dot = name.rfind('.');
  // A name without a dot is lowered whole; "word/media/image1.EMF" gives "emf".
  std::string ext(dot == std::string_view::npos ? name : name.substr(dot + 1));
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

std::optional<Rgb> hash_color(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  // The view is only narrowed, never copied: "#44546a [3215]" loses its mark, then its index, and
  // "44546a" is what gets parsed.
  std::string_view s = xml::trim(*v);
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  // Word follows a theme colour with its index: "#44546a [3215]".
  if (size_t space = s.find(' '); space != std::string_view::npos && s.substr(space + 1).starts_with('['))
    s = s.substr(0, space);
  return xml::hex_color(s);
}

// CSS declarations "name: value; ...": the first one of a name wins.
std::optional<std::string_view> css_prop(std::string_view style, std::string_view want) {
  // The result is a view into the style, so the style's string must outlive it. Names are compared
  // as written, case included.
  while (!style.empty()) {
    size_t semi = style.find(';');
    std::string_view decl = style.substr(0, semi);
    // The rest is cut off before the declaration is looked at, so skipping one without a colon
    // still moves on and the loop ends.
    style = semi == std::string_view::npos ? std::string_view{} : style.substr(semi + 1);
    size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    if (xml::trim(decl.substr(0, colon)) == want) return xml::trim(decl.substr(colon + 1));
  }
  return std::nullopt;
}

std::optional<long long> signed_int(std::string_view s) {
  // from_chars takes a minus sign but not a plus, so the plus is dropped first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be the number: "12px", an empty string and a value too large for long long
  // all give nothing.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

Block placeholder(const char* text) { return placeholder_para(text); }

// The box of a drawing on the page, when its position is known on both axes.
std::optional<std::array<float, 4>> page_box(const Draw& d, float w, float h, const PageGeom& g) {
  // A vertical alignment is refused because no top is worked out for it here; without a box the
  // drawing takes no part in the overlap test of stack_frames.
  if (!d.anchored || !d.h_known || !d.v_known || d.v_align) return std::nullopt;
  float x = 0;
  if (!d.h_align) {
    x = d.h_page ? d.h_offset : g.margin_left + d.h_offset;
  } else {
    // The area to align in is the page or the text column. On a page 612 wide with margins of 72,
    // a drawing 100 wide aligned right in the column gets 72 + (468 - 100) = 440.
    const float from = d.h_page ? 0 : g.margin_left;
    const float room = d.h_page ? g.width : std::max(1.0f, g.width - g.margin_left - g.margin_right);
    x = from + (*d.h_align == "right" ? room - w : *d.h_align == "center" ? (room - w) / 2 : 0);
  }
  const float y = d.v_page ? d.v_offset : g.margin_top + d.v_offset;
  return std::array<float, 4>{x, y, std::max(w, 0.0f), std::max(h, 0.0f)};
}

}  // namespace

// Splits at the first letter: the number before it, the unit after it. "1.5in" gives 108 points, a
// bare number counts as points, and an unknown unit gives nothing.
std::optional<float> css_len(std::string_view text) {
  text = xml::trim(text);
  size_t i = 0;
  while (i < text.size() && !((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z'))) ++i;
  auto n = xml::number(xml::trim(text.substr(0, i)));
  if (!n) return std::nullopt;
  std::string_view unit = xml::trim(text.substr(i));
  // Points for one of the unit: 72 to the inch, hence 72 / 2.54 = 28.346 to the centimetre, and
  // 0.75 for a pixel of 1/96 inch.
  float factor = 0;
  if (unit.empty() || unit == "pt") factor = 1;
  else if (unit == "in") factor = 72;
  else if (unit == "cm") factor = 28.346f;
  else if (unit == "mm") factor = 2.8346f;
  else if (unit == "px") factor = 0.75f;
  else return std::nullopt;
  return *n * factor;
}

// Turns a drawing's anchor into a position for the renderer. Nothing means it has no place of its
// own, and each caller then decides: in line, or not drawn at all.
Placement place(const std::optional<Draw>& draw, float width, const PageGeom& page) {
  if (!draw || !draw->anchored) return std::nullopt;
  const Draw& d = *draw;
  // Kept at 1 or more so margins wider than the page cannot make the column negative.
  float tw = std::max(1.0f, page.width - page.margin_left - page.margin_right);
  float x = 0;
  // From here x counts from the left margin, so an offset from the page loses the margin: 100 on
  // the page with a margin of 72 is 28.
  if (!d.h_align) x = d.h_offset - (d.h_page ? page.margin_left : 0);
  else if (*d.h_align == "right") x = tw - width;
  else if (*d.h_align == "center") x = (tw - width) / 2;
  switch (d.wrap) {
    case 1:
      if (!d.h_align) {
        // The side is chosen by the drawing's middle. In a column 468 wide, x 28 and width 200 put
        // the middle at 128, left of 234, so it floats left.
        if (x + width / 2 >= tw / 2) return pos::FloatRight{};
        return pos::FloatLeft{};
      }
      if (*d.h_align == "right") return pos::FloatRight{};
      // Text cannot flow on both sides of a float, so a centred one gets no position here.
      if (*d.h_align == "center") return std::nullopt;
      return pos::FloatLeft{};
    case 3: {
      pos::Anchored a;
      // An alignment was turned into an x from the margin above, so the page flag holds only for a
      // plain offset.
      a.x_from_page = !d.h_align && d.h_page;
      a.y_from_page = !d.v_align && d.v_page;
      a.behind = d.behind;
      // The raw offset is kept here, not x, because x_from_page already tells where it is measured
      // from.
      a.x = d.h_align ? x : d.h_offset;
      a.y = d.v_offset;
      return a;
    }
    default:
      // Wrap 2, text above and below only, ends here too and gets no position.
      return std::nullopt;
  }
}

// Reads a VML shape's style and attributes into the same Draw that DrawingML fills, so place() and
// page_box() serve both.
VmlShape vml_shape(std::string_view style, std::optional<std::string_view> fillcolor,
                   std::optional<std::string_view> stroked, std::optional<std::string_view> strokecolor,
                   std::optional<std::string_view> strokeweight) {
  VmlShape out;
  auto w = css_prop(style, "width"), h = css_prop(style, "height");
  auto wl = w ? css_len(*w) : std::nullopt, hl = h ? css_len(*h) : std::nullopt;
  if (wl && hl) out.size = std::pair(*wl, *hl);
  out.fill = hash_color(fillcolor);
  // A VML shape has an outline unless it says otherwise: no stroked attribute still gives a line,
  // 0.75 points wide when no weight can be read.
  if (!(stroked && (*stroked == "false" || *stroked == "f"))) {
    FrameBorder line;
    line.color = hash_color(strokecolor).value_or(Rgb{});
    auto weight = strokeweight ? css_len(*strokeweight) : std::nullopt;
    line.width = weight.value_or(0.75f);
    out.line = line;
  }
  auto wrap_style = css_prop(style, "mso-wrap-style");
  out.fit_text = wrap_style && *wrap_style == "none";
  Draw& d = out.draw;
  auto position = css_prop(style, "position");
  // Only an absolute shape is anchored; for others the Draw keeps its defaults and the rest of the
  // style's position is ignored.
  if (position && *position == "absolute") {
    auto ha = css_prop(style, "mso-position-horizontal");
    if (ha && (*ha == "left" || *ha == "center" || *ha == "right")) d.h_align = std::string(*ha);
    auto z = css_prop(style, "z-index");
    auto zi = z ? signed_int(*z) : std::nullopt;
    // A negative z-index means behind the text; the number itself is also kept to order drawings
    // among themselves.
    d.behind = zi && *zi < 0;
    d.z = zi;
    auto hr = css_prop(style, "mso-position-horizontal-relative");
    d.h_page = hr && *hr == "page";
    // Known means page_box can work out this axis from the page and its margins alone. Vertically
    // "text" does not count, as the paragraph's height on the page is not known here.
    d.h_known = d.h_page || (hr && (*hr == "margin" || *hr == "text"));
    auto ml = css_prop(style, "margin-left");
    // For an absolute shape the CSS margins are its offset from the area named above, not space
    // around it.
    d.h_offset = (ml ? css_len(*ml) : std::nullopt).value_or(0.0f);
    auto vr = css_prop(style, "mso-position-vertical-relative");
    d.v_page = vr && *vr == "page";
    d.v_known = d.v_page || (vr && *vr == "margin");
    auto mt = css_prop(style, "margin-top");
    d.v_offset = (mt ? css_len(*mt) : std::nullopt).value_or(0.0f);
    // Left, top, right, bottom: an eighth of an inch at the sides, the gap Word uses by default.
    d.margins = {9, 0, 9, 0};
    d.anchored = true;
    // In front of or behind the text until a wrap element inside the shape says otherwise.
    d.wrap = 3;
  }
  return out;
}

namespace {

// "x,y" of a VML coordinate attribute.
std::optional<std::pair<float, float>> coord_pair(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  const size_t comma = v->find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto a = xml::number(xml::trim(v->substr(0, comma))), b = xml::number(xml::trim(v->substr(comma + 1)));
  // The pair feeds the group's scale and offsets, where an infinity or NaN would spread to every
  // shape inside.
  if (!a || !b || !std::isfinite(*a) || !std::isfinite(*b)) return std::nullopt;
  return std::pair(*a, *b);
}

// A shape's box in its group's coordinates: left, top, width, height.
std::optional<std::array<float, 4>> group_box(std::string_view style) {
  std::array<float, 4> out{};
  const char* names[] = {"left", "top", "width", "height"};
  for (size_t k = 0; k < 4; ++k) {
    auto v = css_prop(style, names[k]);
    auto n = v ? css_len(*v) : std::nullopt;
    if (!n) {
      // A missing left or top is 0, but without a width or height there is no box.
      if (k >= 2) return std::nullopt;
      n = 0.0f;
    }
    out[k] = *n;
  }
  return out;
}

}  // namespace

// Opens a group by pushing its mapping to points. A group that cannot be mapped is counted in
// flat_groups instead, and so is every group inside it, which lets drawing_end undo the right one
// of the two.
void Walker::vml_group(const px::Parser& p) {
  DrawingState& d = drawing_;
  if (d.flat_groups || d.vml_groups.size() >= kMaxVmlGroups) {
    ++d.flat_groups;
    return;
  }
  // A waiting text box belongs to the drawing before this group and needs that drawing's state, so
  // it is placed first.
  place_box();
  const std::string style = xml::attr(p, "style").value_or("");
  DrawingState::VmlGroup g;
  if (d.vml_groups.empty()) {
    VmlShape own = vml_shape(style, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    if (!own.size) {
      ++d.flat_groups;
      return;
    }
    g.width = own.size->first;
    g.height = own.size->second;
    // The outermost group's own offset stays in draw; left and top of the groups and shapes inside
    // are counted from its corner.
    g.draw = own.draw;
  } else {
    // A group in a group stands in its parent's coordinates.
    const DrawingState::VmlGroup& up = d.vml_groups.back();
    auto box = group_box(style);
    if (!box) {
      ++d.flat_groups;
      return;
    }
    // With the parent at 0, origin 0 and a scale of 0.2, a left of 500 lands at 100 points.
    g.left = up.left + ((*box)[0] - up.origin_x) * up.scale_x;
    g.top = up.top + ((*box)[1] - up.origin_y) * up.scale_y;
    g.width = (*box)[2] * up.scale_x;
    g.height = (*box)[3] * up.scale_y;
    // Inner groups inherit the outermost group's anchor, so all shapes move with it.
    g.draw = up.draw;
  }
  const auto origin = coord_pair(xml::attr(p, "coordorigin")).value_or(std::pair(0.0f, 0.0f));
  // VML's default coordinate space is 1000 by 1000.
  const auto size = coord_pair(xml::attr(p, "coordsize")).value_or(std::pair(1000.0f, 1000.0f));
  g.origin_x = origin.first;
  g.origin_y = origin.second;
  // Points per coordinate unit: a group 200 points wide with 1000 units scales by 0.2. A size of
  // zero or less gives scale 0 rather than a division by zero.
  g.scale_x = size.first > 0 ? g.width / size.first : 0;
  g.scale_y = size.second > 0 ? g.height / size.second : 0;
  d.vml_groups.push_back(g);
}

// A shape of a group: its box mapped to points, placed where the group is
// (beside the text when the group is in line with it, from the group's
// offset when it is placed on the page).
void Walker::in_group(std::string_view style, VmlShape& vml) {
  // The caller must have checked that a group is open.
  const DrawingState::VmlGroup& g = drawing_.vml_groups.back();
  auto box = group_box(style);
  // Without a box the shape keeps the size and position vml_shape read from its own style.
  if (!box) return;
  const float x = g.left + ((*box)[0] - g.origin_x) * g.scale_x, y = g.top + ((*box)[1] - g.origin_y) * g.scale_y;
  const float w = std::max((*box)[2] * g.scale_x, 0.0f), h = std::max((*box)[3] * g.scale_y, 0.0f);
  vml.size = std::pair(w, h);
  vml.draw = g.draw;
  if (g.draw.anchored) {
    // place() works out an aligned drawing's x from the alignment and ignores the offset, so only
    // a group with a plain offset gets x added.
    if (!g.draw.h_align) vml.draw.h_offset += x;
    vml.draw.v_offset += y;
  } else {
    // In line: the group's box around it, from the margins it leaves.
    vml.draw.margins = {std::max(x, 0.0f), std::max(y, 0.0f), 0.0f, std::max(g.height - y - h, 0.0f)};
  }
}

// Collects the text of a position element for drawing_end to parse. True means the text was taken
// and is not part of the document's words, even when it was too long to keep.
bool Walker::drawing_text(std::string_view s) {
  if (drawing_.capture == DrawingState::Capture::None) return false;
  // Text can arrive in pieces; adding stops at 256 characters, so at most 511 are ever held.
  if (drawing_.captured.size() < 256) drawing_.captured += s.substr(0, 256);
  return true;
}

// Records what an opening tag says in drawing_, where blip and the closing tags use it. Returns
// false for names that are not a drawing's, and for the page settings, which are read but not
// claimed.
bool Walker::drawing_start(std::string_view name, const px::Parser& p) {
  DrawingState& d = drawing_;
  if (name == "inline" || name == "anchor") {
    // Comes before draw is replaced, because a waiting box is placed by the draw it was read
    // under.
    place_box();
    // While this is above 0, names shared with VML, such as rect and group, are not taken as VML.
    ++d.dml_depth;
    Draw draw;
    if (name == "anchor") {
      auto dist = [&](const char* a) { return emu(p, a).value_or(0.0f); };
      draw.margins = {dist("distL"), dist("distT"), dist("distR"), dist("distB")};
      draw.anchored = true;
      auto behind = xml::attr(p, "behindDoc");
      draw.behind = behind && *behind == "1";
      // The default until one of the wrap elements inside the anchor changes it.
      draw.wrap = 3;
      if (auto z = xml::attr(p, "relativeHeight"))
        if (auto n = xml::bounded_uint(xml::trim(*z), UINT32_MAX)) draw.z = *n;
    }
    d.draw = std::move(draw);
  } else if (name == "extent") {
    if (auto s = emu_size(p)) d.picture_size = s;
  } else if (name == "docPr") {
    // Without a description the text is emptied, so a picture never carries the alt text of the
    // one before.
    d.alt = xml::attr(p, "descr").value_or("");
  } else if (name == "positionH" || name == "positionV") {
    // Remembered for the posOffset or align inside, which does not say which axis it belongs to.
    d.axis_v = name == "positionV";
    if (d.draw) {
      auto from = xml::attr(p, "relativeFrom");
      bool page = from && *from == "page";
      // The column counts as the margin, horizontally only; anything else leaves the position
      // unknown to page_box.
      bool margin = from && (*from == "margin" || (!d.axis_v && *from == "column"));
      if (d.axis_v) {
        d.draw->v_align.reset();
        d.draw->v_offset = 0;
        d.draw->v_page = page;
        d.draw->v_known = page || margin;
      } else {
        d.draw->h_align.reset();
        d.draw->h_offset = 0;
        d.draw->h_page = page;
        d.draw->h_known = page || margin;
      }
    }
  } else if (name == "posOffset" || name == "align") {
    if (d.draw) {
      // Turns on drawing_text; the closing tag parses what was collected and turns it off again.
      d.capture = name == "align" ? DrawingState::Capture::Align : DrawingState::Capture::Offset;
      d.captured.clear();
    }
  } else if (name == "pctPosHOffset" || name == "pctPosVOffset") {
    // Word 2010's position as a share of the area it is measured from.
    if (d.draw) {
      // Sets the axis from its own name, so it does not depend on the positionH or positionV
      // before it.
      d.axis_v = name == "pctPosVOffset";
      d.capture = DrawingState::Capture::Percent;
      d.captured.clear();
    }
  } else if (name == "wrapNone") {
    if (d.draw) d.draw->wrap = 3;
  } else if (name == "wrapSquare" || name == "wrapTight" || name == "wrapThrough") {
    if (d.draw) d.draw->wrap = 1;
  } else if (name == "wrapTopAndBottom") {
    if (d.draw) d.draw->wrap = 2;
  } else if (name == "wrap") {
    if (d.draw) {
      auto type = xml::attr(p, "type");
      d.draw->wrap = !type                                                           ? 3
                     : *type == "square" || *type == "tight" || *type == "through" ? 1
                     : *type == "topAndBottom"                                      ? 2
                                                                                    : 3;
    }
  } else if (name == "wsp" || name == "pic") {
    // Must come before the fields below are cleared, since placing the box reads fit_text.
    if (name == "wsp") place_box();
    // Fill, line and size describe one shape; left over, they would be drawn on the next.
    d.fill.reset();
    d.line.reset();
    d.shape_size.reset();
    if (name == "wsp") d.has_text_box = d.fit_text = false;
  } else if (name == "bodyPr") {
    // Text that is not wrapped sets the width of its box.
    auto wrap = xml::attr(p, "wrap");
    d.fit_text = wrap && *wrap == "none";
  } else if (name == "wgp") {
    ++d.group_depth;
  } else if (name == "spPr") {
    d.in_sppr = true;
  } else if (name == "ext") {
    // Only an ext in the shape's properties is its size; one without cx and cy leaves the size as
    // it was.
    if (d.in_sppr)
      if (auto s = emu_size(p)) d.shape_size = s;
  } else if (name == "ln") {
    if (d.in_sppr) {
      d.in_ln = true;
      auto w = emu(p, "w");
      // Starts with a default colour that the line's solidFill replaces. A w of 12700 is 1 point;
      // widths are held between 0.25 and 12.
      d.line = FrameBorder{Rgb{}, w ? std::clamp(*w, 0.25f, 12.0f) : 0.75f};
    }
  } else if (name == "noFill") {
    // Only an outline needs removing: it exists as soon as ln opens, while a fill exists only once
    // a colour was read.
    if (d.in_ln) d.line.reset();
  } else if (name == "solidFill") {
    if (d.in_sppr) d.in_solid = true;
  } else if (name == "srgbClr" || name == "schemeClr" || name == "sysClr") {
    // Taken at its end, once its modifiers are applied.
    if (d.in_solid) {
      // A system colour's val is a name, so the colour last shown for it is used instead.
      auto v = xml::attr(p, name == "sysClr" ? "lastClr" : "val");
      d.color = !v ? std::nullopt : name == "schemeClr" ? scheme_color(*v) : xml::hex_color(*v);
    }
  } else if (name == "tint" || name == "shade" || name == "lumMod" || name == "lumOff") {
    if (d.in_solid && d.color) {
      auto v = xml::attr(p, "val");
      // Values are in thousandths of a percent, so 75000 is 0.75. Each modifier works on the
      // result of the one before, in file order.
      if (auto n = v ? xml::number(*v) : std::nullopt) d.color = xml::color_mod(*d.color, name, *n / 100000.0f);
    }
  } else if (name == "txbxContent") {
    d.has_text_box = true;
    // Boxes nested too deep are counted, not opened. Once one is skipped, those inside it are
    // counted too, so each closing tag matches its own opening.
    if (d.skipped_boxes || blocks_.size() >= kMaxNesting) ++d.skipped_boxes;
    else if (!charge()) refused_ = true;  // its frame is counted as it begins
    else blocks_.emplace_back();
  } else if (name == "blip" || name == "imagedata") {
    blip(p);
  } else if (name == "group" && d.dml_depth == 0) {
    vml_group(p);
  } else if ((name == "rect" || name == "roundrect" || name == "shape") && d.dml_depth == 0) {
    // Only VML: DrawingML's custom geometry has an a:rect of its own.
    place_box();
    auto style = xml::attr(p, "style").value_or("");
    auto vml = vml_shape(style, xml::attr(p, "fillcolor"), xml::attr(p, "stroked"), xml::attr(p, "strokecolor"),
                         xml::attr(p, "strokeweight"));
    // Runs after vml_shape so that the group's mapping replaces the size and position read from
    // the shape's own style.
    if (!d.vml_groups.empty()) in_group(style, vml);
    if (vml.size) d.picture_size = vml.size;
    d.shape_size.reset();
    d.has_text_box = false;
    d.fill = vml.fill;
    d.line = vml.line;
    d.fit_text = vml.fit_text;
    d.draw = std::move(vml.draw);
  } else if (name == "pgSz") {
    // The first page size in the document wins; later sections do not change it. Values are
    // twentieths of a point: 12240 is 612.
    if (!d.page.size_known) {
      d.page.size_known = true;
      if (auto v = xml::attr(p, "w"))
        if (auto n = xml::number(*v)) d.page.width = *n / 20.0f;
      if (auto v = xml::attr(p, "h"))
        if (auto n = xml::number(*v)) d.page.height = *n / 20.0f;
    }
    return false;
  } else if (name == "pgMar") {
    if (!d.page.margins_known) {
      d.page.margins_known = true;
      auto set = [&](float& field, const char* a) {
        if (auto v = xml::attr(p, a))
          if (auto n = xml::number(*v)) field = *n / 20.0f;
      };
      set(d.page.margin_left, "left");
      set(d.page.margin_right, "right");
      set(d.page.margin_top, "top");
      set(d.page.margin_bottom, "bottom");
    }
    return false;
  } else {
    return false;
  }
  return true;
}

// Closes what drawing_start opened. Depths and counters go down only when above 0, so a stray
// closing tag cannot wrap them round.
bool Walker::drawing_end(std::string_view name) {
  DrawingState& d = drawing_;
  if (name == "inline" || name == "anchor") {
    // The box must be placed while draw is still set; after the reset it would lose its position.
    place_box();
    if (d.dml_depth) --d.dml_depth;
    d.draw.reset();
  } else if ((name == "rect" || name == "roundrect" || name == "shape") && d.dml_depth == 0) {
    place_box();
    d.draw.reset();
  } else if (name == "posOffset" || name == "align" || name == "pctPosHOffset" || name == "pctPosVOffset") {
    if (d.capture != DrawingState::Capture::None && d.draw) {
      std::string_view text = xml::trim(d.captured);
      if (d.capture == DrawingState::Capture::Percent) {
        const PageGeom& g = d.page;
        // The share is of the page or of the space between its margins: 50000 on a page 792 high
        // with margins of 72 is half of 648, so 324.
        float area = d.axis_v ? (d.draw->v_page ? g.height : g.height - g.margin_top - g.margin_bottom)
                              : (d.draw->h_page ? g.width : g.width - g.margin_left - g.margin_right);
        float v = xml::number(text).value_or(0.0f) / 100000.0f * area;
        (d.axis_v ? d.draw->v_offset : d.draw->h_offset) = v;
      } else if (d.capture == DrawingState::Capture::Offset) {
        // Text that is not a number counts as an offset of 0.
        float v = xml::number(text).value_or(0.0f) / 12700.0f;
        (d.axis_v ? d.draw->v_offset : d.draw->h_offset) = v;
      } else {
        (d.axis_v ? d.draw->v_align : d.draw->h_align) = std::string(text);
      }
    }
    d.capture = DrawingState::Capture::None;
  } else if (name == "wgp") {
    if (d.group_depth) --d.group_depth;
  } else if (name == "group" && d.dml_depth == 0) {
    // Skipped groups are always the innermost ones open, so they are closed before a mapped one is
    // popped.
    if (d.flat_groups) --d.flat_groups;
    else if (!d.vml_groups.empty()) d.vml_groups.pop_back();
  } else if (name == "spPr") {
    d.in_sppr = d.in_ln = d.in_solid = false;
  } else if (name == "ln") {
    d.in_ln = false;
  } else if (name == "solidFill") {
    d.in_solid = false;
  } else if (name == "srgbClr" || name == "schemeClr" || name == "sysClr") {
    if (d.in_solid && d.color) {
      // A colour inside ln is the outline's, otherwise the fill. If noFill removed the outline,
      // the colour is dropped.
      if (!d.in_ln) d.fill = d.color;
      else if (d.line) d.line->color = *d.color;
    }
    d.color.reset();
  } else if (name == "txbxContent") {
    if (d.skipped_boxes) --d.skipped_boxes;
    else end_text_box();
  } else if (name == "wsp") {
    // Text first, then the bare shape; end_shape does nothing when the shape had a text box.
    place_box();
    end_shape();
  } else {
    return false;
  }
  return true;
}

// Puts a finished block where the text now stands: in the open block list when no paragraph is
// open, else with the paragraph's floats or its inline blocks. Paid means charge() was already
// called for it.
void Walker::place_object(Block b, bool floating, bool paid) {
  // When the charge is refused the block is dropped.
  if (!paid && !charge()) return;
  if (paras_.empty()) {
    blocks_.back().push_back(std::move(b));
  } else if (floating) {
    ParaState& para = paras_.back();
    // Notes the frame's index, order and page box for stack_frames. The index is the float count
    // before the push below, so this must come first.
    if (const auto* f = std::get_if<Frame>(&b.v); f && drawing_.draw && drawing_.draw->z)
      para.stacked.push_back({para.float_blocks.size(), *drawing_.draw->z,
                              page_box(*drawing_.draw, f->width, f->min_height, drawing_.page)});
    para.float_blocks.push_back(std::move(b));
  } else {
    paras_.back().inline_blocks.push_back(std::move(b));
  }
}

std::optional<Rgb> Walker::scheme_color(std::string_view name) const {
  // Word's default mapping of the text and background colours to the theme's.
  std::string_view slot = name == "bg1" ? "lt1" : name == "tx1" ? "dk1" : name == "bg2" ? "lt2" : name == "tx2" ? "dk2" : name;
  auto it = theme_colors_.find(slot);
  if (it == theme_colors_.end()) return std::nullopt;
  return it->second;
}

// Reorders the floats so that later ones lie on top: those behind the text first, then by z. Only
// anchored frames trade places. Returns how many box comparisons were made.
size_t stack_frames(std::vector<Block>& floats, const std::vector<Stacked>& stacked) {
  struct Item {
    size_t at;
    int64_t z;
    bool behind;
  };
  std::vector<Item> items;
  std::vector<std::pair<const Stacked*, Frame*>> boxes;  // frames the text flows around
  std::vector<const Stacked*> fronts;                    // what such a frame can lie over
  for (const Stacked& s : stacked) {
    // An index past the end, or a block that is not a frame, is passed over.
    auto* f = s.at < floats.size() ? std::get_if<Frame>(&floats[s.at].v) : nullptr;
    if (!f) continue;
    if (const auto* a = std::get_if<pos::Anchored>(&f->pos)) {
      items.push_back({s.at, s.z, a->behind});
      if (!a->behind && s.box) fronts.push_back(&s);
    } else if (s.box) {
      boxes.emplace_back(&s, f);
    }
  }
  auto overlap = [](const std::array<float, 4>& a, const std::array<float, 4>& b) {
    // Strict comparison: boxes that only share an edge do not overlap.
    return a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
  };
  size_t compared = 0;
  if (!fronts.empty()) {
    // The binary search below needs this order.
    std::stable_sort(fronts.begin(), fronts.end(), [](const Stacked* a, const Stacked* b) { return a->z < b->z; });
    for (size_t n = 0; n < boxes.size(); ++n) {
      // Asked once in 1024 boxes. On a stop the floats keep their order, though frames handled so
      // far may already have a new position.
      if ((n & 1023) == 0 && tavix_core::stop_requested()) return compared;
      const Stacked& s = *boxes[n].first;
      // The drawings stacked right below it, the nearest first.
      auto below = std::lower_bound(fronts.begin(), fronts.end(), s.z,
                                    [](const Stacked* o, int64_t z) { return o->z < z; });
      bool over = false;
      // The search gave the first drawing at the same z or higher, so stepping back visits lower
      // ones only. The limit keeps the work in proportion to the number of boxes.
      for (size_t k = 0; k < kStackLook && below != fronts.begin() && !over; ++k) {
        --below;
        ++compared;
        over = overlap(*(*below)->box, *s.box);
      }
      if (!over) continue;
      pos::Anchored a;
      // page_box measured from the page's corner, so both axes must be read from there.
      a.x_from_page = a.y_from_page = true;
      a.x = (*s.box)[0];
      a.y = (*s.box)[1];
      boxes[n].second->pos = a;
      items.push_back({s.at, s.z, false});
    }
  }
  // One item has nothing to trade places with; positions changed above stay.
  if (items.size() < 2) return compared;
  // Document order gives ascending slots, and the stable sort that follows keeps it for drawings
  // with the same z.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.at < b.at; });
  std::vector<size_t> slots;
  for (const Item& i : items) slots.push_back(i.at);
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.behind != b.behind ? a.behind : a.z < b.z; });
  // Everything is moved out before anything is put back, or a slot could be overwritten before it
  // is read. Items at 0, 2 and 3 with z 5, 1 and 3 return as 2, 3, 0, and block 1 stays put.
  std::vector<Block> moved;
  moved.reserve(items.size());
  for (const Item& i : items) moved.push_back(std::move(floats[i.at]));
  for (size_t k = 0; k < slots.size(); ++k) floats[slots[k]] = std::move(moved[k]);
  return compared;
}

void Walker::blip(const px::Parser& p) {
  if (tavix_core::stop_requested()) {
    // Marks the result as cut short, since this picture is left out.
    capped_ = true;
    return;
  }
  auto id = xml::attr(p, "embed");
  // DrawingML names the picture in embed, VML's imagedata by a relationship id.
  if (!id) id = xml::rel_id(p);
  if (!id) return;
  auto rel = rels_.find(*id);
  // Pictures outside the package are never fetched.
  if (rel == rels_.end() || rel->second.external) return;
  auto block = picture(xml::resolve_part("word", rel->second.target));
  if (!block) return;
  auto* image = std::get_if<Image>(&block->v);
  // Not an image means a placeholder paragraph, which goes in line whatever the anchor says.
  if (!image) {
    place_object(std::move(*block), false);
    return;
  }
  const DrawingState& d = drawing_;
  image->alt = d.alt;
  if (d.picture_size) {
    image->width = d.picture_size->first;
    image->height = d.picture_size->second;
  }
  // An unknown size counts as 100 by 100 for the frame only; the image's own size is then left
  // unset.
  float w = d.picture_size ? d.picture_size->first : 100, h = d.picture_size ? d.picture_size->second : 100;
  Placement where = place(d.draw, w, d.page);
  if (!where) {
    place_object(std::move(*block), false);
    return;
  }
  Frame f;
  f.blocks.push_back(std::move(*block));
  // place() gives a position only when draw is set, so it can be read here.
  f.margins = d.draw->margins;
  f.pos = *where;
  f.width = w;
  f.min_height = h;
  place_object(std::move(f), true);
}

// The picture of a part, its placeholder, or nothing when the part is not in
// the package.
std::optional<Block> Walker::picture(const std::string& part) {
  if (!zip_) return std::nullopt;
  Pictures& store = *pictures_;
  // Each part is read once. Failures are stored as well, so a broken picture used many times is
  // not unpacked again.
  auto it = store.parts.find(part);
  if (it == store.parts.end()) {
    Pictures::Loaded loaded;
    auto size = container::zip_size(*zip_, part);
    auto mime = xml::image_mime(part);
    std::string ext = ext_lower(part);
    if (!size) {
      // nothing to show
    } else if (!mime && ext != "emf" && ext != "wmf") {
      loaded.placeholder = kPicturePlaceholder;
    } else if (*size > limits_.max_picture) {
      // A metafile is too large to read as much as a picture is.
      loaded.placeholder = kPictureTooLarge;
    } else if (store.total + std::min<uint64_t>(*size, limits_.max_picture) > kPictureTotal) {
      // Not read at all: the document's pictures have used up the total.
      loaded.placeholder = kPictureTooLarge;
    } else {
      auto bytes = container::zip_part(*zip_, part, limits_.max_picture);
      // Both a failed read and a part without usable content end in the placeholder.
      if (!bytes || !*bytes) {
        loaded.placeholder = kPicturePlaceholder;
      } else if (mime) {
        loaded.data = std::make_shared<const std::vector<uint8_t>>(std::move(**bytes));
        loaded.mime = *mime;
      } else if (auto svg = emf::metafile_to_svg(**bytes)) {
        // Metafiles are stored as SVG, so the conversion runs once per part.
        loaded.data = std::make_shared<const std::vector<uint8_t>>(svg->begin(), svg->end());
        loaded.mime = "image/svg+xml";
      } else {
        loaded.placeholder = kPicturePlaceholder;
      }
    }
    it = store.parts.emplace(part, std::move(loaded)).first;
  }
  const Pictures::Loaded& l = it->second;
  if (!l.data) {
    // Neither data nor placeholder means the part was not in the package.
    if (!l.placeholder) return std::nullopt;
    return placeholder(l.placeholder);
  }
  // Every copy in the model counts, so one picture shown many times cannot
  // make the model grow without end.
  if (store.total + l.data->size() > kPictureTotal) return placeholder(kPictureTooLarge);
  store.total += l.data->size();
  Image img;
  // The bytes are copied; the store keeps its own for the next use of the part.
  img.data = *l.data;
  img.mime = l.mime;
  return Block(std::move(img));
}

// Makes a frame of the blocks collected since txbxContent opened, with the shape's fill and line.
void Walker::end_text_box() {
  std::vector<Block> content;
  // The bottom list is the document's own and is never taken.
  if (blocks_.size() > 1) {
    content = std::move(blocks_.back());
    blocks_.pop_back();
  }
  DrawingState& d = drawing_;
  // Any block that is not a paragraph counts as content; a box with no blocks at all is blank.
  bool blank = std::all_of(content.begin(), content.end(), [](const Block& b) {
    const auto* para = std::get_if<Para>(&b.v);
    return para && std::none_of(para->runs.begin(), para->runs.end(),
                                [](const Run& r) { return xml::has_non_space(r.text); });
  });
  if (!d.fill && !d.line && blank) return;
  // The shape's own size comes first, then that of the drawing or VML shape, then 150 by 50.
  auto size = d.shape_size ? d.shape_size : d.picture_size ? d.picture_size : std::pair(150.0f, 50.0f);
  Frame f;
  f.blocks = std::move(content);
  if (d.draw) f.margins = d.draw->margins;
  f.border = d.line;
  f.background = d.fill;
  f.width = size->first;
  f.min_height = size->second;
  // The box waits because elements after its text, such as a wrap or bodyPr, can still change
  // where and how it is placed.
  if (d.draw) {
    // Only one box can wait, so an earlier one is placed before it is replaced.
    place_box();
    d.box = std::move(f);
    return;
  }
  f.pos = place(d.draw, f.width, d.page).value_or(pos::Inline{});
  place_object(std::move(f), true, true);
}

// Places the waiting text box, if any. Safe to call at any boundary between drawings, as long as
// draw and fit_text still belong to the box.
void Walker::place_box() {
  DrawingState& d = drawing_;
  if (!d.box) return;
  Frame f = std::move(*d.box);
  d.box.reset();
  f.pos = place(d.draw, f.width, d.page).value_or(pos::Inline{});
  const bool fit = d.fit_text;
  // Already charged when its text began, so the push cannot be refused and the last block below is
  // this frame.
  place_object(std::move(f), true, true);
  // Placed by the shape's own width; drawn as wide as its unwrapped text.
  std::vector<Block>& into = paras_.empty() ? blocks_.back() : paras_.back().float_blocks;
  if (auto* placed = fit && !into.empty() ? std::get_if<Frame>(&into.back().v) : nullptr) {
    placed->width = 0;
    placed->nowrap = true;
  }
}

// Draws a shape that has no text: on its own as an empty frame, in a group as the border and
// background of a picture.
void Walker::end_shape() {
  DrawingState& d = drawing_;
  if (d.has_text_box || (!d.fill && !d.line)) return;
  if (d.group_depth == 0) {
    if (!d.shape_size) return;
    Placement where = place(d.draw, d.shape_size->first, d.page);
    // Without a position such a shape is not drawn, not even in line.
    if (!where) return;
    Frame f;
    f.margins = d.draw->margins;
    f.border = d.line;
    f.background = d.fill;
    f.pos = *where;
    f.width = d.shape_size->first;
    f.min_height = d.shape_size->second;
    place_object(std::move(f), true);
    return;
  }
  // In a group, the shape can lend its looks only to the float placed last, and only if that frame
  // holds a single image.
  if (paras_.empty() || paras_.back().float_blocks.empty()) return;
  auto* f = std::get_if<Frame>(&paras_.back().float_blocks.back().v);
  if (!f || f->blocks.size() != 1 || !std::holds_alternative<Image>(f->blocks.front().v)) return;
  // What the frame already has is kept, so the first shape to set a border or background wins.
  if (!f->border) f->border = d.line;
  if (!f->background) f->background = d.fill;
}

}  // namespace tavix_render::docx
