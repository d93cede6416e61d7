#include "render/ooxml_package.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "core/text.hpp"
#include "formats/text_codec.hpp"
#include "formats/unicode.hpp"
#include "render/container.hpp"

namespace tavix_render::xml {

namespace {

constexpr std::array<std::string_view, 12> kSlots = {"dk1",     "lt1",     "dk2",     "lt2",
                                                      "accent1", "accent2", "accent3", "accent4",
                                                      "accent5", "accent6", "hlink",   "folHlink"};

}  // namespace

RenderResult<Part> read_part(const tavix_formats::ZipArchive& zip, std::string_view name, const Limits& limits) {
  // Inflated straight into the text, which nearly always is valid UTF-8
  // already: a part is held once, not as bytes and again as text.
  auto raw = container::zip_text(zip, name, limits.max_part);
  if (!raw) return tavix_core::fail(raw.error());
  if (!*raw) return Part{};
  std::string text = std::move(**raw);
  if (!tavix_formats::is_valid_utf8(tavix_formats::as_bytes(text)))
    text = tavix_formats::decode_utf8(tavix_formats::as_bytes(text));
  return Part{std::move(text)};
}

std::string rels_name(std::string_view part) {
  size_t slash = part.rfind('/');
  if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
  return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

bool has_non_space(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return !(c == ' ' || c == '\t' || c == '\n' || c == '\r'); });
}

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<float> number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(v)) return std::nullopt;
  float f = static_cast<float>(v);
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}

std::optional<uint32_t> bounded_uint(std::string_view text, uint32_t max) {
  auto v = tavix_formats::parse_decimal(text, max);
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

std::optional<uint8_t> small_uint(std::string_view text) {
  auto v = bounded_uint(text, 255);
  if (!v) return std::nullopt;
  return static_cast<uint8_t>(*v);
}

Rels relationships(std::string_view part) {
  Rels rels;
  px::Parser p(part);
  for (size_t events = 0; !stop_due(events);) {
    const auto& ev = p.next();
    if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) break;
    if (!is_tag(ev.kind) || ev.local_name() != "Relationship") continue;
    auto id = attr(p, "Id");
    auto target = attr(p, "Target");
    if (!id || !target) continue;
    auto mode = attr(p, "TargetMode");
    const bool external = mode && tavix_core::text::ascii_iequals(*mode, "external");
    rels.insert_or_assign(std::move(*id), Rel{std::move(*target), external});
  }
  return rels;
}

std::string resolve_part(std::string_view base, std::string_view target) {
  std::vector<std::string_view> segs;
  auto split = [](std::string_view s, auto&& each) {
    size_t start = 0;
    for (;;) {
      size_t slash = s.find('/', start);
      each(s.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  };
  if (!target.starts_with('/') && !base.empty()) split(base, [&](std::string_view piece) { segs.push_back(piece); });
  split(target, [&](std::string_view piece) {
    if (piece.empty() || piece == ".") return;
    if (piece == "..") {
      if (!segs.empty()) segs.pop_back();
      return;
    }
    segs.push_back(piece);
  });
  std::string out;
  for (size_t i = 0; i < segs.size(); ++i) {
    if (i) out += '/';
    out += segs[i];
  }
  return out;
}

ThemeColors theme_scheme(std::string_view part) {
  ThemeColors colors;
  std::optional<std::string_view> slot;
  px::Parser p(part);
  for (size_t events = 0; !stop_due(events);) {
    const auto& ev = p.next();
    if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) break;
    if (ev.kind == px::Kind::End && ev.local_name() == "clrScheme") break;
    if (!is_tag(ev.kind)) continue;
    auto name = ev.local_name();
    if (auto it = std::find(kSlots.begin(), kSlots.end(), name); it != kSlots.end()) {
      slot = *it;
      continue;
    }
    if (!slot) continue;
    std::optional<std::string> value;
    if (name == "srgbClr") {
      value = attr(p, "val");
      if (!value) value = attr(p, "lastClr");
    } else if (name == "sysClr") {
      value = attr(p, "lastClr");
    } else {
      continue;
    }
    if (!value) continue;
    if (auto c = hex_color(*value)) colors.insert_or_assign(std::string(*slot), *c);
  }
  return colors;
}

ThemeFonts theme_fonts(std::string_view part) {
  ThemeFonts fonts;
  std::optional<std::string>* section = nullptr;
  px::Parser p(part);
  for (size_t events = 0; !stop_due(events);) {
    const auto& ev = p.next();
    if (ev.kind == px::Kind::Eof || ev.kind == px::Kind::Error) break;
    if (!is_tag(ev.kind)) continue;
    auto name = ev.local_name();
    if (name == "majorFont") {
      section = &fonts.major;
    } else if (name == "minorFont") {
      section = &fonts.minor;
    } else if (name == "latin" && section && !*section) {
      auto face = attr(p, "typeface");
      if (face && !face->empty()) *section = std::move(*face);
    }
  }
  return fonts;
}

std::optional<std::string> element_text(std::string_view part, std::string_view local) {
  px::Parser p(part);
  bool inside = false;
  std::string text;
  for (size_t events = 0; !stop_due(events);) {
    const auto& ev = p.next();
    switch (ev.kind) {
      case px::Kind::Eof:
      case px::Kind::Error:
        return std::nullopt;
      case px::Kind::Start:
        if (!inside && ev.local_name() == local) inside = true;
        break;
      case px::Kind::End:
        if (inside && ev.local_name() == local) return text;
        break;
      case px::Kind::Text:
        if (inside) text += ev.text;
        break;
      case px::Kind::GeneralRef:
        if (inside)
          if (auto c = entity(ev.name)) tavix_formats::append_utf8(text, *c);
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

std::optional<std::string> attr(const px::Parser& tag, std::string_view local) {
  for (const auto& a : tag.attributes())
    if (a.local_name() == local) return a.value();
  return std::nullopt;
}

std::optional<std::string> rel_id(const px::Parser& tag) {
  for (const auto& a : tag.attributes())
    if (a.name.find(':') != std::string_view::npos && a.local_name() == "id") return a.value();
  return std::nullopt;
}

bool flag(const px::Parser& tag) {
  auto v = attr(tag, "val");
  if (!v) return true;
  return !(*v == "0" || *v == "off" || *v == "none" || *v == "false");
}

std::optional<char32_t> entity(std::string_view name) { return px::reference_char(name); }

std::optional<std::string> entity_text(std::string_view name) {
  auto c = entity(name);
  if (!c) return std::nullopt;
  std::string one;
  tavix_formats::append_utf8(one, *c);
  return one;
}

std::optional<Rgb> hex_color(std::string_view text) {
  if (text.size() != 6) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  uint8_t v[3];
  for (int i = 0; i < 3; ++i) {
    int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    v[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  return Rgb{v[0], v[1], v[2]};
}

std::optional<const char*> image_mime(std::string_view name) {
  size_t dot = name.rfind('.');
  std::string ext(dot == std::string_view::npos ? name : name.substr(dot + 1));
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  return std::nullopt;
}

namespace {

// Declarations kept for the open elements: past this a prefix no longer
// resolves, and its branch is not taken.
constexpr size_t kMaxDecls = 4096;

bool xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool Alternates::readable(const px::Parser& tag) const {
  auto needs = attr(tag, "Requires");
  if (!needs) return false;
  // The branch's own declarations, looked up like those in scope: once each,
  // so a long Requires costs a lookup a prefix.
  std::unordered_map<std::string_view, std::optional<std::string>> own;
  for (const px::Attribute& a : tag.attributes())
    if (a.name.starts_with("xmlns:"))
      if (auto [it, fresh] = own.try_emplace(a.name.substr(6)); fresh) it->second = a.value();
  auto reads = [&](std::string_view prefix) {
    const std::string* u = nullptr;
    if (auto it = own.find(prefix); it != own.end()) {
      if (!it->second) return false;
      u = &*it->second;
    } else if (auto in = in_scope_.find(prefix); in != in_scope_.end()) {
      u = &decls_[in->second].uri;
    } else {
      return false;
    }
    return std::find(read_.begin(), read_.end(), *u) != read_.end();
  };
  std::string_view rest = *needs;
  bool any = false;
  for (size_t prefixes = 0; !rest.empty();) {
    if (xml_space(rest.front())) {
      rest.remove_prefix(1);
      continue;
    }
    // Nobody waits for the answer any more: the branch is not taken.
    if (++prefixes % 4096 == 0 && tavix_core::stop_requested()) return false;
    size_t n = 0;
    while (n < rest.size() && !xml_space(rest[n])) ++n;
    if (!reads(rest.substr(0, n))) return false;
    any = true;
    rest.remove_prefix(n);
  }
  return any;
}

bool Alternates::passed_over(const px::Parser& tag) {
  const px::Event& e = tag.event();
  const bool start = e.kind == px::Kind::Start;
  // An open element counts in the depth; an empty one does not.
  const size_t depth = tag.depth();
  const size_t parent = start ? depth - 1 : depth;
  const std::string_view name = e.local_name();
  if ((name == "Choice" || name == "Fallback") && !open_.empty() && open_.back().depth == parent) {
    Open& alt = open_.back();
    if (alt.taken || (name == "Choice" && !readable(tag))) return true;
    alt.taken = true;
  }
  if (!start) return false;
  for (const px::Attribute& a : tag.attributes()) {
    if (!a.name.starts_with("xmlns:") || decls_.size() >= kMaxDecls) continue;
    auto v = a.value();
    if (!v) continue;
    decls_.push_back({std::string(a.name.substr(6)), std::move(*v), depth, kNone});
    auto [it, fresh] = in_scope_.try_emplace(decls_.back().prefix, decls_.size() - 1);
    if (!fresh) {
      decls_.back().shadowed = it->second;
      it->second = decls_.size() - 1;
    }
  }
  if (name == "AlternateContent") open_.push_back({depth});
  return false;
}

void Alternates::ended(const px::Parser& p) {
  const size_t depth = p.depth();
  while (!decls_.empty() && decls_.back().depth > depth) {
    const Decl& d = decls_.back();
    if (auto it = in_scope_.find(d.prefix); it != in_scope_.end()) {
      if (d.shadowed == kNone) in_scope_.erase(it);
      else it->second = d.shadowed;
    }
    decls_.pop_back();
  }
  while (!open_.empty() && open_.back().depth > depth) open_.pop_back();
}

namespace {

uint8_t to_byte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(std::lround(v));
}

}  // namespace

Rgb color_mod(Rgb c, std::string_view modifier, float value) {
  if (!std::isfinite(value)) return c;
  auto each = [&](auto f) { return Rgb{to_byte(f(c.r)), to_byte(f(c.g)), to_byte(f(c.b))}; };
  if (modifier == "tint") return each([&](float x) { return (1 - value) * 255 + value * x; });
  if (modifier == "shade") return each([&](float x) { return value * x; });
  if (modifier != "lumMod" && modifier != "lumOff") return c;
  // Lightness in HSL.
  const float r = c.r / 255.0f, g = c.g / 255.0f, b = c.b / 255.0f;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  float l = (mx + mn) / 2, h = 0, s = 0;
  const float d = mx - mn;
  if (d > 1e-6f) {
    s = l > 0.5f ? d / (2 - mx - mn) : d / (mx + mn);
    if (mx == r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h /= 6;
  }
  l = std::clamp(modifier == "lumMod" ? l * value : l + value, 0.0f, 1.0f);
  if (s == 0) return each([&](float) { return l * 255; });
  const float q = l < 0.5f ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
  auto chan = [&](float t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    float v = t < 1.0f / 6 ? p + (q - p) * 6 * t : t < 0.5f ? q : t < 2.0f / 3 ? p + (q - p) * (2.0f / 3 - t) * 6 : p;
    return to_byte(v * 255);
  };
  return {chan(h + 1.0f / 3), chan(h), chan(h - 1.0f / 3)};
}

}  // namespace tavix_render::xml
