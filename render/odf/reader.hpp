#pragma once
// The OpenDocument reader's shared parts: the style table of a package, the
// reader context every body reader gets, and the text-body readers. The
// spreadsheet and presentation readers build on the same context.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/zip.hpp"
#include "render/document.hpp"
#include "render/error.hpp"
#include "render/ooxml_package.hpp"

namespace tavix_render::odf {

namespace px = xml::px;

// Nested lists, table cells and text boxes deeper than this are read as
// plain content of the deepest level, so the input cannot exhaust the stack.
inline constexpr size_t kMaxNesting = 64;
inline constexpr size_t kFlowBudget = 200'000;
inline constexpr size_t kPictureTotal = 64u << 20;
inline constexpr const char* kLongNotice = "This document is long, so only the first part is shown.";

struct Style {
  std::optional<std::string> parent, font;
  std::optional<float> size, margin_left, margin_right, indent, space_before, space_after, column_width,
      stroke_width;
  std::optional<Rgb> color, background;
  std::optional<std::optional<Rgb>> fill, stroke;  // inner nullopt: none
  std::optional<bool> bold, italic, underline, strike, break_before, border, display_footer,
      display_page_number, display_date_time;
  std::optional<uint8_t> baseline, valign;
  std::optional<Align> align;

  // Fills every unset field from `other`; the parent is never copied.
  void under(const Style& other);
};

struct Mark {
  enum class Kind : uint8_t { Bullet, Number, None };
  Kind kind = Kind::Bullet;
  char32_t bullet = U'\u2022';
};

struct PageProps {
  std::optional<float> width, height, margin_top, margin_bottom, margin_left, margin_right;
};

struct Master {
  std::string name;
  std::optional<std::string> page_layout, style;
};

struct Styles {
  std::vector<Master> masters;
  std::map<std::string, Style, std::less<>> styles;
  std::map<std::string, std::vector<Mark>, std::less<>> lists;  // by level - 1, at most 21
  std::map<std::string, PageProps, std::less<>> layouts;

  PageProps page_props(const std::optional<std::string>& master) const;
};

struct ListCtx {
  std::optional<std::string> style;
  uint8_t level = 0;
};

struct Ctx {
  Ctx(const Styles& s, const tavix_formats::ZipArchive& z, const Limits& l) : styles(s), zip(z), limits(l) {}

  std::vector<std::string> notes;
  std::string footer_text, date_text;
  std::optional<std::string> geometry;
  Style base_style;
  const Styles& styles;
  const tavix_formats::ZipArchive& zip;
  const Limits& limits;
  size_t budget = kFlowBudget;
  size_t picture_bytes = 0;
  size_t slide_number = 0;
  bool truncated = false;
  bool slide_mode = false;
  bool show_footer = false, show_page_number = false, show_date = false;

  // Open nested readers (list items, cells, text boxes).
  size_t nesting = 0;
  // Events seen, for the stop check; stopped once the render is abandoned.
  uint64_t events = 0;
  bool stopped = false;

  Style style(const std::optional<std::string>& name) const;
  std::optional<Image> image(std::string_view href, std::optional<float> width, std::optional<float> height,
                             std::string alt);
  // Counts one event; true once the reading should end.
  bool tick();
  // Takes one block from the budget; false (and truncated) when none is left.
  bool charge();
  void push(std::vector<Block>& blocks, Block block);
};

std::optional<float> len_pt(std::string_view text);
void read_styles(std::string_view part, Styles& styles);
Run overlay(const Run& run, const Style& style);
std::optional<Page> page_of(const Styles& styles);
Decor decor_of(std::string_view styles_xml, Ctx& ctx);

// Reads the container the parser has just entered, up to its end tag.
void body(px::Parser& p, Ctx& ctx, const std::optional<ListCtx>& list, const Run& base, std::vector<Block>& out);
void flush_notes(Ctx& ctx, std::vector<Block>& out);
void add_text(std::vector<Run>& runs, const Run& format, std::string_view text, bool collapse);

Table table(px::Parser& p, Ctx& ctx, const Run& base);
// The parser stands on the frame's start tag.
std::optional<Block> frame(px::Parser& p, Ctx& ctx);
uint32_t span(const px::Parser& tag, std::string_view name);

}  // namespace tavix_render::odf
