#pragma once
// The Word 2007+ reader: the section scan, the numbering definitions and the
// streaming body walker that turns a body, header or footer part into flow
// blocks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/zip.hpp"
#include "render/docx/objects.hpp"
#include "render/docx/styles.hpp"
#include "render/error.hpp"
#include "render/ooxml_package.hpp"

namespace tavix_render::docx {

inline constexpr const char* kLongNotice = "This document is long, so only the first part is shown.";
inline constexpr const char* kBodyMissing = "the document body is missing";
inline constexpr size_t kMaxBlocks = 50'000;
// Paragraphs nested deeper than this (text boxes in text boxes) are read into
// the innermost one kept; fields nested deeper are read as plain text.
inline constexpr size_t kMaxParaDepth = 16;
inline constexpr size_t kMaxFieldDepth = 64;

struct SectInfo {
  std::optional<std::string> default_header, first_header, default_footer, first_footer;
  float width = 612, height = 792;
  float margin_left = 90, margin_right = 90, margin_top = 72, margin_bottom = 72;
  size_t paragraphs = 0;  // w:p elements since the previous section, its own included
  float border_width = 0, border_space = 0;
  Rgb border_color;
  uint8_t border_kind = 2;  // 0 from the page edge, 1 from the text, 2 none
  float header_distance = 36, footer_distance = 36;
  bool title_page = false;
  bool continuous = false;
};

std::vector<SectInfo> read_sections(std::string_view document);

// Word lists have nine levels (0-8); a deeper paragraph shows as the last.
// Definitions and overrides of other levels are passed over.
inline constexpr uint8_t kListLevels = 9;

// One level of a list definition as numbering.xml gives it.
struct NumLevel {
  bool has_format = false;       // the level names a format (the first w:numFmt stands)
  bool numbered = false;         // a format that is neither bullet nor none
  bool bullet = false;
  std::optional<uint8_t> style;  // the page-number style of the format; absent: the format is unknown here
  std::optional<uint32_t> start;
  std::optional<std::string> text;  // w:lvlText, "%1." and the like
  std::optional<uint32_t> restart;  // w:lvlRestart: restarts after a use of a level below this one-based level
  uint8_t gap = 0;                  // w:suff: 0 tab, 1 space, 2 nothing
  bool legal = false;               // w:isLgl: the numbers of the levels above are written in decimal
};

// What a w:num changes in one level of its definition.
struct NumOverride {
  std::optional<uint32_t> start;  // w:startOverride
  std::optional<NumLevel> level;  // a w:lvl of its own
};

struct Numbering {
  std::map<std::string, std::string, std::less<>> nums;                     // numId -> abstractNumId
  // Only levels that name a format, and overrides that change something.
  std::map<std::pair<std::string, uint8_t>, NumLevel, std::less<>> levels;  // (abstract, level) -> level
  std::map<std::pair<std::string, uint8_t>, NumOverride, std::less<>> overrides;  // (numId, level)
  std::map<std::string, std::string, std::less<>> style_links;  // abstract -> numbering style (w:numStyleLink)

  // Numbered only when the instance, its abstract level and a number format are known.
  bool numbered(std::string_view num_id, uint8_t level) const;
};

Numbering read_numbering(std::string_view numbering);

bool is_symbol_font(std::string_view name);
// The text of a run in a symbol font, private-use symbols mapped or dropped.
std::string map_symbols(std::string_view text);

class Walker {
 public:
  Walker(const tavix_formats::ZipArchive* zip, const Limits& limits, const docstyles::Styles& styles,
         xml::ThemeFonts theme, const Numbering& numbering, xml::Rels rels);

  // One flag per section after the first: it starts on a new page.
  std::vector<bool> new_page;

  // At a cap nothing new is begun, and what is open (the paragraph, its
  // text boxes, the table) is read to its end with what it holds so far.
  void walk(std::string_view part);
  std::vector<Block> finish() &&;
  bool capped() const { return capped_; }

  void push_block(Block b);

  // One picture store for all parts of a document (body, headers, footers).
  void share_pictures(std::shared_ptr<Pictures> pictures) { pictures_ = std::move(pictures); }
  // The page that floating objects are placed on, known before the walk: the
  // part's own w:pgSz and w:pgMar then change nothing.
  void set_page(const PageGeom& page) { drawing_.page = page; }
  // The theme's colour scheme, for the shapes' scheme colours.
  void set_theme_colors(xml::ThemeColors colors) { theme_colors_ = std::move(colors); }

 private:
  struct ParaState {
    std::vector<Run> runs;
    std::vector<Block> inline_blocks, float_blocks;
    std::optional<std::string> style;
    docstyles::RunProps run_props;
    std::optional<std::string> char_style;
    std::optional<Run> run;
    std::optional<std::string> num_id;
    docstyles::ParaProps props;
    std::optional<uint8_t> heading;
    bool page_break = false;  // after the paragraph
    bool lead_break = false;  // a page break before any of its text
    uint8_t level = 0;
    bool level_given = false;  // the paragraph's own w:ilvl
    std::vector<Stacked> stacked;  // frames of float_blocks in the drawings' stacking order
    bool page_mark = false, count_mark = false;  // the open run holds that mark already
    std::vector<PosTab> pos_tabs;
  };
  struct Field {
    std::string instr;
    bool in_result = false;
    const char* mark = nullptr;  // what its result shows: the page number or count mark
  };

  void start(std::string_view name, const xml::px::Parser& p);
  void end(std::string_view name);
  void text(std::string_view s);
  void end_run();
  // A w:sym: the collected text so far becomes a run, then the symbol one.
  void symbol(const xml::px::Parser& p);
  // A w:ptab: the collected text so far becomes a run, and the tab stands
  // before the next one.
  void position_tab(const xml::px::Parser& p);
  // Adds a run to the paragraph; one set in a face of symbols is split so
  // each character the face maps shows in the text's own face, at most
  // kMaxFaceSplits times in a document.
  void push_run(ParaState& para, Run run);
  std::optional<std::string> text_face(const ParaState& para) const;
  void end_para();
  void break_before();
  bool closed() const { return paras_.empty() && tables_.frames.empty() && blocks_.size() == 1; }
  // Charges kept bytes to kMaxFlowText; false (and capped) once it is spent.
  bool charge(size_t bytes);
  static void open_result(Field& f);
  void open_field(Field f);
  void close_field();
  Run run_of(const docstyles::RunProps& resolved, std::string text) const;

  [[maybe_unused]] const tavix_formats::ZipArchive* zip_;  // for pictures
  [[maybe_unused]] const Limits& limits_;
  const docstyles::Styles& styles_;
  xml::ThemeFonts theme_;
  const Numbering& numbering_;
  xml::Rels rels_;

  // List counting (numbering.cpp), in document order.
  struct ListCount {
    std::array<uint32_t, kListLevels> last{};
    std::array<bool, kListLevels> counted{};  // the level has counted since it last started again
  };
  struct ListLabel {
    ListKind kind = ListKind::None;
    uint8_t level = 0;
    std::optional<uint32_t> number;  // the page draws the number
    uint8_t style = 0;
    bool unlabelled = false;
    std::string text;  // the label written before the text
  };
  std::optional<std::string> list_of(std::string_view num_id) const;
  const NumLevel* level_def(std::string_view num_id, std::string_view abstract, uint8_t level) const;
  uint32_t start_value(std::string_view num_id, std::string_view abstract, uint8_t level) const;
  ListLabel list_label(const ParaState& para, const docstyles::ParaProps& props);
  std::map<std::string, ListCount, std::less<>> list_counts_;  // by definition
  std::set<std::pair<std::string, uint8_t>> started_;           // overridden starts taken

  std::vector<std::vector<Block>> blocks_;
  std::vector<ParaState> paras_;
  std::vector<Field> fields_;
  size_t section_index_ = 0;
  size_t count_ = 0;
  size_t kept_ = 0;           // text and runs kept, charged against kMaxFlowText
  size_t face_splits_ = 0;    // pieces push_run split runs into
  size_t flat_paras_ = 0;     // open paragraphs past kMaxParaDepth
  size_t flat_fields_ = 0;    // open fields past kMaxFieldDepth
  bool capped_ = false;
  size_t skip_ = 0;        // open elements begun after the cap, passed over
  bool refused_ = false;   // the element just started was not begun: its content is passed over
  bool in_text_ = false, in_ppr_ = false, in_rpr_ = false, collect_instr_ = false;
  uint32_t fallback_depth_ = 0;

  // Tables (table.cpp) and drawings (drawing.cpp): each hook answers whether
  // it took the element or text.
  bool table_start(std::string_view name, const xml::px::Parser& p);
  bool table_end(std::string_view name);
  void end_cell();
  // Counts one block as it begins; false (and capped) past kMaxBlocks.
  bool charge();
  void close_tables();
  bool drawing_start(std::string_view name, const xml::px::Parser& p);
  bool drawing_end(std::string_view name);
  bool drawing_text(std::string_view s);
  void vml_group(const xml::px::Parser& p);
  void in_group(std::string_view style, VmlShape& vml);
  void blip(const xml::px::Parser& p);
  void end_text_box();
  void place_box();
  void end_shape();
  // `paid`: its block was counted when it began.
  void place_object(Block b, bool floating, bool paid = false);
  std::optional<Block> picture(const std::string& part);

  std::optional<Rgb> scheme_color(std::string_view name) const;

  TableState tables_;
  DrawingState drawing_;
  xml::ThemeColors theme_colors_;
  std::shared_ptr<Pictures> pictures_ = std::make_shared<Pictures>();
};

}  // namespace tavix_render::docx
