#pragma once
// The one in-memory form of a previewed document: every reader builds it and
// the HTML writer writes it. Lengths are points (f32); texts are UTF-8. It is
// never changed after a reader returns it.
//
// Inside header and footer blocks U+E000 stands for the page number and
// U+E001 for the number of pages; the writer replaces them page by page.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tavix_render {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

enum class Align : uint8_t { Left = 0, Center = 1, Right = 2, Justify = 3 };

struct Run {
  std::string text;  // a line feed is a line break, a tab a tab
  std::optional<std::string> font;  // "monospace" keeps spaces and line breaks
  std::optional<float> size;
  std::optional<Rgb> color;
  std::optional<Rgb> background;  // the run's own ground (a highlight, character shading)
  bool bold = false, italic = false, underline = false, strike = false;
  uint8_t baseline = 0;  // 0 normal, 1 superscript, 2 subscript
};

struct BorderTop {
  float width = 0;
  Rgb color;
  float padding = 0;
};

enum class ListKind : uint8_t { Bulleted = 0, Numbered = 1, None = 2 };

// An absolute tab (Word's position tab): the text after it, up to the next
// one, stands at the left, in the middle or at the right of the line.
struct PosTab {
  size_t run = 0;  // it stands before this run of the paragraph
  Align align = Align::Left;
  bool from_margin = true;  // the line between the margins, else between the indents
  bool leader = false;      // a dotted leader fills the gap before it
};

struct Para {
  std::vector<Run> runs;
  std::optional<float> margin_left, margin_right;
  std::optional<float> indent;  // first line; negative for a hanging indent
  std::optional<float> space_before, space_after;
  std::optional<float> line_height;  // multiple of the font size
  std::optional<BorderTop> border_top;
  std::optional<float> mark_size;
  std::optional<char32_t> bullet;
  std::optional<Rgb> bullet_color;  // absent: the first run's colour
  bool bullet_arial = false;
  std::optional<Rgb> shading;
  bool keep_spaces = false;  // white space is kept as written
  bool right_tab = false;    // text after the last tab goes to the right edge
  bool leader = false;       // with right_tab: a dotted leader fills the gap
  std::vector<PosTab> pos_tabs;  // in the order of their runs
  std::optional<uint8_t> heading;  // 1 to 6 (0 counts as 1, above 6 as 6)
  ListKind list = ListKind::None;
  uint8_t level = 0;  // above 8 counts as 8
  // A numbered item's number when the reader counted it (absent: the page
  // counts the items of each list), written in `number_style` (0 decimal,
  // 1/2 upper/lower roman, 3/4 upper/lower letters).
  std::optional<uint32_t> number;
  uint8_t number_style = 0;
  bool unlabelled = false;  // a list item that shows no label of its own
  Align align = Align::Left;
};

struct Block;

struct Cell {
  std::vector<Block> blocks;
  std::optional<Rgb> shading;
  uint32_t colspan = 1, rowspan = 1;  // the writer caps both at 1,000
};

struct Table {
  std::vector<std::vector<Cell>> rows;  // cells covered by a span are left out
  std::vector<float> widths;            // empty: the table sizes itself
  bool borders = false;                 // default grid lines
  std::optional<std::array<float, 2>> cell_padding;  // each cell's left and right margin; absent: the page's
};

// Picture bytes whose copies share one buffer: a deck's background on each
// of a thousand slides is held once.
class PictureData {
 public:
  PictureData() = default;
  PictureData(std::vector<uint8_t> bytes) : bytes_(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))) {}
  PictureData(std::initializer_list<uint8_t> bytes) : PictureData(std::vector<uint8_t>(bytes)) {}
  template <class It>
  void assign(It first, It last) {
    *this = PictureData(std::vector<uint8_t>(first, last));
  }
  void assign(size_t n, uint8_t v) { *this = PictureData(std::vector<uint8_t>(n, v)); }
  const uint8_t* data() const { return bytes_ ? bytes_->data() : nullptr; }
  size_t size() const { return bytes_ ? bytes_->size() : 0; }
  bool empty() const { return size() == 0; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size(); }
  operator std::span<const uint8_t>() const { return {data(), size()}; }
  bool operator==(const PictureData& o) const { return std::equal(begin(), end(), o.begin(), o.end()); }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

// How a picture fills a box: stretched over it, tiled from its top left at
// the picture's width and height (its own size where they are absent), or
// once at that size in its middle.
enum class Cover : uint8_t { Stretch, Tile, Once };

struct Image {
  PictureData data;  // the picture file, or SVG text
  std::string alt;
  std::optional<float> width, height;
  const char* mime = "image/png";  // one fixed text chosen by the reader
  Cover cover = Cover::Stretch;    // as a slide's background or a shape's fill
};

namespace pos {
struct Inline {};
struct Aligned {
  Align align = Align::Left;
};
struct FloatLeft {};
struct FloatRight {};
// How the text makes room for an anchored frame.
enum class Wrap : uint8_t {
  None,       // it makes none: the frame lies in front of or behind it
  Sides,      // it flows beside the frame (square, tight, through)
  TopBottom,  // it goes above and below the frame, never beside it
};
struct Anchored {
  bool x_from_page = false;  // else from the left margin
  bool y_from_page = false;  // else from the frame's place in the text
  bool behind = false;       // behind the text, else in front
  float x = 0, y = 0;
  Wrap wrap = Wrap::None;  // a wrapped frame takes its room in the flow
};
}  // namespace pos
using Pos = std::variant<pos::Inline, pos::Aligned, pos::FloatLeft, pos::FloatRight, pos::Anchored>;

struct FrameBorder {
  Rgb color;
  float width = 0;
};

struct Frame {
  std::vector<Block> blocks;
  std::array<float, 4> margins{};  // left, top, right, bottom
  std::optional<FrameBorder> border;
  std::optional<Rgb> background;
  Pos pos = pos::Inline{};
  float width = 0;       // 0 or less: not set
  float min_height = 0;  // 0 or less: not set
  // Its text is not wrapped: the box is as wide as its lines (with no width).
  bool nowrap = false;
  std::optional<std::array<float, 4>> insets;  // left, top, right, bottom; absent: 7.2, 3.6, 7.2, 3.6
};

struct PageBreak {};
struct SectionBreak {};

struct Block {
  std::variant<Para, Table, Image, Frame, PageBreak, SectionBreak> v;
  Block() = default;
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Block>)
  Block(T&& x) : v(std::forward<T>(x)) {}
  Block(const Block&) = default;
  Block(Block&&) noexcept = default;
  Block& operator=(const Block&) = default;
  Block& operator=(Block&&) noexcept = default;
  // Frees nested tables and frames without recursing on their depth.
  ~Block();
};

// A page or section break: where a flow's pages end.
inline bool is_break(const Block& b) {
  return std::holds_alternative<PageBreak>(b.v) || std::holds_alternative<SectionBreak>(b.v);
}

struct Page {
  float width = 0, height = 0;
  float margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
};

struct SectionDecor {
  std::vector<Block> header, footer, first_header, first_footer;
  std::optional<uint32_t> first_page_number;  // absent: numbering continues
  float header_space = 36, footer_space = 36;
  bool title_page = false;
  // 0 decimal, 1 upper roman, 2 lower roman, 3 upper letters, 4 lower
  // letters, 5 ordinal, 22 decimal of at least two digits; else decimal.
  uint8_t number_style = 0;
};

struct Decor {
  std::vector<Block> header, footer;  // for pages whose section has no entry in `sections`
  std::vector<SectionDecor> sections;
  float border_width = 0;
  float border_space = 0;
  Rgb border_color;
  uint8_t border_kind = 2;  // 0 from the page edge, 1 from the text, 2 none
  float header_space = 36, footer_space = 36;
};

struct GradientStop {
  float pos = 0;  // 0 to 1
  Rgb color;
};

struct Gradient {
  std::vector<GradientStop> stops;
  float angle = 0;  // degrees; the CSS angle is 180 minus it
};

struct SlideBorder {
  float width = 0;
  Rgb color;
};

struct SlideCell {
  std::vector<Para> paras;
  std::array<std::optional<SlideBorder>, 4> borders;  // left, top, right, bottom
  std::array<float, 4> padding{};                     // left, top, right, bottom
  std::optional<Rgb> fill;
  uint32_t colspan = 1, rowspan = 1;
  bool covered = false;
  uint8_t anchor = 0;  // 0 top, 1 middle, 2 bottom
};

struct SlideRow {
  std::vector<SlideCell> cells;
  float height = 0;
};

namespace body {
struct Text {
  std::vector<Para> paras;
};
struct Table {
  std::vector<float> widths;
  std::vector<SlideRow> rows;
};
struct Picture {
  Image image;
};
struct Empty {};
}  // namespace body
using ShapeBody = std::variant<body::Text, body::Table, body::Picture, body::Empty>;

namespace geom {
struct Rect {};
struct Ellipse {};
struct RoundRect {
  float radius = 0;  // fraction of the smaller side
};
struct Line {};
struct Path {
  std::string d;  // SVG path data, filled even-odd
  float w = 0, h = 0;
};
}  // namespace geom
using Geom = std::variant<geom::Rect, geom::Ellipse, geom::RoundRect, geom::Line, geom::Path>;

struct ShapeLine {
  float width = 0;
  Rgb color;
};

struct Shape {
  std::optional<Image> fill_image;   // wins over gradient and fill
  std::optional<Gradient> gradient;  // wins over fill
  ShapeBody body = body::Empty{};
  std::optional<Geom> geom;                  // absent: a plain box
  std::optional<std::array<float, 4>> crop;  // top, right, bottom, left fractions
  std::optional<std::array<float, 4>> insets;  // left, top, right, bottom; absent: 7.2, 3.6, 7.2, 3.6
  std::optional<ShapeLine> line;
  std::optional<Rgb> fill;
  float x = 0, y = 0, width = 0, height = 0;
  float rotation = 0;  // clockwise degrees
  uint8_t arrow_start = 0, arrow_end = 0;  // 0: no arrow head
  bool wrap = true;
  bool flip_h = false, flip_v = false;
  uint8_t anchor = 0;  // 0 top, 1 middle, 2 bottom
  // Text that overflows the box is made smaller until it fits, as the
  // presentation program shows a body placeholder; only layout can tell.
  bool shrink = false;
};

struct Slide {
  std::vector<Shape> shapes;  // painting order
  bool cut = false;           // the reader left some of its shapes out: its page says so
  bool deep = false;          // it left out shapes nested in too many groups: its page says so
  std::optional<Gradient> bg_gradient;
  std::optional<Image> bg_image;
  std::optional<Rgb> bg_color;  // absent: white
  float width = 0, height = 0;
};

struct SheetCell {
  std::string text;  // already formatted for display
  std::optional<Rgb> color;
  std::optional<Rgb> fill;
  bool bold = false, italic = false;
  Align align = Align::Left;
};

struct Merge {
  size_t row = 0, col = 0, rows = 1, cols = 1;
};

struct Sheet {
  std::string name;
  std::vector<std::vector<SheetCell>> rows;
  std::vector<float> widths;  // at most the first 100 are used
  std::vector<Merge> merges;
  size_t total_rows = 0;  // rows in the file
  size_t columns = 0;     // columns in the file
  size_t longest_row = 0;  // cells of the longest row, kept by the cell grid
};

using Flow = std::vector<Block>;

// The text a reader keeps for one flow (its runs charged too); past it the
// rest is left out with the reader's long-document notice.
inline constexpr size_t kMaxFlowText = size_t(16) << 20;
using Content = std::variant<Flow, std::vector<Slide>, std::vector<Sheet>>;

// One page of a flow: its section, whether it starts that section, and its
// blocks (a view into the flow; the breaks belong to no page).
struct FlowPage {
  size_t section = 0;
  bool starts_section = true;
  std::span<const Block> blocks;
};

std::vector<FlowPage> pages_in_sections(std::span<const Block> flow);

struct Document {
  Content content = Flow{};
  std::vector<std::string> notices;
  Decor decor;
  std::optional<std::string> title;
  std::optional<Page> page;

  // 1 for slides and sheets; the number of pages of a flow.
  size_t pages() const;
};

}  // namespace tavix_render
