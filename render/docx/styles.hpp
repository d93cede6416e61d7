#pragma once
// The style sheet of a Word package and the layering of document defaults,
// styles (with their basedOn ancestors) and direct formatting. The body
// walker reads direct formatting through the same element readers.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/ooxml_package.hpp"

namespace tavix_render::docstyles {

struct Color {
  enum class State : uint8_t { Unset, None, Set };
  State state = State::Unset;
  Rgb rgb;
};

struct RunProps {
  std::optional<std::string> font;
  std::optional<float> size;
  Color color;
  std::optional<bool> bold, italic, underline, strike;
  std::optional<uint8_t> baseline;
};

struct ParaProps {
  std::optional<float> margin_left, margin_right, indent, space_before, space_after;
  std::optional<float> line_height;
  std::optional<Rgb> shading;
  std::optional<Align> align;
  std::optional<bool> break_before;  // starts a new page
  std::optional<std::string> num_id;  // the list of a w:numPr
  std::optional<uint8_t> num_level;
};

struct StyleDef {
  std::string name;
  std::optional<std::string> based_on;
  RunProps run;
  ParaProps para;
  bool borders = false;
};

struct Styles {
  RunProps run_defaults;
  std::optional<std::string> default_para_style;
  ParaProps para_defaults;
  std::map<std::string, StyleDef, std::less<>> styles;

  // The style and its ancestors, the most basic first; at most 24.
  std::vector<const StyleDef*> chain(const std::optional<std::string>& id) const;
  RunProps run(const std::optional<std::string>& para_style, const std::optional<std::string>& char_style,
               const RunProps& direct) const;
  ParaProps para(const std::optional<std::string>& para_style, const ParaProps& direct) const;
  std::optional<uint8_t> heading(std::string_view id) const;
  bool table_borders(const std::optional<std::string>& id) const;
};

Styles read(std::string_view styles, std::optional<std::string_view> theme);

// One child of a w:rPr or w:pPr, the parser standing on its tag.
void run_prop(RunProps& props, std::string_view name, const xml::px::Parser& tag, const xml::ThemeFonts& theme);
void para_prop(ParaProps& props, std::string_view name, const xml::px::Parser& tag);

bool draws_line(const xml::px::Parser& tag);

}  // namespace tavix_render::docstyles
