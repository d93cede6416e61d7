#pragma once
// Small XML routines shared by the readers of Office and OpenDocument
// packages: reading a part, relationships, part names, themes, titles,
// attributes, on/off properties, references, colours, numbers and picture
// types. All but read_part are pure, never fail, and read their input once
// with the pull parser.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/deadline_thread.hpp"
#include "formats/xml.hpp"
#include "formats/zip.hpp"
#include "render/document.hpp"
#include "render/error.hpp"

namespace tavix_render::xml {

namespace px = tavix_formats::xml;

struct Rel {
  std::string target;  // as written (normalised), never resolved or decoded
  bool external = false;
};

using Rels = std::map<std::string, Rel, std::less<>>;
using ThemeColors = std::map<std::string, Rgb, std::less<>>;

struct ThemeFonts {
  std::optional<std::string> minor, major;  // Latin typefaces
};

// A whole part as UTF-8 text; nothing when the package has no such part;
// TooLarge when it unpacks past limits.max_part, whatever it declares.
using Part = std::optional<std::string>;
RenderResult<Part> read_part(const tavix_formats::ZipArchive& zip, std::string_view name, const Limits& limits);

// The relationships part of a part: "word/document.xml" gives
// "word/_rels/document.xml.rels".
std::string rels_name(std::string_view part);

Rels relationships(std::string_view part);

// A target against the folder of the part that refers to it ("word",
// "ppt/slides"); ".." never climbs out of the package.
std::string resolve_part(std::string_view base, std::string_view target);

ThemeColors theme_scheme(std::string_view part);
ThemeFonts theme_fonts(std::string_view part);

// The text of the first element with this local name; nothing when it is
// never closed or the XML breaks first.
std::optional<std::string> element_text(std::string_view part, std::string_view local);

// The parser's current tag: the first attribute with this local name,
// normalised; nothing when absent or holding an unknown entity.
std::optional<std::string> attr(const px::Parser& tag, std::string_view local);
// The first prefixed attribute whose local name is "id" ("r:id").
std::optional<std::string> rel_id(const px::Parser& tag);
// The on/off convention: no "val" is on; "0", "off", "none", "false" are off.
bool flag(const px::Parser& tag);

std::optional<char32_t> entity(std::string_view name);
// The same as UTF-8 text.
std::optional<std::string> entity_text(std::string_view name);

// Exactly six hexadecimal digits.
std::optional<Rgb> hex_color(std::string_view text);

// A start tag or an empty-element tag.
inline bool is_tag(px::Kind k) { return k == px::Kind::Start || k == px::Kind::Empty; }

// Anything but space, tab, CR and LF.
bool has_non_space(std::string_view s);
// Without leading and trailing ASCII white space (space, tab, CR, LF, FF, VT).
std::string_view trim(std::string_view s);

// A decimal number with an optional leading "+" that is finite, also as a
// float; nothing otherwise (NaN, infinities, junk, overflow).
std::optional<float> number(std::string_view text);
// An unsigned 8-bit decimal with an optional leading "+".
std::optional<uint8_t> small_uint(std::string_view text);
// An unsigned decimal with an optional leading "+" of at most `max`.
std::optional<uint32_t> bounded_uint(std::string_view text, uint32_t max);

// True every few thousand calls once the caller has stopped waiting for the
// reader (a timed-out preview): loops over a part call it once per event.
inline bool stop_due(size_t& events) { return ++events % 4096 == 0 && tavix_core::stop_requested(); }

// Alternate content (mc:AlternateContent) while a part is walked: of its
// branches only one is read, the first mc:Choice whose Requires names only
// namespaces the reader reads (prefixes resolved through the declarations in
// scope), else the mc:Fallback. Given every start, empty and end tag in turn.
class Alternates {
 public:
  // The namespace URIs the reader reads.
  explicit Alternates(std::vector<std::string_view> read) : read_(std::move(read)) {}

  // At a start or empty tag: true when it is a branch that is not taken; the
  // caller passes over it with all it holds.
  bool passed_over(const px::Parser& tag);
  // After an end tag.
  void ended(const px::Parser& p);

 private:
  bool readable(const px::Parser& tag) const;

  // Each declaration shadows the one of its prefix that was in scope.
  struct Decl {
    std::string prefix, uri;
    size_t depth;
    size_t shadowed;  // index in decls_ of the outer one, or kNone
  };
  struct Open {
    size_t depth;
    bool taken = false;
  };
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  static constexpr size_t kNone = SIZE_MAX;
  std::vector<std::string_view> read_;
  std::vector<Decl> decls_;  // of the open elements
  // Prefix to its innermost declaration in decls_.
  std::unordered_map<std::string, size_t, Hash, std::equal_to<>> in_scope_;
  std::vector<Open> open_;  // open alternate content
};

// "image/png", "image/jpeg" or "image/gif" by the name's extension.
std::optional<const char*> image_mime(std::string_view name);

// A DrawingML colour after one of its modifiers ("tint", "shade", "lumMod",
// "lumOff"; any other name changes nothing), the value a fraction (the
// attribute / 100,000).
Rgb color_mod(Rgb c, std::string_view modifier, float value);

}  // namespace tavix_render::xml
