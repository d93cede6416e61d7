#include "render/wmf_svg.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <variant>
#include <vector>

#include "formats/metafile_header.hpp"
#include "formats/symbol_font.hpp"
#include "core/deadline_thread.hpp"
#include "formats/text_codec.hpp"
#include "render/emf_svg.hpp"
#include "render/metafile_arc.hpp"
#include "render/svg_text.hpp"

namespace tavix_render::wmf {

namespace {

using emf::base64;
using emf::color;
using emf::escape;
using emf::num;

constexpr size_t kBodyCap = size_t(16) << 20;  // elements dropped beyond this
constexpr uint64_t kMaxRecords = 500'000;
constexpr size_t kMaxFace = 32;  // a face name longer than LOGFONT allows is cut
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;

// One record's bytes. Every read is bounds-checked and gives 0 outside.
class Rec {
 public:
  Rec(const uint8_t* p, uint64_t n) : p_(p), n_(n) {}
  uint64_t size() const { return n_; }
  bool fits(uint64_t off, uint64_t len) const { return off <= n_ && len <= n_ - off; }
  uint8_t u8(uint64_t off) const { return fits(off, 1) ? p_[off] : 0; }
  uint16_t u16(uint64_t off) const {
    return fits(off, 2) ? uint16_t(p_[off] | p_[off + 1] << 8) : 0;
  }
  int16_t i16(uint64_t off) const { return int16_t(u16(off)); }
  uint32_t u32(uint64_t off) const { return uint32_t(u16(off)) | uint32_t(u16(off + 2)) << 16; }
  std::span<const uint8_t> from(uint64_t off) const {
    return off <= n_ ? std::span<const uint8_t>(p_ + off, size_t(n_ - off))
                     : std::span<const uint8_t>();
  }

 private:
  const uint8_t* p_;
  uint64_t n_;
};

struct Point {
  double x = 0, y = 0;
};

// White space in every 8-bit set a font names (0x85 is an ellipsis in
// windows-1252, and a glyph in a face of symbols).
bool is_white_byte(uint8_t c) {
  return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0xA0;
}

std::string latin1(std::span<const uint8_t> bytes) {
  std::string out;
  for (uint8_t b : bytes) tavix_formats::append_utf8(out, b);
  return out;
}

// A created pen, brush or font; `Other` holds the slot of a palette, pattern
// brush or region, which selecting ignores.
struct Object {
  struct Pen {
    bool visible = true;
    uint32_t color = 0;
    const char* dash = "";
    double width = 1.0;
  };
  struct Brush {
    bool visible = true;
    uint32_t color = 0xFFFFFF;
    std::optional<uint16_t> hatch;  // a hatched brush's lines
  };
  struct Font {
    std::string family = "sans-serif";
    tavix_formats::SymbolFace symbols = tavix_formats::SymbolFace::None;
    double size = 12;
    double escapement = 0;
    bool bold = false, italic = false, underline = false;
    uint8_t charset = 1;  // DEFAULT_CHARSET
  };
  struct Other {};
  std::variant<Pen, Brush, std::shared_ptr<const Font>, Other> kind;
};

struct Frame {
  Point org, ext;
};

// The drawing state that saving copies. The font is shared, not copied.
struct Dc {
  std::shared_ptr<const Object::Font> font;
  Object::Brush brush;
  Object::Pen pen;
  Point window_org, window_ext;
  // The viewport in the frame's units, once a record scales or moves it;
  // until then the frame is the viewport. A player sets MM_ANISOTROPIC.
  std::optional<Frame> viewport;
  uint16_t map_mode = 8;
  Point position;
  uint32_t text_color = 0;
  uint16_t text_align = 0;
  bool even_odd = true;
  // What shows between a hatch's lines: the background colour when opaque.
  bool bk_opaque = true;
  uint32_t bk_color = 0xFFFFFF;
};

struct Svg {
  std::optional<Frame> frame;
  std::vector<Dc> stack;
  std::vector<std::optional<Object>> objects;
  std::set<size_t> free;  // emptied slots, lowest first
  std::string body;
  std::string defs;
  emf::Hatches hatches;
  double pixel = 1;  // logical units to a pixel, by the placeable header
  Dc dc;

  bool full() const { return body.size() >= kBodyCap; }

  void put(const std::string& element) {
    if (!full()) body += element;
  }

  // The first drawing operation fixes the frame to the window in force.
  const Frame& fix_frame() {
    if (!frame) frame = Frame{dc.window_org, dc.window_ext};
    return *frame;
  }

  Point map(Point p) {
    const Frame& f = dc.viewport ? *dc.viewport : fix_frame();
    fix_frame();
    const double sx = dc.window_ext.x == 0 ? 1 : f.ext.x / dc.window_ext.x;
    const double sy = dc.window_ext.y == 0 ? 1 : f.ext.y / dc.window_ext.y;
    return {f.org.x + (p.x - dc.window_org.x) * sx, f.org.y + (p.y - dc.window_org.y) * sy};
  }

  // A viewport scaled or moved as the file says, in the frame's units: the
  // frame is fixed to the window in force, which the viewport starts as. A
  // picture made of others (a chart's two pies) places each part so.
  Frame* viewport() {
    if (!dc.viewport) {
      if (!frame && (dc.window_ext.x == 0 || dc.window_ext.y == 0)) return nullptr;
      dc.viewport = fix_frame();
    }
    return &*dc.viewport;
  }

  // Whether the drawing is mirrored once from the frame to the page.
  bool mirrored() const { return frame && ((frame->ext.x < 0) != (frame->ext.y < 0)); }

  // Size factor for pen widths and font sizes.
  double k() const {
    const Point fe = dc.viewport ? dc.viewport->ext : frame ? frame->ext : dc.window_ext;
    auto mean = [](Point e) {
      return (std::max(std::fabs(e.x), 1.0) + std::max(std::fabs(e.y), 1.0)) / 2;
    };
    return mean(fe) / mean(dc.window_ext);
  }

  // The brush as a fill: its colour, or its hatch as a pattern (eight pixels
  // to a cell) over the background colour when the mode is opaque.
  std::string brush_paint() {
    const Object::Brush& b = dc.brush;
    if (!b.hatch || *b.hatch > 5) return color(b.color);
    const auto back = dc.bk_opaque ? std::optional<uint32_t>(dc.bk_color) : std::nullopt;
    return hatches.fill(defs, *b.hatch, b.color, back, 8 * pixel);
  }

  std::string paint(bool fill) {
    std::string a = fill && dc.brush.visible ? " fill=\"" + brush_paint() + "\""
                                             : std::string(" fill=\"none\"");
    if (dc.even_odd) a += " fill-rule=\"evenodd\"";
    if (dc.pen.visible) {
      a += " stroke=\"" + color(dc.pen.color) + "\" stroke-width=\"" +
           num(std::max(dc.pen.width * k(), 0.2)) + "\"";
      if (*dc.pen.dash) a += std::string(" stroke-dasharray=\"") + dc.pen.dash + "\"";
    } else {
      a += " stroke=\"none\"";
    }
    return a;
  }

  std::string points(const std::vector<Point>& pts) {
    std::string s;
    for (Point p : pts) {
      const Point m = map(p);
      if (!s.empty()) s += ' ';
      s += num(m.x) + "," + num(m.y);
    }
    return s;
  }

  void free_slot(Object obj) {
    if (!free.empty()) {
      objects[*free.begin()] = std::move(obj);
      free.erase(free.begin());
    } else {
      objects.emplace_back(std::move(obj));
    }
  }

  void delete_object(size_t index) {
    if (index >= objects.size() || !objects[index]) return;
    objects[index].reset();
    free.insert(index);
  }

  void select(size_t index) {
    if (index >= objects.size() || !objects[index]) return;
    const auto& kind = objects[index]->kind;
    if (auto* p = std::get_if<Object::Pen>(&kind)) dc.pen = *p;
    if (auto* b = std::get_if<Object::Brush>(&kind)) dc.brush = *b;
    if (auto* f = std::get_if<std::shared_ptr<const Object::Font>>(&kind)) dc.font = *f;
  }

  // The mapped box of two corners: x, y, width, height.
  std::array<double, 4> box(double left, double top, double right, double bottom) {
    const Point a = map({left, top}), b = map({right, bottom});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
  }
};

// A string's bytes as the characters its font shows.
std::string text_of(const Object::Font& font, std::span<const uint8_t> bytes) {
  if (!tavix_formats::has_code_table(font.symbols)) return svg_text::ansi_text(font.charset, bytes);
  std::string out;
  for (uint8_t b : bytes)
    if (const char32_t c = svg_text::symbol_glyph(font.symbols, b)) tavix_formats::append_utf8(out, c);
  return out;
}

// The pieces of a text its spacing values set apart: a new piece where a
// character moves the next one on by more than the font's size, or back, as
// equation editors space their letters. Each is the first byte and its
// offset from the text's start; one piece when nothing stands apart.
std::vector<std::pair<size_t, double>> pieces(const std::vector<double>& glyph_x, double size) {
  std::vector<std::pair<size_t, double>> out{{0, 0}};
  for (size_t i = 1; i + 1 < glyph_x.size(); ++i) {
    const double step = glyph_x[i] - glyph_x[i - 1];
    if (step > size || step < 0) out.emplace_back(i, glyph_x[i]);
  }
  return out;
}

// The room a piece of bytes [from, to) takes by its spacing values, none for
// a single byte. The advance of its last byte counts as it is for a letter
// (a bold W may take a little more than the font's size); a gap that sets the
// next piece apart, or a step back, counts as the piece's mean advance.
double piece_room(const std::vector<double>& glyph_x, size_t from, size_t to, double size) {
  if (to - from < 2) return 0;
  const double inner = glyph_x[to - 1] - glyph_x[from];
  const double last = glyph_x[to] - glyph_x[to - 1];
  return inner + (last > 1.25 * size || last < 0 ? inner / double(to - from - 1) : last);
}

// `glyph_x`, when given, holds each byte's offset from x along the baseline
// (the record's spacing values added up); pieces that stand apart are each
// written where the metafile put them.
void text_at(Svg& s, std::span<const uint8_t> bytes, double x, double y,
             const std::vector<double>* glyph_x = nullptr) {
  if (std::all_of(bytes.begin(), bytes.end(), is_white_byte)) return;  // empty too
  static const Object::Font kDefault{};
  const Object::Font& font = s.dc.font ? *s.dc.font : kDefault;
  const double px = font.size * s.k();
  const Point at = s.map({x, y});
  const unsigned valign = s.dc.text_align & 0x18;
  const double baseline = valign == 8 ? at.y - 0.2 * px : valign == 0x18 ? at.y : at.y + 0.8 * px;
  const unsigned halign = s.dc.text_align & 6;
  const char* anchor = halign == 2 ? "end" : halign == 6 ? "middle" : "start";
  const auto apart = glyph_x ? pieces(*glyph_x, font.size) : std::vector<std::pair<size_t, double>>{};
  std::string style = "font-family:" + font.family + ";font-size:" + num(px) + "px;";
  if (font.bold) style += "font-weight:bold;";
  if (font.italic) style += "font-style:italic;";
  if (font.underline) style += "text-decoration:underline;";
  std::string rotate;
  if (font.escapement != 0)
    rotate = " transform=\"rotate(" + num(-font.escapement / 10) + " " + num(at.x) + " " +
             num(baseline) + ")\"";
  if (s.full()) return;
  if (apart.size() > 1) {
    // Each piece starts a chunk of its own, so the alignment is applied to
    // the offsets and every piece is written from its start.
    const double width = glyph_x->back();
    const double shift = halign == 2 ? -width : halign == 6 ? -width / 2 : 0;
    std::string spans;
    const double sx = std::fabs(s.map({1, 0}).x - s.map({0, 0}).x);
    for (size_t i = 0; i < apart.size(); ++i) {
      const size_t from = apart[i].first, to = i + 1 < apart.size() ? apart[i + 1].first : bytes.size();
      spans += "<tspan x=\"" + num(s.map({x + shift + apart[i].second, y}).x) + "\"";
      // Each piece of two characters or more is fitted to its spacing, so that
      // a face wider than the file's cannot run it into the next piece.
      if (const double room = piece_room(*glyph_x, from, to, font.size) * sx; room > 0 && room < 1'000'000)
        spans += " textLength=\"" + num(room) + "\" lengthAdjust=\"spacingAndGlyphs\"";
      spans += ">" + svg_text::flowing(text_of(font, bytes.subspan(from, to - from))) + "</tspan>";
    }
    s.put("<text x=\"" + num(s.map({x + shift, y}).x) + "\" y=\"" + num(baseline) +
          "\" text-anchor=\"start\" fill=\"" + color(s.dc.text_color) + "\" style=\"" + style +
          "\" xml:space=\"preserve\"" + rotate + ">" + spans + "</text>");
    return;
  }
  s.put("<text x=\"" + num(at.x) + "\" y=\"" + num(baseline) + "\" text-anchor=\"" + anchor +
        "\" fill=\"" + color(s.dc.text_color) + "\" style=\"" + style +
        "\" xml:space=\"preserve\"" + rotate + ">" + svg_text::flowing(text_of(font, bytes)) + "</text>");
}

// Where a text starts: with TA_UPDATECP at the current position, which its
// advance (the spacing values, else half the font size a byte) moves on,
// leftwards for right alignment and not at all when centred; else at the
// record's own point.
Point text_origin(Svg& s, Point record_point, size_t bytes, const std::vector<double>* glyph_x) {
  if (!(s.dc.text_align & 1)) return record_point;
  const Point at = s.dc.position;
  const double size = s.dc.font ? s.dc.font->size : Object::Font{}.size;
  const double width = glyph_x ? glyph_x->back() : 0.5 * size * double(bytes);
  const unsigned h = s.dc.text_align & 6;
  s.dc.position.x += h == 6 ? 0 : h == 2 ? -width : width;
  return at;
}

void bitmap(Svg& s, const Rec& r, uint64_t dib_at, double x, double y, double w, double h) {
  const std::span<const uint8_t> dib = r.from(dib_at);
  if (dib.size() < 40 || Rec(dib.data(), dib.size()).u32(0) < 40) return;
  const Point a = s.map({x, y}), b = s.map({x + w, y + h});
  if (s.full()) return;
  s.put("<image x=\"" + num(std::min(a.x, b.x)) + "\" y=\"" + num(std::min(a.y, b.y)) +
        "\" width=\"" + num(std::fabs(b.x - a.x)) + "\" height=\"" + num(std::fabs(b.y - a.y)) +
        "\" preserveAspectRatio=\"none\" href=\"data:image/bmp;base64," +
        base64(tavix_formats::doc_pictures::with_file_header(dib)) + "\"/>");
}

// A blit without a bitmap paints its rectangle with the brush (PATCOPY),
// black (BLACKNESS) or white (WHITENESS); the raster operations that mix
// with what is there are not drawn.
void pattern_blit(Svg& s, uint32_t rop, double x, double y, double w, double h) {
  std::string fill;
  if (rop == 0x00F00021) {
    if (!s.dc.brush.visible) return;
    fill = s.brush_paint();
  } else if (rop == 0x00000042 || rop == 0x00FF0062) {
    fill = rop == 0x00000042 ? "#000000" : "#ffffff";
  } else {
    return;
  }
  const auto b = s.box(x, y, x + w, y + h);
  s.put("<rect x=\"" + num(b[0]) + "\" y=\"" + num(b[1]) + "\" width=\"" + num(b[2]) +
        "\" height=\"" + num(b[3]) + "\" fill=\"" + fill + "\" stroke=\"none\"/>");
}

std::vector<Point> point_list(const Rec& r) {
  std::vector<Point> pts;
  const int count = r.i16(6);
  for (int i = 0; i < count; ++i) {
    const uint64_t at = 8 + 4 * uint64_t(i);
    if (!r.fits(at, 4)) break;
    pts.push_back({double(r.i16(at)), double(r.i16(at + 2))});
  }
  return pts;
}

void poly_polygon(Svg& s, const Rec& r) {
  const uint16_t polygons = r.u16(6);
  uint64_t at = 8 + 2 * uint64_t(polygons);  // the points follow the counts
  std::string d;
  for (uint16_t i = 0; i < polygons; ++i) {
    const uint64_t count_at = 8 + 2 * uint64_t(i);
    if (!r.fits(count_at, 2) || !r.fits(at, 4)) break;
    const int count = r.i16(count_at);
    std::vector<Point> pts;
    for (int j = 0; j < count && r.fits(at, 4); ++j, at += 4)
      pts.push_back({double(r.i16(at)), double(r.i16(at + 2))});
    if (pts.size() < 2) continue;
    std::string fig;
    for (Point p : pts) {
      const Point m = s.map(p);
      fig += fig.empty() ? "M" : "L";
      fig += num(m.x) + " " + num(m.y);
    }
    d += fig + "Z";
  }
  s.fix_frame();
  s.put("<path d=\"" + d + "\"" + s.paint(true) + "/>");
}

// META_ARC, META_CHORD and META_PIE: the part of the box's ellipse from the
// ray through the start point to the ray through the end point, drawn
// counterclockwise on the page; a pie closes at the centre, a chord on
// itself, an arc stays open and unfilled. Equal rays take the whole ellipse.
void arc(Svg& s, const Rec& r, uint16_t function) {
  const auto b = s.box(r.i16(20), r.i16(18), r.i16(16), r.i16(14));
  auto page = [&](double x, double y) {
    const Point p = s.map({x, y});
    return metafile::ArcPoint{p.x, p.y};
  };
  // Counterclockwise on the page runs against SVG's positive angle, unless
  // the frame mirrors the drawing once.
  const bool sweep = s.mirrored();
  const auto e = metafile::ellipse_arc(b[0], b[1], b[0] + b[2], b[1] + b[3], page(r.i16(12), r.i16(10)),
                                       page(r.i16(8), r.i16(6)), sweep);
  if (!e) return;
  auto at = [](metafile::ArcPoint p) { return num(p.x) + " " + num(p.y); };
  const std::string radii = "A" + num(e->rx) + " " + num(e->ry) + " 0 ";
  const std::string flag = sweep ? " 1 " : " 0 ";
  std::string d;
  if (e->whole()) {
    // Two halves, since one arc cannot end where it starts.
    d = "M" + at(e->first()) + radii + "1" + flag + at(e->at(e->start + M_PI)) + radii + "1" + flag +
        at(e->first());
  } else {
    d = "M" + at(e->first()) + radii + (std::fabs(e->span) > M_PI ? "1" : "0") + flag + at(e->last());
  }
  if (function == 0x081A && !e->whole()) d = "M" + num(e->cx) + " " + num(e->cy) + "L" + d.substr(1);
  if (function != 0x0817) d += "Z";
  s.put("<path d=\"" + d + "\"" + s.paint(function != 0x0817) + "/>");
}

void create_font(Svg& s, const Rec& r) {
  auto font = std::make_shared<Object::Font>();
  const double h = r.i16(6);
  font->size = std::max(h < 0 ? -h : h / 1.15, 1.0);
  font->escapement = r.i16(10);
  font->bold = r.i16(14) > 599;
  if (r.size() > 16) {
    font->italic = r.u8(16) != 0;
    font->underline = r.u8(17) != 0;
  }
  if (r.size() > 19) font->charset = r.u8(19);
  if (r.size() >= 24) {
    std::vector<uint8_t> face;
    for (uint64_t at = 24; at < r.size() && face.size() < kMaxFace && r.u8(at) != 0; ++at)
      face.push_back(r.u8(at));
    const std::string raw = latin1(face);
    font->symbols = tavix_formats::symbol_face(raw);
    std::string name = escape(raw);
    // Quoted in a style: nothing may end or escape the quotes.
    std::erase(name, '\'');
    std::erase(name, '\\');
    // A face of symbols is written as the characters it shows, which the
    // page's own faces draw; naming it would only pick the letters again.
    if (!name.empty() && !tavix_formats::has_code_table(font->symbols))
      font->family = "'" + name + "', " + svg_text::generic_family(raw);
  }
  s.free_slot({std::shared_ptr<const Object::Font>(std::move(font))});
}

void create_pen(Svg& s, const Rec& r) {
  static constexpr const char* kDashes[] = {"", "6 3", "1 2", "6 2 1 2", "6 2 1 2 1 2"};
  const unsigned style = r.u16(6) & 0xF;
  Object::Pen pen;
  pen.visible = style != 5;
  pen.dash = style < 5 ? kDashes[style] : "";
  pen.width = std::max(double(r.i16(8)), 1.0);
  pen.color = r.u32(12);
  s.free_slot({pen});
}

bool draws(uint16_t function) {
  switch (function) {
    case 0x0324: case 0x0325: case 0x0418: case 0x041B: case 0x061C: case 0x0521:
    case 0x0817: case 0x081A: case 0x0830:
    case 0x0538: case 0x061D: case 0x0940: case 0x0A32: case 0x0B41: case 0x0F43:
      return true;
    default:
      return false;
  }
}

void record(Svg& s, uint16_t function, const Rec& r) {
  const uint64_t words = r.size() / 2;
  // A full body has had its frame fixed long ago: the element would only be
  // dropped.
  if (s.full() && draws(function)) return;
  switch (function) {
    case 0x001E: s.stack.push_back(s.dc); break;
    case 0x0106: s.dc.even_odd = words < 4 || r.u16(6) != 2; break;
    case 0x0127: {
      const int n = words < 4 ? -1 : r.i16(6);
      for (int left = n < 0 ? -n : 1; left > 0 && !s.stack.empty(); --left) {
        s.dc = std::move(s.stack.back());
        s.stack.pop_back();
      }
      break;
    }
    case 0x012D:
      if (words >= 4) s.select(r.u16(6));
      break;
    case 0x012E: s.dc.text_align = words < 4 ? 0 : r.u16(6); break;
    case 0x01F0:
      if (words >= 4) s.delete_object(r.u16(6));
      break;
    case 0x0209:
      if (words >= 5) s.dc.text_color = r.u32(6);
      break;
    case 0x020B:
      if (words >= 5) s.dc.window_org = {double(r.i16(8)), double(r.i16(6))};
      break;
    case 0x020C:
      if (words >= 5) s.dc.window_ext = {double(r.i16(8)), double(r.i16(6))};
      break;
    case 0x0213:
      if (words >= 5) {
        const Point to{double(r.i16(8)), double(r.i16(6))};
        s.put("<polyline points=\"" + s.points({s.dc.position, to}) + "\"" + s.paint(false) +
              "/>");
        s.dc.position = to;
      }
      break;
    case 0x0214:
      if (words >= 5) s.dc.position = {double(r.i16(8)), double(r.i16(6))};
      break;
    case 0x0324:
    case 0x0325:
      if (words >= 4) {
        const auto pts = point_list(r);
        if (pts.size() < 2) break;
        const char* tag = function == 0x0324 ? "polygon" : "polyline";
        s.put(std::string("<") + tag + " points=\"" + s.points(pts) + "\"" +
              s.paint(function == 0x0324) + "/>");
      }
      break;
    case 0x02FA:
      if (words >= 8) create_pen(s, r);
      break;
    case 0x02FB:
      if (words >= 8) create_font(s, r);
      break;
    case 0x02FC:
      if (words >= 6) {
        const uint16_t style = r.u16(6);
        std::optional<uint16_t> hatch;
        if (style == 2 && words >= 7) hatch = r.u16(12);
        s.free_slot({Object::Brush{style == 0 || style == 2, r.u32(8), hatch}});
      }
      break;
    case 0x0102:
      if (words >= 4) s.dc.bk_opaque = r.u16(6) != 1;
      break;
    case 0x0201:
      if (words >= 5) s.dc.bk_color = r.u32(6);
      break;
    case 0x061D:
      if (words >= 9) pattern_blit(s, r.u32(6), r.i16(16), r.i16(14), r.i16(12), r.i16(10));
      break;
    // Palettes, pattern brushes and regions are not drawn, but they take an
    // object slot so that later selections find the object the file means.
    case 0x00F7:
    case 0x01F9:
    case 0x0142:
    case 0x06FF: s.free_slot({Object::Other{}}); break;
    case 0x0418:
      if (words >= 7) {
        const auto b = s.box(r.i16(12), r.i16(10), r.i16(8), r.i16(6));
        s.put("<ellipse cx=\"" + num(b[0] + b[2] / 2) + "\" cy=\"" + num(b[1] + b[3] / 2) +
              "\" rx=\"" + num(b[2] / 2) + "\" ry=\"" + num(b[3] / 2) + "\"" + s.paint(true) +
              "/>");
      }
      break;
    case 0x041B:
      if (words >= 7) {
        const auto b = s.box(r.i16(12), r.i16(10), r.i16(8), r.i16(6));
        s.put("<rect x=\"" + num(b[0]) + "\" y=\"" + num(b[1]) + "\" width=\"" + num(b[2]) +
              "\" height=\"" + num(b[3]) + "\"" + s.paint(true) + "/>");
      }
      break;
    case 0x061C:
      if (words >= 9) {
        const auto b = s.box(r.i16(16), r.i16(14), r.i16(12), r.i16(10));
        s.put("<rect x=\"" + num(b[0]) + "\" y=\"" + num(b[1]) + "\" width=\"" + num(b[2]) +
              "\" height=\"" + num(b[3]) + "\" rx=\"" + num(std::fabs(double(r.i16(8))) / 2) +
              "\" ry=\"" + num(std::fabs(double(r.i16(6))) / 2) + "\"" + s.paint(true) + "/>");
      }
      break;
    case 0x0521:
      if (words >= 4) {
        const int len = r.i16(6);
        if (len < 0) break;
        const uint64_t padded = uint64_t(len) + (len & 1);
        if (!r.fits(8, padded + 4)) break;
        const auto bytes = r.from(8).first(size_t(len));
        const Point at = text_origin(s, {double(r.i16(10 + padded)), double(r.i16(8 + padded))},
                                     bytes.size(), nullptr);
        text_at(s, bytes, at.x, at.y);
      }
      break;
    case 0x0538:
      if (words >= 4) poly_polygon(s, r);
      break;
    case 0x0817:
    case 0x081A:
    case 0x0830:
      if (words >= 11) arc(s, r, function);
      break;
    case 0x0103:
      if (words >= 4) s.dc.map_mode = r.u16(6);
      break;
    // The viewport's extent counts only in the modes whose scale the picture
    // sets; its origin moves in any.
    case 0x0412:
      // y denominator, y numerator, x denominator, x numerator
      if (words >= 7 && (s.dc.map_mode == 7 || s.dc.map_mode == 8) && r.i16(6) != 0 && r.i16(10) != 0) {
        if (Frame* v = s.viewport()) {
          v->ext.x = v->ext.x * r.i16(12) / r.i16(10);
          v->ext.y = v->ext.y * r.i16(8) / r.i16(6);
        }
      }
      break;
    case 0x0211:
      if (words >= 5) {
        if (Frame* v = s.viewport()) {
          v->org.x += r.i16(8);
          v->org.y += r.i16(6);
        }
      }
      break;
    case 0x0940:
      if (words >= 11 && words != (0x0940 >> 8) + 3)
        bitmap(s, r, 22, r.i16(20), r.i16(18), r.i16(16), r.i16(14));
      else if (words == (0x0940 >> 8) + 3)
        pattern_blit(s, r.u32(6), r.i16(22), r.i16(20), r.i16(18), r.i16(16));
      break;
    case 0x0A32:
      if (words >= 7) {
        const int len = r.i16(10);
        const uint64_t at = (r.u16(12) & 0x0006) ? 22 : 14;
        if (len < 0 || !r.fits(at, uint64_t(len))) break;
        const auto bytes = r.from(at).first(size_t(len));
        // The spacing values follow the string, padded to a whole word.
        const uint64_t dx_at = at + uint64_t(len) + (len & 1);
        std::vector<double> glyph_x;
        if (len > 0 && r.fits(dx_at, 2 * uint64_t(len))) {
          glyph_x.push_back(0);
          for (int i = 0; i < len; ++i) glyph_x.push_back(glyph_x.back() + r.i16(dx_at + 2 * uint64_t(i)));
        }
        const Point origin = text_origin(s, {double(r.i16(8)), double(r.i16(6))}, bytes.size(),
                                         glyph_x.empty() ? nullptr : &glyph_x);
        text_at(s, bytes, origin.x, origin.y, glyph_x.empty() ? nullptr : &glyph_x);
      }
      break;
    case 0x0B41:
      if (words >= 13 && words != (0x0B41 >> 8) + 3)
        bitmap(s, r, 26, r.i16(24), r.i16(22), r.i16(20), r.i16(18));
      break;
    case 0x0F43:
      if (words >= 14) bitmap(s, r, 28, r.i16(26), r.i16(24), r.i16(22), r.i16(20));
      break;
    default: break;
  }
}

}  // namespace

namespace {

std::optional<std::string> convert(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4) return std::nullopt;
  const Rec all(bytes.data(), bytes.size());
  const uint64_t start = all.u32(0) == kPlaceableKey ? 22 : 0;
  if (!all.fits(start, 24) || all.u16(start + 2) != 9) return std::nullopt;

  Svg s;
  if (start != 0 && all.u16(14) > 96) s.pixel = all.u16(14) / 96.0;  // logical units to the inch
  const uint64_t len = bytes.size();
  uint64_t at = start + 18, handled = 0;
  while (len - at >= 6) {
    const uint64_t size = uint64_t(all.u32(at)) * 2;
    const uint16_t function = all.u16(at + 4);
    if (size < 6 || size > len - at || function == 0) break;
    record(s, function, Rec(bytes.data() + at, size));
    at += size;
    if (++handled >= kMaxRecords) break;
    if (handled % 4096 == 0 && tavix_core::stop_requested()) return std::nullopt;
  }

  if (!s.frame || s.frame->ext.x == 0 || s.frame->ext.y == 0 || s.body.empty())
    return std::nullopt;
  const Frame f = *s.frame;
  const double w = std::fabs(f.ext.x), h = std::fabs(f.ext.y);
  const double vx = f.ext.x < 0 ? f.org.x + f.ext.x : f.org.x;
  const double vy = f.ext.y < 0 ? f.org.y + f.ext.y : f.org.y;
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(w) +
                    "\" height=\"" + num(h) + "\" viewBox=\"" + num(vx) + " " + num(vy) + " " +
                    num(w) + " " + num(h) + "\" preserveAspectRatio=\"none\">";
  if (!s.defs.empty()) out += "<defs>" + s.defs + "</defs>";
  if (f.ext.x < 0 || f.ext.y < 0) {
    // Mirror the drawing inside the view box, as a flipped window shows it.
    const double tx = f.ext.x < 0 ? 2 * f.org.x + f.ext.x : 0;
    const double ty = f.ext.y < 0 ? 2 * f.org.y + f.ext.y : 0;
    out += "<g transform=\"translate(" + num(tx) + " " + num(ty) + ") scale(" +
           (f.ext.x < 0 ? "-1" : "1") + " " + (f.ext.y < 0 ? "-1" : "1") + ")\">" + s.body +
           "</g>";
  } else {
    out += s.body;
  }
  out += "</svg>";
  return out;
}

}  // namespace

std::optional<std::string> to_svg(std::span<const uint8_t> bytes) {
  // Nothing may escape to the reader's thread, not even a failed allocation.
  try {
    return convert(bytes);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tavix_render::wmf
