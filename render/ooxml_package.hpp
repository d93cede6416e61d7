#pragma once
// Small XML routines shared by the readers of Office and OpenDocument
// packages: relationships, part names, themes, titles, attributes, on/off
// properties, references, colours and picture types. All are pure, never
// fail, and read their input once with the pull parser.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formats/xml.hpp"
#include "render/document.hpp"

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

// Exactly six hexadecimal digits.
std::optional<Rgb> hex_color(std::string_view text);

// "image/png", "image/jpeg" or "image/gif" by the name's extension.
std::optional<const char*> image_mime(std::string_view name);

}  // namespace tavix_render::xml
