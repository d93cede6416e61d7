// The numbering definitions of a Word package and the counting of its list
// paragraphs in document order.
#include <algorithm>
#include <array>

#include "render/docx/reader.hpp"
#include "render/numfmt.hpp"

namespace tavix_render::docx {

namespace px = xml::px;

namespace {

// Level texts longer than this are cut: a label is a few characters.
constexpr size_t kMaxLevelText = 64;
// Word's highest start value; larger ones are taken as this.
constexpr uint32_t kMaxStart = 32'767;
constexpr uint32_t kMaxCount = 1'000'000'000;
// A numbering style that names another one is followed this far.
constexpr int kMaxLinks = 8;

// The page-number style of a w:numFmt value, or nothing for a format the
// page cannot write (it is written in decimal).
std::optional<uint8_t> format_style(std::string_view f) {
  if (f == "decimal") return 0;
  if (f == "upperRoman") return 1;
  if (f == "lowerRoman") return 2;
  if (f == "upperLetter") return 3;
  if (f == "lowerLetter") return 4;
  if (f == "ordinal") return 5;
  if (f == "decimalZero") return 22;
  return std::nullopt;
}

std::optional<uint32_t> start_of(const px::Parser& p) {
  auto v = xml::attr(p, "val");
  auto n = v ? xml::bounded_uint(xml::trim(*v), UINT32_MAX) : std::nullopt;
  if (!n) return std::nullopt;
  return std::min(*n, kMaxStart);
}

// Elements of a w:lvl, in a definition or in an override.
void level_prop(NumLevel& l, std::string_view name, const px::Parser& p) {
  if (name == "start") {
    if (auto n = start_of(p)) l.start = n;
  } else if (name == "numFmt") {
    // The first format stands: Word writes a newer one first, in alternate content.
    auto v = xml::attr(p, "val");
    if (!v || l.has_format) return;
    l.has_format = true;
    l.numbered = *v != "bullet" && *v != "none";
    l.bullet = *v == "bullet";
    l.style = format_style(*v);
  } else if (name == "lvlText") {
    if (l.text) return;
    std::string t = xml::attr(p, "val").value_or("");
    if (t.size() > kMaxLevelText) t.resize(kMaxLevelText);
    l.text = std::move(t);
  } else if (name == "lvlRestart") {
    auto v = xml::attr(p, "val");
    if (auto n = v ? xml::bounded_uint(xml::trim(*v), 255) : std::nullopt) l.restart = n;
  } else if (name == "suff") {
    auto v = xml::attr(p, "val");
    l.gap = v && *v == "space" ? 1 : v && *v == "nothing" ? 2 : 0;
  } else if (name == "isLgl") {
    l.legal = xml::flag(p);
  }
}

std::optional<uint8_t> level_of(const px::Parser& p) {
  auto v = xml::attr(p, "ilvl");
  return v ? xml::small_uint(*v) : std::nullopt;
}

}  // namespace

bool Numbering::numbered(std::string_view num_id, uint8_t level) const {
  auto n = nums.find(num_id);
  if (n == nums.end()) return false;
  auto l = levels.find(std::pair<std::string, uint8_t>(n->second, level));
  return l != levels.end() && l->second.numbered;
}

Numbering read_numbering(std::string_view part) {
  Numbering out;
  std::optional<std::string> abstract, num_id;
  // A level or override not kept yet is read into these and kept at its end
  // only when it names a format or a start: a part of empty overrides costs
  // no more than its text.
  using Key = std::pair<std::string, uint8_t>;
  NumLevel new_level;
  NumOverride new_override;
  std::optional<Key> level_key, override_key;
  NumLevel* level = nullptr;              // the w:lvl being read
  NumOverride* override_ = nullptr;       // the w:lvlOverride being read
  auto keep_level = [&] {
    if (level_key && new_level.has_format) out.levels.emplace(std::move(*level_key), std::move(new_level));
    level_key.reset();
    level = nullptr;
  };
  auto keep_override = [&] {
    if (override_key && (new_override.start ||
                         (new_override.level && (new_override.level->has_format || new_override.level->start))))
      out.overrides.emplace(std::move(*override_key), std::move(new_override));
    override_key.reset();
    override_ = nullptr;
    level = nullptr;
  };
  bool in_num = false;
  px::Parser p(part);
  for (size_t events = 0; !xml::stop_due(events);) {
    const auto& ev = p.next();
    if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) break;
    auto name = ev.local_name();
    if (ev.kind == px::Kind::End) {
      if (name == "lvl") {
        if (override_) level = nullptr;
        else keep_level();
      } else if (name == "lvlOverride") {
        keep_override();
      } else if (name == "num") {
        in_num = false;
        keep_override();
      }
      continue;
    }
    if (!xml::is_tag(ev.kind)) continue;
    const bool start = ev.kind == px::Kind::Start;
    if (name == "abstractNum") {
      // It stays current after its end: a stray level belongs to the last one.
      keep_level();
      keep_override();
      abstract = xml::attr(p, "abstractNumId");
      in_num = false;
    } else if (name == "num") {
      keep_level();
      keep_override();
      num_id = xml::attr(p, "numId");
      in_num = start && num_id;
    } else if (name == "lvl") {
      auto n = level_of(p);
      if (in_num) {
        level = nullptr;
        // The instance's own level in place of its definition's.
        if (override_ && n) level = &override_->level.emplace();
        continue;
      }
      keep_level();
      if (!n || *n >= kListLevels || !abstract) continue;
      Key key(*abstract, *n);
      if (auto at = out.levels.find(key); at != out.levels.end()) {
        level = &at->second;
      } else {
        new_level = {};
        level_key = std::move(key);
        level = &new_level;
      }
    } else if (name == "lvlOverride") {
      keep_override();
      auto n = level_of(p);
      if (!in_num || !n || *n >= kListLevels) continue;
      Key key(*num_id, *n);
      if (auto at = out.overrides.find(key); at != out.overrides.end()) {
        override_ = &at->second;
      } else {
        new_override = {};
        override_key = std::move(key);
        override_ = &new_override;
      }
    } else if (name == "startOverride") {
      if (override_)
        if (auto n = start_of(p)) override_->start = n;
    } else if (name == "abstractNumId") {
      auto v = xml::attr(p, "val");
      if (num_id && v) out.nums.insert_or_assign(*num_id, std::move(*v));
    } else if (name == "numStyleLink") {
      auto v = xml::attr(p, "val");
      if (!in_num && abstract && v) out.style_links.insert_or_assign(*abstract, std::move(*v));
    } else if (level) {
      level_prop(*level, name, p);
    }
  }
  // What was read up to a damaged end is kept.
  keep_level();
  keep_override();
  return out;
}

std::optional<std::string> Walker::list_of(std::string_view num_id) const {
  std::string id(num_id);
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    auto n = numbering_.nums.find(id);
    if (n == numbering_.nums.end()) return std::nullopt;
    const std::string& abstract = n->second;
    auto link = numbering_.style_links.find(abstract);
    if (link == numbering_.style_links.end()) return abstract;
    // A definition that only names a numbering style: the style's own
    // instance holds the levels.
    auto next = styles_.para(link->second, {}).num_id;
    if (!next || *next == id) return abstract;
    id = *next;
  }
  return std::nullopt;
}

const NumLevel* Walker::level_def(std::string_view num_id, std::string_view abstract, uint8_t level) const {
  auto o = numbering_.overrides.find(std::pair<std::string, uint8_t>(num_id, level));
  if (o != numbering_.overrides.end() && o->second.level && o->second.level->has_format) return &*o->second.level;
  auto l = numbering_.levels.find(std::pair<std::string, uint8_t>(abstract, level));
  return l == numbering_.levels.end() ? nullptr : &l->second;
}

uint32_t Walker::start_value(std::string_view num_id, std::string_view abstract, uint8_t level) const {
  auto o = numbering_.overrides.find(std::pair<std::string, uint8_t>(num_id, level));
  if (o != numbering_.overrides.end()) {
    if (o->second.start) return *o->second.start;
    if (o->second.level && o->second.level->start) return *o->second.level->start;
  }
  const NumLevel* def = level_def(num_id, abstract, level);
  return def && def->start ? *def->start : 0;
}

// Counts the paragraph in its list and gives the label it shows. Instances
// of one definition count on together; one that overrides a level's start
// starts that level again where it is first used.
Walker::ListLabel Walker::list_label(const ParaState& para, const docstyles::ParaProps& props) {
  ListLabel out;
  const std::optional<std::string>& id = para.num_id ? para.num_id : props.num_id;
  if (!id || *id == "0") return out;
  out.level = para.level_given ? para.level : props.num_level.value_or(0);
  out.kind = ListKind::Bulleted;
  auto abstract = list_of(*id);
  if (!abstract) return out;
  const uint8_t level = std::min<uint8_t>(out.level, kListLevels - 1);
  const NumLevel* def = level_def(*id, *abstract, level);
  if (!def) return out;

  ListCount& c = list_counts_[*abstract];
  auto o = numbering_.overrides.find(std::pair<std::string, uint8_t>(*id, level));
  const bool restarts = o != numbering_.overrides.end() &&
                        (o->second.start || (o->second.level && o->second.level->start)) &&
                        started_.emplace(*id, level).second;
  uint32_t n = restarts || !c.counted[level] ? start_value(*id, *abstract, level)
               : c.last[level] < kMaxCount  ? c.last[level] + 1
                                            : c.last[level];
  c.last[level] = n;
  c.counted[level] = true;
  for (uint8_t j = level + 1; j < kListLevels; ++j) {
    // By default a level starts again after any level above it.
    const NumLevel* below = level_def(*id, *abstract, j);
    uint32_t after = below && below->restart ? *below->restart : j;
    if (level < after) c.counted[j] = false;
  }

  const bool heading = para.heading.has_value();
  if (def->bullet) {
    // A heading keeps its own look, its marker in its text.
    if (heading) out = {ListKind::None, 0, std::nullopt, 0, false, "\xE2\x80\xA2 "};
    return out;
  }
  if (def->numbered) out.kind = ListKind::Numbered;
  const std::string own_text = "%" + std::to_string(level + 1) + ".";
  const std::string& text = def->text ? *def->text : own_text;
  const uint8_t style = def->style.value_or(0);
  // The page draws a plain number, roman number or single letter and a point.
  if (def->numbered && !heading && text == own_text && (style <= 2 || (style <= 4 && n <= 26))) {
    out.number = n;
    out.style = style;
    return out;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 1 >= text.size() || text[i + 1] < '1' || text[i + 1] > '9') {
      out.text += text[i];
      continue;
    }
    const uint8_t k = static_cast<uint8_t>(text[++i] - '1');
    const NumLevel* at = level_def(*id, *abstract, k);
    // A level without a number (none, bullet) writes nothing.
    if (at && !at->numbered) continue;
    uint32_t v = k == level ? n : c.counted[k] ? c.last[k] : start_value(*id, *abstract, k);
    uint8_t st = def->legal || !at ? 0 : at->style.value_or(0);
    out.text += numfmt::page_number(v, st);
  }
  if (heading) out.kind = ListKind::None, out.level = 0;
  else out.unlabelled = true;
  if (out.text.empty()) return out;
  if (def->gap != 2) out.text += ' ';
  return out;
}

}  // namespace tavix_render::docx
