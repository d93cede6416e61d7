#pragma once
// OfficeArt drawing records of Word 97-2003 and PowerPoint 97-2003 files:
// the picture store, which shape shows which stored picture, fill colours,
// and a stored picture (BLIP) turned into bytes a page can show. Pure
// functions over borrowed bytes; nothing here fails: a missing, short or
// unknown record gives no picture and the caller leaves it out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "render/document.hpp"

namespace tavix_render::doc_pictures {

using Bytes = std::span<const uint8_t>;

// One record of a picture store: a view into the bytes it came from (the
// drawing data or the delay stream), decoded only when a page shows it.
using StoreEntry = std::optional<Bytes>;

// The drawing index of one Word document. Views borrow the bytes given to
// `Drawing::read`, which must outlive it.
struct Drawing {
  std::vector<StoreEntry> blips;                        // entry n - 1 is store index n
  std::vector<std::pair<uint32_t, size_t>> pictures;    // shape id, store index
  std::vector<std::pair<uint32_t, Rgb>> fills;          // shape id, fill colour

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

void collect_shapes(Bytes range, uint32_t depth, std::vector<std::pair<uint32_t, size_t>>& pictures,
                    std::vector<std::pair<uint32_t, Rgb>>& fills);
std::optional<uint32_t> find_spid(Bytes range, uint32_t depth);
std::optional<uint32_t> find_prop(Bytes range, uint32_t depth, uint16_t property);
std::optional<Blip> find_blip(Bytes range, uint32_t depth);

struct Decoded {
  const char* mime = "image/png";
  PictureData data;
};
std::optional<Decoded> decode_blip(uint16_t type, uint16_t instance, Bytes content, uint64_t max);

// A Word inline picture: the PICF at `offset` of the "/Data" stream.
std::optional<Picture> inline_picture(Bytes data, size_t offset, uint64_t max, const Drawing& drawing);
std::optional<Picture> stored_picture(std::span<const StoreEntry> blips, size_t index, uint64_t max, float width,
                                      float height);

}  // namespace tavix_render::doc_pictures
