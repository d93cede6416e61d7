/*
 * Converts an EMF picture to an SVG document held in a string. metafile_to_svg looks at the
 * signature and sends other input to the WMF converter; convert takes the picture's size from the
 * header and passes each record in file order to record. A record either changes the drawing state
 * in Svg and its Dc or appends elements to the body, with clip paths and hatches gathered in defs.
 * Points are mapped to device units as they are written, so a later change of transform does not
 * move what is already there. Path records build up Svg::path until a fill, stroke or clip record
 * takes it. Caps on records, points and text sizes bound the work and the output.
 */
#include "render/emf_svg.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <variant>
#include <vector>

#include "core/deadline_thread.hpp"
#include "formats/symbol_font.hpp"
#include "formats/text_codec.hpp"
#include "formats/unicode.hpp"
#include "render/metafile_arc.hpp"
#include "render/svg_text.hpp"
#include "render/wmf_svg.hpp"

namespace tavix_render::emf {

namespace {

constexpr size_t kBodyCap = size_t(8) << 20;  // output refused beyond this
// Tested before a piece is added, so a path can end slightly above it, but made of whole commands.
constexpr size_t kPathCap = size_t(8) << 20;
// At this count the record loop stops and what was drawn so far is kept.
constexpr uint64_t kMaxRecords = 500'000;
// Per record, not per picture.
constexpr uint64_t kMaxPoints = 1'000'000;
constexpr uint32_t kMaxChars = 4096;
// Objects with an index from here on are not created, so a huge index cannot force a huge table.
constexpr uint32_t kMaxSlots = 4096;
// Levels that one restore record can pop.
constexpr int64_t kMaxRestore = 64;
constexpr int64_t kMaxBitmapSide = 20'000;
constexpr uint64_t kMaxBmp = uint64_t(8) << 20;
// Limit for the picture's width and height in device units.
constexpr int64_t kMaxBounds = 10'000'000;
constexpr size_t kMaxHatches = 256;  // distinct hatch patterns of one picture

// One record's bytes. Every read is bounds-checked and gives 0 outside.
class Rec {
 public:
  Rec(const uint8_t* p, uint64_t n) : p_(p), n_(n) {}
  uint64_t size() const { return n_; }
  // Compares len with what remains after off instead of adding the two, so huge offsets from the
  // file cannot wrap round and pass.
  bool fits(uint64_t off, uint64_t len) const { return off <= n_ && len <= n_ - off; }
  uint8_t u8(uint64_t off) const { return fits(off, 1) ? p_[off] : 0; }
  uint16_t u16(uint64_t off) const {
    return fits(off, 2) ? uint16_t(p_[off] | p_[off + 1] << 8) : 0;
  }
  // Put together byte by byte, lowest first, so records need no alignment and the host's byte
  // order does not matter.
  uint32_t u32(uint64_t off) const {
    if (!fits(off, 4)) return 0;
    return uint32_t(p_[off]) | uint32_t(p_[off + 1]) << 8 | uint32_t(p_[off + 2]) << 16 |
           uint32_t(p_[off + 3]) << 24;
  }
  int32_t i32(uint64_t off) const { return int32_t(u32(off)); }
  int16_t i16(uint64_t off) const { return int16_t(u16(off)); }
  float f32(uint64_t off) const {
    uint32_t bits = u32(off);
    float f;
    // Reuses the same 32 bits as a float; the value may be NaN or infinite, and num and scale cope
    // with that.
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  // A view into the record's bytes, not a copy; empty when the range does not fit.
  std::span<const uint8_t> slice(uint64_t off, uint64_t len) const {
    return fits(off, len) ? std::span<const uint8_t>(p_ + off, size_t(len))
                          : std::span<const uint8_t>();
  }

 private:
  const uint8_t* p_;
  uint64_t n_;
};

struct Point {
  double x = 0, y = 0;
};

bool is_white(char32_t c) {
  return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

// Applies a first, then b. Moving by 5 and then doubling gives dx = 5 * 2 = 10; the other order
// would give 5.
Xform Xform::then(const Xform& a, const Xform& b) {
  return {a.m11 * b.m11 + a.m12 * b.m21,        a.m11 * b.m12 + a.m12 * b.m22,
          a.m21 * b.m11 + a.m22 * b.m21,        a.m21 * b.m12 + a.m22 * b.m22,
          a.dx * b.m11 + a.dy * b.m21 + b.dx,   a.dx * b.m12 + a.dy * b.m22 + b.dy};
}

// Red sits in the lowest byte: 0x0000FF gives "#ff0000". The top byte is ignored, so eight chars
// hold the text and its terminator.
std::string color(uint32_t c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", unsigned(c & 0xFF), unsigned((c >> 8) & 0xFF),
                unsigned((c >> 16) & 0xFF));
  return buf;
}

std::string base64(std::span<const uint8_t> data) {
  // Whole groups of three per call keep the pieces joinable and EVP's int
  // lengths small.
  constexpr size_t kChunk = 3 * 1024 * 1024;
  // Four characters for each started group of three, plus one for the terminator EVP_EncodeBlock
  // writes. Four bytes need 8 + 1; the resize below cuts the terminator off.
  std::string out((data.size() + 2) / 3 * 4 + 1, '\0');
  size_t written = 0;
  for (size_t at = 0; at < data.size(); at += kChunk) {
    const size_t n = std::min(kChunk, data.size() - at);
    written += size_t(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                      data.data() + at, int(n)));
  }
  out.resize(written);
  return out;
}

// At most two decimals without trailing zeros: 1.50 gives "1.5" and 2.00 gives "2". NaN and
// infinities give "0", so attributes stay valid numbers, and to_chars does not depend on the
// locale.
std::string num(double v) {
  if (!std::isfinite(v)) return "0";
  char buf[400];  // the largest double in fixed notation needs 313
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  std::string s(buf, res.ptr);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

namespace {

// One tile of a hatch. Styles 4 and 5 combine the lines of 0 and 1 and of 2 and 3. For a cell of
// 8, style 0 draws "M0 4H8" with a stroke 1 wide. Without back, the gaps between the lines stay
// transparent.
std::string hatch_pattern(const std::string& id, uint32_t style, uint32_t color_ref,
                          std::optional<uint32_t> back, double cell) {
  const std::string c = num(cell), h = num(cell / 2);
  std::string d;
  if (style == 0 || style == 4) d += "M0 " + h + "H" + c;
  if (style == 1 || style == 4) d += "M" + h + " 0V" + c;
  if (style == 2 || style == 5) d += "M0 0L" + c + " " + c;
  if (style == 3 || style == 5) d += "M0 " + c + "L" + c + " 0";
  std::string out = "<pattern id=\"" + id + "\" patternUnits=\"userSpaceOnUse\" width=\"" + c +
                    "\" height=\"" + c + "\">";
  if (back) out += "<rect width=\"" + c + "\" height=\"" + c + "\" fill=\"" + color(*back) + "\"/>";
  out += "<path d=\"" + d + "\" stroke=\"" + color(color_ref) + "\" stroke-width=\"" + num(cell / 8) +
         "\" fill=\"none\"/></pattern>";
  return out;
}

}  // namespace

std::string Hatches::fill(std::string& defs, uint32_t style, uint32_t color_ref, std::optional<uint32_t> back,
                          double cell) {
  // Equal hatches share one definition. The cell size is not part of the key, so one Hatches
  // object has to be used with a single cell size.
  const std::string key = std::to_string(style) + ' ' + color(color_ref) + ' ' + (back ? color(*back) : "none");
  // Past the cap a new hatch is its colour: the definitions stay small.
  if (ids.size() >= kMaxHatches && !ids.contains(key)) return color(color_ref);
  // The size is read before the insertion, so ids run h1, h2 and so on; clip paths use the letter
  // c, so the two cannot clash.
  auto [it, fresh] = ids.try_emplace(key, "h" + std::to_string(ids.size() + 1));
  if (fresh) defs += hatch_pattern(it->second, style, color_ref, back, cell);
  return "url(#" + it->second + ")";
}

std::string escape(std::string_view text) { return svg_text::escape(text); }

namespace {

// A created pen, brush or font. Fonts are shared so that saved states do not
// copy face names.
struct Object {
  struct Brush {
    bool visible = true;
    uint32_t color = 0xFFFFFF;
    std::optional<uint32_t> hatch;  // a hatched brush's lines
  };
  struct Pen {
    bool visible = true;
    uint32_t color = 0;
    double width = 1.0;
  };
  struct Font {
    std::string face;
    tavix_formats::SymbolFace symbols = tavix_formats::SymbolFace::None;
    double size = 12;
    double escapement = 0;
    bool bold = false, italic = false, underline = false;
    uint8_t charset = 1;  // DEFAULT_CHARSET
  };
  // Selecting an object sets the part of Dc that matches the alternative held here.
  std::variant<Brush, Pen, std::shared_ptr<const Font>> kind;
};

// The drawing state that saving and restoring bring back.
struct Dc {
  // Number of the clip path in defs, written as c1, c2 and so on; unset means unclipped.
  std::optional<uint64_t> clip;
  // Null until a font is selected; text_out then falls back to a default Font.
  std::shared_ptr<const Object::Font> font;
  Object::Brush brush;
  Object::Pen pen;
  Xform world;
  Point window_org, window_ext{1, 1};
  Point viewport_org, viewport_ext{1, 1};
  uint32_t text_color = 0;
  uint32_t text_align = 0;
  bool even_odd = true;
  // What shows between a hatch's lines: the background colour when opaque.
  bool bk_opaque = true;
  uint32_t bk_color = 0xFFFFFF;
  uint32_t map_mode = 1;  // MM_TEXT until the picture sets another
  bool clockwise = false;  // the arc direction; counterclockwise until set
};

// Everything the records act on: the current state, the saved states, the object table, the path
// being built and the output so far.
struct Svg {
  Dc dc;
  std::vector<Dc> stack;
  std::vector<std::optional<Object>> objects;
  // Path data already in device units. It can be filled while in_path is false: the bracket is
  // closed and a fill, stroke or clip record has yet to take it.
  std::string path;
  bool in_path = false;
  // The current position in logical units, mapped when it is used.
  Point position;
  uint64_t clips = 0;
  std::string defs;
  std::string body;
  Hatches hatches;

  Point device_per_mm{96 / 25.4, 96 / 25.4};  // the reference device, by the header

  bool body_full() const { return body.size() > kBodyCap; }
  double sx() const { return scales().x; }
  double sy() const { return scales().y; }

  // Device units to a logical unit, as GDI maps them: MM_TEXT one to one
  // whatever the extents say, the metric modes a fixed length with y up, the
  // two free modes by the extents (isotropic: the smaller scale both ways).
  Point scales() const {
    // Device units to one logical unit of mm millimetres. At 96 dots per inch, 0.1 mm gives about
    // 0.378; y is negated because these modes count upwards and the page downwards.
    auto metric = [this](double mm) { return Point{device_per_mm.x * mm, -device_per_mm.y * mm}; };
    switch (dc.map_mode) {
      case 2: return metric(0.1);
      case 3: return metric(0.01);
      case 4: return metric(0.254);
      case 5: return metric(0.0254);
      case 6: return metric(25.4 / 1440);
      case 7:
      case 8: {
        // A zero window extent gives scale 1 for that axis instead of a division by zero.
        Point k{dc.window_ext.x == 0 ? 1 : dc.viewport_ext.x / dc.window_ext.x,
                dc.window_ext.y == 0 ? 1 : dc.viewport_ext.y / dc.window_ext.y};
        if (dc.map_mode == 7) {
          // Both axes take the smaller size but keep their own sign, so a flipped axis stays
          // flipped: scales of 2 and -1 become 1 and -1.
          const double m = std::min(std::fabs(k.x), std::fabs(k.y));
          k = {std::copysign(m, k.x), std::copysign(m, k.y)};
        }
        return k;
      }
      default: return {1, 1};
    }
  }

  // World transform first, then the window origin is subtracted, the result scaled and the
  // viewport origin added. With an identity world, window origin 10, scale 2 and viewport origin
  // 5, x = 30 gives 5 + 2 * 20 = 45.
  Point map(Point p) const {
    const Xform& w = dc.world;
    return {dc.viewport_org.x + sx() * (w.m11 * p.x + w.m21 * p.y + w.dx - dc.window_org.x),
            dc.viewport_org.y + sy() * (w.m12 * p.x + w.m22 * p.y + w.dy - dc.window_org.y)};
  }

  // The linear factor for lengths (pen widths, font sizes, text lengths).
  double scale() const {
    const Xform& w = dc.world;
    // The geometric mean of the factors along both axes, from the determinant, so rotation does
    // not change it: scales of 2 and 8 give 4.
    double v = std::sqrt(std::fabs(w.m11 * w.m22 - w.m12 * w.m21)) *
               std::sqrt(std::fabs(sx()) * std::fabs(sy()));
    constexpr double kFloor = 0x1p-52;
    return v >= kFloor ? v : kFloor;  // NaN too
  }

  // Starts with a space, so it can follow any attribute directly.
  std::string clip_attr() const {
    return dc.clip ? " clip-path=\"url(#c" + std::to_string(*dc.clip) + ")\"" : std::string();
  }

  static void add(std::string& d, char op, Point mapped) {
    // Past the cap whole commands are left out, so the data written so far stays well formed.
    if (d.size() >= kPathCap) return;
    d += op;
    d += num(mapped.x);
    d += ' ';
    d += num(mapped.y);
  }

  // An object already at the index is replaced.
  void create(uint32_t index, Object obj) {
    if (index >= kMaxSlots) return;
    if (objects.size() <= index) objects.resize(size_t(index) + 1);
    objects[index] = std::move(obj);
  }

  void select(uint32_t index) {
    // The top bit marks a stock object, which has no slot in the table: 0 to 4 are solid brushes,
    // 5 hides the brush, 6 and 7 are pens and 8 hides the pen. Other stock numbers change nothing.
    if (index & 0x80000000u) {
      static constexpr uint32_t kGrays[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
      const uint32_t stock = index & 0x7FFFFFFFu;
      if (stock <= 4) {
        dc.brush = {true, kGrays[stock], std::nullopt};
      } else if (stock == 5) {
        dc.brush.visible = false;
      } else if (stock == 6 || stock == 7) {
        dc.pen = {true, stock == 6 ? 0xFFFFFFu : 0u, 1.0};
      } else if (stock == 8) {
        dc.pen.visible = false;
      }
      return;
    }
    // Selecting an index that was not created, or was deleted, keeps the current selection.
    if (index >= objects.size() || !objects[index]) return;
    const auto& kind = objects[index]->kind;
    // The selection is copied into dc (a font shares ownership), so deleting or replacing the slot
    // later does not affect it.
    if (auto* b = std::get_if<Object::Brush>(&kind)) dc.brush = *b;
    if (auto* p = std::get_if<Object::Pen>(&kind)) dc.pen = *p;
    if (auto* f = std::get_if<std::shared_ptr<const Object::Font>>(&kind)) dc.font = *f;
  }

  // A brush as a fill: its colour, or its hatch as a pattern (device pixels:
  // eight to a cell) over the background colour when the mode is opaque.
  std::string paint_of(const Object::Brush& b) {
    // Hatch styles above 5 have no lines to draw and fall back to the plain colour.
    if (!b.hatch || *b.hatch > 5) return color(b.color);
    const auto back = dc.bk_opaque ? std::optional<uint32_t>(dc.bk_color) : std::nullopt;
    return hatches.fill(defs, *b.hatch, b.color, back, 8);
  }

  // Appends one path element with the current brush, pen, fill rule and clip. An empty path adds
  // nothing, and a full body takes no more.
  void draw(const std::string& d, bool fill, bool stroke) {
    if (d.empty() || body_full()) return;
    body += "<path d=\"";
    body += d;
    body += '"';
    if (fill && dc.brush.visible) {
      body += " fill=\"" + paint_of(dc.brush) + "\" fill-rule=\"" + (dc.even_odd ? "evenodd" : "nonzero") + "\"";
    } else {
      body += " fill=\"none\"";
    }
    if (stroke && dc.pen.visible) {
      // A pen is at least one device unit wide, so width 0 still shows as a thin line.
      body += " stroke=\"" + color(dc.pen.color) + "\" stroke-width=\"" +
              num(std::max(dc.pen.width * scale(), 1.0)) + "\"";
    }
    body += clip_attr();
    body += "/>";
  }

  // Outside a path bracket this just moves the position; the next drawing record starts from
  // there.
  void move_to(Point p) {
    position = p;
    if (in_path) add(path, 'M', map(p));
  }

  void line_to(Point p) {
    position = p;
    if (in_path) add(path, 'L', map(p));
  }

  void curve_to(Point a, Point b, Point c) {
    // The three points are added together or not at all, since half a curve command would spoil
    // the path data.
    if (in_path && path.size() < kPathCap) {
      Point ma = map(a), mb = map(b), mc = map(c);
      path += 'C';
      path += num(ma.x) + ' ' + num(ma.y) + ' ' + num(mb.x) + ' ' + num(mb.y) + ' ' +
              num(mc.x) + ' ' + num(mc.y);
    }
    position = c;
  }

  void close_figure() {
    if (path.size() < kPathCap) path += 'Z';
  }

  // Within a path bracket the points join the open path and the position moves along. Outside one
  // the figure is drawn at once, the position stays, and closed also decides whether it is filled.
  void poly(const std::vector<Point>& pts, bool closed, bool stroke) {
    if (pts.empty()) return;
    if (in_path) {
      move_to(pts[0]);
      for (size_t i = 1; i < pts.size(); ++i) line_to(pts[i]);
      if (closed) close_figure();
      return;
    }
    if (body_full()) return;
    std::string d;
    add(d, 'M', map(pts[0]));
    for (size_t i = 1; i < pts.size() && d.size() < kPathCap; ++i) add(d, 'L', map(pts[i]));
    if (closed && d.size() < kPathCap) d += 'Z';
    draw(d, closed, stroke);
  }

  // Lines from the current position drawn at once, as GDI does outside a
  // path bracket (charts draw their series this way).
  void lines(const std::vector<Point>& pts) {
    if (pts.empty()) return;
    if (in_path) {
      for (Point p : pts) line_to(p);
      return;
    }
    const Point from = position;
    // Moved even when the body is full, because later records go on from here.
    position = pts.back();
    if (body_full()) return;
    std::string d;
    add(d, 'M', map(from));
    for (size_t i = 0; i < pts.size() && d.size() < kPathCap; ++i) add(d, 'L', map(pts[i]));
    draw(d, false, true);
  }
};

// Three points make one curve, starting at the current position; a rest of one or two points is
// ignored, so seven points give two curves.
void bezier(Svg& s, const std::vector<Point>& pts) {
  const size_t groups = pts.size() / 3;
  if (s.in_path) {
    for (size_t g = 0; g < groups; ++g) s.curve_to(pts[3 * g], pts[3 * g + 1], pts[3 * g + 2]);
    return;
  }
  if (s.body_full()) {
    if (groups > 0) s.position = pts[3 * groups - 1];
    return;
  }
  // A path waiting for its fill or stroke record survives the curve.
  std::string waiting = std::move(s.path);
  s.path.clear();
  // Opens a bracket for a moment so that move_to and curve_to collect the curve in s.path; the
  // waiting path goes back before drawing.
  s.in_path = true;
  s.move_to(s.position);
  for (size_t g = 0; g < groups; ++g) s.curve_to(pts[3 * g], pts[3 * g + 1], pts[3 * g + 2]);
  s.in_path = false;
  std::string d = std::move(s.path);
  s.path = std::move(waiting);
  s.draw(d, false, true);
}

void ellipse(Svg& s, double left, double top, double right, double bottom) {
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  const double rx = (right - left) / 2, ry = (bottom - top) / 2;
  // Distance of the control points, as a share of the radius, at which a cubic curve comes closest
  // to a quarter circle, about 4/3 * (sqrt(2) - 1).
  constexpr double k = 0.55228475;
  if (!s.in_path && s.body_full()) return;
  // The figure is built in s.path like any other, so the path, the bracket flag and the position
  // are set aside and put back afterwards.
  std::string outer = std::move(s.path);
  const bool outer_in = s.in_path;
  const Point pos = s.position;  // an ellipse leaves the current position alone
  s.path.clear();
  s.in_path = true;
  s.move_to({cx + rx, cy});
  s.curve_to({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
  s.curve_to({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
  s.curve_to({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
  s.curve_to({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
  s.close_figure();
  std::string d = std::move(s.path);
  s.path = std::move(outer);
  s.in_path = outer_in;
  s.position = pos;
  // In an open bracket the ellipse becomes part of that path; otherwise it is filled and outlined
  // at once.
  if (s.in_path) {
    if (s.path.size() < kPathCap) s.path += d;
  } else {
    s.draw(d, true, true);
  }
}

// Reads the count at 24 and the points from 28 on, as 16-bit pairs when small, else 32-bit. The
// count is held to what the record has room for: 60 bytes of 32-bit points give at most (60 - 28)
// / 8 = 4.
std::vector<Point> points(const Rec& r, bool small) {
  std::vector<Point> pts;
  if (r.size() < 28) return pts;
  const uint64_t stride = small ? 4 : 8;
  const uint64_t n = std::min({uint64_t(r.u32(24)), kMaxPoints, (r.size() - 28) / stride});
  pts.reserve(size_t(n));
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t at = 28 + i * stride;
    if (small)
      pts.push_back({double(r.i16(at)), double(r.i16(at + 2))});
    else
      pts.push_back({double(r.i32(at)), double(r.i32(at + 4))});
  }
  return pts;
}

// POLYPOLYGON and POLYPOLYLINE: a count per figure, then every point. The
// counts are trusted only as far as the declared total and the record reach.
void poly_poly(Svg& s, const Rec& r, bool small, bool closed) {
  if (r.size() < 32) return;
  const uint64_t figures = r.u32(24);
  // Dividing the room avoids an overflowing product. It also ensures that first lies within the
  // record, so the subtraction below cannot wrap.
  if (figures == 0 || figures > (r.size() - 32) / 4) return;
  const uint64_t stride = small ? 4 : 8;
  const uint64_t first = 32 + 4 * figures;
  uint64_t left = std::min({uint64_t(r.u32(28)), kMaxPoints, (r.size() - first) / stride});
  uint64_t at = first;
  // Captures at by reference, so i counts from the start of the current figure.
  auto point = [&](uint64_t i) {
    const uint64_t p = at + i * stride;
    return small ? Point{double(r.i16(p)), double(r.i16(p + 2))} : Point{double(r.i32(p)), double(r.i32(p + 4))};
  };
  if (!s.in_path && s.body_full()) return;
  // All figures go into one path element, so the fill rule works across them and an inner figure
  // can cut a hole in an outer one.
  std::string d;
  for (uint64_t f = 0; f < figures && left > 0; ++f) {
    const uint64_t n = std::min<uint64_t>(r.u32(32 + 4 * f), left);
    if (n == 0) continue;
    if (s.in_path) {
      s.move_to(point(0));
      for (uint64_t i = 1; i < n; ++i) s.line_to(point(i));
      if (closed) s.close_figure();
    } else {
      Svg::add(d, 'M', s.map(point(0)));
      for (uint64_t i = 1; i < n && d.size() < kPathCap; ++i) Svg::add(d, 'L', s.map(point(i)));
      if (closed && d.size() < kPathCap) d += 'Z';
    }
    // Steps over this figure's points; when left reaches 0, the remaining figures are not drawn.
    at += n * stride;
    left -= n;
  }
  if (!s.in_path) s.draw(d, closed, true);
}

Xform read_xform(const Rec& r, uint64_t at) {
  return {r.f32(at), r.f32(at + 4), r.f32(at + 8), r.f32(at + 12), r.f32(at + 16), r.f32(at + 20)};
}

// The sum of a text record's spacing values, or nothing without them (an
// offset into the fixed part cannot hold them).
std::optional<uint64_t> spacing_sum(const Rec& r, uint32_t chars) {
  if (r.size() < 76 || r.u32(72) < 76) return std::nullopt;
  const uint64_t dx = r.u32(72);
  uint64_t sum = 0;
  // Values beyond the record read as 0. With chars held to kMaxChars by the caller, the 64-bit sum
  // cannot overflow.
  for (uint32_t i = 0; i < chars; ++i) sum += r.u32(dx + 4 * uint64_t(i));
  return sum;
}

// How far a text moves the current position along x, in logical units: its
// spacing values, else half the font size a character; leftwards for right
// alignment, not at all when centred.
double advance(uint32_t align, std::optional<uint64_t> spacing, double font_size, uint32_t chars) {
  // Without spacing values, five characters at size 12 count as 0.5 * 12 * 5 = 30 units.
  const double width = spacing ? double(*spacing) : 0.5 * font_size * chars;
  const uint32_t h = align & 6;
  return h == 6 ? 0 : h == 2 ? -width : width;
}

// Decodes the record's text, places it by the alignment flags and appends one text element. wide
// means 16-bit characters; otherwise the bytes are in the font's character set.
void text_out(Svg& s, const Rec& r, bool wide) {
  const uint32_t chars = std::min(r.u32(44), kMaxChars);
  if (chars == 0) return;
  static const Object::Font kDefault{};
  const Object::Font& font = s.dc.font ? *s.dc.font : kDefault;
  // With TA_UPDATECP the text starts at the current position, not at the
  // record's reference point, and moves it on by its advance, drawn or not.
  const bool update_cp = s.dc.text_align & 1;
  const Point ref = update_cp ? s.position : Point{double(r.i32(36)), double(r.i32(40))};
  if (update_cp) s.position.x = ref.x + advance(s.dc.text_align, spacing_sum(r, chars), font.size, chars);
  // Records with this option bit write no text, but the position has already moved on above, so
  // the text that follows still lands in its place.
  if (r.u32(52) & 0x10) return;
  const uint64_t off = r.u32(48);
  // A face of symbols is written as the characters it shows.
  const bool symbols = tavix_formats::has_code_table(font.symbols);
  std::string text;
  bool blank = true;
  auto add = [&](char32_t c) {
    // A symbol without a glyph character is dropped before it can count as text.
    if (symbols && !(c = svg_text::symbol_glyph(font.symbols, c))) return;
    if (!svg_text::kept(c)) return;
    blank = blank && is_white(c);
    tavix_formats::append_utf8(text, c);
  };
  if (wide) {
    for (uint32_t i = 0; i < chars; ++i) {
      const uint64_t at = off + 2 * uint64_t(i);
      // Text running past the record's end is cut there, keeping the characters before it.
      if (!r.fits(at, 2)) break;
      const char32_t u = r.u16(at);
      // Surrogate units are left out, so no half of a pair is encoded as UTF-8.
      if (u >= 0xD800 && u <= 0xDFFF) continue;
      add(u);
    }
  } else if (r.fits(off, chars)) {
    std::vector<uint8_t> bytes(chars);
    for (uint32_t i = 0; i < chars; ++i) bytes[i] = r.u8(off + i);
    if (symbols) {
      for (uint8_t b : bytes) add(b);
    } else {
      // Bytes in the font's character set, as GDI reads them.
      const std::string decoded = svg_text::ansi_text(font.charset, bytes);
      // The loop has no step of its own: next_char moves i on.
      for (size_t i = 0; i < decoded.size();) add(tavix_formats::next_char(decoded, i));
    }
  }
  // Text of white space alone adds no element; its advance has already been applied.
  if (text.empty() || blank || s.body_full()) return;

  const double sc = s.scale();
  const double px = std::max(font.size * sc, 1.0);
  const Point at = s.map(ref);
  const uint32_t valign = s.dc.text_align & 0x18;
  // The SVG y is the baseline, while the reference point may be the top, the bottom or the
  // baseline. For y = 100 and a size of 20 this gives 116, 96 and 100.
  const double baseline = valign == 8 ? at.y - 0.2 * px : valign == 0x18 ? at.y : at.y + 0.8 * px;
  const uint32_t halign = s.dc.text_align & 6;
  const char* anchor = halign == 2 ? "end" : halign == 6 ? "middle" : "start";

  // Symbol text has already been turned into ordinary characters, so its face name is not passed
  // on; the symbol font would show them wrongly.
  std::string attrs = " font-size=\"" + num(px) + "\" font-family=\"" +
                      (font.face.empty() || symbols ? std::string("sans-serif")
                                         : "'" + font.face + "'," + svg_text::generic_family(font.face)) +
                      "\" fill=\"" + color(s.dc.text_color) + "\" text-anchor=\"" + anchor + "\"";
  if (font.bold) attrs += " font-weight=\"bold\"";
  if (font.italic) attrs += " font-style=\"italic\"";
  if (font.underline) attrs += " text-decoration=\"underline\"";
  // Fits the text to the width the file laid out, even if the viewer uses another font. Zero and
  // very large widths are ignored.
  if (const auto sum = spacing_sum(r, chars)) {
    const double len = sc * double(*sum);
    if (len > 0 && len < 1'000'000)
      attrs += " textLength=\"" + num(len) + "\" lengthAdjust=\"spacingAndGlyphs\"";
  }
  // Escapement is in tenths of a degree counterclockwise, while SVG rotates clockwise, hence the
  // subtraction: 900 gives -90. Angles up to 0.05 degrees add no transform.
  const double angle =
      std::atan2(s.dc.world.m12, s.dc.world.m11) * 180.0 / M_PI - font.escapement / 10.0;
  if (std::fabs(angle) > 0.05)
    attrs += " transform=\"rotate(" + num(angle) + " " + num(at.x) + " " + num(baseline) + ")\"";
  attrs += s.clip_attr();
  // Every space stays where the file puts it: dropping a piece's last one
  // would stretch the letters over the room the space was fitted to.
  attrs += " xml:space=\"preserve\"";
  s.body += "<text x=\"" + num(at.x) + "\" y=\"" + num(baseline) + "\"" + attrs + ">" +
            svg_text::flowing(text) + "</text>";
}

// Puts a file header before the bitmap's own header and bits, giving a BMP file that is embedded
// as a data URI. Bitmaps with sizes or compression outside the accepted set are left out.
void place_bitmap(Svg& s, double x, double y, double cx, double cy,
                  std::span<const uint8_t> header, std::span<const uint8_t> bits, uint32_t rop) {
  if (header.size() < 20) return;
  const Rec h(header.data(), header.size());
  const uint32_t size = h.u32(0);
  // A negative height is valid: it marks rows stored from the top down.
  const int64_t width = h.i32(4), height = h.i32(8);
  const uint16_t bit_count = h.u16(14);
  const uint32_t compression = h.u32(16);
  if (size < 12 || width < 1 || width > kMaxBitmapSide || height == 0 ||
      height < -kMaxBitmapSide || height > kMaxBitmapSide || bit_count == 0 ||
      (compression != 0 && compression != 3))
    return;
  // Colour table entries: the header's count if it gives one, else a full table for up to 8 bits a
  // pixel, such as 256 entries for 8 bits.
  uint64_t entries = 0;
  if (header.size() >= 36 && h.u32(32) != 0)
    entries = h.u32(32);
  else if (bit_count < 9)
    entries = uint64_t(1) << bit_count;
  // File header, bitmap header and table come before the pixels. A 40-byte header with 256 entries
  // of 4 bytes gives 14 + 40 + 1024 = 1078.
  const uint64_t pixel_offset = 14 + std::max<uint64_t>(header.size(), size + 4 * entries);
  const uint64_t total = 14 + uint64_t(header.size()) + bits.size();
  // Tested before the buffer is reserved, so an oversized bitmap costs no memory.
  if (total > kMaxBmp || s.body_full()) return;

  std::vector<uint8_t> bmp;
  bmp.reserve(size_t(total));
  auto put32 = [&bmp](uint64_t v) {
    for (int i = 0; i < 4; ++i) bmp.push_back(uint8_t(v >> (8 * i)));
  };
  bmp.push_back('B');
  bmp.push_back('M');
  put32(pixel_offset + bits.size());
  put32(0);
  put32(pixel_offset);
  bmp.insert(bmp.end(), header.begin(), header.end());
  bmp.insert(bmp.end(), bits.begin(), bits.end());

  // A negative extent reaches back from the point: x = 100 with cx = -40 becomes x = 60 with cx =
  // 40.
  if (cx < 0) x += cx, cx = -cx;
  if (cy < 0) y += cy, cy = -cy;
  // Mapping can swap the corners when an axis is flipped; the minimum and the absolute differences
  // below keep the width and height positive.
  const Point a = s.map({x, y}), b = s.map({x + cx, y + cy});
  // Two raster operations become blend modes: multiply keeps the page under white pixels, screen
  // keeps it under black ones. With any other the image covers what lies below.
  const char* style = rop == 0x8800C6   ? " style=\"mix-blend-mode:multiply\""
                      : rop == 0xEE0086 ? " style=\"mix-blend-mode:screen\""
                                        : "";
  s.body += "<image x=\"" + num(std::min(a.x, b.x)) + "\" y=\"" + num(std::min(a.y, b.y)) +
            "\" width=\"" + num(std::fabs(b.x - a.x)) + "\" height=\"" +
            num(std::fabs(b.y - a.y)) + "\" preserveAspectRatio=\"none\"" + style +
            s.clip_attr() + " href=\"data:image/bmp;base64," + base64(bmp) + "\"/>";
}

// The header and bits of a bitmap record at the offsets and sizes it gives;
// false when either lies outside the record.
bool bitmap_slices(const Rec& r, uint64_t at, std::span<const uint8_t>& header,
                   std::span<const uint8_t>& bits) {
  // Offsets count from the start of the record; raising them to at least 8 keeps the data clear of
  // the type and size fields.
  const uint64_t off_bmi = std::max<uint64_t>(r.u32(at), 8), cb_bmi = r.u32(at + 4);
  const uint64_t off_bits = std::max<uint64_t>(r.u32(at + 8), 8), cb_bits = r.u32(at + 12);
  if (!r.fits(off_bmi, cb_bmi) || !r.fits(off_bits, cb_bits)) return false;
  header = r.slice(off_bmi, cb_bmi);
  bits = r.slice(off_bits, cb_bits);
  return true;
}

Point point_at(const Rec& r, uint64_t at) { return {double(r.i32(at)), double(r.i32(at + 4))}; }

// EMR_ARC, EMR_CHORD, EMR_PIE and EMR_ARCTO: the box's ellipse from the ray
// through the start point to the ray through the end point, in the arc
// direction as seen on the page; a pie closes at the centre, a chord on
// itself, an arc stays open and unfilled, and ARCTO draws a line from the
// current position to the arc's start and moves the position to its end.
void arc(Svg& s, const Rec& r, uint32_t type) {
  const Xform& w = s.dc.world;
  // A negative product means the mapping mirrors the picture, which reverses the arc's direction
  // on the page. The direction given to ellipse_arc is turned round to make up for it.
  const bool flips = (w.m11 * w.m22 - w.m12 * w.m21) * s.sx() * s.sy() < 0;
  const Point from = point_at(r, 24), to = point_at(r, 32);
  const auto e = metafile::ellipse_arc(r.i32(8), r.i32(12), r.i32(16), r.i32(20), {from.x, from.y},
                                       {to.x, to.y}, flips != s.dc.clockwise);
  if (!e) return;
  const bool to_cp = type == 55, closed = type == 46 || type == 47;
  const std::vector<metafile::ArcPoint> c = e->curves();
  auto pt = [](metafile::ArcPoint p) { return Point{p.x, p.y}; };
  // Nothing more can be drawn, but ARCTO must still move the position for the records that follow.
  if (!s.in_path && s.body_full()) {
    if (to_cp) s.position = pt(e->last());
    return;
  }
  // Drawn at once, the figure goes in a path of its own; one waiting for its
  // fill or stroke record survives it.
  const bool own = !s.in_path || !to_cp;
  std::string outer;
  const Point pos = s.position;
  const bool outer_in = s.in_path;
  // An ARCTO inside an open bracket is the exception: it carries on the open figure, so it writes
  // straight into s.path.
  if (own) {
    outer = std::move(s.path);
    s.path.clear();
    s.in_path = true;
  }
  if (to_cp) {
    if (own) s.move_to(pos);
    s.line_to(pt(e->first()));
  } else if (type == 47 && !e->whole()) {
    // A pie over the whole ellipse has no sides and takes the branch below, without lines to the
    // centre.
    s.move_to({e->cx, e->cy});
    s.line_to(pt(e->first()));
  } else {
    s.move_to(pt(e->first()));
  }
  for (size_t i = 0; i + 2 < c.size(); i += 3) s.curve_to(pt(c[i]), pt(c[i + 1]), pt(c[i + 2]));
  if (closed) s.close_figure();
  // move_to, line_to and curve_to have shifted s.position meanwhile; all but ARCTO put the old one
  // back.
  const Point end = to_cp ? pt(e->last()) : pos;
  if (own) {
    std::string d = std::move(s.path);
    s.path = std::move(outer);
    s.in_path = outer_in;
    if (s.in_path) {
      if (s.path.size() < kPathCap) s.path += d;
    } else {
      s.draw(d, closed, true);
    }
  }
  s.position = end;
}

// Acts on one record by its type. Each case tests the record's length before it relies on fixed
// fields, and types without a case are ignored. Drawing types paired in one case, such as 3 and
// 86, differ in having 32-bit or 16-bit points.
void record(Svg& s, uint32_t type, const Rec& r) {
  const uint64_t n = r.size();
  switch (type) {
    case 2:
    case 85: {
      auto pts = points(r, type == 85);
      if (pts.empty()) break;
      // Here the first point is the start of the curves rather than the current position; bezier
      // gets the rest.
      s.move_to(pts[0]);
      pts.erase(pts.begin());
      bezier(s, pts);
      break;
    }
    case 3:
    case 86: s.poly(points(r, type == 86), true, true); break;
    case 4:
    case 87: s.poly(points(r, type == 87), false, true); break;
    case 5:
    case 88: bezier(s, points(r, type == 88)); break;
    case 6:
    case 89: s.lines(points(r, type == 89)); break;
    case 7:
    case 90: poly_poly(s, r, type == 90, false); break;
    case 8:
    case 91: poly_poly(s, r, type == 91, true); break;
    case 9:
      if (n >= 16) s.dc.window_ext = point_at(r, 8);
      break;
    case 10:
      if (n >= 16) s.dc.window_org = point_at(r, 8);
      break;
    case 11:
      if (n >= 16) s.dc.viewport_ext = point_at(r, 8);
      break;
    case 12:
      if (n >= 16) s.dc.viewport_org = point_at(r, 8);
      break;
    case 18:
      // Mode 1 is transparent; any other value counts as opaque.
      if (n >= 12) s.dc.bk_opaque = r.u32(8) != 1;
      break;
    case 17:
      // Values outside 1 to 8 keep the mapping mode in force.
      if (n >= 12 && r.u32(8) >= 1 && r.u32(8) <= 8) s.dc.map_mode = r.u32(8);
      break;
    case 19: s.dc.even_odd = n < 12 || r.u32(8) != 2; break;
    case 22: s.dc.text_align = n < 12 ? 0 : r.u32(8); break;
    case 24: s.dc.text_color = n < 12 ? 0 : r.u32(8); break;
    case 25:
      if (n >= 12) s.dc.bk_color = r.u32(8);
      break;
    case 27:
      if (n >= 16) s.move_to(point_at(r, 8));
      break;
    case 33: s.stack.push_back(s.dc); break;
    case 34: {
      // The sign is dropped, so -2 pops two levels; a record too short for a count pops one.
      // Widening to 64 bits first keeps the absolute value of the smallest 32-bit number in range.
      int64_t count = n < 12 ? 1 : std::min<int64_t>(std::llabs(int64_t(r.i32(8))), kMaxRestore);
      for (; count > 0 && !s.stack.empty(); --count) {
        s.dc = std::move(s.stack.back());
        s.stack.pop_back();
      }
      break;
    }
    case 35:
      if (n >= 32) s.dc.world = read_xform(r, 8);
      break;
    case 36:
      if (n >= 36) {
        const Xform x = read_xform(r, 8);
        switch (r.u32(32)) {
          case 1: s.dc.world = Xform{}; break;
          // Mode 2 applies the new transform before the current one and mode 3 after it; the order
          // matters as soon as one scales and the other moves.
          case 2: s.dc.world = Xform::then(x, s.dc.world); break;
          case 3: s.dc.world = Xform::then(s.dc.world, x); break;
          default: s.dc.world = x;
        }
      }
      break;
    case 37:
      if (n >= 12) s.select(r.u32(8));
      break;
    // A style whose low four bits are 5 makes an invisible pen. The x width alone is used.
    case 38:
      // The pen record is 28 bytes: index, style, width (x, y) and colour.
      if (n >= 28)
        s.create(r.u32(8), {Object::Pen{(r.u32(12) & 0xF) != 5, r.u32(24), double(r.i32(16))}});
      break;
    case 39:
      if (n >= 20) {
        // Style 1 makes an invisible brush and style 2 a hatched one, whose line style needs a
        // record of 24 bytes.
        const uint32_t style = r.u32(12);
        std::optional<uint32_t> hatch;
        if (style == 2 && n >= 24) hatch = r.u32(20);
        s.create(r.u32(8), {Object::Brush{style != 1, r.u32(16), hatch}});
      }
      break;
    case 40:
      // Empties the slot but keeps the table's size; a selected copy in dc lives on.
      if (n >= 12 && r.u32(8) < s.objects.size()) s.objects[r.u32(8)].reset();
      break;
    case 42:
      if (n >= 24)
        ellipse(s, r.i32(8), r.i32(12), r.i32(16), r.i32(20));
      break;
    case 43:
      if (n >= 24) {
        const double l = r.i32(8), t = r.i32(12), rt = r.i32(16), b = r.i32(20);
        // A rectangle drawn as a closed polygon, so rotation and path brackets work without extra
        // code.
        s.poly({{l, t}, {rt, t}, {rt, b}, {l, b}}, true, true);
      }
      break;
    case 54:
      if (n >= 16) s.lines({point_at(r, 8)});
      break;
    case 59:
      // Starts afresh: path data still waiting from an earlier bracket is dropped.
      s.in_path = true;
      s.path.clear();
      break;
    // Keeps the path, which waits for the record that fills, strokes or clips with it.
    case 60: s.in_path = false; break;
    case 61:
      if (s.in_path) s.close_figure();
      break;
    case 62:
    case 63:
    case 64: {
      // Taking the path empties it, so a second fill or stroke record draws nothing. Type 62
      // fills, 64 strokes and 63 does both.
      std::string d = std::move(s.path);
      s.path.clear();
      s.draw(d, type != 64, type != 62);
      break;
    }
    case 67: {
      std::string d = std::move(s.path);
      s.path.clear();
      // Without a path the current clip stays.
      if (d.empty()) break;
      // Each clip gets a fresh number and its definition stays in defs, so restoring an older Dc
      // brings back a reference that is still valid.
      ++s.clips;
      s.defs += "<clipPath id=\"c" + std::to_string(s.clips) + "\"><path d=\"" + d +
                "\" clip-rule=\"" + (s.dc.even_odd ? "evenodd" : "nonzero") + "\"/></clipPath>";
      s.dc.clip = s.clips;
      break;
    }
    case 68:
      s.in_path = false;
      s.path.clear();
      break;
    case 76:
    case 77:
      if (n >= 100) {
        const double x = r.i32(24), y = r.i32(28), cx = r.i32(32), cy = r.i32(36);
        const uint32_t rop = r.u32(40);
        // A header size of 0 means the record carries no bitmap. One raster operation then fills
        // the box with the selected brush, without an outline; others draw nothing.
        if (r.u32(88) != 0) {
          std::span<const uint8_t> header, bits;
          if (bitmap_slices(r, 84, header, bits)) place_bitmap(s, x, y, cx, cy, header, bits, rop);
        } else if (rop == 0xF00021) {
          s.poly({{x, y}, {x + cx, y}, {x + cx, y + cy}, {x, y + cy}}, true, false);
        }
      }
      break;
    case 81:
      if (n >= 80) {
        std::span<const uint8_t> header, bits;
        // This record has its offsets at 48 and its target size at 72 and 76, unlike the two types
        // above.
        if (bitmap_slices(r, 48, header, bits))
          place_bitmap(s, r.i32(24), r.i32(28), r.i32(72), r.i32(76), header, bits, r.u32(68));
      }
      break;
    case 82:
      if (n >= 32) {
        auto font = std::make_shared<Object::Font>();
        const double h = r.i32(12);
        // A negative height is the character size itself; a positive one is the cell height, which
        // includes extra room, so 100 gives 87.
        font->size = h < 0 ? -h : h * 0.87;
        font->escapement = r.i32(20);
        font->bold = r.i32(28) > 599;
        font->italic = n >= 33 && r.u8(32) != 0;
        font->underline = n >= 34 && r.u8(33) != 0;
        if (n >= 36) font->charset = r.u8(35);
        // The face name is up to 32 UTF-16 units from offset 40 and ends at a zero or at the
        // record's end.
        for (uint64_t i = 0; i < 32; ++i) {
          const uint64_t at = 40 + 2 * i;
          if (!r.fits(at, 2)) break;
          const uint16_t u = r.u16(at);
          if (u == 0) break;
          // text_out puts the name in quotes inside an attribute without escaping it, so
          // characters that could end the quotes or the attribute must stay out.
          if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
              u == '-' || u == ' ')
            font->face += char(u);
        }
        // Looked up from the filtered name, so it has to follow the loop.
        font->symbols = tavix_formats::symbol_face(font->face);
        s.create(r.u32(8), {std::shared_ptr<const Object::Font>(std::move(font))});
      }
      break;
    case 83:
    case 84:
      // The fixed fields text_out reads without a further test end at 56; spacing_sum checks its
      // own offset at 72.
      if (n >= 56) text_out(s, r, type == 84);
      break;
    case 45:
    case 46:
    case 47:
    case 55:
      if (n >= 40) arc(s, r, type);
      break;
    case 57:
      if (n >= 12) s.dc.clockwise = r.u32(8) == 2;
      break;
    case 95:
      // A pen drawn with the null brush draws nothing either.
      if (n >= 44)
        s.create(r.u32(8), {Object::Pen{(r.u32(28) & 0xF) != 5 && r.u32(36) != 1, r.u32(40),
                                        double(r.u32(32))}});
      break;
    default: break;
  }
}

}  // namespace

namespace {

// Returns nothing for input that is not an EMF, for an unusable size, on a stop request or when no
// record drew anything.
std::optional<std::string> convert(std::span<const uint8_t> bytes) {
  const Rec all(bytes.data(), bytes.size());
  if (bytes.size() < 44 || all.u32(0) != 1 || all.u32(40) != 0x464D4520) return std::nullopt;
  // The picture is its frame (hundredths of a millimetre) in device units,
  // as the header's device size in pixels and millimetres relate them: the
  // bounds only enclose what was drawn. Without those sizes, the bounds.
  double left = all.i32(8), top = all.i32(12), width = double(all.i32(16)) - left + 1,
         height = double(all.i32(20)) - top + 1;
  // The device sizes end at byte 88 and are divisors below, so all four must be present and
  // positive.
  if (bytes.size() >= 88 && all.i32(72) > 0 && all.i32(76) > 0 && all.i32(80) > 0 && all.i32(84) > 0) {
    // Pixels to a hundredth of a millimetre: 1920 pixels over 480 mm give 0.04, so a frame from 0
    // to 9999 is 10000 * 0.04 = 400 wide.
    const double fx = double(all.i32(72)) / (100.0 * all.i32(80));
    const double fy = double(all.i32(76)) / (100.0 * all.i32(84));
    const double l = all.i32(24) * fx, t = all.i32(28) * fy;
    const double w = (double(all.i32(32)) - all.i32(24) + 1) * fx;
    const double h = (double(all.i32(36)) - all.i32(28) + 1) * fy;
    // A frame with unusable sides leaves the bounds in place.
    if (w > 0 && h > 0 && w < kMaxBounds && h < kMaxBounds) left = l, top = t, width = w, height = h;
  }
  if (!(width > 0) || !(height > 0) || width >= kMaxBounds || height >= kMaxBounds) return std::nullopt;

  Svg s;
  if (bytes.size() >= 88 && all.i32(72) > 0 && all.i32(76) > 0 && all.i32(80) > 0 && all.i32(84) > 0)
    s.device_per_mm = {double(all.i32(72)) / all.i32(80), double(all.i32(76)) / all.i32(84)};
  uint64_t at = 0, handled = 0;
  const uint64_t len = bytes.size();
  while (len - at >= 8) {
    const uint32_t type = all.u32(at), size = all.u32(at + 4);
    // A size under 8 could keep the loop from moving on, and one past the end means a cut-off
    // file; both stop here and keep what was drawn. Since size is at most len - at, the loop's
    // subtraction cannot wrap.
    if (size < 8 || size > len - at || type == 14) break;
    record(s, type, Rec(bytes.data() + at, size));
    at += size;
    if (++handled >= kMaxRecords) break;
    // A stop request gives up the whole picture, unlike the record cap, which keeps the part
    // already drawn.
    if (handled % 4096 == 0 && tavix_core::stop_requested()) return std::nullopt;
  }
  if (s.body.empty()) return std::nullopt;

  // The viewBox covers the frame in the device units that the body uses, so its coordinates need
  // no further change.
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" +
                    num(height) + "\" viewBox=\"" + num(left) + " " + num(top) + " " + num(width) + " " +
                    num(height) + "\" preserveAspectRatio=\"none\"><defs>";
  out += s.defs;
  out += "</defs>";
  out += s.body;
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

std::optional<std::string> metafile_to_svg(std::span<const uint8_t> bytes) {
  // The length test comes first because the comparison reads bytes 40 to 43. Input without the EMF
  // marks, short input included, goes to the WMF converter.
  const bool emf = bytes.size() >= 44 && bytes[0] == 1 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0 &&
                   std::memcmp(bytes.data() + 40, " EMF", 4) == 0;
  return emf ? to_svg(bytes) : wmf::to_svg(bytes);
}

}  // namespace tavix_render::emf
