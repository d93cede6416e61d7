// PowerPoint 97-2003 text boxes into paragraphs: exceptions (a mask and only
// the fields it names), master level styles, style runs, the ruler, links.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/deadline_thread.hpp"
#include "core/text.hpp"
#include "formats/le.hpp"
#include "formats/symbol_font.hpp"
#include "formats/text_codec.hpp"
#include "formats/unicode.hpp"
#include "formats/word_symbols.hpp"
#include "render/ppt/ppt_shapes.hpp"
#include "render/ppt/ppt_text.hpp"

namespace tavix_render::ppt_text {
namespace {

namespace le = tavix_formats::le;
using tavix_formats::SymbolFace;

constexpr uint16_t kCr = 0x000D;
constexpr float kDefaultSize = 18;
constexpr size_t kMaxLevels = 9;

// A field that the mask names: reads it and moves on, or says the bytes
// ended inside it.
struct Cursor {
  Bytes b;
  size_t& pos;

  std::optional<uint16_t> u16() {
    auto v = le::u16_at(b, pos);
    pos += 2;
    return v;
  }
  std::optional<uint32_t> u32() {
    auto v = le::u32_at(b, pos);
    pos += 4;
    return v;
  }
  bool skip(uint64_t n) {
    if (!le::fits(b, pos, n)) return false;
    pos += static_cast<size_t>(n);
    return true;
  }
};

std::optional<TextColor> color_of(uint32_t v) {
  const uint8_t index = static_cast<uint8_t>(v >> 24);
  if (index == 0xFE) return Rgb{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
  if (index <= 7) return SchemeIndex{index};
  return std::nullopt;
}

template <class T>
void over(std::optional<T>& field, const std::optional<T>& top) {
  if (top) field = top;
}

// `top`'s set fields over `base`.
Pf pf_over(Pf base, const Pf& top) {
  over(base.bullet, top.bullet);
  over(base.bullet_char, top.bullet_char);
  over(base.bullet_font, top.bullet_font);
  over(base.bullet_color, top.bullet_color);
  over(base.align, top.align);
  over(base.line_spacing, top.line_spacing);
  over(base.space_before, top.space_before);
  over(base.space_after, top.space_after);
  over(base.left_margin, top.left_margin);
  over(base.indent, top.indent);
  return base;
}

Cf cf_over(Cf base, const Cf& top) {
  over(base.bold, top.bold);
  over(base.italic, top.italic);
  over(base.underline, top.underline);
  over(base.font, top.font);
  over(base.symbol_font, top.symbol_font);
  over(base.size, top.size);
  over(base.color, top.color);
  over(base.position, top.position);
  return base;
}

const std::string* face_at(std::span<const std::string> fonts, std::optional<uint16_t> index) {
  if (!index || *index >= fonts.size()) return nullptr;
  return &fonts[*index];
}

Rgb resolve(const std::optional<TextColor>& c, std::span<const Rgb, 8> scheme) {
  if (!c) return scheme[1];
  if (const Rgb* rgb = std::get_if<Rgb>(&*c)) return *rgb;
  return scheme[std::min<uint8_t>(std::get<SchemeIndex>(*c).index, 7)];
}

struct ParaRun {
  uint64_t end = 0;
  uint16_t level = 0;
  Pf pf;
};
struct CharRun {
  uint64_t start = 0, end = 0;
  Cf cf;
};

// The paragraph and character runs of a StyleTextPropAtom over a text of n
// code units.
void style_runs(std::optional<Bytes> style, size_t n, std::vector<ParaRun>& paras, std::vector<CharRun>& chars) {
  if (!style) return;
  const Bytes b = *style;
  size_t pos = 0;
  uint64_t total = 0;
  bool over_text = false;
  while (b.size() >= pos + 6) {
    if (paras.size() % 4096 == 4095 && tavix_core::stop_requested()) return;
    const uint32_t count = le::u32(b, pos);
    const uint16_t level = le::u16(b, pos + 4);
    pos += 6;
    auto pf = read_pf(b, pos);
    if (!pf || count == 0) return;
    total += count;
    paras.push_back({total, level, *pf});
    if (total > n) {
      over_text = true;
      break;
    }
  }
  if (!over_text) return;
  total = 0;
  while (b.size() >= pos + 4) {
    if (chars.size() % 4096 == 4095 && tavix_core::stop_requested()) return;
    const uint32_t count = le::u32(b, pos);
    pos += 4;
    auto cf = read_cf(b, pos);
    if (!cf || count == 0) return;
    chars.push_back({total, total + count, *cf});
    total += count;
    if (total > n) return;
  }
}

// Link boundaries and the ranges they cover, walked forward once per text.
class Links {
 public:
  Links(std::span<const std::pair<uint32_t, uint32_t>> a, std::span<const std::pair<uint32_t, uint32_t>> b) {
    for (auto part : {a, b})
      for (auto [s, e] : part) {
        cuts_.push_back(s);
        cuts_.push_back(e);
        if (s < e) {
          events_.push_back({s, 1});
          events_.push_back({e, -1});
        }
      }
    std::sort(cuts_.begin(), cuts_.end());
    cuts_.erase(std::unique(cuts_.begin(), cuts_.end()), cuts_.end());
    std::sort(events_.begin(), events_.end());
  }

  // The next cut strictly inside (a, b), moving past cuts at or before a;
  // pieces are asked for in increasing order.
  std::optional<uint64_t> cut_inside(uint64_t a, uint64_t b) {
    while (cut_ < cuts_.size() && cuts_[cut_] <= a) ++cut_;
    if (cut_ < cuts_.size() && cuts_[cut_] < b) return cuts_[cut_];
    return std::nullopt;
  }

  // Whether a piece starting at s (with no cut inside it) lies in a link.
  bool covers(uint64_t s) {
    while (event_ < events_.size() && events_[event_].first <= s) active_ += events_[event_++].second;
    return active_ > 0;
  }

 private:
  std::vector<uint64_t> cuts_;
  std::vector<std::pair<uint64_t, int>> events_;
  size_t cut_ = 0, event_ = 0;
  int64_t active_ = 0;
};

struct Ctx {
  std::span<const std::string> fonts;
  std::span<const Rgb, 8> scheme;
};

// One run: the code units [a, b) decoded and mapped, with its format. Its
// private-use codes U+F020-U+F0FF are characters of its symbol face, else
// of its own face when that is one of symbols, else of Symbol; a run whose
// own face is one of symbols shows its bytes as that face's characters too.
// Each is shown in the text face.
Run make_run(std::span<const uint16_t> units, const Cf& cf, bool link, const Ctx& ctx) {
  Run run;
  const std::string* face = face_at(ctx.fonts, cf.font);
  const SymbolFace own = face ? tavix_formats::symbol_face(*face) : SymbolFace::None;
  const std::string* sym_face = face_at(ctx.fonts, cf.symbol_font);
  const SymbolFace sym = sym_face ? tavix_formats::symbol_face(*sym_face) : SymbolFace::None;
  const SymbolFace codes = tavix_formats::word::code_face(sym, own);
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = tavix_formats::utf16_char_at(units, i);
    if (c == 0x0B) c = '\n';
    else c = tavix_formats::word::shown_char(c, codes, own);
    if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F)) continue;
    tavix_formats::append_utf8(run.text, c);
  }
  if (face && !tavix_formats::has_code_table(own)) run.font = *face;
  run.size = cf.size ? static_cast<float>(*cf.size) : kDefaultSize;
  run.color = link ? ctx.scheme[6] : resolve(cf.color, ctx.scheme);
  run.bold = cf.bold.value_or(false);
  run.italic = cf.italic.value_or(false);
  run.underline = link || cf.underline.value_or(false);
  if (cf.position) run.baseline = *cf.position > 0 ? 1 : *cf.position < 0 ? 2 : 0;
  return run;
}

bool visible(const std::vector<Run>& runs) {
  for (const Run& r : runs)
    for (size_t i = 0; i < r.text.size();)
      if (!tavix_formats::is_white_space(tavix_formats::next_char(r.text, i))) return true;
  return false;
}

std::optional<float> spacing(std::optional<int16_t> v, float size) {
  if (!v || *v == 0) return std::nullopt;
  if (*v > 0) return *v / 100.0f * size * 1.2f;
  return -static_cast<float>(*v) * 0.125f;
}

char32_t marker(const Pf& pf, const Ctx& ctx) {
  const uint16_t c = pf.bullet_char.value_or(0x2022);
  if (const std::string* face = face_at(ctx.fonts, pf.bullet_font)) {
    const SymbolFace symbols = tavix_formats::symbol_face(*face);
    if (auto u = tavix_formats::word::unicode_in(symbols, c)) return *u;
    // A glyph of the face with no form of its own: a bullet, not its letter.
    if (tavix_formats::has_code_table(symbols)) return 0x2022;
  }
  // The marker is set in Arial: a symbol face's code would show as a box.
  return tavix_formats::marker_char(c);
}

}  // namespace

std::optional<Pf> read_pf(Bytes bytes, size_t& pos) {
  Cursor in{bytes, pos};
  const auto masks = in.u32();
  if (!masks) return std::nullopt;
  const uint32_t m = *masks;
  Pf pf;
  if (m & 0xF) {
    auto flags = in.u16();
    if (!flags) return std::nullopt;
    pf.bullet = (*flags & 1) != 0;
  }
  if (m & 0x80) {
    if (!(pf.bullet_char = in.u16())) return std::nullopt;
  }
  if (m & 0x10) {
    if (!(pf.bullet_font = in.u16())) return std::nullopt;
  }
  if ((m & 0x40) && !in.skip(2)) return std::nullopt;
  if (m & 0x20) {
    auto c = in.u32();
    if (!c) return std::nullopt;
    pf.bullet_color = color_of(*c);
  }
  if (m & 0x800) {
    if (!(pf.align = in.u16())) return std::nullopt;
  }
  // Spacing and margins past the end are left unset; reading goes on.
  auto lenient = [&](uint32_t bit, std::optional<int16_t>& field) {
    if (!(m & bit)) return;
    if (auto v = in.u16()) field = static_cast<int16_t>(*v);
  };
  lenient(0x1000, pf.line_spacing);
  lenient(0x2000, pf.space_before);
  lenient(0x4000, pf.space_after);
  lenient(0x100, pf.left_margin);
  lenient(0x400, pf.indent);
  if ((m & 0x8000) && !in.skip(2)) return std::nullopt;
  if (m & 0x100000) {
    auto count = in.u16();
    if (!count || !in.skip(uint64_t(*count) * 4)) return std::nullopt;
  }
  if ((m & 0x10000) && !in.skip(2)) return std::nullopt;
  if ((m & 0xE0000) && !in.skip(2)) return std::nullopt;
  if ((m & 0x200000) && !in.skip(2)) return std::nullopt;
  return pf;
}

std::optional<Cf> read_cf(Bytes bytes, size_t& pos) {
  Cursor in{bytes, pos};
  const auto masks = in.u32();
  if (!masks) return std::nullopt;
  const uint32_t m = *masks;
  Cf cf;
  if (m & 0x3FFF) {
    auto style = in.u16();
    if (!style) return std::nullopt;
    if (m & 0x1) cf.bold = (*style & 1) != 0;
    if (m & 0x2) cf.italic = (*style & 2) != 0;
    if (m & 0x4) cf.underline = (*style & 4) != 0;
  }
  if (m & 0x10000) {
    if (!(cf.font = in.u16())) return std::nullopt;
  }
  for (uint32_t bit : {0x200000u, 0x400000u})
    if ((m & bit) && !in.skip(2)) return std::nullopt;
  if (m & 0x800000) {
    if (!(cf.symbol_font = in.u16())) return std::nullopt;
  }
  if (m & 0x20000) {
    if (!(cf.size = in.u16())) return std::nullopt;
  }
  if (m & 0x40000) {
    auto c = in.u32();
    if (!c) return std::nullopt;
    cf.color = color_of(*c);
  }
  if (m & 0x80000) {
    auto p = in.u16();
    if (!p) return std::nullopt;
    cf.position = static_cast<int16_t>(*p);
  }
  // Not shown, but stepped over so that what follows is read in place: the
  // 2000 extension's run id, the East Asian and complex-script faces and
  // the 2003 extension.
  if ((m & 0x100000) && !in.skip(4)) return std::nullopt;
  if ((m & 0x1000000) && !in.skip(2)) return std::nullopt;
  if ((m & 0x2000000) && !in.skip(2)) return std::nullopt;
  if ((m & 0x4000000) && !in.skip(4)) return std::nullopt;
  return cf;
}

std::vector<LevelStyle> master_levels(Bytes body, bool with_level_field) {
  std::vector<LevelStyle> out;
  const auto count = le::u16_at(body, 0);
  if (!count) return out;
  size_t pos = 2;
  for (size_t i = 0; i < std::min<size_t>(*count, kMaxLevels); ++i) {
    if (with_level_field) pos += 2;
    auto pf = read_pf(body, pos);
    if (!pf) break;
    auto cf = read_cf(body, pos);
    if (!cf) break;
    out.emplace_back(std::move(*pf), std::move(*cf));
  }
  return out;
}

std::array<RulerLevel, 5> ruler_levels(std::optional<Bytes> ruler) {
  std::array<RulerLevel, 5> out{};
  if (!ruler || ruler->size() < 4) return out;
  const Bytes b = *ruler;
  const uint32_t m = le::u32(b, 0);
  size_t pos = 4;
  if (m & 0x2) pos += 2;
  if (m & 0x1) pos += 2;
  if (m & 0x4) {
    auto count = le::u16_at(b, pos);
    if (!count) return out;
    pos += 2 + size_t(*count) * 4;
  }
  for (size_t k = 0; k < 5; ++k) {
    if (m & (1u << (3 + k))) {
      if (auto v = le::u16_at(b, pos)) out[k].left_margin = static_cast<int16_t>(*v);
      pos += 2;
    }
    if (m & (1u << (8 + k))) {
      if (auto v = le::u16_at(b, pos)) out[k].indent = static_cast<int16_t>(*v);
      pos += 2;
    }
  }
  return out;
}

std::vector<Para> paragraphs(const TextSrc& src, std::span<const std::string> fonts, std::span<const Rgb, 8> scheme,
                             const MasterStyles& styles) {
  return paragraphs(TextView{src.text, src.links, {}, src.style, src.ruler, src.kind}, fonts, scheme, styles);
}

std::vector<Para> paragraphs(const TextView& src, std::span<const std::string> fonts, std::span<const Rgb, 8> scheme,
                             const MasterStyles& styles) {
  const Ctx ctx{fonts, scheme};
  const std::vector<LevelStyle> levels = ppt_shapes::text_style(styles, src.kind);
  std::vector<ParaRun> para_runs;
  std::vector<CharRun> char_runs;
  style_runs(src.style, src.text.size(), para_runs, char_runs);
  const std::array<RulerLevel, 5> ruler = ruler_levels(src.ruler);
  Links links(src.links, src.more_links);
  const uint64_t char_end = char_runs.empty() ? 0 : char_runs.back().end;
  static const LevelStyle kNoLevel{};

  std::vector<Para> out;
  size_t pr = 0, cr = 0;  // moving indexes into the paragraph and character runs
  const size_t n = src.text.size();
  for (size_t start = 0; start < n || out.empty();) {
    if (out.size() % 1024 == 1023 && tavix_core::stop_requested()) break;
    size_t end = start;
    while (end < n && src.text[end] != kCr) ++end;

    while (pr < para_runs.size() && para_runs[pr].end <= start) ++pr;
    const ParaRun* run = pr < para_runs.size() ? &para_runs[pr] : nullptr;
    size_t l = 0;
    if (run && !levels.empty()) l = std::min<size_t>(run->level, levels.size() - 1);
    // With no levels there is nothing to look up.
    const LevelStyle& level = levels.empty() ? kNoLevel : levels[l];
    const Pf pf = run ? pf_over(level.first, run->pf) : level.first;
    std::optional<int16_t> left = run ? run->pf.left_margin : std::nullopt;
    std::optional<int16_t> indent = run ? run->pf.indent : std::nullopt;
    if (l < 5) {
      if (!left) left = ruler[l].left_margin;
      if (!indent) indent = ruler[l].indent;
    }
    if (!left) left = level.first.left_margin;
    if (!indent) indent = level.first.indent;

    // Character pieces, each cut at link boundaries.
    std::vector<Run> runs;
    auto piece = [&](uint64_t a, uint64_t b, const Cf& cf) {
      while (a < b) {
        const uint64_t e = links.cut_inside(a, b).value_or(b);
        const bool link = links.covers(a);
        Run r = make_run(src.text.subspan(a, e - a), cf, link, ctx);
        if (!r.text.empty()) runs.push_back(std::move(r));
        a = e;
      }
    };
    while (cr < char_runs.size() && char_runs[cr].end <= start) ++cr;
    for (size_t j = cr; j < char_runs.size() && char_runs[j].start < end; ++j) {
      const uint64_t a = std::max<uint64_t>(char_runs[j].start, start), b = std::min<uint64_t>(char_runs[j].end, end);
      if (a < b) piece(a, b, cf_over(level.second, char_runs[j].cf));
    }
    if (char_end < end) piece(std::max<uint64_t>(char_end, start), end, level.second);

    // An empty paragraph is as high as its end mark: the character run over
    // its CR gives that size before the level does, as LibreOffice lays it out.
    std::optional<uint16_t> mark = level.second.size;
    if (runs.empty() && end < n)
      for (size_t j = cr; j < char_runs.size() && char_runs[j].start <= end; ++j)
        if (end < char_runs[j].end) {
          if (char_runs[j].cf.size) mark = char_runs[j].cf.size;
          break;
        }
    const float size = !runs.empty() && runs.front().size ? *runs.front().size
                       : mark                              ? static_cast<float>(*mark)
                                                           : kDefaultSize;
    const bool shown = visible(runs);
    Para para;
    para.runs = std::move(runs);
    switch (pf.align.value_or(0)) {
      case 1: para.align = Align::Center; break;
      case 2: para.align = Align::Right; break;
      case 3: para.align = Align::Justify; break;
      default: para.align = Align::Left; break;
    }
    if (left) para.margin_left = *left * 0.125f;
    if (left && indent) para.indent = (*indent - *left) * 0.125f;
    if (!out.empty()) para.space_before = spacing(pf.space_before, size);
    para.space_after = spacing(pf.space_after, size);
    para.line_height = pf.line_spacing && *pf.line_spacing > 0 ? *pf.line_spacing / 100.0f * 1.2f : 1.2f;
    if (!shown) para.mark_size = size;
    if (shown && pf.bullet.value_or(false)) {
      para.bullet = marker(pf, ctx);
      para.bullet_color = pf.bullet_color ? resolve(pf.bullet_color, scheme) : resolve(level.second.color, scheme);
      para.bullet_arial = true;
    }
    para.list = ListKind::None;
    out.push_back(std::move(para));
    if (end >= n) break;
    start = end + 1;
  }
  return out;
}

}  // namespace tavix_render::ppt_text

namespace tavix_render::ppt_shapes {

std::vector<ppt_text::LevelStyle> text_style(const ppt_text::MasterStyles& styles, uint32_t kind) {
  using ppt_text::LevelStyle;
  const uint32_t fb_kind = (kind == 5 || kind == 7 || kind == 8) ? 1 : kind == 6 ? 0 : kind;
  auto find = [&](uint32_t k) -> const std::vector<LevelStyle>* {
    if (k > 0xFFFF) return nullptr;
    auto it = styles.find(static_cast<uint16_t>(k));
    return it == styles.end() ? nullptr : &it->second;
  };
  static const std::vector<LevelStyle> kNone;
  const std::vector<LevelStyle>& own = find(kind) ? *find(kind) : kNone;
  const std::vector<LevelStyle>& fb = fb_kind != kind && find(fb_kind) ? *find(fb_kind) : kNone;
  const size_t n = std::max(own.size(), fb.size());
  std::vector<LevelStyle> out(n);
  for (size_t i = 0; i < n; ++i) {
    // A fallback list shorter than the own one repeats its last entry; an
    // empty one gives nothing.
    if (!fb.empty()) out[i] = fb[std::min(i, fb.size() - 1)];
    if (i < own.size()) {
      out[i].first = ppt_text::pf_over(out[i].first, own[i].first);
      out[i].second = ppt_text::cf_over(out[i].second, own[i].second);
    }
  }
  // A deeper level takes what it leaves unset from the level above it.
  for (size_t i = 1; i < n; ++i) {
    out[i].first = ppt_text::pf_over(out[i - 1].first, out[i].first);
    out[i].second = ppt_text::cf_over(out[i - 1].second, out[i].second);
  }
  return out;
}

ppt_text::MasterStyles styles_over(const ppt_text::MasterStyles& own, const ppt_text::MasterStyles& inherited) {
  using ppt_text::LevelStyle;
  ppt_text::MasterStyles out;
  auto add = [&](uint16_t kind) {
    if (out.contains(kind)) return;
    // Each kind as this master resolves it (its fallback kind included),
    // over the same kind as the inherited styles resolve it.
    const std::vector<LevelStyle> mine = text_style(own, kind), up = text_style(inherited, kind);
    std::vector<LevelStyle> levels(std::max(mine.size(), up.size()));
    for (size_t i = 0; i < levels.size(); ++i) {
      if (i < up.size()) levels[i] = up[i];
      if (i < mine.size()) {
        levels[i].first = ppt_text::pf_over(levels[i].first, mine[i].first);
        levels[i].second = ppt_text::cf_over(levels[i].second, mine[i].second);
      }
    }
    out.emplace(kind, std::move(levels));
  };
  for (const auto& [kind, levels] : own) add(kind);
  for (const auto& [kind, levels] : inherited) add(kind);
  return out;
}

}  // namespace tavix_render::ppt_shapes
