#pragma once
// The state of the body walker for tables, drawings, pictures, text boxes and
// VML shapes, and the pure pieces of their layout.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "render/document.hpp"

namespace tavix_render::docx {

// Deeper tables and text boxes are read as part of the enclosing one, so the
// model never nests deeper than this.
inline constexpr size_t kMaxNesting = 32;
// Picture bytes one document may hold in its model, all copies together.
inline constexpr uint64_t kPictureTotal = 67'108'864;
inline constexpr size_t kMaxGridColumns = 1000;
inline constexpr const char* kPictureTooLarge = "[picture too large to show]";
inline constexpr const char* kPicturePlaceholder = "[picture]";

struct TableFrame {
  std::vector<std::vector<Cell>> rows;
  std::vector<Cell> row;
  std::vector<float> widths;
  std::map<size_t, std::pair<size_t, size_t>> merges;  // grid column -> (row, cell) that starts a merge
  size_t col = 0;
  std::optional<Rgb> shading;
  uint32_t colspan = 0;
  bool style_borders = false, explicit_ = false, explicit_draws = false, cell_borders = false;
  uint8_t vmerge = 2;  // 2 none, 1 starts here, 0 continues the merge above
  size_t base = 0;        // the walker's block lists when the table began
  bool cell_open = false;  // a cell's list lies at `base`
  bool row_cells = false;  // the row being read has had a cell

  // Cell borders first, then the table's own, then its style's.
  bool borders() const { return cell_borders || (explicit_ ? explicit_draws : style_borders); }
};

// Where a drawing is and how text flows around it.
struct Draw {
  std::optional<std::string> h_align, v_align;  // absent: the position is an offset
  float h_offset = 0, v_offset = 0;
  bool h_page = false, v_page = false;  // measured from the page edge
  bool h_known = false, v_known = false;  // measured from the page or its margins
  std::array<float, 4> margins{};       // left, top, right, bottom
  bool anchored = false, behind = false;
  uint8_t wrap = 0;  // 0 inline, 1 text flows around, 2 top and bottom, 3 no wrapping
  std::optional<int64_t> z;  // the stacking order of drawings: relativeHeight, VML z-index
};

// A frame of a paragraph's floating blocks, its place in the stacking order
// of the drawings and, when its position is known on both axes, its box on
// the page (x, y, width, height).
struct Stacked {
  size_t at;  // index in the paragraph's floating blocks
  int64_t z;
  std::optional<std::array<float, 4>> box;
};

// How many of the drawings stacked right below a frame the text flows
// around are looked at for one it lies over.
inline constexpr size_t kStackLook = 64;

// Puts the paragraph's absolutely placed frames in their stacking order, the
// lowest first. A frame the text flows around that lies over a drawing in
// front of the text, stacked below it (one of the kStackLook nearest below),
// is placed where it stands on the page instead: as a float in the text it
// would go under that drawing. Answers how many pairs of frames it compared;
// it stops, leaving the rest as it is, when the render is told to stop.
size_t stack_frames(std::vector<Block>& floats, const std::vector<Stacked>& stacked);

// The page box that floating objects are placed against.
struct PageGeom {
  float width = 612, height = 792;
  float margin_left = 90, margin_right = 90, margin_top = 72, margin_bottom = 72;
  bool size_known = false, margins_known = false;
};

// Absent: the object stays in the text flow, without a frame.
using Placement = std::optional<Pos>;

Placement place(const std::optional<Draw>& draw, float width, const PageGeom& page);

// A CSS length in points: none, "pt", "in", "cm", "mm" or "px".
std::optional<float> css_len(std::string_view text);

// The position and looks of a VML shape from its "style", "fillcolor",
// "stroked", "strokecolor" and "strokeweight".
struct VmlShape {
  Draw draw;
  std::optional<std::pair<float, float>> size;
  std::optional<Rgb> fill;
  std::optional<FrameBorder> line;
  bool fit_text = false;  // "mso-wrap-style:none"
};
VmlShape vml_shape(std::string_view style, std::optional<std::string_view> fillcolor,
                   std::optional<std::string_view> stroked, std::optional<std::string_view> strokecolor,
                   std::optional<std::string_view> strokeweight);

// Picture parts of one document: each part is read once, and every copy put
// into the model is charged to one running total.
struct Pictures {
  struct Loaded {
    std::shared_ptr<const std::vector<uint8_t>> data;  // null: the placeholder
    const char* mime = nullptr;
    const char* placeholder = nullptr;  // null with null data: show nothing
  };
  std::map<std::string, Loaded, std::less<>> parts;
  uint64_t total = 0;
};

// The drawing side of the walker while a drawing, shape or picture is read.
struct DrawingState {
  std::optional<Draw> draw;
  uint32_t dml_depth = 0;  // open wp:inline / wp:anchor
  std::optional<std::pair<float, float>> picture_size, shape_size;
  std::string alt;
  std::optional<Rgb> fill;
  std::optional<FrameBorder> line;
  bool has_text_box = false;
  uint32_t group_depth = 0;
  bool in_sppr = false, in_ln = false, in_solid = false;
  std::optional<Rgb> color;  // the colour element being read, its modifiers applied
  enum class Capture : uint8_t { None, Offset, Align, Percent } capture = Capture::None;
  bool axis_v = false;  // the position element read is positionV
  std::string captured;
  PageGeom page;
  uint32_t skipped_boxes = 0;  // text boxes nested too deep, read into the enclosing list
  // A text box waits for its shape's end: VML's wrap and DrawingML's body
  // properties come after it.
  std::optional<Frame> box;
  bool fit_text = false;  // the shape's text is not wrapped: its box is as wide as the text
  // A VML group: its shapes are placed in its own coordinates, which this
  // maps to points inside the group's box (x = left + (v - origin) * scale).
  struct VmlGroup {
    float left = 0, top = 0, width = 0, height = 0;  // points, from the outermost group's corner
    float origin_x = 0, origin_y = 0, scale_x = 1, scale_y = 1;
    Draw draw;  // the outermost group's placement
  };
  std::vector<VmlGroup> vml_groups;
  uint32_t flat_groups = 0;  // groups nested past kMaxVmlGroups
};

inline constexpr size_t kMaxVmlGroups = 16;

struct TableState {
  std::vector<TableFrame> frames;
  bool in_tcpr = false, in_borders = false, in_cell_borders = false;
  uint32_t skipped = 0;  // tables nested too deep, read into the enclosing cell
  size_t cells = 0;      // cells read, for the stop check
};

}  // namespace tavix_render::docx
