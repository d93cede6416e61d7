#pragma once
// The Word 97-2003 and Word 6/95 reader: the file's text as one list of
// characters indexed by character position, the lookup context that the
// property, block and section readers fill, and the walk that turns a story
// into flow blocks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/ole2.hpp"
#include "formats/word_symbols.hpp"
#include "render/document.hpp"
#include "render/error.hpp"
#include "render/officeart/doc_pictures.hpp"

namespace tavix_render::legacy_doc {

using Bytes = std::span<const uint8_t>;
using Chars = std::vector<char32_t>;

inline constexpr const char* kLongNotice = "This document is long, so only the first part is shown.";
inline constexpr const char* kManyChangesNotice =
    "This document changes its formatting very often, so only the first part is shown.";
inline constexpr const char* kHeaderDamaged = "the Word document header is damaged";
inline constexpr const char* kNotWord = "this is not a Word document Tavix can read";
inline constexpr const char* kTableDamaged = "the Word document text table is damaged";
inline constexpr const char* kTextCut = "the Word document text is cut short";
inline constexpr const char* kPicture = "[picture]";
inline constexpr size_t kMaxBlocks = 50'000;
// Property ranges kept for one document, whatever its pages and pieces say.
inline constexpr size_t kMaxRanges = 1'000'000;
inline constexpr size_t kMaxFieldDepth = 64;
inline constexpr size_t kMaxAnchors = 5'000;
inline constexpr size_t kMaxObjects = 200;
inline constexpr uint64_t kObjectCap = 16'777'216;
inline constexpr uint64_t kPictureTotal = 64u << 20;

struct Piece {
  size_t fc = 0;        // byte offset in "/WordDocument"
  size_t byte_len = 0;
  size_t char_len = 0;
  size_t cp = 0;        // first character position
  bool unicode = false;
};

// What one document may keep: text and copied blocks against one total, and
// the number of blocks. Past either the rest is left out with the notice.
struct Budget {
  size_t kept = 0, blocks = 0;
  uint64_t pictures = 0;
  doc_pictures::Pictures decoded;  // each picture decoded once, all within one total
  bool capped = false;
  bool charge(size_t bytes);
  bool block();
};

// The properties a run is shown with.
struct RunProps {
  std::optional<std::string> font;
  std::optional<float> size;
  std::optional<Rgb> color;
  bool bold = false, italic = false, underline = false, strike = false;
  uint8_t baseline = 0;
  bool operator==(const RunProps&) const = default;
};

// A character property change; absent fields are not set. A colour that is
// set but empty is "automatic".
struct Chp {
  std::optional<float> size;
  std::optional<int32_t> pic_location, obj_location;
  std::optional<uint16_t> font, istd;
  std::optional<std::optional<Rgb>> color;
  std::optional<uint8_t> bold, italic, strike;  // 0 off, 1 on, 0x80 as before, 0x81 inverted
  std::optional<uint8_t> baseline;
  bool special = false;
  bool ole2 = false;  // the picture character shows the object pic_location names
  std::optional<bool> underline;
  std::optional<tavix_formats::word::Symbol> symbol;  // the run's "(" is this inserted symbol

  void apply_to(RunProps& run, const std::vector<std::string>& fonts) const;
};

struct Pap {
  std::optional<uint16_t> istd;
  std::optional<uint8_t> justification;
  std::optional<int16_t> left, right, first_line;
  std::optional<uint16_t> space_before, space_after;
  std::optional<float> line_height;
  std::optional<Rgb> shading;
  std::optional<std::optional<BorderTop>> border_top;  // set but empty: explicitly none
  std::optional<uint16_t> ilfo;
  std::optional<uint8_t> ilvl;
  std::optional<bool> in_table, page_break_before;
  std::vector<int16_t> cell_bounds;
  std::vector<uint16_t> cell_flags;  // each cell's merge flags, beside cell_bounds
  std::vector<std::optional<Rgb>> cell_shading;
  // Each cell's left and right margin, twips: the row's gap, the table's
  // default margins and the first cell's own, the later winning.
  std::optional<int16_t> gap_half;
  std::optional<std::pair<int16_t, int16_t>> default_pad, cell_pad;
  bool row_end = false, has_borders = false, right_tab = false, tab_leader = false;

  void merge(const Pap& other);
};

// The operand size of the sprm at `at` of a grpprl, or nothing when it cannot
// be read or does not fit.
std::optional<size_t> sprm_size(Bytes grpprl, size_t at);
// Calls visit(code, operand) for each sprm; false when one does not fit (the
// sprms before it have been visited).
template <class Visit>
bool walk_sprms(Bytes grpprl, Visit visit) {
  size_t at = 0;
  while (grpprl.size() - at >= 2) {
    auto n = sprm_size(grpprl, at);
    if (!n) return false;
    uint16_t code = static_cast<uint16_t>(grpprl[at] | (grpprl[at + 1] << 8));
    visit(code, grpprl.subspan(at + 2, *n));
    at += 2 + *n;
  }
  return true;
}
std::optional<Chp> chp_of(Bytes grpprl);
std::optional<Pap> pap_of(Bytes grpprl);
std::optional<Rgb> palette(uint8_t ico);

struct StyleDef {
  std::optional<uint16_t> based_on;
  std::string name;
  Pap pap;
  Chp chp;
};

struct Stsh {
  std::vector<std::optional<StyleDef>> styles;  // index = istd
  uint16_t default_font = 0;
};

std::optional<std::vector<std::string>> read_fonts(Bytes table, uint32_t fc, uint32_t lcb);
std::optional<Stsh> read_styles(Bytes table, uint32_t fc, uint32_t lcb);

// Property ranges over character positions, sorted by start; the properties
// are held once per page entry and shared by the ranges cut from it.
template <class P>
struct RunList {
  struct Range {
    size_t start = 0, end = 0;
    uint32_t prop = 0;
  };
  std::vector<P> props;
  std::vector<Range> ranges;
  std::vector<size_t> max_end;  // running maximum of the ends, for the search
  size_t steps = 0;             // pieces looked at while the pages were mapped
  // A cap ended the mapping: from this CP on the text may lack properties
  // the pages left unmapped give it.
  size_t whole_below = SIZE_MAX;

  void finish();
  // The first range whose end is above cp, when it starts at or before cp.
  const P* at(size_t cp) const;
};

// The pieces in file order, for the property pages' file offsets: only the
// text kept, so pages are mapped onto nothing the page cannot show.
RunList<Chp> char_props(Bytes table, uint32_t fc, uint32_t lcb, Bytes word, const std::vector<Piece>& pieces);
std::optional<RunList<Pap>> para_props(Bytes table, uint32_t fc, uint32_t lcb, Bytes word,
                                       const std::vector<Piece>& pieces);
// Word 6/95: the paragraphs' style and table properties, from the paragraph
// pages the FIB names in "/WordDocument".
std::optional<RunList<Pap>> para_props6(Bytes word, const std::vector<Piece>& pieces);

struct ListLevel {
  std::vector<uint16_t> text;
  int32_t start = 0;
  uint8_t nfc = 0;
};

struct Lists {
  std::vector<std::pair<int32_t, std::vector<ListLevel>>> lists;
  std::vector<int32_t> lfo_ids;  // index = ilfo - 1
  std::unordered_map<int32_t, size_t> by_id;  // the first list of each id

  static std::optional<Lists> read(Bytes table, uint32_t fc_lst, uint32_t lcb_lst, uint32_t fc_lfo,
                                   uint32_t lcb_lfo);
};

struct SecInfo {
  bool restart = false;
  uint32_t start = 1;
  size_t end = 0;
  float header_space = 36, footer_space = 36;
  bool new_page = true, title_page = false;
  uint8_t nfc = 0;
};

std::vector<SecInfo> section_infos(Bytes table, uint32_t fc, uint32_t lcb, Bytes word);
std::optional<Page> page_box(Bytes table, uint32_t fc, uint32_t lcb, Bytes word);
Page default_page();

struct Spa {
  uint32_t cp = 0, spid = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  uint16_t flags = 0;
  // The text-box story it shows, from 1 (0: none), found through the
  // shape's text id: the count the anchor itself holds is never set.
  int32_t text_box = 0;
};

// The first kMaxAnchors anchors; `cut` is set when the table holds more.
std::vector<Spa> read_anchors(Bytes table, uint32_t fc, uint32_t lcb, bool* cut = nullptr);

// The streams of an "ObjectPool" storage that show its object: "EPRINT",
// an EMF of the printed object; "\x03META", Word's copy of the object's
// picture (a METAFILEPICT header, then the WMF or EMF); "\x03PIC", the size
// the object is shown at. Read only when a picture character names one.
struct ObjectStreams {
  uint32_t number = 0;
  const tavix_formats::OleEntry* eprint = nullptr;
  const tavix_formats::OleEntry* meta = nullptr;
  const tavix_formats::OleEntry* pic = nullptr;
};
std::vector<ObjectStreams> object_streams(const tavix_formats::CompoundFile& cf);

// An object's picture as SVG, with the size its storage gives in points
// (unset when it gives none).
struct ObjectPicture {
  PictureData svg;
  std::optional<float> width, height;
};

struct Range {
  size_t begin = 0, end = 0;
};

struct SectionStories {
  std::optional<Range> header, footer, first_header, first_footer;
};

struct Stories {
  std::vector<SectionStories> sections;
  // One per entry of the text-box table, an empty range where the entry's
  // text is not there; the shape id each entry names (0: a spare entry).
  std::vector<Range> text_boxes;
  std::vector<uint32_t> box_shapes;
};

// One list label: the text, or a bullet (text empty and bullet set).
struct Label {
  std::string text;
  bool bullet = false;
};

struct Look {
  std::vector<std::string> fonts;
  std::optional<Stsh> stsh;
  RunList<Chp> chars;
  std::optional<RunList<Pap>> paras;
  std::vector<SecInfo> sections;
  std::unordered_map<size_t, size_t> section_end;  // end CP -> section
  std::optional<Lists> lists;
  Bytes data;  // "/Data"
  doc_pictures::Drawing drawing;
  // The first picture (store index) and fill of each shape id.
  std::unordered_map<uint32_t, size_t> picture_of;
  std::unordered_map<uint32_t, Rgb> fill_of;
  std::unordered_map<uint32_t, uint32_t> origin_of;  // shape id, origins (Drawing::origins)
  std::unordered_map<uint32_t, std::array<float, 4>> insets_of;  // shape id, Drawing::insets
  const tavix_formats::CompoundFile* ole = nullptr;
  std::vector<ObjectStreams> objects;
  std::unordered_map<uint32_t, std::optional<ObjectPicture>> object_svgs;  // decoded once
  std::vector<Spa> spas;  // sorted by cp
  std::vector<std::vector<Block>> text_boxes;
  std::vector<size_t> text_box_cost;
  std::vector<bool> box_named;  // some shape of the main text names the story
  uint64_t max_picture = 8'388'608;
  float first_top = 72;
  Budget* budget = nullptr;

  RunProps char_style(const RunProps& base, size_t cp) const;
  // The block of the drawn object anchored at cp; a probe only answers
  // whether there is one (an empty frame) without copying anything.
  std::optional<Block> shape_at(size_t cp, bool probe) const;
  const Spa* spa_at(size_t cp) const;
  // The SVG of an embedded object's printed picture, else of the picture
  // Word keeps of it.
  const ObjectPicture* object_svg(uint32_t number);
  // A picture of the store (by index) or of "/Data" (a PICF offset),
  // decoded and charged to the pictures' total once, however often shown.
  const doc_pictures::Picture* picture(bool stored, size_t key) const;
  mutable std::unordered_map<uint64_t, std::optional<doc_pictures::Picture>> pictures;
};

// A paragraph's properties resolved through its style chain.
struct Resolved {
  Pap pap;
  RunProps base;
  std::optional<uint8_t> heading;
};
Resolved resolve_para(const Look& look, size_t cp);
Para para_of(std::vector<Run> runs, const Pap& pap, std::optional<uint8_t> heading, bool has_stsh,
             const std::optional<Label>& label);

// The list counters of one story.
struct Counters {
  std::unordered_map<int32_t, std::vector<std::optional<int64_t>>> by_list;
};
std::optional<Label> list_label(const Look& look, const Pap& pap, bool has_mark, Counters& counters);

// The main text (`body`) honours breaks before paragraphs; headers, footers
// and text boxes do not.
std::vector<Block> build_blocks(std::span<const char32_t> chars, Look& look, size_t start_cp, bool body = false);

// Drops the empty paragraph that the last mark of a header, footer or
// text-box story makes after its own last paragraph.
void drop_story_mark(std::vector<Block>& blocks);

// The approximate bytes a list of blocks holds, charged per copy.
size_t cost_of(const std::vector<Block>& blocks);
// Whether blocks show anything: a block other than a paragraph, or a
// paragraph with text that is not all white space.
bool shows_something(const std::vector<Block>& blocks);

Decor decor_of(const std::vector<SectionStories>& sections, Look& look, const Chars& text);

}  // namespace tavix_render::legacy_doc
