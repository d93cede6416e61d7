#pragma once
// Formatting of PowerPoint 97-2003 text boxes: the text is UTF-16 code units,
// its paragraph and character runs come from a StyleTextPropAtom, indents
// from a TextRulerAtom, defaults per level from the master's styles.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "formats/symbol_font.hpp"
#include "render/document.hpp"

namespace tavix_render::ppt_text {

using Bytes = std::span<const uint8_t>;

// A colour of an exception: a fixed colour or an index of the scheme (0-7).
struct SchemeIndex {
  uint8_t index = 0;
  bool operator==(const SchemeIndex&) const = default;
};
using TextColor = std::variant<Rgb, SchemeIndex>;

struct Pf {
  std::optional<bool> bullet;
  std::optional<uint16_t> bullet_char, bullet_font;
  std::optional<TextColor> bullet_color;
  std::optional<uint16_t> align;
  std::optional<int16_t> line_spacing, space_before, space_after, left_margin, indent;
};

struct Cf {
  std::optional<bool> bold, italic, underline;
  std::optional<uint16_t> font, size;
  std::optional<uint16_t> symbol_font;  // the face of its private-use codes U+F020-U+F0FF
  std::optional<TextColor> color;
  std::optional<int16_t> position;
};

using LevelStyle = std::pair<Pf, Cf>;
using MasterStyles = std::map<uint16_t, std::vector<LevelStyle>>;  // text type -> levels

// The text of one text box as the file holds it. Byte views borrow the
// "/PowerPoint Document" stream.
struct TextSrc {
  std::vector<uint16_t> text;  // CR ends a paragraph, 0x000B breaks a line
  std::vector<std::pair<uint32_t, uint32_t>> links;
  std::optional<Bytes> style, ruler;
  uint32_t kind = 4;  // TextHeaderAtom text type; 4 without one
};

std::optional<Pf> read_pf(Bytes bytes, size_t& pos);
std::optional<Cf> read_cf(Bytes bytes, size_t& pos);
std::vector<LevelStyle> master_levels(Bytes body, bool with_level_field);
using tavix_formats::symbol_char;

// The paragraphs of one text box with levels, bullets, spacing and fonts
// resolved. `scheme` has eight entries: 1 is the text colour, 6 links.
std::vector<Para> paragraphs(const TextSrc& src, std::span<const std::string> fonts, std::span<const Rgb, 8> scheme,
                             const MasterStyles& styles);

// A text box's text seen in place: a slide's outline text shared by every
// shape that refers to it, with the shape's own ruler and links added.
struct TextView {
  std::span<const uint16_t> text;
  std::span<const std::pair<uint32_t, uint32_t>> links, more_links;  // more_links follow links
  std::optional<Bytes> style, ruler;
  uint32_t kind = 4;
};
std::vector<Para> paragraphs(const TextView& src, std::span<const std::string> fonts, std::span<const Rgb, 8> scheme,
                             const MasterStyles& styles);

// Left margin and indent per level 0-4 of a TextRulerAtom (master units).
struct RulerLevel {
  std::optional<int16_t> left_margin, indent;
};
std::array<RulerLevel, 5> ruler_levels(std::optional<Bytes> ruler);

}  // namespace tavix_render::ppt_text
