#pragma once
// The PowerPoint 97-2003 reader: a linear record scan (slide size and the
// texts of the text-only fallback), the edit chain that maps persist ids to
// stream offsets, the document's fonts, picture store and slide lists, and
// the assembly of each slide from its master and its own drawing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/ppt_records.hpp"
#include "render/document.hpp"
#include "render/error.hpp"
#include "render/officeart/doc_pictures.hpp"
#include "render/ppt/ppt_shapes.hpp"
#include "render/ppt/ppt_text.hpp"

namespace tavix_render::legacy_ppt {

using Bytes = std::span<const uint8_t>;
using ppt_text::TextSrc;

inline constexpr const char* kTextOnlyNotice = "This old PowerPoint file is shown as text only.";
inline constexpr const char* kManyShapesNotice = "This presentation has very many shapes, so some are not shown.";
inline constexpr const char* kLongTextNotice = "This presentation repeats a great deal of text, so some of it is not shown.";
inline constexpr const char* kDamaged = "the PowerPoint file is damaged";
inline constexpr const char* kNoSlides = "the presentation has no slides";

inline constexpr size_t kMaxSlides = 2000;
inline constexpr size_t kMaxNesting = 64;
inline constexpr uint32_t kMaxMasterDepth = 4;
// Picture store entries kept from one document; every one is a view.
inline constexpr size_t kMaxPictureEntries = 100'000;
// Shapes placed on all slides of one document (a master's repeat on each).
inline constexpr size_t kMaxShapes = 200'000;
// Text the scan keeps for the text-only slides.
inline constexpr size_t kMaxScanText = size_t(16) << 20;

std::string long_notice();  // the slides beyond kMaxSlides are not shown

inline constexpr std::array<Rgb, 8> kDefaultScheme = {Rgb{255, 255, 255}, Rgb{0, 0, 0},     Rgb{128, 128, 128},
                                                      Rgb{0, 0, 0},       Rgb{0, 128, 128}, Rgb{0, 0, 255},
                                                      Rgb{0, 0, 255},     Rgb{128, 0, 128}};

// One slide's texts as the scan met them: (text type, text).
using PlainTexts = std::vector<std::pair<uint32_t, std::string>>;

struct Scanned {
  float width = 720, height = 540;
  std::vector<PlainTexts> slides;  // one per slide container, at most kMaxSlides + 1
  std::vector<bool> cut;           // per slide: records nested past kMaxNesting were passed over
};
RenderResult<Scanned> scan(Bytes stream);

// The text-only slides.
std::vector<Para> paras(std::string_view text, float size, bool bold, ListKind list, Align align);
Slide plain_slide(const PlainTexts& texts, float width, float height);

using tavix_formats::ppt::edit_chain;
using tavix_formats::ppt::EditChain;

struct Listed {
  std::vector<TextSrc> texts;
  uint32_t persist = 0, slide_id = 0;
};

// A picture store entry: a view of the record stream [start, end), or of
// the delay stream from `start` on.
struct BlipAt {
  bool delay = false;
  uint64_t start = 0, end = 0;
};

std::vector<std::string> fonts_of(Bytes stream, size_t start, size_t end);
std::vector<BlipAt> blip_list(Bytes stream, size_t start, size_t end, unsigned depth);
std::vector<Listed> read_list(Bytes stream, size_t start, size_t end);

struct Master {
  ppt_shapes::Drawing drawing;
  std::array<Rgb, 8> scheme = kDefaultScheme;
  ppt_text::MasterStyles styles;
};

struct Container {
  size_t start = 0, end = 0;
  uint16_t instance = 0, type = 0;
};

class Deck {
 public:
  Deck(Bytes stream, std::optional<Bytes> pictures, EditChain chain, uint64_t max_picture);

  // Fonts, picture store, defaults and slide lists from the DocumentContainer
  // at `start`; false when there is none there.
  bool walk_document();
  std::optional<Container> container(uint32_t persist) const;
  std::optional<Master> read_master(uint32_t persist, uint32_t depth) const;
  std::optional<Image> picture(size_t index);
  // The slides, or nothing when a slide reference breaks (text-only then).
  std::optional<std::vector<Slide>> slides(float width, float height);

  bool long_list() const { return slide_list_.size() > kMaxSlides; }
  bool shapes_capped() const { return shapes_capped_; }
  bool text_cut() const { return text_budget_.cut; }
  std::span<const std::string> fonts() const { return fonts_; }
  std::span<const Listed> slide_list() const { return slide_list_; }
  std::span<const Listed> master_list() const { return master_list_; }

 private:
  const Master* master_for(std::optional<uint32_t> reference);
  ppt_text::MasterStyles with_document_styles(const ppt_text::MasterStyles& master) const;
  Slide assemble(const Container& slide, const Listed& listed, float width, float height);

  Bytes stream_;
  std::optional<Bytes> pictures_;
  EditChain chain_;
  uint64_t max_picture_ = 0;
  std::vector<std::string> fonts_;
  std::vector<BlipAt> blips_;
  std::vector<Listed> slide_list_, master_list_;
  std::optional<ppt_shapes::Props> defaults_;
  ppt_text::MasterStyles document_styles_;  // the text styles of the document's environment
  ppt_text::MasterStyles masterless_styles_;  // what a slide without a master takes
  std::map<uint32_t, std::optional<Master>> masters_;     // by persist id
  std::map<size_t, std::optional<Image>> picture_cache_;  // by BLIP index
  // What decoding may still make, and each outcome by the bytes it came
  // from: indexes naming one range decode it once.
  doc_pictures::Pictures decoded_;
  size_t shapes_ = 0;
  bool shapes_capped_ = false;
  ppt_shapes::TextBudget text_budget_;  // text converted on all slides
};

}  // namespace tavix_render::legacy_ppt
