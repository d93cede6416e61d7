// Character and paragraph properties: sprms, the font table, the style
// sheet, the property pages and their mapping onto character positions.
#include <algorithm>
#include <array>
#include <unordered_set>

#include "core/deadline_thread.hpp"
#include "formats/le.hpp"
#include "formats/text_codec.hpp"
#include "formats/word_fib.hpp"
#include "formats/word_symbols.hpp"
#include "render/container.hpp"
#include "render/doc/reader.hpp"

namespace tavix_render::legacy_doc {

namespace le = tavix_formats::le;

// Room is tested by subtraction, so a huge `bytes` cannot wrap the sum. A refused charge adds
// nothing to `kept` but sets `capped`, and from then on even a one-byte charge fails, so the
// output ends at one point instead of losing pieces here and there.
bool Budget::charge(size_t bytes) {
  if (capped) return false;
  if (bytes > kMaxFlowText - kept) {
    capped = true;
    return false;
  }
  kept += bytes;
  return true;
}

// Shares `capped` with charge(): running out of blocks also stops text, and the reverse. Block
// number kMaxBlocks is still granted; the next one sets the flag.
bool Budget::block() {
  if (capped) return false;
  if (++blocks > kMaxBlocks) {
    capped = true;
    return false;
  }
  return true;
}

std::optional<size_t> sprm_size(Bytes g, size_t at) { return tavix_formats::word::sprm_size97(g, at); }

// Colour indexes count from 1, so 6 reads kColors[5], red. Index 0 and those above 16 give no
// colour, and each caller decides what that means: the border code falls back to black, shading
// stays unset.
std::optional<Rgb> palette(uint8_t ico) {
  static constexpr Rgb kColors[16] = {{0, 0, 0},       {0, 0, 255},   {0, 255, 255}, {0, 255, 0},
                                      {255, 0, 255},   {255, 0, 0},   {255, 255, 0}, {255, 255, 255},
                                      {0, 0, 128},     {0, 128, 128}, {0, 128, 0},   {128, 0, 128},
                                      {128, 0, 0},     {128, 128, 0}, {128, 128, 128}, {192, 192, 192}};
  if (ico < 1 || ico > 16) return std::nullopt;
  return kColors[ico - 1];
}

namespace {

// Red, green, blue and a fourth byte that is 0xFF when no explicit colour is set. Bytes too short
// to hold all four count as no colour too.
std::optional<Rgb> colorref(Bytes b, size_t at) {
  if (b.size() < at + 4 || b[at + 3] == 0xFF) return std::nullopt;
  return Rgb{b[at], b[at + 1], b[at + 2]};
}

// Packs two palette indexes of 5 bits and a 6-bit pattern. Pattern 1 is a solid fill in the
// foreground colour; any other pattern is drawn as its plain background. So 0x0406 (pattern 1,
// foreground 6) is red, and 0x00E0 (pattern 0, background 7) is yellow.
std::optional<Rgb> shd80(uint16_t v) {
  uint8_t fore = v & 0x1F, back = (v >> 5) & 0x1F, ipat = static_cast<uint8_t>(v >> 10);
  return palette(ipat == 1 ? fore : back);
}

// The ten-byte form: foreground at 0, background at 4, pattern at 8, chosen between as in shd80().
// The pattern is read before any size test here, so callers check that ten bytes follow `at`.
std::optional<Rgb> shd(Bytes b, size_t at) {
  uint16_t ipat = le::u16(b, at + 8);
  return colorref(b, at + (ipat == 1 ? 0 : 4));
}

// Tells only whether a table edge is visible; 0 and 255 in either byte count as no line. It feeds
// `has_borders`, which holds for the whole table and not for one edge.
bool draws(uint8_t width, uint8_t type) { return width >= 1 && width <= 254 && type >= 1 && type <= 254; }

// Width comes in eighths of a point and is kept to at least half a point: 12 gives 1.5, 2 gives
// 0.5 instead of 0.25. Only the low five bits of `space` are the distance, 0 to 31.
std::optional<BorderTop> border(uint8_t width, uint8_t type, Rgb color, uint8_t space) {
  if (width == 0 || type < 1 || type > 254) return std::nullopt;
  return BorderTop{std::max(width / 8.0f, 0.5f), color, static_cast<float>(space & 0x1F)};
}

}  // namespace

// Collects what the sprms set and leaves the rest empty, so apply_to() can tell "not set" from
// "set to off". Sprms are applied in their order, so a later one replaces an earlier one of the
// same code. When the walk reports failure the whole result is dropped, not just the part after
// the bad sprm.
std::optional<Chp> chp_of(Bytes g) {
  Chp c;
  bool ok = walk_sprms(g, [&](uint16_t code, Bytes op) {
    auto u8 = [&]() -> std::optional<uint8_t> { return op.empty() ? std::nullopt : std::optional<uint8_t>(op[0]); };
    switch (code) {
      case 0x0806: if (auto v = u8()) c.special = *v != 0; break;
      case 0x080A: if (auto v = u8()) c.ole2 = *v != 0; break;
      // Bold, italic and strike keep the raw byte, not a bool: 0x81 means the opposite of the
      // inherited value, which is not known until apply_to() runs.
      case 0x0835: if (auto v = u8()) c.bold = *v; break;
      case 0x0836: if (auto v = u8()) c.italic = *v; break;
      case 0x0837: if (auto v = u8()) c.strike = *v; break;
      case 0x2A3E: if (auto v = u8()) c.underline = *v != 0; break;
      case 0x2A42: if (auto v = u8()) c.color = palette(*v); break;
      case 0x2A48: if (auto v = u8()) c.baseline = *v; break;
      case 0x4A30: if (auto v = le::u16_at(op, 0)) c.istd = *v; break;
      // Sizes are stored in half points: 21 is 10.5.
      case 0x4A43: if (auto v = le::u16_at(op, 0)) c.size = *v / 2.0f; break;
      case 0x4A4F: if (auto v = le::u16_at(op, 0)) c.font = *v; break;
      case 0x680E:
        if (auto v = le::u32_at(op, 0)) c.obj_location = static_cast<int32_t>(*v);
        else c.obj_location.reset();
        break;
      case 0x6870:
        if (op.size() >= 4) c.color = colorref(op, 0);
        break;
      case 0x6A03:
        if (auto v = le::u32_at(op, 0)) c.pic_location = static_cast<int32_t>(*v);
        else c.pic_location.reset();
        break;
      case tavix_formats::word::kSprmCSymbol: c.symbol = tavix_formats::word::symbol_operand(op); break;
      default: break;
    }
  });
  if (!ok) return std::nullopt;
  return c;
}

// The paragraph counterpart of chp_of(), with the same rules on order and failure. Table sprms
// land here too, because a row's definition is carried by the paragraph that ends the row; the
// block builder reads the cell fields from it.
std::optional<Pap> pap_of(Bytes g) {
  Pap p;
  bool ok = walk_sprms(g, [&](uint16_t code, Bytes op) {
    auto u8 = [&]() -> std::optional<uint8_t> { return op.empty() ? std::nullopt : std::optional<uint8_t>(op[0]); };
    auto i16 = [&]() -> std::optional<int16_t> {
      auto v = le::u16_at(op, 0);
      return v ? std::optional<int16_t>(static_cast<int16_t>(*v)) : std::nullopt;
    };
    switch (code) {
      case 0x2403: case 0x2461:
        // The result stays within 0 to 3, which para_of() relies on when it casts it to an Align.
        // 4 becomes 3, and anything higher falls back to 0.
        if (auto v = u8()) p.justification = *v == 4 ? 3 : *v <= 3 ? *v : 0;
        break;
      case 0x2407: if (auto v = u8()) p.page_break_before = *v != 0; break;
      case 0x2416: if (auto v = u8()) p.in_table = *v != 0; break;
      case 0x2417: if (auto v = u8()) p.row_end = *v != 0; break;
      case 0x260A: if (auto v = u8()) p.ilvl = *v; break;
      case 0x442D:
        if (auto v = le::u16_at(op, 0)) p.shading = shd80(*v);
        else p.shading.reset();
        break;
      case 0x4600: if (auto v = le::u16_at(op, 0)) p.istd = *v; break;
      case 0x460B: if (auto v = le::u16_at(op, 0)) p.ilfo = *v; break;
      case 0x6412:
        // Only spacing given as a multiple of a line (second word 1) is used, in units of 1/240
        // line: 360 gives 1.5. Other kinds leave an earlier value alone, while a multiple of zero
        // or less clears it.
        if (op.size() >= 4 && le::u16(op, 2) == 1) {
          float v = static_cast<int16_t>(le::u16(op, 0)) / 240.0f;
          if (v > 0) p.line_height = std::clamp(v, 0.5f, 5.0f);
          else p.line_height.reset();
        }
        break;
      case 0x6424:
        if (op.size() >= 4) p.border_top = border(op[0], op[1], palette(op[2]).value_or(Rgb{}), op[3]);
        break;
      case 0x840E: case 0x845D: if (auto v = i16()) p.right = *v; break;
      case 0x840F: case 0x845E: if (auto v = i16()) p.left = *v; break;
      case 0x8411: case 0x8460: if (auto v = i16()) p.first_line = *v; break;
      case 0xA413: if (auto v = le::u16_at(op, 0)) p.space_before = *v; break;
      case 0xA414: if (auto v = le::u16_at(op, 0)) p.space_after = *v; break;
      case 0xC60D: {
        // Size byte, deletions (count and positions), additions (count,
        // positions, one descriptor byte each).
        size_t at = 1;
        if (op.size() < at + 1) break;
        // Walks past two counted lists to reach the descriptors. With one deletion and two
        // additions, the count at 1 moves `at` to 4, the count there moves it to 9, and bytes 9
        // and 10 are the descriptors. Each step is checked against the operand's size before the
        // next read.
        size_t d = op[at];
        at += 1 + 2 * d;
        if (op.size() < at + 1) break;
        size_t a = op[at];
        at += 1 + 2 * a;
        if (op.size() < at + a) break;
        for (size_t k = 0; k < a; ++k) {
          uint8_t desc = op[at + k];
          // Low three bits are the alignment, 2 for right; the next three are the leader. So 0x0A
          // is a right tab with a leader. A leader on any other kind of tab is ignored.
          if ((desc & 7) != 2) continue;
          p.right_tab = true;
          if ((desc >> 3) & 7) p.tab_leader = true;
        }
        break;
      }
      case 0xC64D:
        // The full form has a size byte and ten bytes of shading. With nine or ten bytes in all
        // the pattern cannot be read, so the background colour at 5 is taken by itself.
        if (op.size() >= 11) p.shading = shd(op, 1);
        else if (op.size() >= 9) p.shading = colorref(op, 5);
        else p.shading.reset();
        break;
      case 0xC64E:
        if (op.size() >= 9) p.border_top = border(op[5], op[6], colorref(op, 1).value_or(Rgb{}), op[7]);
        break;
      case 0x9602:
        if (op.size() >= 2) p.gap_half = static_cast<int16_t>(le::u16(op, 0));
        break;
      case 0xD238:
      case 0xD634:
        // cb, the cells (first, limit), the sides (left 2, right 8), the
        // unit (3: twips), the width. Only the first cell's tell here.
        if (op.size() >= 7 && op[4] == 3 && (code == 0xD238 || op[1] == 0)) {
          auto& pad = code == 0xD238 ? p.default_pad : p.cell_pad;
          // A side this sprm does not name starts from the half gap read so far, or 0. The order
          // matters: a 0x9602 sprm that comes later in the same group does not change a pad
          // already made.
          if (!pad) pad = std::pair<int16_t, int16_t>(p.gap_half.value_or(0), p.gap_half.value_or(0));
          const auto width = static_cast<int16_t>(le::u16(op, 5));
          if (op[3] & 2) pad->first = width;
          if (op[3] & 8) pad->second = width;
        }
        break;
      case 0xD605:
        for (size_t at = 1; at + 4 <= op.size(); at += 4)
          if (draws(op[at], op[at + 1])) p.has_borders = true;
        break;
      case 0xD608: {
        // u16 size, itcMac, itcMac + 1 edges, itcMac TC80s of 20 bytes.
        size_t n = op.size() >= 3 ? op[2] : 0;
        p.cell_bounds.clear();
        p.cell_flags.clear();
        for (size_t k = 0; k <= n && 3 + 2 * k + 2 <= op.size(); ++k)
          p.cell_bounds.push_back(static_cast<int16_t>(le::u16(op, 3 + 2 * k)));
        size_t tcs = 3 + 2 * (n + 1);
        for (size_t k = 0; n > 0 && k < n && tcs + 20 * (k + 1) <= op.size(); ++k) {
          p.cell_flags.push_back(le::u16(op, tcs + 20 * k));
          // Each cell descriptor starts with its merge flags; its four borders, four bytes each
          // with width and type first, begin at byte 4.
          for (size_t b : {4u, 8u, 12u, 16u})
            if (draws(op[tcs + 20 * k + b], op[tcs + 20 * k + b + 1])) p.has_borders = true;
        }
        break;
      }
      case 0xD609:
        p.cell_shading.clear();
        // One entry per cell, pushed even when there is no colour, because end_row() pairs entry i
        // with cell i. Skipping an empty entry would shift the later colours one cell to the left.
        for (size_t at = 1; at + 2 <= op.size(); at += 2) p.cell_shading.push_back(shd80(le::u16(op, at)));
        break;
      case 0xD612:
        // The same list as 0xD609 in the ten-byte form. Each starts the list afresh, so the one
        // that comes last in the group decides.
        p.cell_shading.clear();
        for (size_t at = 1; at + 10 <= op.size(); at += 10) p.cell_shading.push_back(shd(op, at));
        break;
      case 0xD613:
        for (size_t at = 1; at + 8 <= op.size(); at += 8)
          if (draws(op[at + 4], op[at + 5])) p.has_borders = true;
        break;
      default: break;
    }
  });
  if (!ok) return std::nullopt;
  return p;
}

// Lays these settings over `r`, so the result depends on what `r` already holds. Callers apply the
// style chain from root to leaf and the run's own properties last.
void Chp::apply_to(RunProps& r, const std::vector<std::string>& fonts) const {
  // 0 and 1 set the value and 0x81 inverts what has been built up so far: 0x81 over a bold style
  // turns bold off. Any other byte leaves the inherited value.
  auto toggle = [](bool& field, const std::optional<uint8_t>& v) {
    if (!v) return;
    if (*v == 0 || *v == 1) field = *v == 1;
    else if (*v == 0x81) field = !field;
  };
  toggle(r.bold, bold);
  toggle(r.italic, italic);
  toggle(r.strike, strike);
  if (underline) r.underline = *underline;
  if (color) r.color = *color;
  if (baseline) r.baseline = *baseline == 1 || *baseline == 2 ? *baseline : 0;
  if (size) r.size = *size;
  // A font index outside the table keeps the inherited font.
  if (font && *font < fonts.size()) r.font = fonts[*font];
}

// A value set in `o` wins, an empty one leaves ours. Calls must therefore go from the most general
// source to the most specific, as resolve_para() does.
void Pap::merge(const Pap& o) {
  if (o.istd) istd = o.istd;
  if (o.justification) justification = o.justification;
  if (o.left) left = o.left;
  if (o.right) right = o.right;
  if (o.first_line) first_line = o.first_line;
  if (o.space_before) space_before = o.space_before;
  if (o.space_after) space_after = o.space_after;
  if (o.in_table) in_table = o.in_table;
  if (o.page_break_before) page_break_before = o.page_break_before;
  if (o.ilfo) ilfo = o.ilfo;
  if (o.ilvl) ilvl = o.ilvl;
  if (o.line_height) line_height = o.line_height;
  if (o.border_top) border_top = o.border_top;
  if (o.shading) shading = o.shading;
  // Edges and merge flags describe the same cells, so they are replaced together; flags from one
  // row definition on the edges of another would merge the wrong cells.
  if (!o.cell_bounds.empty()) {
    cell_bounds = o.cell_bounds;
    cell_flags = o.cell_flags;
  }
  if (!o.cell_shading.empty()) cell_shading = o.cell_shading;
  if (o.gap_half) gap_half = o.gap_half;
  if (o.default_pad) default_pad = o.default_pad;
  if (o.cell_pad) cell_pad = o.cell_pad;
  // These four are plain flags and can only be turned on here: once a style sets one, direct
  // properties cannot clear it. `in_table` is optional instead, so an explicit "off" does
  // override.
  row_end |= o.row_end;
  has_borders |= o.has_borders;
  right_tab |= o.right_tab;
  tab_leader |= o.tab_leader;
}

std::optional<std::vector<std::string>> read_fonts(Bytes table, uint32_t fc, uint32_t lcb) {
  return tavix_formats::word::font_names97(table, fc, lcb);
}

// Reads the header, then one length-prefixed definition per style. A damaged header, or a list
// that ends before the promised number of styles, rejects the sheet; a style that cannot be read
// leaves only its own slot empty.
std::optional<Stsh> read_styles(Bytes table, uint32_t fc, uint32_t lcb) {
  if (lcb < 2) return std::nullopt;
  auto s = le::slice(table, fc, lcb);
  if (!s) return std::nullopt;
  Bytes b = *s;
  size_t cb_stshi = le::u16(b, 0);
  // At least four header bytes are needed, since the style count at 2 and the size of the fixed
  // part at 4 are read next, and the header must lie inside the sheet.
  if (cb_stshi < 4 || cb_stshi + 2 > lcb) return std::nullopt;
  // Offsets from the start of the style sheet, its length word included.
  Stsh out;
  size_t cstd = std::min<size_t>(le::u16(b, 2), 4096);
  size_t base = le::u16(b, 4);
  // Offset 14 counts the two bytes of the length word, so a header of 14 bytes, ending at 16, is
  // just long enough.
  if (cb_stshi >= 14) out.default_font = le::u16(b, 14);
  size_t at = 2 + cb_stshi;
  for (size_t i = 0; i < cstd; ++i) {
    auto cb = le::u16_at(b, at);
    if (!cb) return std::nullopt;
    size_t start = at + 2;
    // Definitions are padded to an even length: one of 7 bytes moves `at` on by 8. This comes
    // before any `continue`, so an unreadable style does not throw off the ones after it.
    at = start + *cb + (*cb & 1);
    // The slot is added even if nothing fills it: a style's number is its index in this vector,
    // both for `based_on` and for the numbers in paragraphs and runs.
    auto& slot = out.styles.emplace_back();
    // Six bytes cover the type, base and count words read below, and the name's length word stands
    // right after the fixed part, at `base`.
    if (*cb == 0 || !le::fits(b, start, *cb) || *cb < 6 || base + 2 > *cb) continue;
    Bytes std_ = b.subspan(start, *cb);
    StyleDef def;
    // The low four bits are the kind of style, the upper twelve the style it is based on, with
    // 0xFFF for none.
    uint16_t w2 = le::u16(std_, 2);
    uint8_t stk = w2 & 0xF;
    uint16_t istd_base = w2 >> 4;
    if (istd_base != 0xFFF) def.based_on = istd_base;
    size_t cupx = le::u16(std_, 4) & 0xF;
    size_t name_len = le::u16(std_, base);
    if (!le::fits(std_, base + 2, 2 * name_len + 2)) continue;
    def.name = container::utf16(std_.subspan(base + 2, 2 * name_len));
    // Past the length word, the name and its two-byte terminator, then up to an even offset within
    // the definition. The property groups that follow are each padded the same way.
    size_t up = base + 2 + 2 * name_len + 2;
    up += up & 1;
    std::vector<Bytes> upxs;
    bool fit = true;
    for (size_t k = 0; k < cupx; ++k) {
      auto len = le::u16_at(std_, up);
      if (!len || !le::fits(std_, up + 2, *len)) {
        fit = false;
        break;
      }
      upxs.push_back(std_.subspan(up + 2, *len));
      up += 2 + *len + (*len & 1);
    }
    if (!fit) continue;
    // A paragraph style holds its paragraph properties first, behind a two-byte style number that
    // is skipped, and then its character properties. A character style holds character properties
    // alone. If one group fails to parse, the style is still kept without it, so its name and base
    // go on working.
    if (stk == 1) {
      if (!upxs.empty() && upxs[0].size() >= 2)
        if (auto p = pap_of(upxs[0].subspan(2))) def.pap = *p;
      if (upxs.size() >= 2)
        if (auto c = chp_of(upxs[1])) def.chp = *c;
    } else if (stk == 2 && !upxs.empty()) {
      if (auto c = chp_of(upxs[0])) def.chp = *c;
    }
    slot = std::move(def);
  }
  return out;
}

// Must run after the last range is added and before at(), which searches `max_end` and finds
// nothing while that is empty. `max_end[i]` is the furthest end among ranges 0 to i, so it never
// decreases and can be searched by halving even when ranges overlap.
template <class P>
void RunList<P>::finish() {
  std::stable_sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
  max_end.resize(ranges.size());
  size_t m = 0;
  for (size_t i = 0; i < ranges.size(); ++i) max_end[i] = m = std::max(m, ranges[i].end);
}

// The first entry of `max_end` above cp belongs to the first range that ends past cp. If that
// range starts after cp, so do all later ones, and there is no match. Where ranges overlap, the
// one that starts first wins: with [0,10) and [3,5), at(4) gives the properties of [0,10).
template <class P>
const P* RunList<P>::at(size_t cp) const {
  auto it = std::upper_bound(max_end.begin(), max_end.end(), cp);
  if (it == max_end.end()) return nullptr;
  const Range& r = ranges[static_cast<size_t>(it - max_end.begin())];
  if (r.start > cp) return nullptr;
  return &props[r.prop];
}

// The members are defined in this source file, so each property type other files use needs its
// instantiation here.
template struct RunList<Chp>;
template struct RunList<Pap>;

namespace {

// The pieces in file order, with the furthest end reached so far and, once
// needed, a tree of the furthest end over each span of them. A file range's
// pieces are walked from the first that reaches past its start; when long
// pieces make that walk pass over many that end before it, the tree finds
// the rest without looking at those.
class PieceIndex {
 public:
  // Keeps pointers to the caller's pieces, so that vector must outlive the index and not change
  // meanwhile.
  explicit PieceIndex(const std::vector<Piece>& pieces) {
    by_fc_.reserve(pieces.size());
    for (const auto& p : pieces) by_fc_.push_back(&p);
    std::stable_sort(by_fc_.begin(), by_fc_.end(), [](const Piece* a, const Piece* b) { return a->fc < b->fc; });
    reached_.reserve(by_fc_.size());
    uint64_t far = 0;
    for (const Piece* p : by_fc_) reached_.push_back(far = std::max<uint64_t>(far, end_of(*p)));
  }

  // Calls visit(piece) for each piece that overlaps [a, b), in file order,
  // while visit answers true; returns the pieces looked at.
  template <class Visit>
  size_t overlapping(uint64_t a, uint64_t b, Visit visit) const {
    // Every piece before `at` ends at or before `a`, because the furthest end up to it does.
    // Pieces from `at` on may still end early behind a long one, hence the test in the loop.
    size_t at = static_cast<size_t>(std::upper_bound(reached_.begin(), reached_.end(), a) - reached_.begin());
    size_t looked = 0, passed = 0;
    for (; at < by_fc_.size() && by_fc_[at]->fc < b; ++at) {
      const Piece& p = *by_fc_[at];
      ++looked;
      if (end_of(p) <= a) {
        // `at` stays on the piece just passed over. The tree search starts from it again and
        // prunes it by its end, so no piece is visited twice.
        if (++passed > kPassed) break;
        continue;
      }
      if (!visit(p)) return looked;
    }
    if (passed <= kPassed) return looked;
    return looked + from_tree(at, a, b, visit);
  }

 private:
  // Pieces a walk passes over before it takes the tree.
  static constexpr size_t kPassed = 8;

  static uint64_t end_of(const Piece& p) { return uint64_t{p.fc} + p.byte_len; }

  // The pieces from index `from` on that overlap [a, b).
  // Built when a walk first needs it: files whose pieces do not overlap
  // never do.
  void build_tree() const {
    while (leaves_ < by_fc_.size()) leaves_ *= 2;
    // A heap layout: node 1 is the root and node i has children 2i and 2i+1. The number of leaves
    // is rounded up to a power of two, five pieces giving eight, and the spare leaves stay 0 so
    // that they overlap nothing. This fills mutable members from a const method, so an index is
    // for one thread at a time.
    ends_.assign(2 * leaves_, 0);
    for (size_t i = 0; i < by_fc_.size(); ++i) ends_[leaves_ + i] = end_of(*by_fc_[i]);
    for (size_t i = leaves_ - 1; i >= 1; --i) ends_[i] = std::max(ends_[2 * i], ends_[2 * i + 1]);
  }

  template <class Visit>
  size_t from_tree(size_t from, uint64_t a, uint64_t b, Visit visit) const {
    if (ends_.empty()) build_tree();
    const size_t before_b = static_cast<size_t>(
        std::partition_point(by_fc_.begin(), by_fc_.end(), [&](const Piece* p) { return p->fc < b; }) -
        by_fc_.begin());
    struct Span {
      size_t node, first, width;
    };
    // Depth first, left before right: at most one pending span a level.
    std::array<Span, 2 * 64> open;
    size_t n = 0, looked = 0;
    open[n++] = {1, 0, leaves_};
    while (n > 0) {
      const Span s = open[--n];
      // Skips a span that begins at or after the first piece starting at `b`, lies wholly before
      // `from`, or has no piece reaching past `a`. A single leaf that survives therefore overlaps
      // the range.
      if (s.first >= before_b || s.first + s.width <= from || ends_[s.node] <= a) continue;
      if (s.width == 1) {
        ++looked;
        if (!visit(*by_fc_[s.first])) break;
        continue;
      }
      const size_t half = s.width / 2;
      // The right half is pushed first so that the left is popped first, which keeps the visits in
      // file order.
      open[n++] = {2 * s.node + 1, s.first + half, half};
      open[n++] = {2 * s.node, s.first, half};
    }
    return looked;
  }

  std::vector<const Piece*> by_fc_;
  std::vector<uint64_t> reached_;  // the furthest end of the pieces up to each
  mutable std::vector<uint64_t> ends_;  // the tree, its leaves from leaves_ on
  mutable size_t leaves_ = 1;
};

// Pieces looked at while a document's pages are mapped: a few passed over
// a run at most, besides those kept; past this the mapping stops.
constexpr size_t kMaxPieceSteps = 2 * kMaxRanges;

// The CP ranges of the file range [a, b) along the pieces it overlaps. The
// run's properties, the last held, are dropped when it reaches no piece.
template <class P>
void map_range(RunList<P>& list, uint32_t prop, uint64_t a, uint64_t b, const PieceIndex& pieces, bool& full) {
  // The caller has just pushed the run's properties, and `prop` is their index. If no range comes
  // to use them they are removed again, so the next run gets the same index.
  const size_t before = list.ranges.size();
  list.steps += pieces.overlapping(a, b, [&](const Piece& p) {
    unsigned u = p.unicode ? 1 : 0;
    // File offsets become characters by halving in a two-byte piece. For such a piece at cp 100
    // and offset 2000, the run [2010, 2020) maps to characters 105 to 110, the end not included.
    size_t s = p.cp + static_cast<size_t>((std::max<uint64_t>(a, p.fc) - p.fc) >> u);
    size_t e = p.cp + static_cast<size_t>((std::min<uint64_t>(b, p.fc + p.byte_len) - p.fc) >> u);
    if (s >= e) return true;
    if (list.ranges.size() >= kMaxRanges) {
      full = true;
      return false;
    }
    list.ranges.push_back({s, e, prop});
    return true;
  });
  if (list.ranges.size() == before) list.props.pop_back();
  if (list.steps >= kMaxPieceSteps) full = true;
}

// The first CP that file offsets from `fc` on reach.
size_t first_cp_from(const std::vector<Piece>& pieces, uint64_t fc) {
  // All pieces are looked at, since file order need not be text order. With cp 0 stored at offset
  // 5000 and cp 100 at offset 1000, a cut at offset 2000 already reaches cp 0. SIZE_MAX means that
  // no text is touched.
  size_t cp = SIZE_MAX;
  for (const Piece& p : pieces)
    if (p.fc + p.byte_len > fc)
      cp = std::min(cp, p.cp + static_cast<size_t>((std::max<uint64_t>(fc, p.fc) - p.fc) >> (p.unicode ? 1 : 0)));
  return cp;
}

// A cap ended the mapping at run `run` of the page `pns[page]`: that run and
// every one after it, on this page and the next, is left out. The text is
// whole only below the first CP any of them could reach: the lowest file
// offset they start at, wherever the pieces put it.
template <class P>
void note_cut(RunList<P>& list, Bytes word, const std::vector<uint32_t>& pns, size_t page, size_t run,
              const std::vector<Piece>& pieces) {
  uint64_t lowest = UINT64_MAX;
  for (size_t i = page; i < pns.size(); ++i) {
    auto pg = le::slice(word, uint64_t{pns[i]} * 512, 512);
    if (!pg) continue;
    // The offsets of the runs start the page; 127 fill it.
    const size_t crun = std::min<size_t>((*pg)[511], 127);
    for (size_t k = i == page ? run : 0; k < crun; ++k) lowest = std::min<uint64_t>(lowest, le::u32(*pg, 4 * k));
  }
  list.whole_below = first_cp_from(pieces, lowest);
}

// The bin table's page numbers, each once, in the order of the text they
// start (a cut at the cap keeps the text before it).
std::optional<std::vector<uint32_t>> page_numbers(Bytes table, uint32_t fc, uint32_t lcb, Bytes word) {
  if (lcb < 4) return std::nullopt;
  auto plc = le::slice(table, fc, lcb);
  if (!plc) return std::nullopt;
  return tavix_formats::word::bin_pages97(word, *plc);
}

}  // namespace

// Damage here costs formatting only: a bad page ends the reading but the runs found so far are
// kept, and characters without a run take the paragraph's style. A stop request also returns what
// has been gathered.
RunList<Chp> char_props(Bytes table, uint32_t fc, uint32_t lcb, Bytes word, const std::vector<Piece>& pieces) {
  RunList<Chp> list;
  auto pns = page_numbers(table, fc, lcb, word);
  if (!pns) return list;
  const PieceIndex index(pieces);
  bool full = false;
  for (size_t i = 0; i < pns->size(); ++i) {
    if (full || tavix_core::stop_requested()) break;
    auto page = le::slice(word, uint64_t{(*pns)[i]} * 512, 512);
    if (!page) break;
    Bytes pg = *page;
    size_t crun = pg[511];
    // Each run takes four offset bytes and one pointer byte, with one offset more at the end. 101
    // runs fill 509 bytes; 102 would run into the count in byte 511.
    if (crun >= 102) break;
    for (size_t k = 0; k < crun && !full; ++k) {
      // The pointer counts in two-byte words, so 128 is byte 256, where a length byte comes before
      // the sprms. 0 means that the run adds nothing to its style, and no range is made for it.
      size_t b = pg[4 * (crun + 1) + k];
      if (b == 0) continue;
      size_t cb = pg[2 * b];
      if (2 * b + cb > 511) continue;
      auto chp = chp_of(pg.subspan(2 * b + 1, cb));
      if (!chp) continue;
      list.props.push_back(*chp);
      map_range(list, static_cast<uint32_t>(list.props.size() - 1), le::u32(pg, 4 * k), le::u32(pg, 4 * (k + 1)),
                index, full);
      if (full) note_cut(list, word, *pns, i, k, pieces);
    }
  }
  list.finish();
  return list;
}

// Stricter than char_props(): a page that cannot be read or has an impossible count gives nullopt
// for the whole table. Paragraph properties carry the table structure, so the block builder also
// looks at whether they exist when it tells cells from row ends.
std::optional<RunList<Pap>> para_props(Bytes table, uint32_t fc, uint32_t lcb, Bytes word,
                                       const std::vector<Piece>& pieces) {
  auto pns = page_numbers(table, fc, lcb, word);
  if (!pns) return std::nullopt;
  RunList<Pap> list;
  const PieceIndex index(pieces);
  bool full = false;
  for (size_t i = 0; i < pns->size(); ++i) {
    if (full || tavix_core::stop_requested()) break;
    auto page = le::slice(word, uint64_t{(*pns)[i]} * 512, 512);
    if (!page) return std::nullopt;
    Bytes pg = *page;
    size_t crun = pg[511];
    // A paragraph entry is 13 bytes, its first the pointer. 29 entries end at byte 497; 30 would
    // need 514.
    if (crun > 29) return std::nullopt;
    for (size_t k = 0; k < crun && !full; ++k) {
      size_t b = pg[4 * (crun + 1) + 13 * k];
      Pap pap;
      // Unlike a character run, a paragraph with pointer 0 still gets a range, with default
      // properties. Its style number is then unset and resolve_para() takes style 0.
      if (b != 0) {
        size_t cb = pg[2 * b];
        Bytes g;
        // Two length forms. A nonzero count covers 2 * cb - 1 bytes from the next byte on; a zero
        // count is followed by a second byte that counts whole words. Both checks keep the group
        // inside the 512-byte page.
        if (cb != 0) {
          if (b + cb > 256) continue;
          g = pg.subspan(2 * b + 1, 2 * cb - 1);
        } else {
          size_t cb2 = pg[2 * b + 1];
          if (2 * b + 2 * cb2 > 511) continue;
          g = pg.subspan(2 * b + 2, 2 * cb2);
        }
        // The group begins with the two-byte style number; the sprms come after it.
        if (g.size() < 2) continue;
        auto p = pap_of(g.subspan(2));
        if (!p) continue;
        pap = std::move(*p);
        pap.istd = le::u16(g, 0);
      }
      list.props.push_back(std::move(pap));
      map_range(list, static_cast<uint32_t>(list.props.size() - 1), le::u32(pg, 4 * k), le::u32(pg, 4 * (k + 1)),
                index, full);
      if (full) note_cut(list, word, *pns, i, k, pieces);
    }
  }
  list.finish();
  return list;
}

namespace {

// A Word 6 two-byte BRC draws a line when it has a width or a type.
bool draws6(uint16_t brc) { return (brc & 0x1F) != 0; }

// The table properties of a Word 6 paragraph grpprl: what Word 6 needs to
// rebuild its rows (sprmPFInTable 24, sprmPTtp 25, sprmTTableBorders 187,
// sprmTDefTable 190 with 10-byte TCs). The sprms before one that cannot be
// read are kept.
Pap table_pap6(Bytes g) {
  Pap p;
  for (size_t at = 0; at < g.size();) {
    auto n = tavix_formats::word::sprm6_size(g, at);
    if (!n) break;
    Bytes op = g.subspan(at + 1, *n);
    switch (g[at]) {
      case 24: if (!op.empty()) p.in_table = op[0] != 0; break;
      case 25: if (!op.empty()) p.row_end = op[0] != 0; break;
      case 184:
        if (op.size() >= 2) p.gap_half = static_cast<int16_t>(le::u16(op, 0));
        break;
      case 187:
        for (size_t b = 0; b + 2 <= op.size(); b += 2)
          if (draws6(le::u16(op, b))) p.has_borders = true;
        break;
      case 190: {
        // u16 size, itcMac, itcMac + 1 edges, itcMac TCs of 10 bytes.
        const size_t cells = op.size() >= 3 ? op[2] : 0;
        p.cell_bounds.clear();
        p.cell_flags.clear();
        for (size_t k = 0; k <= cells && 3 + 2 * k + 2 <= op.size(); ++k)
          p.cell_bounds.push_back(static_cast<int16_t>(le::u16(op, 3 + 2 * k)));
        const size_t tcs = 3 + 2 * (cells + 1);
        // Same layout as the 0xD608 operand, but with smaller cells: for two cells the descriptors
        // are at 9 and 19, each with two flag bytes and four two-byte borders.
        for (size_t k = 0; k < cells && tcs + 10 * (k + 1) <= op.size(); ++k) {
          p.cell_flags.push_back(le::u16(op, tcs + 10 * k));
          for (size_t b = 2; b < 10; b += 2)
            if (draws6(le::u16(op, tcs + 10 * k + b))) p.has_borders = true;
        }
        break;
      }
      default: break;
    }
    // One byte of code plus the operand. The step is at least 1, so the loop ends even on operands
    // of size zero.
    at += 1 + *n;
  }
  return p;
}

}  // namespace

// Works like para_props(), with other entry and group sizes, and takes only the table properties
// and the style number from each paragraph.
std::optional<RunList<Pap>> para_props6(Bytes word, const std::vector<Piece>& pieces) {
  namespace wd = tavix_formats::word;
  auto pns = wd::word6_pages(word, wd::kWord6BtePapx, 0x190);
  if (pns.empty()) return std::nullopt;
  RunList<Pap> list;
  const PieceIndex index(pieces);
  bool full = false;
  std::unordered_set<uint32_t> seen;
  for (size_t i = 0; i < pns.size(); ++i) {
    if (full || tavix_core::stop_requested()) break;
    // A page listed twice is read once, at its first place; a second reading would only add the
    // same ranges again.
    if (!seen.insert(pns[i]).second) continue;
    auto page = le::slice(word, uint64_t{pns[i]} * 512, 512);
    if (!page) return std::nullopt;
    Bytes pg = *page;
    const size_t crun = pg[511];
    // Entries of 7 bytes: a word offset and the paragraph's height.
    if (4 * (crun + 1) + 7 * crun > 511) return std::nullopt;
    for (size_t k = 0; k < crun && !full; ++k) {
      const size_t b = pg[4 * (crun + 1) + 7 * k];
      Pap pap;
      if (b != 0) {
        // A word count, then that many words: the istd and the grpprl.
        const size_t words = pg[2 * b];
        if (2 * b + 1 + 2 * words > 511 || words < 1) continue;
        Bytes g = pg.subspan(2 * b + 1, 2 * words);
        pap = table_pap6(g.subspan(2));
        pap.istd = le::u16(g, 0);
      }
      list.props.push_back(std::move(pap));
      map_range(list, static_cast<uint32_t>(list.props.size() - 1), le::u32(pg, 4 * k), le::u32(pg, 4 * (k + 1)),
                index, full);
      if (full) note_cut(list, word, pns, i, k, pieces);
    }
  }
  list.finish();
  return list;
}

namespace {

// The style chain from istd towards its root, at most 24 styles.
std::vector<const StyleDef*> chain(const Stsh& stsh, uint16_t istd) {
  std::vector<const StyleDef*> out;
  std::optional<uint16_t> at = istd;
  while (at && out.size() < 24) {
    if (*at >= stsh.styles.size() || !stsh.styles[*at]) break;
    const StyleDef& s = *stsh.styles[*at];
    out.push_back(&s);
    at = s.based_on;
  }
  return out;
}

// Accepts "heading " in any ASCII case, then spaces or tabs, an optional plus sign and digits
// alone: "Heading 2" gives 2, "heading 2 char" nothing. At most nine characters are allowed, so
// the number fits 32 bits before it is cut to 255.
std::optional<uint8_t> heading_level(const std::string& name) {
  std::string lower = name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (!lower.starts_with("heading ")) return std::nullopt;
  std::string_view rest = std::string_view(lower).substr(8);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  if (rest.empty() || rest.size() > 9) return std::nullopt;
  uint32_t n = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  return static_cast<uint8_t>(std::min<uint32_t>(n, 255));
}

}  // namespace

// Merges the style chain from root to leaf, then the paragraph's direct properties. `base`
// collects the character properties of those styles and is what char_style() starts from. The
// caller passes the position of the paragraph's mark.
Resolved resolve_para(const Look& look, size_t cp) {
  Resolved r;
  Pap direct;
  if (look.paras)
    if (const Pap* p = look.paras->at(cp)) direct = *p;
  if (look.stsh) {
    if (look.stsh->default_font < look.fonts.size()) r.base.font = look.fonts[look.stsh->default_font];
    r.base.size = 10;
    auto ch = chain(*look.stsh, direct.istd.value_or(0));
    for (auto it = ch.rbegin(); it != ch.rend(); ++it) {
      r.pap.merge((*it)->pap);
      (*it)->chp.apply_to(r.base, look.fonts);
      // The nearest style with a heading name decides, but one further up counts as well, so a
      // custom style based on "heading 2" is still a level 2 heading.
      if (auto h = heading_level((*it)->name)) r.heading = *h;
    }
  }
  r.pap.merge(direct);
  return r;
}

// Three layers: the paragraph's base, the run's character style from its root down, then the run's
// direct properties. Inverting toggles act on the layers below them, so this order cannot be
// changed.
RunProps Look::char_style(const RunProps& base, size_t cp) const {
  RunProps r = base;
  const Chp* c = chars.at(cp);
  if (!c) return r;
  if (stsh && c->istd) {
    auto ch = chain(*stsh, *c->istd);
    for (auto it = ch.rbegin(); it != ch.rend(); ++it) (*it)->chp.apply_to(r, fonts);
  }
  c->apply_to(r, fonts);
  return r;
}

Para para_of(std::vector<Run> runs, const Pap& pap, std::optional<uint8_t> heading, bool has_stsh,
             const std::optional<Label>& label) {
  Para p;
  p.runs = std::move(runs);
  p.keep_spaces = true;
  p.list = ListKind::None;
  if (label && !label->bullet) {
    // The number is copied into a run of its own with the look of the first run, and two no-break
    // spaces set it off from the text. A paragraph whose first run is empty gets no number.
    if (!p.runs.empty() && !p.runs.front().text.empty()) {
      Run first = p.runs.front();
      first.text = label->text + "\xC2\xA0\xC2\xA0";
      p.runs.insert(p.runs.begin(), std::move(first));
    }
  } else if (label && label->bullet && pap.ilfo && *pap.ilfo != 0) {
    p.list = ListKind::Bulleted;
    p.level = std::min<uint8_t>(pap.ilvl.value_or(0), 8);
  }
  // Distances are stored in twentieths of a point: 720 becomes 36. Unset ones leave the defaults
  // of Para.
  if (pap.left) p.margin_left = *pap.left / 20.0f;
  if (pap.right) p.margin_right = *pap.right / 20.0f;
  if (pap.first_line) p.indent = *pap.first_line / 20.0f;
  // With a style sheet, a spacing that no style sets is really zero and is written as such.
  // Without one nothing is known, and Para keeps its own defaults.
  if (has_stsh) {
    p.space_before = pap.space_before.value_or(0) / 20.0f;
    p.space_after = pap.space_after.value_or(0) / 20.0f;
  }
  p.line_height = pap.line_height;
  if (pap.border_top) p.border_top = *pap.border_top;
  p.shading = pap.shading;
  p.right_tab = pap.right_tab;
  p.leader = pap.tab_leader;
  if (heading) p.heading = std::clamp<uint8_t>(*heading, 1, 6);
  p.align = static_cast<Align>(pap.justification.value_or(0) & 3);
  return p;
}

}  // namespace tavix_render::legacy_doc
