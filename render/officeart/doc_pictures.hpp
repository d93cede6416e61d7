#pragma once
// OfficeArt drawing records of Word 97-2003 and PowerPoint 97-2003 files:
// the picture store, which shape shows which stored picture, fill colours,
// and a stored picture (BLIP) turned into bytes a page can show. Functions
// over borrowed bytes; nothing here fails: a missing, short or unknown
// record gives no picture and the caller leaves it out.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "render/document.hpp"

namespace tavix_render::doc_pictures {

using Bytes = std::span<const uint8_t>;

// Searches descend into containers this deep at most.
inline constexpr uint32_t kMaxDepth = 8;
// Records read per level of a picture store, and shape-to-picture pairs kept.
inline constexpr size_t kMaxRecords = 100'000;
// What the Word reader passes as the cap of `Drawing::read`.
inline constexpr uint64_t kStoreCap = 16'777'216;
// Picture bytes one document may decode, all pictures together.
inline constexpr uint64_t kPictureTotal = 67'108'864;

// One record of a picture store: a view into the bytes it came from (the
// drawing data or the delay stream), decoded only when a page shows it.
using StoreEntry = std::optional<Bytes>;

// The drawing index of one Word document. Views borrow the bytes given to
// `Drawing::read`, which must outlive it.
struct Drawing {
  std::vector<StoreEntry> blips;                        // entry n - 1 is store index n
  std::vector<std::pair<uint32_t, size_t>> pictures;    // shape id, store index
  std::vector<std::pair<uint32_t, Rgb>> fills;          // shape id, fill colour
  // Shape id, text id of the main text's shapes: the text-box story (high
  // word, from 1) and the box's place in its chain (low word, from 0).
  std::vector<std::pair<uint32_t, uint32_t>> text_ids;
  // Shape id, the origins the main text's shapes give their position:
  // horizontal (posrelh) in the low byte, vertical (posrelv) in the next,
  // 0xFF where absent; 1 is the page. They win over the anchor's.
  std::vector<std::pair<uint32_t, uint32_t>> origins;
  // Shape id, the text's distances from the box's edges (left, top, right,
  // bottom, points), for the main text's text boxes that give any.
  std::vector<std::pair<uint32_t, std::array<float, 4>>> insets;

  static Drawing read(Bytes dgg, Bytes delay, uint64_t cap);
};

struct Picture {
  PictureData data;  // file bytes, or SVG text
  const char* mime = "image/png";
  float width = 0, height = 0;  // points
};

struct Blip {
  uint16_t type = 0, instance = 0;
  Bytes content;
};

struct Decoded {
  const char* mime = "image/png";
  PictureData data;
};

// The pictures of one document: the picture of a store entry (or of a
// "/Data" PICF) is decoded once however many pages or slides show it, and
// entries that name the same bytes share that decoding. Everything decoding
// makes (inflated and stored metafiles, their SVG text, bitmaps) and every
// record it searches is charged to one total, so a file whose store entries
// all point at one large picture, or at one heap of records, cannot make the
// reader work without end. A reader owns one for the whole document and
// hands it to every lookup: the Word reader beside its `Drawing`, for
// `inline_picture` and `stored_picture`; the PowerPoint reader in its deck,
// for `stored_picture` over views of its picture list (a master's picture
// is then decoded once for all its slides).
class Pictures {
 public:
  explicit Pictures(uint64_t total = kPictureTotal) : left_(total) {}

  // Bytes the document may still decode.
  uint64_t left() const { return left_; }
  // Takes n bytes from the total; false, and nothing taken, when fewer are left.
  bool take(uint64_t n);
  // Takes up to n bytes: what was spent on work that gave nothing.
  void spend(uint64_t n) { left_ -= std::min(n, left_); }

  // Where the bytes of a kept outcome came from: a store entry, or the
  // picture data of a PICF (whose outcome may be a store entry's picture).
  enum class Source : uint8_t { Store, Picf };
  // The outcome kept for the picture of these bytes (none yet: null), and
  // keeping one; past a fixed number of outcomes nothing more is kept.
  const std::optional<Decoded>* kept(Source from, Bytes bytes) const;
  void keep(Source from, Bytes bytes, const std::optional<Decoded>& picture);

 private:
  struct Key {
    const uint8_t* data;
    size_t size;
    Source from;
    bool operator==(const Key&) const = default;
  };
  struct Hash {
    size_t operator()(const Key& k) const {
      return std::hash<const uint8_t*>()(k.data) ^ (std::hash<size_t>()(k.size) * 0x9E3779B97F4A7C15ull) ^
             size_t(k.from);
    }
  };
  uint64_t left_;
  std::unordered_map<Key, std::optional<Decoded>, Hash> kept_;
};

void collect_shapes(Bytes range, uint32_t depth, std::vector<std::pair<uint32_t, size_t>>& pictures,
                    std::vector<std::pair<uint32_t, Rgb>>& fills,
                    std::vector<std::pair<uint32_t, uint32_t>>* text_ids = nullptr,
                    std::vector<std::pair<uint32_t, uint32_t>>* origins = nullptr,
                    std::vector<std::pair<uint32_t, std::array<float, 4>>>* insets = nullptr);
std::optional<uint32_t> find_spid(Bytes range, uint32_t depth);
std::optional<uint32_t> find_prop(Bytes range, uint32_t depth, uint16_t property);
std::optional<Blip> find_blip(Bytes range, uint32_t depth);

// One BLIP record's content as a picture file (or SVG text) no larger than
// `max` bytes. The second form also keeps within what `pictures` has left
// and charges what it makes; it keeps no outcome (the lookups below do).
std::optional<Decoded> decode_blip(uint16_t type, uint16_t instance, Bytes content, uint64_t max);
std::optional<Decoded> decode_blip(uint16_t type, uint16_t instance, Bytes content, uint64_t max,
                                   Pictures& pictures);

// A Word inline picture: the PICF at `offset` of the "/Data" stream.
std::optional<Picture> inline_picture(Bytes data, size_t offset, uint64_t max, const Drawing& drawing,
                                      Pictures& pictures);
// Store index `index` (from 1) of `blips`, sized as given. The PowerPoint
// reader passes views of its picture list and no size.
std::optional<Picture> stored_picture(std::span<const StoreEntry> blips, size_t index, uint64_t max, float width,
                                      float height, Pictures& pictures);

}  // namespace tavix_render::doc_pictures
