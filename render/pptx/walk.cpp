// One slide, layout or master part in a single pull-parser pass: shapes with
// their boxes, geometry, fills, lines, pictures, text and tables, the
// background and the master text styles.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/deadline_thread.hpp"
#include "formats/symbol_font.hpp"
#include "formats/text_codec.hpp"
#include "formats/unicode.hpp"
#include "formats/word_symbols.hpp"
#include "render/pptx/reader.hpp"

namespace tavix_render::pptx {

namespace px = xml::px;
using tavix_formats::SymbolFace;

namespace {

// The whole string has to be one decimal integer: a blank, a fraction or a value past 64 bits
// gives nothing, not a partial number. The leading plus is removed by hand because from_chars does
// not accept one.
std::optional<int64_t> int_of(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// A missing attribute and an unreadable one look the same to the caller, which then falls back to
// its own default.
std::optional<float> num_attr(const px::Parser& p, std::string_view name) {
  auto v = xml::attr(p, name);
  return v ? xml::number(*v) : std::nullopt;
}

// 12700 EMU make one point, so w="25400" gives 2. A result that is not finite counts as absent.
std::optional<float> emu_pt(const px::Parser& p, std::string_view name) {
  auto v = num_attr(p, name);
  if (!v) return std::nullopt;
  const float pt = *v / 12700.0f;
  return std::isfinite(pt) ? std::optional<float>(pt) : std::nullopt;
}

// Both halves or nothing: a position with one bad coordinate is ignored as a whole rather than
// half applied.
std::optional<std::pair<int64_t, int64_t>> pair(const px::Parser& p, std::string_view a, std::string_view b) {
  auto x = xml::attr(p, a), y = xml::attr(p, b);
  if (!x || !y) return std::nullopt;
  auto xv = int_of(*x), yv = int_of(*y);
  if (!xv || !yv) return std::nullopt;
  return std::pair{*xv, *yv};
}

// A missing attribute is false, since an empty optional equals neither string.
bool truthy(const std::optional<std::string>& v) { return v == "true" || v == "1"; }

// The negated test also catches NaN, which would pass a plain v <= 0 check and reach the cast,
// where an out-of-range value is undefined.
uint8_t clamp_byte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(std::round(v));
}

// A group maps its children's coordinates to the slide as t + s * child, in EMU. Shapes read the
// composed values, so they need not climb the nesting themselves.
struct Group {
  // off and ext are the group's box in the space around it; ch_off and ch_ext are the box its
  // children are measured in. All zero until the group's xfrm is read.
  std::pair<int64_t, int64_t> off{}, ext{}, ch_off{}, ch_ext{};
  // The composed transform of this group and every group around it.
  double sx = 1, sy = 1, tx = 0, ty = 0;
};

// The shape style reference whose colour is being read. It also stays None for a reference with
// index 0, so that colour is not taken up.
enum class Ref : uint8_t { None, Fill, Line };

// A state machine over parser events. start() sets context flags and opens the current shape,
// paragraph or run; the same attribute or colour element then lands where those flags point,
// through target() and colour_done(); end() clears the flags and moves finished pieces into their
// owner. A flag set in start() therefore needs its reset in end(), or later elements are filed in
// the wrong place.
class Walker {
 public:
  Walker(const Theme& theme, const ColorMap& map, size_t max_shapes)
      : theme_(theme), map_(map), max_shapes_(max_shapes) {}

  // Malformed XML, a stop request and the normal end all leave through finish(), so whatever was
  // completed before a break is still returned and indexed.
  Parsed run(std::string_view text) {
    px::Parser p(text);
    size_t events = 0;
    for (;;) {
      const px::Event& e = p.next();
      if (e.kind == px::Kind::Eof || e.kind == px::Kind::Error) break;
      // The stop request is polled once per 4096 events to keep its cost out of the common path.
      if ((++events & 4095) == 0 && tavix_core::stop_requested()) break;
      switch (e.kind) {
        case px::Kind::Start:
          // A branch passed over never reaches start(), so it adds nothing to stack_ and must not
          // reach end() either.
          if (alternates_.passed_over(p)) {
            if (!p.skip()) return finish();
            break;
          }
          start(p);
          break;
        case px::Kind::Empty:
          if (alternates_.passed_over(p)) break;
          // An empty element gets both calls, so flags and stack_ behave as for a start and end
          // tag with nothing between.
          start(p);
          end(std::string(e.local_name()));
          break;
        case px::Kind::End:
          alternates_.ended(p);
          end(std::string(e.local_name()));
          break;
        case px::Kind::Text:
        case px::Kind::CData:
          text_piece(e.text);
          break;
        case px::Kind::GeneralRef:
          // Entity references arrive apart from the text around them, so "a&amp;b" reaches the run
          // as three pieces.
          if (auto one = xml::entity_text(e.name)) text_piece(*one);
          break;
        default:
          break;
      }
    }
    return finish();
  }

  // The part's colour map is applied first, then the fixed aliases. With a map of bg1 to dk1,
  // "bg1" gives the dk1 colour; with no map it gives lt1. A name the theme lacks gives nothing.
  std::optional<Rgb> scheme(std::string_view name) const {
    std::string n(name);
    if (!map_.empty())
      if (auto it = map_.find(n); it != map_.end()) n = it->second;
    if (n == "tx1") n = "dk1";
    else if (n == "bg1") n = "lt1";
    else if (n == "tx2") n = "dk2";
    else if (n == "bg2") n = "lt2";
    auto it = theme_.scheme.find(n);
    if (it == theme_.scheme.end()) return std::nullopt;
    return it->second;
  }

 private:
  // The indexes hold positions in the shape list, so they are built once the list is final.
  // try_emplace keeps the first shape for a repeated index or type.
  Parsed finish() {
    for (size_t i = 0; i < out_.shapes.size(); ++i) {
      const Raw& s = out_.shapes[i];
      if (s.ph_idx) out_.by_idx.try_emplace(*s.ph_idx, i);
      if (s.ph_type) out_.by_type.try_emplace(norm(*s.ph_type), i);
    }
    return std::move(out_);
  }

  // 1 is the direct parent, 2 the grandparent; too shallow a stack gives an empty name. This holds
  // during start(), which pushes first; end() has already popped its element.
  std::string_view parent(size_t up = 1) const {
    // stack_ holds the current element on top.
    return stack_.size() > up ? std::string_view(stack_[stack_.size() - 1 - up]) : std::string_view();
  }
  // Paragraphs, runs, cells and rows kept from one part: the XML that makes
  // one is a few bytes, its model many times that.
  bool room() {
    // One budget is shared by paragraphs, runs, line breaks, rows and cells. Callers test it last
    // in their conditions, so an item refused for another reason is not counted.
    if (items_ >= kMaxItems) {
      out_.capped = true;
      return false;
    }
    ++items_;
    return true;
  }

  // The properties the current element writes to, from the outermost context in: a master text
  // style, then the shape's list style, then the open run, then the open paragraph. Indexing the
  // map creates the level if it is new. The pointer is for immediate use, as the next start or end
  // may close its owner.
  Lvl* target() {
    if (!style_ctx_.empty()) {
      Levels& m = style_ctx_ == "body" ? out_.body : style_ctx_ == "title" ? out_.title : out_.other;
      return &m[level_];
    }
    if (in_list_ && shape_) return &shape_->list_style[level_];
    if (para_) {
      if (in_rpr_ && run_) return &run_->lvl;
      return &para_->own;
    }
    return nullptr;
  }

  // Sizes are in hundredths of a point: sz="1800" is 18. Absent attributes leave the field unset,
  // while b="0" stores false; Lvl::over depends on that difference to switch off an inherited
  // bold.
  void char_props(const px::Parser& p) {
    Lvl* t = target();
    if (!t) return;
    if (auto sz = num_attr(p, "sz")) t->size = *sz / 100;
    if (auto u = xml::attr(p, "u")) t->underline = *u != "none";
    if (auto b = xml::attr(p, "b")) t->bold = truthy(b);
    if (auto i = xml::attr(p, "i")) t->italic = truthy(i);
  }

  // An alignment that is present but not recognised becomes Left, so it still overrides an
  // inherited one.
  void paragraph_props(const px::Parser& p) {
    Lvl* t = target();
    if (!t) return;
    if (auto a = xml::attr(p, "algn"))
      t->align = *a == "ctr" ? Align::Center : *a == "r" ? Align::Right : (*a == "just" || *a == "dist") ? Align::Justify : Align::Left;
    if (auto v = emu_pt(p, "marL")) t->margin_left = v;
    if (auto v = emu_pt(p, "indent")) t->indent = v;
  }

  // Percentages are in thousandths of a percent and points in hundredths: spcPct 90000 gives 0.9,
  // spcPts 600 gives 6. spacing_ names the enclosing element, since the value element is the same
  // for all of them.
  void spacing_value(const px::Parser& p, bool pct) {
    auto v = num_attr(p, "val");
    if (!v) return;
    Lvl* t = target();
    if (!t) return;
    if (spacing_ == "before") {
      if (pct) t->space_pct = *v / 100000;
      else t->space_pts = *v / 100;
    } else if (spacing_ == "line" && pct) {
      t->line = *v / 100000;
    }
  }

  // Colour elements outside these contexts are not loaded into reg_, so their modifiers and
  // colour_done() have nothing to act on. Inside the background properties no solid fill is
  // needed: among several colours there, the last one read stays.
  bool color_context() const { return in_bgpr_ || in_solid_ || in_buclr_ || ref_ != Ref::None; }

  // Modifiers are children of the colour element, so they change reg_ in document order before its
  // end tag files the result. Order matters: on black, lumMod 75000 then lumOff 25000 takes
  // lightness 0 to 0 and then 0.25, a grey of 64.
  void modifier(std::string_view name, const px::Parser& p) {
    if (!reg_) return;
    // A missing or unreadable value counts as 100 percent.
    float v = num_attr(p, "val").value_or(100000.0f) / 100000.0f;
    Rgb& c = *reg_;
    auto each = [&](auto f) {
      c.r = clamp_byte(f(c.r));
      c.g = clamp_byte(f(c.g));
      c.b = clamp_byte(f(c.b));
    };
    // tint moves a channel towards white: at 40000 a channel of 100 becomes 0.6 * 255 + 0.4 * 100
    // = 193. shade scales it towards black.
    if (name == "tint") each([&](double x) { return (1 - v) * 255 + v * x; });
    else if (name == "shade") each([&](double x) { return v * x; });
    else if (name == "lumMod" || name == "lumOff") {
      // The lightness changes are made in HSL so that hue and saturation carry over; the clamp
      // keeps the sum in range for the way back.
      auto hsl = rgb_to_hsl(c);
      float l = name == "lumMod" ? hsl[2] * v : hsl[2] + v;
      c = hsl_to_rgb(hsl[0], hsl[1], std::clamp(l, 0.0f, 1.0f));
    }
  }

  // Called at the end tag of a colour, with all modifiers applied. The contexts can overlap, so
  // the order of the tests decides the owner: table cell text, for example, must match in_rpr_
  // before the cell's own fill is considered.
  void colour_done() {
    std::optional<Rgb> c = reg_;
    reg_.reset();
    // The register is emptied before this test, so a colour inside an extension list is dropped
    // and cannot leak into the next one.
    if (!c || ext_depth_ > 0) return;
    if (ref_ == Ref::Line) {
      if (shape_) shape_->style_line = c;
    } else if (ref_ == Ref::Fill) {
      if (shape_) shape_->style_fill = c;
    } else if (in_buclr_) {
      if (Lvl* t = target()) t->bullet_color = c;
    } else if (in_rpr_) {
      if (Lvl* t = target()) t->color = c;
    } else if (in_tcpr_) {
      if (RawCell* cell = last_cell()) {
        if (side_ >= 0) {
          // A border set to no fill keeps that state; a colour alone does not turn it back into a
          // line.
          if (cell->borders[side_].state == 2) cell->borders[side_].color = *c;
        } else {
          cell->fill = c;
        }
      }
    } else if (line_depth_ == 0 && (in_bg_ || in_bgpr_)) {
      // The outline depth is tested so that a line colour is not taken for the background.
      out_.bg_color = c;
    } else if (in_sppr_ && shape_) {
      if (line_depth_ == 0) shape_->fill = c;
      else shape_->line_color = c;
    }
  }

  // The cell being read is the last one of the last row. Fetch it anew each time: adding a row or
  // cell may move the vectors' storage.
  RawCell* last_cell() {
    if (!shape_ || !shape_->table || shape_->table->rows.empty() || shape_->table->rows.back().cells.empty())
      return nullptr;
    return &shape_->table->rows.back().cells.back();
  }

  // Text outside a text element or a table style id, such as the white space between tags, is
  // dropped. Pieces are appended because one text can arrive in several.
  void text_piece(std::string_view s) {
    if (in_t_ && run_) run_->text += s;
    else if (in_style_id_ && shape_ && shape_->table) shape_->table->style_id += tavix_formats::trim_white_space(s);
  }

  // One shape is open at a time; emplace discards any that was not closed.
  void begin_shape(const px::Parser& p) {
    shape_.emplace();
    shape_->use_bg_fill = truthy(xml::attr(p, "useBgFill"));
  }

  void end_shape() {
    if (!shape_) return;
    Raw& s = *shape_;
    // Without both position and size has_box stays false and the box stays zero, which tells a
    // shape with no place of its own from one at the origin.
    if (s.off && s.ext) {
      double sx = 1, sy = 1, tx = 0, ty = 0;
      // The innermost group already carries the transforms around it. With scale 2 and shift
      // 12700, an offset of 12700 lands at (12700 + 2 * 12700) / 12700 = 3 points.
      if (!groups_.empty()) sx = groups_.back().sx, sy = groups_.back().sy, tx = groups_.back().tx, ty = groups_.back().ty;
      const double x = (tx + sx * static_cast<double>(s.off->first)) / 12700;
      const double y = (ty + sy * static_cast<double>(s.off->second)) / 12700;
      const double w = sx * static_cast<double>(s.ext->first) / 12700;
      const double h = sy * static_cast<double>(s.ext->second) / 12700;
      const float fx = static_cast<float>(x), fy = static_cast<float>(y), fw = static_cast<float>(w),
                  fh = static_cast<float>(h);
      // Nested group scales multiply and can leave the range of a float; such a shape is kept, but
      // without a box.
      if (std::isfinite(fx) && std::isfinite(fy) && std::isfinite(fw) && std::isfinite(fh)) {
        s.has_box = true;
        s.x = fx, s.y = fy, s.w = fw, s.h = fh;
      }
    }
    // The style id arrives as text in pieces, so it is matched here, once it is complete and
    // before the shape is moved away.
    if (s.table) decide_style(*s.table);
    if (out_.shapes.size() < max_shapes_) out_.shapes.push_back(std::move(s));
    else out_.capped = true;
    shape_.reset();
  }

  // Reduces the style id to one of three drawing kinds. Braces and letter case are evened out
  // first, because the comparison is by exact text; an unlisted id leaves kind 0.
  void decide_style(RawTable& t) {
    std::string_view id = t.style_id;
    while (!id.empty() && id.front() == '{') id.remove_prefix(1);
    while (!id.empty() && id.back() == '}') id.remove_suffix(1);
    std::string up(id);
    for (char& c : up) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    static constexpr std::pair<std::string_view, std::string_view> kAccents[] = {
        {"5C22544A-7EE6-4342-B048-85BDC9FD1C3A", "accent1"}, {"21E4AEA4-8DFA-4A89-87EB-49C32662AFE0", "accent2"},
        {"F5AB1C69-6EDB-4FF4-983F-18BD219EF322", "accent3"}, {"00A15C55-8517-42AA-B614-E9B94910E393", "accent4"},
        {"7DF18680-E054-41AD-8BC1-D1AEF772440D", "accent5"}, {"93296810-A885-4BE3-A3E7-6D5BEEA58F35", "accent6"}};
    t.kind = 0;
    // A GUID without braces has 32 digits and 4 hyphens.
    if (up.size() != 36) return;
    if (up == "5940675A-B579-460E-94D1-54222C63F5DA") {
      t.kind = 1;
      t.dark = scheme("tx1").value_or(Rgb{});
      return;
    }
    for (const auto& [sid, accent] : kAccents) {
      if (up != sid) continue;
      auto a = scheme(accent);
      // Without the accent colour in the theme the table stays at kind 0 rather than being drawn
      // in a made-up colour.
      if (!a) return;
      t.kind = 2;
      t.accent = *a;
      t.dark = scheme("tx1").value_or(Rgb{});
      t.light = scheme("bg1").value_or(Rgb{255, 255, 255});
    }
  }

  void xfrm_part(std::string_view name, const px::Parser& p) {
    const bool is_off = name == "off" || name == "chOff";
    auto v = is_off ? pair(p, "x", "y") : pair(p, "cx", "cy");
    if (!v) return;
    // The names are the same for a group and a shape, so the grandparent decides: the stack ends
    // in grpSpPr, xfrm and this element for a group.
    if (parent(2) == "grpSpPr" && !groups_.empty()) {
      Group& g = groups_.back();
      (name == "off" ? g.off : name == "ext" ? g.ext : name == "chOff" ? g.ch_off : g.ch_ext) = *v;
    } else if (shape_) {
      if (name == "off") shape_->off = v;
      else if (name == "ext") shape_->ext = v;
    }
  }

  // Runs twice per group: when it opens, to inherit the outer transform, and when its properties
  // end, to add its own. It always starts from the outer group, so the second run replaces the
  // first instead of stacking on it.
  void compose_group() {
    // The group's own transform on top of the one around it.
    Group& g = groups_.back();
    double sx = 1, sy = 1, tx = 0, ty = 0;
    if (groups_.size() > 1) {
      const Group& o = groups_[groups_.size() - 2];
      sx = o.sx, sy = o.sy, tx = o.tx, ty = o.ty;
    }
    // A zero child extent would divide by zero; such an axis keeps scale 1.
    const double fx = g.ch_ext.first == 0 ? 1.0 : static_cast<double>(g.ext.first) / static_cast<double>(g.ch_ext.first);
    const double fy = g.ch_ext.second == 0 ? 1.0 : static_cast<double>(g.ext.second) / static_cast<double>(g.ch_ext.second);
    // The shift puts the child origin on the group's offset. With offset 1000, child offset 100
    // and scale 2, tx is 1000 - 200 = 800, and a child at 150 lands at 800 + 300 = 1100.
    tx += sx * (static_cast<double>(g.off.first) - fx * static_cast<double>(g.ch_off.first));
    ty += sy * (static_cast<double>(g.off.second) - fy * static_cast<double>(g.ch_off.second));
    g.sx = sx * fx, g.sy = sy * fy, g.tx = tx, g.ty = ty;
  }

  void start(const px::Parser& p) {
    const std::string name(p.event().local_name());
    // Pushed before the tests below, so that parent() means the element around this one.
    stack_.push_back(name);
    if (name == "sp" || name == "pic" || name == "cxnSp" || name == "graphicFrame") {
      begin_shape(p);
    } else if (name == "grpSp") {
      groups_.emplace_back();
      compose_group();
    } else if (name == "xfrm") {
      if (parent() != "grpSpPr" && shape_) {
        // Rotation is in 60000ths of a degree: 5400000 gives 90.
        auto r = num_attr(p, "rot");
        shape_->rotation = r ? *r / 60000 : 0;
        shape_->flip_h = truthy(xml::attr(p, "flipH"));
        shape_->flip_v = truthy(xml::attr(p, "flipV"));
      }
    } else if ((name == "off" || name == "ext" || name == "chOff" || name == "chExt") && parent() == "xfrm") {
      // "ext" is also the name of an entry in an extension list, so it counts as a size only
      // directly inside an xfrm.
      xfrm_part(name, p);
    } else if (name == "cNvPr") {
      if (shape_) shape_->alt = xml::attr(p, "descr").value_or("");
    } else if (name == "ph") {
      if (shape_) {
        // An absent type is stored as an empty string, not left unset: a set ph_type is what marks
        // a placeholder, and norm() reads the empty one as body.
        shape_->ph_type = xml::attr(p, "type").value_or("");
        shape_->ph_idx = xml::attr(p, "idx");
      }
    } else if (name == "prstGeom") {
      if (shape_) {
        auto prst = xml::attr(p, "prst");
        // Presets not named here clear the geometry.
        if (prst == "line" || prst == "straightConnector1") shape_->geom = geom::Line{};
        else if (prst == "ellipse") shape_->geom = geom::Ellipse{};
        else if (prst == "roundRect") shape_->geom = geom::RoundRect{0.16666667f};
        else shape_->geom.reset();
      }
    } else if (name == "gd") {
      // The guide sits in a list inside the preset, hence the grandparent. It refines a round
      // rectangle already set, so other presets' guides are ignored.
      if (shape_ && parent(2) == "prstGeom" && shape_->geom && std::holds_alternative<geom::RoundRect>(*shape_->geom)) {
        auto n = xml::attr(p, "name");
        auto f = xml::attr(p, "fmla");
        // "val 25000" becomes a corner of 0.25; the clamp stops at half.
        if (n == "adj" && f && f->starts_with("val "))
          if (auto v = xml::number(tavix_formats::trim_white_space(std::string_view(*f).substr(4))))
            shape_->geom = geom::RoundRect{std::clamp(*v / 100000, 0.0f, 0.5f)};
      }
    } else if (name == "custGeom") {
      // Path data and view size are collected afresh for each custom shape and joined into one
      // path at its end tag.
      path_.clear();
      vw_ = vh_ = 0;
    } else if (name == "path" && parent() == "pathLst") {
      auto w = num_attr(p, "w"), h = num_attr(p, "h");
      const double pw = w.value_or(0), ph = h.value_or(0);
      // The first path with a usable size fixes the view box, and later ones are scaled to it:
      // after a 100 by 100 path, one of 200 by 50 gets factors 0.5 and 2.
      if (!(vw_ > 0 && vh_ > 0)) vw_ = pw, vh_ = ph;
      if (pw > 0 && ph > 0) scale_x_ = vw_ / pw, scale_y_ = vh_ / ph;
      else scale_x_ = scale_y_ = 1;
    } else if (name == "moveTo" || name == "lnTo" || name == "quadBezTo" || name == "cubicBezTo") {
      points_.clear();
    } else if (name == "pt") {
      const std::string_view up = parent();
      // Up to four points are held although no command takes more than three, so a command with
      // too many fails the exact count in end() instead of being cut short.
      if (up == "moveTo" || up == "lnTo" || up == "quadBezTo" || up == "cubicBezTo")
        if (auto v = pair(p, "x", "y"); v && points_.size() < 4)
          points_.emplace_back(static_cast<double>(v->first) * scale_x_, static_cast<double>(v->second) * scale_y_);
    } else if (name == "close") {
      if (parent() == "path") path_ += "Z ";
    } else if (name == "spPr") {
      in_sppr_ = true;
    } else if (name == "ln") {
      // A depth above zero sends fills, colours and line ends to the outline instead of the
      // shape's interior.
      ++line_depth_;
      if (in_sppr_ && shape_)
        if (auto w = emu_pt(p, "w")) shape_->line_width = w;
    } else if (name == "noFill") {
      // The same element means no border, no cell fill, no outline or no shape fill, depending on
      // the context. Elsewhere, as in run properties, it is ignored.
      if (in_tcpr_) {
        if (RawCell* c = last_cell()) {
          if (side_ >= 0) c->borders[side_].state = 1;
          else c->no_fill = true;
        }
      } else if (in_sppr_ && shape_) {
        if (line_depth_ > 0) shape_->no_line = true;
        else shape_->no_fill = true;
      }
    } else if (name == "headEnd" || name == "tailEnd") {
      if (line_depth_ > 0 && in_sppr_ && shape_) {
        auto t = xml::attr(p, "type");
        (name == "headEnd" ? shape_->head : shape_->tail) = t && *t != "none";
      }
    } else if (name == "blip") {
      // The attribute holds a relationship id, not a path. The background is tested first because
      // its picture belongs to the part, not to a shape.
      if (in_bg_) out_.bg_picture = xml::attr(p, "embed");
      else if (shape_) shape_->picture = xml::attr(p, "embed");
    } else if (name == "srcRect") {
      if (shape_) {
        // The order has to match crop_box. Values are in thousandths of a percent: 25000 crops a
        // quarter. Negative ones, which would extend the picture, become 0.
        static constexpr std::string_view kSides[] = {"t", "r", "b", "l"};
        float most = 0;
        for (size_t i = 0; i < 4; ++i) {
          float v = std::clamp(num_attr(p, kSides[i]).value_or(0) / 100000, 0.0f, 0.95f);
          shape_->crop_box[i] = v;
          most = std::max(most, v);
        }
        shape_->crop = most > 0;
      }
    } else if (name == "bg") {
      in_bg_ = true;
    } else if (name == "bgPr" || name == "bgRef") {
      in_bgpr_ = true;
    } else if (name == "solidFill") {
      in_solid_ = true;
    } else if (name == "style") {
      ++style_depth_;
    } else if ((name == "lnRef" || name == "fillRef") && style_depth_ > 0) {
      auto idx = xml::attr(p, "idx");
      auto v = idx ? xml::bounded_uint(*idx, UINT32_MAX) : std::nullopt;
      const size_t i = v.value_or(0);
      // Index 0 means no reference, and a missing or unreadable index is treated alike. Stored
      // line styles therefore count from 1.
      if (i == 0) ref_ = Ref::None;
      else if (name == "lnRef") {
        ref_ = Ref::Line;
        if (shape_) shape_->line_style = i;
      } else {
        ref_ = Ref::Fill;
      }
    } else if (name == "extLst") {
      ++ext_depth_;
    } else if (name == "sld" || name == "sldLayout" || name == "sldMaster") {
      out_.hide = xml::attr(p, "showMasterSp") == "0";
    } else if (name == "srgbClr" || name == "sysClr" || name == "schemeClr") {
      if (color_context()) {
        // Loading reg_ starts a colour; an unreadable or unknown one leaves it empty and the
        // modifiers do nothing. A system colour names a setting of the desktop, so the last value
        // saved with it is used.
        if (name == "srgbClr") reg_ = xml::hex_color(xml::attr(p, "val").value_or(""));
        else if (name == "sysClr") reg_ = xml::hex_color(xml::attr(p, "lastClr").value_or(""));
        else reg_ = scheme(xml::attr(p, "val").value_or(""));
      }
    } else if (name == "tint" || name == "shade" || name == "lumMod" || name == "lumOff") {
      modifier(name, p);
    } else {
      text_start(name, p);
    }
  }

  void text_start(const std::string& name, const px::Parser& p) {
    if (name == "bodyPr") {
      if (!shape_) return;
      // 0 is top, 1 middle, 2 bottom; without the attribute the shape keeps 255 for unset.
      if (auto a = xml::attr(p, "anchor")) shape_->anchor = *a == "b" ? 2 : *a == "ctr" ? 1 : 0;
      static constexpr std::string_view kIns[] = {"lIns", "tIns", "rIns", "bIns"};
      for (size_t i = 0; i < 4; ++i)
        if (auto v = emu_pt(p, kIns[i])) shape_->insets[i] = v;
    } else if (name == "normAutofit") {
      if (shape_) {
        auto v = num_attr(p, "fontScale");
        shape_->font_scale = v ? std::optional<float>(*v / 100000) : std::nullopt;
      }
    } else if (name == "lstStyle") {
      in_list_ = true;
    } else if (name == "titleStyle" || name == "bodyStyle" || name == "otherStyle") {
      // Dropping the five letters of "Style" leaves the word that target() compares.
      style_ctx_ = name.substr(0, name.size() - 5);
    } else if (name.size() == 7 && name.starts_with("lvl") && name.ends_with("pPr")) {
      // The names count levels from 1, the maps from 0: lvl3pPr is level 2. A digit outside 1 to 9
      // falls back to level 0.
      const char d = name[3];
      level_ = d >= '1' && d <= '9' ? static_cast<uint8_t>(d - '1') : 0;
      paragraph_props(p);
    } else if (name == "p") {
      if (shape_ && !in_list_ && room()) para_.emplace(), run_.reset();
    } else if (name == "pPr") {
      if (para_) {
        auto l = xml::attr(p, "lvl");
        para_->level = l ? xml::small_uint(*l).value_or(0) : 0;
        level_ = para_->level;
        paragraph_props(p);
      }
    } else if (name == "r" || name == "fld") {
      if (para_ && room()) {
        run_.emplace();
        if (name == "fld") run_->slide_number = xml::attr(p, "type").value_or("").starts_with("slidenum");
      }
    } else if (name == "t") {
      in_t_ = true;
    } else if (name == "rPr") {
      in_rpr_ = true;
      char_props(p);
    } else if (name == "defRPr") {
      // Default run properties count in list and master styles; those inside a paragraph's own
      // properties are skipped.
      if (in_list_ || !style_ctx_.empty()) {
        in_rpr_ = true;
        char_props(p);
      }
    } else if (name == "latin" || name == "cs") {
      if (!in_rpr_) return;
      Lvl* t = target();
      if (!t) return;
      auto face = xml::attr(p, "typeface");
      // Both the Latin and the complex-script face can make a run symbolic. This is noted beside
      // the font because end_run() needs it to convert the text.
      if (run_ && t == &run_->lvl && face) {
        const SymbolFace symbols = tavix_formats::symbol_face(*face);
        if (tavix_formats::has_code_table(symbols)) run_->own_symbols = symbols;
      }
      if (name == "cs") return;
      std::optional<std::string> f;
      // "+mj" and "+mn" stand for the theme's heading and body fonts. Any other name with a plus
      // gives no font, and the assignment below then clears one set earlier.
      if (face) {
        if (face->starts_with("+mj")) f = theme_.fonts.major;
        else if (face->starts_with("+mn")) f = theme_.fonts.minor;
        else if (!face->starts_with("+")) f = face;
      }
      t->font = f;
    } else if (name == "sym") {
      if (in_rpr_ && run_) run_->sym = xml::attr(p, "typeface").value_or("");
    } else if (name == "hlinkClick") {
      if (!in_rpr_) return;
      // The link follows the fill among run properties, so its colour replaces the run's own.
      // Without a link colour in the theme the run keeps its colour but is still underlined.
      if (Lvl* t = target()) {
        if (auto c = scheme("hlink")) t->color = c;
        t->underline = true;
      }
    } else if (name == "endParaRPr") {
      if (para_) {
        auto v = num_attr(p, "sz");
        para_->end_size = v ? std::optional<float>(*v / 100) : std::nullopt;
      }
    } else if (name == "br") {
      // A break is a sibling of the runs, so it goes straight into the paragraph as a run of its
      // own.
      if (para_ && room()) para_->runs.push_back({"\n", {}, {}, false});
    } else if (name == "lnSpc" || name == "spcBef" || name == "spcAft") {
      spacing_ = name == "lnSpc" ? "line" : name == "spcBef" ? "before" : "after";
    } else if (name == "spcPct" || name == "spcPts") {
      spacing_value(p, name == "spcPct");
    } else if (name == "buNone") {
      // Set to U+0000 rather than left unset, so that it overrides a bullet inherited from a lower
      // layer.
      if (Lvl* t = target()) t->bullet = U'\0';
    } else if (name == "buAutoNum") {
      if (Lvl* t = target()) t->bullet = U'\u2022';
    } else if (name == "buChar") {
      if (Lvl* t = target()) {
        char32_t c = U'\u2022';
        // The first character is used; a missing or empty attribute falls back to the round
        // bullet. The bullet font comes earlier in the same properties, so its symbol face is
        // known by now.
        if (auto ch = xml::attr(p, "char"); ch && !ch->empty()) {
          size_t i = 0;
          c = tavix_formats::next_char(*ch, i);
          if (tavix_formats::has_code_table(bullet_symbols_)) {
            // The face's character, or a bullet for a glyph with no form.
            c = tavix_formats::word::unicode_in(bullet_symbols_, c).value_or(U'\u2022');
          } else if (bullet_symbols_ != SymbolFace::None || tavix_formats::is_private_use(c)) {
            // A private-use character only means something in its symbol
            // font (LibreOffice writes its own): no text font draws it.
            c = tavix_formats::marker_char(c);
          }
        }
        t->bullet = tavix_formats::common_form(c);
      }
    } else if (name == "buFont") {
      auto face = xml::attr(p, "typeface");
      bullet_symbols_ = face ? tavix_formats::symbol_face(*face) : SymbolFace::None;
      // A symbol face is not kept as the bullet font, because the bullet is converted to a
      // character that text fonts have. Theme references are not kept either.
      if (bullet_symbols_ == SymbolFace::None && face && !face->starts_with("+"))
        if (Lvl* t = target()) t->bullet_font = face;
    } else if (name == "buClr") {
      in_buclr_ = true;
    } else {
      table_start(name, p);
    }
  }

  void table_start(const std::string& name, const px::Parser& p) {
    if (name == "tblPr") {
      if (!shape_) return;
      // The table properties open the table that the columns, rows and cells after them are added
      // to.
      if (!shape_->table) shape_->table.emplace();
      RawTable& t = *shape_->table;
      t.first_row = truthy(xml::attr(p, "firstRow"));
      t.last_row = truthy(xml::attr(p, "lastRow"));
      t.first_col = truthy(xml::attr(p, "firstCol"));
      t.last_col = truthy(xml::attr(p, "lastCol"));
      t.band_row = truthy(xml::attr(p, "bandRow"));
      t.band_col = truthy(xml::attr(p, "bandCol"));
      return;
    }
    if (!shape_ || !shape_->table) return;
    RawTable& t = *shape_->table;
    if (name == "tableStyleId") {
      in_style_id_ = true;
    } else if (name == "gridCol") {
      if (auto w = emu_pt(p, "w")) t.widths.push_back(*w);
    } else if (name == "tr") {
      if (room()) t.rows.push_back({{}, emu_pt(p, "h").value_or(0)});
    } else if (name == "tc") {
      // Counted before the early return, since the end tag lowers the depth even when the cell was
      // refused.
      ++tc_depth_;
      if (t.rows.empty() || !room()) return;
      RawCell c;
      auto span = [&](std::string_view a) {
        auto v = xml::attr(p, a);
        // A missing or unreadable span is one cell.
        return v ? xml::bounded_uint(*v, UINT32_MAX).value_or(1) : 1u;
      };
      c.grid_span = span("gridSpan");
      c.row_span = span("rowSpan");
      c.h_merge = truthy(xml::attr(p, "hMerge"));
      c.v_merge = truthy(xml::attr(p, "vMerge"));
      t.rows.back().cells.push_back(std::move(c));
    } else if (name == "tcPr") {
      in_tcpr_ = true;
      if (RawCell* c = last_cell()) {
        static constexpr std::string_view kMar[] = {"marL", "marT", "marR", "marB"};
        for (size_t i = 0; i < 4; ++i) c->margins[i] = emu_pt(p, kMar[i]);
        auto a = xml::attr(p, "anchor");
        c->anchor = !a ? 255 : *a == "b" ? 2 : *a == "ctr" ? 1 : 0;
      }
    } else if (in_tcpr_ && (name == "lnL" || name == "lnT" || name == "lnR" || name == "lnB")) {
      // The numbering matches borders and margins: left, top, right, bottom.
      side_ = name == "lnL" ? 0 : name == "lnT" ? 1 : name == "lnR" ? 2 : 3;
      // The border starts as a line, one point wide unless given. Its children may then turn it
      // off or set its colour through side_.
      if (RawCell* c = last_cell()) c->borders[side_] = {2, emu_pt(p, "w").value_or(1.0f), Rgb{}};
    }
  }

  void end(const std::string& name) {
    if (!stack_.empty()) stack_.pop_back();
    if (name == "sp" || name == "pic" || name == "cxnSp" || name == "graphicFrame") {
      end_shape();
    } else if (name == "grpSp") {
      if (!groups_.empty()) groups_.pop_back();
    } else if (name == "grpSpPr") {
      // The group's offsets and extents are complete here, and its children come after, so they
      // see the final transform.
      if (!groups_.empty()) compose_group();
    } else if (name == "style") {
      if (style_depth_ > 0) --style_depth_;
    } else if (name == "tc") {
      if (tc_depth_ > 0) --tc_depth_;
    } else if (name == "moveTo" || name == "lnTo") {
      // A command with the wrong number of points is left out, so the path text stays well formed.
      if (points_.size() == 1) path_ += (name == "moveTo" ? "M" : "L") + point(0) + " ";
    } else if (name == "quadBezTo") {
      if (points_.size() == 2) path_ += "Q" + point(0) + " " + point(1) + " ";
    } else if (name == "cubicBezTo") {
      if (points_.size() == 3) path_ += "C" + point(0) + " " + point(1) + " " + point(2) + " ";
    } else if (name == "custGeom") {
      // Without a view size or any command the shape keeps the geometry it had.
      if (vw_ > 0 && vh_ > 0 && !path_.empty() && shape_)
        shape_->geom = geom::Path{path_, static_cast<float>(vw_), static_cast<float>(vh_)};
    } else if (name == "spPr") {
      in_sppr_ = false;
    } else if (name == "ln") {
      if (line_depth_ > 0) --line_depth_;
    } else if (name == "bg") {
      in_bg_ = false;
    } else if (name == "bgPr" || name == "bgRef") {
      in_bgpr_ = false;
    } else if (name == "solidFill") {
      in_solid_ = false;
    } else if (name == "lnRef" || name == "fillRef") {
      ref_ = Ref::None;
    } else if (name == "extLst") {
      if (ext_depth_ > 0) --ext_depth_;
    } else if (name == "srgbClr" || name == "sysClr" || name == "schemeClr") {
      colour_done();
    } else if (name == "lstStyle") {
      in_list_ = false;
    } else if (name == "titleStyle" || name == "bodyStyle" || name == "otherStyle") {
      style_ctx_.clear();
    } else if (name == "p") {
      end_para();
    } else if (name == "r" || name == "fld") {
      end_run();
    } else if (name == "t") {
      in_t_ = false;
    } else if (name == "rPr" || name == "defRPr") {
      in_rpr_ = false;
    } else if (name == "lnSpc" || name == "spcBef" || name == "spcAft") {
      spacing_.clear();
    } else if (name == "buClr") {
      in_buclr_ = false;
    } else if (name == "tableStyleId") {
      in_style_id_ = false;
    } else if (name == "tcPr") {
      in_tcpr_ = false;
    } else if (name == "lnL" || name == "lnT" || name == "lnR" || name == "lnB") {
      side_ = -1;
    }
  }

  std::string point(size_t i) const { return fmt(points_[i].first) + " " + fmt(points_[i].second); }

  void end_run() {
    if (!para_ || !run_) return;
    RawRun r = std::move(*run_);
    run_.reset();
    // The explicit length keeps the NUL, at which a plain literal would end. XML text cannot
    // contain NUL, so the marker cannot be mistaken for typed text.
    if (r.slide_number) r.text = std::string("\0#", 2);
    r.text = symbol_text(r.text, tavix_formats::symbol_face(r.sym), r.own_symbols);
    // Its characters are shown in the text face now.
    if (tavix_formats::has_code_table(r.own_symbols)) r.lvl.font.reset();
    // Tested after conversion, so a run left without text takes no place in the paragraph.
    if (r.text.empty()) return;
    para_->runs.push_back(std::move(r));
  }

  void end_para() {
    if (!para_) return;
    RawPara p = std::move(*para_);
    para_.reset();
    run_.reset();
    // Cell text and shape text use the same elements; an open cell takes the paragraph. One
    // without runs is kept too, as it still stands for a line.
    if (tc_depth_ > 0) {
      if (RawCell* c = last_cell()) c->paras.push_back(std::move(p));
    } else if (shape_) {
      shape_->paras.push_back(std::move(p));
    }
  }

  // Both are references, so the caller's objects must outlive the walker; walk() uses it up within
  // one call.
  const Theme& theme_;
  const ColorMap& map_;
  size_t max_shapes_;
  // Of alternate content the branch written in PresentationML and DrawingML
  // is read; one that needs more (VML, math, later extensions) gives way to
  // its fallback.
  xml::Alternates alternates_{{"http://schemas.openxmlformats.org/presentationml/2006/main",
                               "http://schemas.openxmlformats.org/drawingml/2006/main",
                               "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                               "http://purl.oclc.org/ooxml/presentationml/main",
                               "http://purl.oclc.org/ooxml/drawingml/main",
                               "http://purl.oclc.org/ooxml/officeDocument/relationships"}};
  Parsed out_;
  std::vector<std::string> stack_;
  std::optional<Raw> shape_;
  std::vector<Group> groups_;
  // The colour being read, from its start tag to its end tag. Empty between colours and when the
  // value was unusable.
  std::optional<Rgb> reg_;
  bool in_bg_ = false, in_bgpr_ = false, in_sppr_ = false, in_solid_ = false, in_buclr_ = false, in_tcpr_ = false,
       in_rpr_ = false, in_list_ = false, in_t_ = false, in_style_id_ = false;
  SymbolFace bullet_symbols_ = SymbolFace::None;  // the face of the open list level's bullet
  int side_ = -1;
  size_t line_depth_ = 0, ext_depth_ = 0, style_depth_ = 0, tc_depth_ = 0, items_ = 0;
  Ref ref_ = Ref::None;
  std::string style_ctx_, spacing_;
  uint8_t level_ = 0;
  std::optional<RawPara> para_;
  std::optional<RawRun> run_;
  std::string path_;
  // The view box of the custom shape and the factors that bring the current path's points into it.
  double vw_ = 0, vh_ = 0, scale_x_ = 1, scale_y_ = 1;
  std::vector<std::pair<double, double>> points_;
};

}  // namespace

// Lays one layer over another: fields set in the top win, unset ones let the base show through.
// False and the U+0000 bullet count as set. Apply layers from the most general to the most
// specific.
void Lvl::over(const Lvl& t) {
  auto put = [](auto& base, const auto& top) {
    if (top) base = top;
  };
  put(font, t.font);
  put(bullet_font, t.bullet_font);
  put(size, t.size);
  put(margin_left, t.margin_left);
  put(indent, t.indent);
  put(space_pts, t.space_pts);
  put(space_pct, t.space_pct);
  put(line, t.line);
  put(bullet, t.bullet);
  put(color, t.color);
  put(bullet_color, t.bullet_color);
  put(bold, t.bold);
  put(italic, t.italic);
  put(underline, t.underline);
  put(align, t.align);
}

Parsed walk(std::string_view part, const Theme& theme, const ColorMap& map, size_t max_shapes) {
  return Walker(theme, map, max_shapes).run(part);
}

// A plain text search of the theme, not a parse. Widths are EMU: 6350 gives 0.5.
std::vector<float> theme_line_widths(std::string_view theme) {
  const std::vector<float> kDefault{0.5f, 1.0f, 1.5f};
  const size_t a = theme.find("<a:lnStyleLst>");
  if (a == std::string_view::npos) return kDefault;
  const size_t b = theme.find("</a:lnStyleLst>", a);
  if (b == std::string_view::npos) return kDefault;
  std::string_view body = theme.substr(a, b - a);
  std::vector<float> out;
  // The trailing space keeps the search from matching the list's own tag, and later hits are found
  // from behind the current one.
  size_t at = body.find("<a:ln ");
  while (at != std::string_view::npos) {
    const size_t next = body.find("<a:ln ", at + 6);
    std::string_view piece = body.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at);
    if (size_t w = piece.find("w=\""); w != std::string_view::npos) {
      std::string_view rest = piece.substr(w + 3);
      if (size_t q = rest.find('"'); q != std::string_view::npos)
        if (auto v = xml::number(rest.substr(0, q))) out.push_back(*v / 12700);
    }
    at = next;
  }
  // With fewer than three usable widths the defaults replace the whole list, so at least three are
  // always returned.
  return out.size() < 3 ? kDefault : out;
}

// Folds types that stand in for each other, so that a centred title finds a layout's plain title
// and an untyped placeholder finds its body.
std::string norm(std::string_view type) {
  if (type.empty() || type == "obj" || type == "body" || type == "subTitle") return "body";
  if (type == "title" || type == "ctrTitle") return "title";
  return std::string(type);
}

// An index match wins when asked for; if there is none, the type decides. The pointer goes into
// the part's shape list and is valid while that list is unchanged.
const Raw* find_ph(const Parsed& part, const Raw& shape, bool by_index) {
  if (!shape.ph_type) return nullptr;
  if (by_index && shape.ph_idx)
    if (auto it = part.by_idx.find(*shape.ph_idx); it != part.by_idx.end()) return &part.shapes[it->second];
  if (auto it = part.by_type.find(norm(*shape.ph_type)); it != part.by_type.end()) return &part.shapes[it->second];
  return nullptr;
}

// Hue, saturation and lightness all run from 0 to 1: pure blue gives (0 + 4) / 6 = 0.667, 1 and
// 0.5.
std::array<float, 3> rgb_to_hsl(Rgb c) {
  const float r = c.r / 255.0f, g = c.g / 255.0f, b = c.b / 255.0f;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const float l = (mx + mn) / 2;
  const float d = mx - mn;
  // Greys have no hue, and the divisions below would be by zero.
  if (d < 1.1920929e-7f) return {0, 0, l};
  const float s = l > 0.5f ? d / (2 - mx - mn) : d / (mx + mn);
  float h;
  // Adding 6 keeps the hue from going negative when blue exceeds green.
  if (mx == r) h = (g - b) / d + (g < b ? 6 : 0);
  else if (mx == g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  return {h / 6, s, l};
}

Rgb hsl_to_rgb(float h, float s, float l) {
  if (s == 0) {
    const uint8_t v = clamp_byte(l * 255.0);
    return {v, v, v};
  }
  const float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
  const float p = 2 * l - q;
  auto chan = [&](float t) {
    // The hue is shifted by a third either way, so one wrap brings it back into range.
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    float v;
    if (t < 1.0f / 6) v = p + (q - p) * 6 * t;
    else if (t < 0.5f) v = q;
    else if (t < 2.0f / 3) v = p + (q - p) * (2.0f / 3 - t) * 6;
    else v = p;
    return clamp_byte(v * 255.0);
  };
  return {chan(h + 1.0f / 3), chan(h), chan(h - 1.0f / 3)};
}

// At most two decimals, without trailing zeros: 12.50 becomes "12.5" and 3.00 becomes "3". A tiny
// negative would print as "-0" and is turned into "0".
std::string fmt(double v) {
  if (!std::isfinite(v)) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

// ASCII letters alone change, whatever the locale, so the bytes of UTF-8 characters stay intact.
std::string lower_ascii(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

std::string symbol_text(const std::string& text, SymbolFace sym, SymbolFace own) {
  // The symbol face draws the private-use codes; the run's other characters
  // are in its own face, which may be one of symbols too.
  return tavix_formats::word::shown_in(text, tavix_formats::has_code_table(sym) ? sym : own, own);
}

// Mixes with white in linear light, unlike the tint in modifier(): t of 1 keeps the colour and 0
// gives white. Black at 0.2 has 0.8 of the light, which encodes to 231, where a direct mix would
// give 204.
Rgb tint_mix(Rgb c, float t) {
  auto one = [t](uint8_t ch) {
    double x = ch / 255.0;
    x = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    double m = std::clamp((1 - t) + t * x, 0.0, 1.0);
    m = m <= 0.0031308 ? m * 12.92 : 1.055 * std::pow(m, 1 / 2.4) - 0.055;
    return clamp_byte(m * 255);
  };
  return {one(c.r), one(c.g), one(c.b)};
}

}  // namespace tavix_render::pptx
