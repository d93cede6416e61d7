// Reading the OfficeArt drawing of a PowerPoint 97-2003 slide: the shape
// tree flattened in paint order, property tables, colours and gradients.
#include <algorithm>
#include <cmath>

#include "core/deadline_thread.hpp"
#include "formats/le.hpp"
#include "formats/ppt_records.hpp"
#include "formats/text_codec.hpp"
#include "render/ppt/ppt_shapes.hpp"

namespace tavix_render::ppt_shapes {

namespace le = tavix_formats::le;
namespace ppt = tavix_formats::ppt;

namespace {

constexpr uint16_t kDggContainer = 0xF000, kDgContainer = 0xF002, kSpgrContainer = 0xF003, kSpContainer = 0xF004,
                   kFspgr = 0xF009, kFsp = 0xF00A, kOpt = 0xF00B, kClientTextbox = 0xF00D, kChildAnchor = 0xF00F,
                   kClientAnchor = 0xF010, kClientData = 0xF011, kSecondaryOpt = 0xF121, kTertiaryOpt = 0xF122;
constexpr uint16_t kOutlineTextRef = 0x0F9E, kTextHeader = 0x0F9F, kStyleTextProp = 0x0FA1, kTextRuler = 0x0FA6,
                   kInteractiveInfo = 0x0FDF, kPlaceholder = 0x0BC3;
constexpr uint32_t kMaxGroupDepth = 32;
// A drawing keeps at most this many shapes: an 8-byte empty shape record
// would otherwise cost a few hundred bytes of map and list each.
constexpr size_t kMaxShapes = 20000;

constexpr uint16_t kRotation = 0x0004;
constexpr double kPi = 3.14159265358979323846;
constexpr uint16_t kFillColor = 0x0181, kFillBackColor = 0x0183, kFillAngle = 0x018B, kFillFocus = 0x018C,
                   kLineColor = 0x01C0, kLineBackColor = 0x01C2;

Bytes body_of(Bytes s, const Rec& r) {
  if (r.start > r.end || r.end > s.size()) return {};
  return s.subspan(r.start, r.end - r.start);
}

int32_t i32(Bytes b, size_t at) { return static_cast<int32_t>(le::u32(b, at)); }
int16_t i16(Bytes b, size_t at) { return static_cast<int16_t>(le::u16(b, at)); }

// One property table (OPT and its secondary and tertiary forms): the first
// occurrence of an id wins, also over the tables read before.
void read_table(Bytes b, uint16_t count, Props& props, Complex* complex) {
  uint64_t data = uint64_t{count} * 6;
  for (size_t i = 0; i < count && le::fits(b, 6 * i, 6); ++i) {
    uint16_t opid = le::u16(b, 6 * i);
    uint32_t op = le::u32(b, 6 * i + 2);
    uint16_t id = opid & 0x3FFF;
    props.emplace(id, op);
    if (!(opid & 0x8000)) continue;
    if (complex && le::fits(b, data, op)) complex->emplace(id, b.subspan(static_cast<size_t>(data), op));
    data += op;
  }
}

bool is_boolean_set(uint16_t id) {
  return (id & 0x3F) == 0x3F && id >= 0x00BF && id <= 0x03BF && id != 0x00FF;
}

Anchor mapped(const Transform& t, double left, double top, double right, double bottom) {
  return {static_cast<float>(t.ox + t.sx * left), static_cast<float>(t.oy + t.sy * top),
          static_cast<float>(t.sx * (right - left)), static_cast<float>(t.sy * (bottom - top))};
}

// 45 to 135 degrees either way, as a shape's box is stored.
bool quarter_turned(double r) {
  if (!std::isfinite(r)) return false;
  const double turn = std::fmod(std::fmod(r, 180.0) + 180.0, 180.0);
  return turn >= 45 && turn < 135;
}

void read_client_text(Bytes s, const Rec& box, Raw& raw) {
  TextSrc src;
  bool has_text = false;
  for (const Rec& r : recs(s, box.start, box.end)) {
    Bytes b = body_of(s, r);
    switch (r.type) {
      case kOutlineTextRef:
        if (b.size() >= 4) raw.outline = le::u32(b, 0);
        else raw.outline.reset();
        break;
      case kTextHeader: src.kind = b.size() >= 4 ? le::u32(b, 0) : 4; break;
      case ppt::kTextCharsAtom:
        src.text = ppt::char_units(b);
        has_text = true;
        break;
      case ppt::kTextBytesAtom:
        src.text = ppt::byte_units(b);
        has_text = true;
        break;
      case kStyleTextProp: src.style = b; break;
      case kTextRuler: src.ruler = b; break;
      case kInteractiveInfo:
        if (b.size() >= 8) src.links.emplace_back(le::u32(b, 0), le::u32(b, 4));
        break;
      default: break;
    }
  }
  if (has_text) {
    raw.text = std::move(src);
  } else {
    raw.links = std::move(src.links);
    raw.ruler = src.ruler;
  }
}

// Whether a record would add a shape to the drawing: a shape that is not a
// group's own, or a group that holds one at any depth. Each record is looked
// at once, with a list of those still to look into rather than recursion.
bool adds_shape(Bytes stream, const Rec& first) {
  std::vector<Rec> todo = {first};
  size_t seen = 0;
  while (!todo.empty()) {
    const Rec r = todo.back();
    todo.pop_back();
    if ((++seen & 0x3FF) == 0 && tavix_core::stop_requested()) return false;
    if (r.type == kSpgrContainer) {
      const std::vector<Rec> inner = recs(stream, r.start, r.end);
      todo.insert(todo.end(), inner.begin(), inner.end());
    } else if (r.type == kSpContainer) {
      bool own = false;
      for (const Rec& c : recs(stream, r.start, r.end))
        if (c.type == kFspgr) {
          own = true;
          break;
        }
      if (!own) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<Rec> recs(Bytes stream, size_t start, size_t end) {
  std::vector<Rec> out;
  for (const auto& r : ppt::records(stream, start, end))
    out.push_back({static_cast<size_t>(r.begin), static_cast<size_t>(r.end), r.header.version, r.header.instance,
                   r.header.type});
  return out;
}

Drawing parse_drawing(Bytes stream, size_t start, size_t end) {
  Drawing d;
  const Transform base;
  for (const Rec& dg : recs(stream, start, end)) {
    if (dg.type != kDgContainer) continue;
    for (const Rec& r : recs(stream, dg.start, dg.end)) {
      if (r.type == kSpgrContainer) {
        const GroupCut cut = walk_group(stream, r.start, r.end, base, 0, d.shapes);
        d.cut = d.cut || cut.deep;
        d.crowded = d.crowded || cut.crowded;
      }
      else if (r.type == kSpContainer) d.background = parse_sp(stream, r.start, r.end, base);
    }
  }
  return d;
}

// Walked with a stack of open groups rather than by recursion, so the depth
// the file asks for never reaches the thread's stack.
GroupCut walk_group(Bytes stream, size_t start, size_t end, Transform t, uint32_t depth, std::vector<Raw>& out) {
  struct Group {
    std::vector<Rec> children;
    size_t next = 0;
    Transform given, current;
    uint32_t depth = 0;
    GroupTurn given_turn, turn;  // the turns of the groups above, and with this one's
  };
  GroupCut cut;
  if (depth > kMaxGroupDepth) {
    cut.deep = true;
    return cut;
  }
  std::vector<Group> open;
  open.push_back({recs(stream, start, end), 0, t, t, depth, {}, {}});
  size_t seen = 0;
  while (!open.empty()) {
    Group& g = open.back();
    if (g.next == g.children.size()) {
      open.pop_back();
      continue;
    }
    if ((++seen & 0x3FF) == 0 && tavix_core::stop_requested()) return cut;
    if (out.size() >= kMaxShapes) {
      // Full: the slide says so when a shape still to come is left out,
      // not for groups that would add none.
      for (const Group& o : open)
        for (size_t i = o.next; i < o.children.size() && !cut.crowded; ++i)
          cut.crowded = adds_shape(stream, o.children[i]);
      return cut;
    }
    const Rec r = g.children[g.next++];
    if (r.type == kSpgrContainer) {
      if (g.depth < kMaxGroupDepth) {
        Group inner{recs(stream, r.start, r.end), 0, g.current, g.current, g.depth + 1, g.turn, g.turn};
        open.push_back(std::move(inner));  // g is not used past this point
      } else {
        cut.deep = true;
      }
      continue;
    }
    if (r.type != kSpContainer) continue;
    std::optional<Rec> box;
    for (const Rec& c : recs(stream, r.start, r.end))
      if (c.type == kFspgr) {
        box = c;
        break;
      }
    if (!box) {
      out.push_back(parse_sp(stream, r.start, r.end, g.current));
      if (g.turn.degrees != 0) out.back().group_turn = g.turn;
      continue;
    }
    // The group's own shape: it places the group's coordinate box on the
    // parent's, turns what it holds, and is not painted.
    Raw own = parse_sp(stream, r.start, r.end, g.given);
    Bytes b = body_of(stream, *box);
    if (g.depth == 0 || b.size() < 16) continue;
    double left = i32(b, 0), top = i32(b, 4), right = i32(b, 8), bottom = i32(b, 12);
    if (!(right > left) || !(bottom > top)) continue;
    const double turn = static_cast<int32_t>(own.props.count(kRotation) ? own.props.at(kRotation) : 0) / 65536.0;
    // A group turned nearer a quarter than a half is anchored by the box it
    // covers turned: its own box is that one turned back about its centre.
    std::optional<Anchor> placed = own.anchor;
    if (placed && quarter_turned(turn)) {
      const Anchor a = *placed;
      placed = Anchor{a.x + (a.width - a.height) / 2, a.y + (a.height - a.width) / 2, a.height, a.width};
    }
    if (turn != 0 && std::isfinite(turn)) {
      const Anchor a = placed ? *placed : mapped(g.given, left, top, right, bottom);
      const double cx = a.x + a.width / 2.0, cy = a.y + a.height / 2.0;
      // This group's turn about its centre, then the turns above it.
      const double rad = turn * kPi / 180, c = std::cos(rad), s = std::sin(rad);
      const double px = cx - (c * cx - s * cy), py = cy - (s * cx + c * cy);
      const GroupTurn& up = g.given_turn;
      const double ur = up.degrees * kPi / 180, uc = std::cos(ur), us = std::sin(ur);
      g.turn = {up.degrees + turn, uc * px - us * py + up.dx, us * px + uc * py + up.dy};
    }
    if (!placed) continue;
    const Anchor& a = *placed;
    Transform next;
    next.sx = static_cast<float>(a.width / (right - left));
    next.sy = static_cast<float>(a.height / (bottom - top));
    next.ox = static_cast<float>(a.x - next.sx * left);
    next.oy = static_cast<float>(a.y - next.sy * top);
    if (std::isfinite(next.sx) && std::isfinite(next.sy) && std::isfinite(next.ox) && std::isfinite(next.oy))
      g.current = next;
  }
  return cut;
}

Raw parse_sp(Bytes stream, size_t start, size_t end, Transform t) {
  Raw raw;
  for (const Rec& r : recs(stream, start, end)) {
    Bytes b = body_of(stream, r);
    switch (r.type) {
      case kFsp:
        raw.shape_type = r.instance;
        raw.flags = b.size() >= 8 ? le::u32(b, 4) : 0;
        break;
      case kOpt:
      case kSecondaryOpt:
      case kTertiaryOpt: read_table(b, r.instance, raw.props, &raw.complex); break;
      case kChildAnchor:
        if (b.size() == 16) raw.anchor = mapped(t, i32(b, 0), i32(b, 4), i32(b, 8), i32(b, 12));
        break;
      case kClientAnchor:
        // Stored top, left, right, bottom.
        if (b.size() == 8) raw.anchor = mapped(t, i16(b, 2), i16(b, 0), i16(b, 4), i16(b, 6));
        else if (b.size() == 16) raw.anchor = mapped(t, i32(b, 4), i32(b, 0), i32(b, 8), i32(b, 12));
        break;
      case kClientTextbox: read_client_text(stream, r, raw); break;
      case kClientData:
        for (const Rec& c : recs(stream, r.start, r.end)) {
          if (c.type != kPlaceholder) continue;
          Bytes p = body_of(stream, c);
          if (p.size() >= 5) raw.placeholder = p[4];
          else raw.placeholder.reset();
        }
        break;
      default: break;
    }
  }
  return raw;
}

Props drawing_defaults(Bytes stream, size_t start, size_t end) {
  Props props;
  for (const Rec& dgg : recs(stream, start, end)) {
    if (dgg.type != kDggContainer) continue;
    for (const Rec& r : recs(stream, dgg.start, dgg.end))
      if (r.type == kOpt) read_table(body_of(stream, r), r.instance, props, nullptr);
  }
  return props;
}

Props merged_props(const std::optional<Props>& defaults, const Props& own) {
  Props out = defaults ? *defaults : Props{};
  for (const auto& [id, value] : own) {
    auto [it, fresh] = out.try_emplace(id, value);
    if (fresh) continue;
    if (!is_boolean_set(id)) {
      it->second = value;
      continue;
    }
    // Each low bit counts only where its use bit is set.
    uint32_t base = it->second;
    uint32_t use = value >> 16;
    uint32_t low = ((value & use) | (base & ~use)) & 0xFFFF;
    it->second = ((base | value) & 0xFFFF0000u) | low;
  }
  return out;
}

std::optional<Rgb> resolve_color_at(uint32_t ref, std::span<const Rgb, 8> scheme, const Props& props,
                                    uint32_t depth) {
  const bool system = ref & (1u << 28);
  if (!system || depth >= 3) {
    if (ref & (1u << 27)) return scheme[std::min<uint32_t>(ref & 0xFF, 7)];
    if (!system)
      return Rgb{static_cast<uint8_t>(ref & 0xFF), static_cast<uint8_t>((ref >> 8) & 0xFF),
                 static_cast<uint8_t>((ref >> 16) & 0xFF)};
    return std::nullopt;
  }
  uint16_t id = 0;
  switch (ref & 0xFF) {
    case 0xF0: id = kFillColor; break;
    case 0xF1: id = kLineColor; break;
    case 0xF4: id = kFillBackColor; break;
    case 0xF5: id = kLineBackColor; break;
    default: return std::nullopt;
  }
  auto it = props.find(id);
  if (it == props.end()) return std::nullopt;
  auto base = resolve_color_at(it->second, scheme, props, depth + 1);
  if (!base) return std::nullopt;
  const uint32_t mod = (ref >> 8) & 0xFF;
  const double p = ((ref >> 16) & 0xFF) / 255.0;
  auto channel = [&](uint8_t v) -> uint8_t {
    double out = v;
    if (mod == 1) out = v * (1 - p);
    else if (mod == 2) out = p * (255 - v) + v;
    return static_cast<uint8_t>(std::min<long>(std::lround(out), 255));
  };
  return Rgb{channel(base->r), channel(base->g), channel(base->b)};
}

Gradient gradient_of(const Props& props, std::optional<Bytes> shade_colors, Rgb fill, std::span<const Rgb, 8> scheme) {
  auto get = [&](uint16_t id) -> std::optional<uint32_t> {
    auto it = props.find(id);
    if (it == props.end()) return std::nullopt;
    return it->second;
  };
  Rgb back{255, 255, 255};
  if (auto ref = get(kFillBackColor))
    if (auto c = resolve_color_at(*ref, scheme, props, 0)) back = *c;
  Gradient g;
  // The stored angle turns the other way from the model's, and at 0 the
  // first stop lies at the bottom: 180 minus it is the model's angle.
  g.angle = static_cast<float>(
      std::fmod(180.0 - static_cast<int32_t>(get(kFillAngle).value_or(0)) / 65536.0, 360.0));
  const int32_t focus = static_cast<int32_t>(get(kFillFocus).value_or(0));
  if (shade_colors && shade_colors->size() >= 2) {
    const Bytes b = *shade_colors;
    const size_t count = std::min<size_t>(le::u16(b, 0), 32);
    for (size_t j = 0; j < count; ++j) {
      const size_t at = 6 + 8 * j;
      if (!le::fits(b, at, 8)) break;
      if (auto c = resolve_color_at(le::u32(b, at), scheme, props, 0))
        g.stops.push_back({static_cast<float>(le::u32(b, at + 4) / 65536.0), *c});
    }
    if (g.stops.size() >= 2) return g;
    g.stops.clear();
  }
  if (focus <= 0) g.stops = {{0, fill}, {1, back}};
  else if (focus < 100) g.stops = {{0, fill}, {static_cast<float>(focus / 100.0), back}, {1, fill}};
  else g.stops = {{0, back}, {1, fill}};
  return g;
}

std::string utf16_text(Bytes complex) {
  size_t n = complex.size() / 2;
  for (size_t i = 0; i < n; ++i)
    if (complex[2 * i] == 0 && complex[2 * i + 1] == 0) {
      n = i;
      break;
    }
  return tavix_formats::decode_utf16(complex.first(2 * n), true);
}

}  // namespace tavix_render::ppt_shapes
