#pragma once
// The OpenDocument reader's shared parts: the style table of a package, the
// reader context every body reader gets, and the text-body readers. The
// spreadsheet and presentation readers build on the same context.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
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
inline constexpr const char* kPicturePlaceholder = "[picture]";
// Noncharacters U+FDD0 to U+FDD2: the field marks of a master page.
inline constexpr std::string_view kFooterMark = "\xEF\xB7\x90", kDateMark = "\xEF\xB7\x91",
                                  kPageNumberMark = "\xEF\xB7\x92";

enum class FillKind : uint8_t { None, Solid, Bitmap, Other };

struct Style {
  std::optional<std::string> parent, font;
  std::optional<float> size, margin_left, margin_right, indent, space_before, space_after, column_width,
      stroke_width;
  std::optional<Rgb> color, background;
  // The window's font colour: the automatic colour, dark on a light ground
  // and light on a dark one. It and `color` are one property, inherited
  // together; where one style says both, the automatic colour wins.
  std::optional<bool> auto_color;
  std::optional<Rgb> text_background;  // the ground behind the characters
  // The fill's kind and colour are inherited each on its own: a style may
  // name a colour for a fill its parent switches off.
  std::optional<FillKind> fill_kind;
  std::optional<Rgb> fill_color;
  std::optional<std::string> fill_image;  // a fill image's name
  std::optional<Cover> fill_cover;
  std::optional<float> fill_image_width, fill_image_height;  // a tile's size
  std::optional<std::optional<Rgb>> stroke;  // inner nullopt: none
  std::optional<bool> bold, italic, underline, strike, break_before, border, display_footer,
      display_page_number, display_date_time;
  std::optional<uint8_t> baseline, valign;
  std::optional<Align> align;
  std::array<std::optional<float>, 4> padding;  // a shape's text insets: left, top, right, bottom

  // Fills every unset field from `other`; the parent is never copied.
  void under(const Style& other);
  // The colour of a solid fill; a colour where no style says the kind is
  // solid, the kind a fill has by default.
  std::optional<Rgb> solid_fill() const;
  bool says_fill() const { return fill_kind || fill_color; }
};

// How a numbered level writes its label: the number in `style` (as the
// page numbers: 0 decimal, 1/2 upper/lower roman, 3/4 upper/lower letters)
// between the prefix and the suffix, after as many numbers of the levels
// above as `levels` asks for.
struct NumberFormat {
  uint8_t style = 0;
  std::string prefix, suffix;
  uint8_t levels = 1;
  uint32_t start = 1;
  bool gap = true;  // a space stands between the label and the text
};

struct Mark {
  enum class Kind : uint8_t { Bullet, Number, None };
  Kind kind = Kind::Bullet;
  char32_t bullet = U'\u2022';
  char32_t code = 0;  // the bullet as the list style writes it, before its face is known
  NumberFormat number;
  // Where the level puts an item's text (left margin) and its label (the
  // first line's indent from there), when the list style says so.
  std::optional<float> margin, indent;
};

// The last number given at each level of one run of continued lists (or of
// the headings), and whether the level has counted since the level above
// last did.
struct Counters {
  std::array<uint32_t, 21> last{};
  std::array<bool, 21> counted{};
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
  std::vector<Mark> outline;  // the headings' numbering, by outline level - 1
  std::map<std::string, PageProps, std::less<>> layouts;
  std::map<std::string, std::string, std::less<>> fill_images;  // name → picture in the package
  std::optional<FillKind> default_fill;  // the default graphic style's
  Style default_text;  // the default graphic style's text properties
  // Declared faces whose family is a face of symbols: name → family.
  std::map<std::string, std::string, std::less<>> symbol_faces;

  PageProps page_props(const std::optional<std::string>& master) const;
};

// One list item as its paragraphs are read: the first one takes the label,
// unless the item is a header.
struct ListItem {
  bool header = false, labelled = false;
  std::optional<uint32_t> start;  // the number the item restarts at
};

struct ListCtx {
  std::optional<std::string> style;
  uint8_t level = 0;
  std::shared_ptr<Counters> counters;  // shared by the lists that continue one another
  ListItem* item = nullptr;
};

// The counting of lists across the document: the lists that can be
// continued by their id, the last list and its style, and the headings' own
// counters.
struct Numbering {
  using ById = std::map<std::string, std::shared_ptr<Counters>, std::less<>>;
  ById by_id;
  // The ids kept, oldest first: a file continues the lists it wrote last,
  // so past the caps the oldest ids go.
  std::deque<ById::iterator> id_order;
  size_t id_bytes = 0;
  bool ids_dropped = false;
  std::shared_ptr<Counters> last;
  std::optional<std::string> last_style;
  Counters outline;

  void keep_id(std::string id, std::shared_ptr<Counters> c);
};
inline constexpr size_t kMaxListIds = 4'096;
inline constexpr size_t kMaxListIdBytes = size_t(1) << 20;

struct Ctx {
  Ctx(const Styles& s, const tavix_formats::ZipArchive& z, const Limits& l) : styles(s), zip(z), limits(l) {}

  std::vector<std::string> notes;
  std::string footer_text, date_text;
  std::optional<std::string> geometry;
  Style base_style;
  // Inside an outline frame, the looks of list levels 2, 3, … (a deeper
  // level takes the last): each level's base run and the style under its
  // paragraphs, in place of the frame's. Empty elsewhere.
  struct LevelLook {
    Run base;
    Style para;
  };
  std::vector<LevelLook> levels;
  // The fill behind the paragraphs being read (their cell's), where it
  // decides what the automatic text colour is.
  std::optional<Rgb> ground;
  const Styles& styles;
  const tavix_formats::ZipArchive& zip;
  const Limits& limits;
  size_t budget = kFlowBudget;
  size_t picture_bytes = 0;
  size_t slide_number = 0;
  bool truncated = false;
  bool slide_mode = false;
  bool show_footer = false, show_page_number = false, show_date = false;
  // A master page is read once for all its slides: its footer, date and
  // page-number fields are written as marks that each slide fills in.
  bool mark_fields = false;

  Numbering numbering;

  // Open nested readers (list items, cells, text boxes).
  size_t nesting = 0;
  // Events seen, for the stop check; stopped once the render is abandoned.
  uint64_t events = 0;
  bool stopped = false;

  Style style(const std::optional<std::string>& name) const;
  // Metafiles come back as SVG. `unshown` is set when the reference names a
  // picture of the package that is of a kind the preview cannot show. Each
  // picture is read, converted and paid for once, however many shapes show it.
  std::optional<Image> image(std::string_view href, std::optional<float> width, std::optional<float> height,
                             std::string alt, bool* unshown = nullptr);
  struct Loaded {
    std::optional<Image> image;
    bool unshown = false;
  };
  std::map<std::string, Loaded, std::less<>> pictures;  // by path in the package
  // The picture of a style's bitmap fill, each loaded once; nothing when the
  // style has none or it cannot be shown.
  std::optional<Image> fill_picture(const Style& style);
  std::map<std::string, std::optional<Image>, std::less<>> fill_pictures;
  // Counts one event; true once the reading should end.
  bool tick();
  // Takes one block from the budget; false (and truncated) when none is left.
  bool charge();
  void push(std::vector<Block>& blocks, Block block);
};

std::optional<float> len_pt(std::string_view text);
void read_styles(std::string_view part, Styles& styles);
Run overlay(const Run& run, const Style& style);
// Text in the automatic colour (none set) on a dark ground, the run's own or
// else `ground`, turns light.
void light_on_dark(std::vector<Run>& runs, const std::optional<Rgb>& ground);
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

// The spreadsheet body: one sheet per table, its stored cells paid from the
// render's cell budget and its rows placed through the grid.
namespace tavix_render::odf_calc {

namespace px = xml::px;

// Text kept for one cell, in characters, and for all cells of a document,
// in bytes: a paragraph repeated over rows and columns is paid per copy.
inline constexpr size_t kMaxCellChars = 32'767;
inline constexpr size_t kMaxSheetText = size_t(16) << 20;
inline constexpr size_t kMaxRows = 50'000;
inline constexpr size_t kCellCopies = 64, kRowCopies = 50;
// Cells of one row before a further one is dropped, and blank cells filled in
// before a stored one.
inline constexpr size_t kRowCells = 1'024;

// The parser stands just after the spreadsheet start tag.
Document read(px::Parser& p, odf::Ctx& ctx);
// A repeat or span count of the current tag: at least 1.
size_t count(const px::Parser& tag, std::string_view name);

}  // namespace tavix_render::odf_calc

// The presentation body: one slide per page, the master page's shapes under
// the page's own.
namespace tavix_render::odf_draw {

namespace px = xml::px;

inline constexpr size_t kMaxSlides = 2'000;
// Shapes placed on all slides: a master's shapes repeat on every slide.
inline constexpr size_t kMaxShapes = 200'000;
// A footer or date declaration is copied into every slide that uses it.
inline constexpr size_t kMaxDeclaration = 1'024;

// When a master page's shape shows: always, or only on slides whose page
// style switches its footer, date or page number on (a footer with the
// footer field also needs the slide's footer text; one of plain text not).
enum class Shows : uint8_t { Always, Footer, FooterText, Date, PageNumber };

struct Placed {
  Shape shape;
  Shows shows = Shows::Always;
};

// The parser stands just after the presentation start tag; `styles_xml` is
// the package's styles part (empty without one).
Document read(px::Parser& p, odf::Ctx& ctx, std::string_view styles_xml);
// The shapes of a page, or of a master page's markup (`master`), up to the
// container's end tag; each costs one of `room`, and past it they are left
// out (truncated).
void draw(px::Parser& p, odf::Ctx& ctx, bool master, std::vector<Placed>& out, size_t& room);
// The attribute of this exact qualified name ("draw:style-name").
std::optional<std::string> attr_q(const px::Parser& tag, std::string_view qualified);
struct Box {
  float x = 0, y = 0, width = 0, height = 0;
};
// x and y (0 when absent), width and height (required), in points.
std::optional<Box> rect(const px::Parser& tag);
// The paragraphs of flow blocks, frames' paragraphs in place, without the
// flow's page-number and page-count placeholders.
std::vector<Para> paras(std::vector<Block> blocks);

}  // namespace tavix_render::odf_draw
