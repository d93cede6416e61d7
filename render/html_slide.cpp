// One slide as a positioned box with its shapes: CSS boxes for text,
// tables, pictures, rectangles, ellipses and rounded boxes; SVG for lines
// and free paths. Sizes are written as the model holds them.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <variant>

#include "render/html.hpp"

namespace tavix_render::html {

namespace {

// A picture painted as the background of a slide or a shape: the class
// whose rule holds the picture, kept once for the page however many boxes
// show it, and the box's own sizing; nothing when it no longer fits.
struct Painted {
  std::string cls, css;
};
std::optional<Painted> cover_css(Writer& w, const Image& img) {
  auto cls = fill_class(w, img);
  if (!cls) return std::nullopt;
  Painted c{std::move(*cls), {}};
  if (img.cover == Cover::Stretch) {
    c.css = "background-size:100% 100%;background-repeat:no-repeat;";
    return c;
  }
  const bool sized = img.width && img.height;
  c.css = "background-size:" + (sized ? num(*img.width) + "pt " + num(*img.height) + "pt" : std::string("auto")) + ";";
  c.css += img.cover == Cover::Tile ? "background-repeat:repeat;"
                                    : "background-repeat:no-repeat;background-position:center;";
  return c;
}

void close_lists(Writer& w, std::vector<uint8_t>& lists) {
  for (; !lists.empty(); lists.pop_back()) w.out += lists.back() == 1 ? "</ol>" : "</ul>";
}

void write_paras(Writer& w, const std::vector<Para>& paras) {
  std::vector<uint8_t> lists;
  for (const Para& p : paras) write_para(w, p, lists);
  close_lists(w, lists);
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// A cell's padding on one side, less half the border drawn there.
float inner_padding(float padding, const std::optional<SlideBorder>& border) {
  float v = border ? padding - border->width / 2 : padding;
  return v > 0 ? v : 0.0f;
}

void write_slide_table(Writer& w, const body::Table& t) {
  float sum = 0;
  for (float x : t.widths) sum += x;
  w.out += "<table style=\"table-layout:fixed;border-collapse:collapse;width:" + num(sum) + "pt\"><colgroup>";
  for (float x : t.widths) w.out += "<col style=\"width:" + num(x) + "pt\">";
  w.out += "</colgroup>";
  static constexpr const char* kSides[4] = {"left", "top", "right", "bottom"};
  for (const SlideRow& row : t.rows) {
    if (w.full()) break;
    w.out += "<tr style=\"height:" + num(row.height) + "pt\">";
    for (const SlideCell& c : row.cells) {
      if (c.covered) continue;
      w.out += "<td";
      if (c.colspan > 1) w.out += " colspan=\"" + std::to_string(std::min<uint32_t>(c.colspan, 1000)) + "\"";
      if (c.rowspan >= 2) w.out += " rowspan=\"" + std::to_string(std::min<uint32_t>(c.rowspan, 1000)) + "\"";
      const char* valign = c.anchor == 1 ? "middle" : c.anchor == 2 ? "bottom" : "top";
      const auto& b = c.borders;
      const auto& p = c.padding;  // left, top, right, bottom
      w.out += std::string(" style=\"vertical-align:") + valign + ";padding:" + num(inner_padding(p[1], b[1])) +
               "pt " + num(inner_padding(p[2], b[2])) + "pt " + num(inner_padding(p[3], b[3])) + "pt " +
               num(inner_padding(p[0], b[0])) + "pt;overflow-wrap:anywhere;";
      if (c.fill) w.out += "background:" + hex(*c.fill) + ";";
      for (size_t s = 0; s < 4; ++s) {
        if (b[s]) w.out += std::string("border-") + kSides[s] + ":" + num(b[s]->width) + "pt solid " + hex(b[s]->color) + ";";
        else w.out += std::string("border-") + kSides[s] + ":none;";
      }
      w.out += "\">";
      write_paras(w, c.paras);
      w.out += "</td>";
    }
    w.out += "</tr>";
  }
  w.out += "</table>";
}

void write_svg_geometry(Writer& w, const Shape& s, const Geom& g, size_t index) {
  std::string stroke;
  if (s.line)
    stroke = " stroke=\"" + hex(s.line->color) + "\" stroke-width=\"" + num(s.line->width) +
             "\" vector-effect=\"non-scaling-stroke\" stroke-linejoin=\"round\"";
  if (const auto* path = std::get_if<geom::Path>(&g)) {
    const std::string paint = s.fill ? hex(*s.fill) : "none";
    w.out += "<svg viewBox=\"0 0 " + num(path->w) + " " + num(path->h) +
             "\" preserveAspectRatio=\"none\" style=\"position:absolute;left:0;top:0;width:100%;height:100%;"
             "overflow:visible\"><path d=\"" + esc(trim(path->d)) + "\" fill=\"" + paint +
             "\" fill-rule=\"evenodd\"" + stroke + "/></svg>";
    return;
  }
  const std::string id = "ar" + std::to_string(index);
  std::string defs, markers;
  if (s.arrow_start || s.arrow_end)
    defs = "<defs><marker id=\"" + id +
           "\" viewBox=\"0 0 10 10\" refX=\"7\" refY=\"5\" markerWidth=\"4\" markerHeight=\"4\" "
           "orient=\"auto-start-reverse\" markerUnits=\"strokeWidth\"><path d=\"M0 0L10 5L0 10z\" fill=\"" +
           (s.line ? hex(s.line->color) : std::string("#000")) + "\"/></marker></defs>";
  if (s.arrow_start) markers += " marker-start=\"url(#" + id + ")\"";
  if (s.arrow_end) markers += " marker-end=\"url(#" + id + ")\"";
  // A level or upright line has a box of no height or width: an SVG of no
  // size is never painted, so it gets at least a pixel and the line stays
  // on the box's edge.
  const char* x2 = s.width > 0 ? "100%" : "0";
  const char* y2 = s.height > 0 ? "100%" : "0";
  w.out += "<svg style=\"position:absolute;left:0;top:0;width:100%;height:100%;min-width:1px;min-height:1px;"
           "overflow:visible\">" + defs + "<line x1=\"0\" y1=\"0\" x2=\"" + x2 + "\" y2=\"" + y2 + "\"" + stroke + markers +
           "/></svg>";
}

void write_shape(Writer& w, const Shape& s, size_t index) {
  const bool svg = s.geom && (std::holds_alternative<geom::Path>(*s.geom) || std::holds_alternative<geom::Line>(*s.geom));
  const auto* text = std::get_if<body::Text>(&s.body);
  const auto* table = std::get_if<body::Table>(&s.body);
  const auto* picture = std::get_if<body::Picture>(&s.body);

  std::string background, cls;
  if (!svg) {
    if (s.fill_image) {
      auto cover = cover_css(w, *s.fill_image);
      if (!cover) return;  // the page is full
      cls = " " + cover->cls;
      background = std::move(cover->css);
    } else if (s.gradient) {
      background = "background:" + gradient_css(*s.gradient) + ";";
    } else if (s.fill) {
      background = "background:" + hex(*s.fill) + ";";
    }
  }

  std::string box;
  if (text) {
    const char* justify = s.anchor == 1 ? "center" : s.anchor == 2 ? "flex-end" : "flex-start";
    // Insets are kept left, top, right, bottom; CSS wants top, right, bottom, left.
    const std::array<float, 4> in = s.insets.value_or(std::array<float, 4>{7.2f, 3.6f, 7.2f, 3.6f});
    box = std::string("display:flex;flex-direction:column;justify-content:") + justify + ";padding:" + num(in[1]) +
          "pt " + num(in[2]) + "pt " + num(in[3]) + "pt " + num(in[0]) + "pt;overflow:visible;" +
          (s.wrap ? "" : "white-space:nowrap;");
  } else if (table || svg) {
    box = "overflow:visible;";
  }
  if (s.geom) {
    if (std::holds_alternative<geom::Ellipse>(*s.geom)) {
      box += "border-radius:50%;";
    } else if (const auto* rr = std::get_if<geom::RoundRect>(&*s.geom)) {
      box += "border-radius:" + num(rr->radius * std::min(s.width, s.height)) + "pt;";
    }
  }
  if (!svg && s.line) box += "border:" + num(s.line->width) + "pt solid " + hex(s.line->color) + ";";
  std::string transform;
  if (s.rotation != 0) transform += "rotate(" + num(s.rotation) + "deg) ";
  // Text boxes and tables keep their reading direction.
  if (!text && !table && (s.flip_h || s.flip_v))
    transform += std::string("scale(") + (s.flip_h ? "-1" : "1") + "," + (s.flip_v ? "-1" : "1") + ")";
  while (!transform.empty() && transform.back() == ' ') transform.pop_back();
  if (!transform.empty()) box += "transform:" + transform + ";";
  // A frame or line with nothing inside lets the pointer through to the text
  // it stands over, as the eye sees it.
  if (std::holds_alternative<body::Empty>(s.body) && !s.fill && !s.gradient && !s.fill_image)
    box += "pointer-events:none;";

  w.out += "<div class=\"shape" + cls + "\"" + (text && s.shrink ? " data-fit=\"1\"" : "") + " style=\"left:" + num(s.x) + "pt;top:" + num(s.y) +
           "pt;width:" + num(s.width) + "pt;height:" + num(s.height) + "pt;" + background + box + "\">";
  if (svg) write_svg_geometry(w, s, *s.geom, index);
  // Lines that keep their tabs stay unbroken too where the box's text is not wrapped.
  w.nowrap = text && !s.wrap;
  if (text && svg) {
    // The outline is positioned, so it would paint over text in the flow.
    w.out += "<div style=\"position:relative\">";
    write_paras(w, text->paras);
    w.out += "</div>";
  } else if (text) {
    write_paras(w, text->paras);
  } else if (table) {
    write_slide_table(w, *table);
  } else if (picture) {
    const Image& img = picture->image;
    if (const auto& c = s.crop) {
      // The whole picture, scaled so that its kept part fills the box and
      // moved so that part lies in it; the box clips the rest (WebKit has
      // no object-view-box).
      const float kept_w = std::max(1 - (*c)[3] - (*c)[1], 0.01f), kept_h = std::max(1 - (*c)[0] - (*c)[2], 0.01f);
      const size_t at = w.out.size();
      w.out += "<img";
      if (write_src(w, img))
        w.out += " alt=\"" + esc(img.alt) + "\" style=\"position:absolute;max-width:none;max-height:none;width:" +
                 num(100 / kept_w) + "%;height:" + num(100 / kept_h) + "%;left:" + num(-(*c)[3] / kept_w * 100) +
                 "%;top:" + num(-(*c)[0] / kept_h * 100) + "%\">";
      else
        w.out.resize(at);
    } else {
      write_image(w, img);
    }
  }
  w.nowrap = false;
  w.out += "</div>";
}

}  // namespace

std::string gradient_css(const Gradient& g) {
  std::string out = "linear-gradient(" + num(180 - g.angle) + "deg,";
  for (size_t i = 0; i < g.stops.size(); ++i) {
    const GradientStop& st = g.stops[i];
    if (i > 0) out += ",";
    const float pct = std::isnan(st.pos) ? 0.0f : std::round(std::clamp(st.pos, 0.0f, 1.0f) * 100);
    out += hex(st.color) + " " + num(pct) + "%";
  }
  out += ")";
  return out;
}

void write_slide(Writer& w, const Slide& slide) {
  // The picture wins over the gradient: the gradient is not written beside
  // it, as a declaration of the box's own would hide the picture's rule.
  std::optional<Painted> cover;
  if (slide.bg_image) cover = cover_css(w, *slide.bg_image);
  w.out += std::string("<div class=\"slide") + (cover ? " " + cover->cls : "") + "\" style=\"width:" +
           num(slide.width) + "pt;height:" + num(slide.height) +
           "pt;background-color:" + (slide.bg_color ? hex(*slide.bg_color) : std::string("#ffffff"));
  if (cover) {
    w.out += ";" + cover->css;
    w.out.pop_back();
  } else if (slide.bg_gradient) {
    w.out += ";background-image:" + gradient_css(*slide.bg_gradient);
  }
  w.out += "\">";
  for (size_t i = 0; i < slide.shapes.size() && !w.full(); ++i) write_shape(w, slide.shapes[i], i);
  w.out += "</div>";
}

}  // namespace tavix_render::html
