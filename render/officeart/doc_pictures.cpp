#include "render/officeart/doc_pictures.hpp"

#include <array>
#include <string>

#include "core/deadline_thread.hpp"
#include "formats/inflate.hpp"
#include "formats/le.hpp"
#include "formats/metafile_header.hpp"
#include "formats/ppt_records.hpp"
#include "render/emf_svg.hpp"
#include "render/wmf_svg.hpp"

namespace tavix_render::doc_pictures {

namespace le = tavix_formats::le;
using tavix_formats::ppt::header_at;
using tavix_formats::ppt::RecordHeader;

namespace {

constexpr uint16_t kDggContainer = 0xF000;
constexpr uint16_t kBStoreContainer = 0xF001;
constexpr uint16_t kDgContainer = 0xF002;
constexpr uint16_t kSpContainer = 0xF004;
constexpr uint16_t kBse = 0xF007;
constexpr uint16_t kSp = 0xF00A;
constexpr uint16_t kOpt = 0xF00B;
constexpr uint16_t kClientTextbox = 0xF00D;
constexpr uint16_t kBlipFirst = 0xF01A, kBlipLast = 0xF02A;
constexpr uint16_t kBlipEmf = 0xF01A, kBlipWmf = 0xF01B, kBlipJpeg = 0xF01D, kBlipPng = 0xF01E,
                   kBlipDib = 0xF01F;
constexpr uint16_t kPropPicture = 0x0104;
constexpr uint16_t kPropFillColor = 0x0181;
constexpr uint16_t kPropPosRelH = 0x0390, kPropPosRelV = 0x0392;
// dxTextLeft, dyTextTop, dxTextRight, dyTextBottom, one after the other.
constexpr uint16_t kPropTextLeft = 0x0081;
constexpr uint16_t kTertiaryOpt = 0xF122;
constexpr uint16_t kPropTextId = 0x0080;
// Store entries may be this much larger than the cap: the record's own
// header and identifiers.
constexpr uint64_t kEntrySlack = 100;
// Outcomes a document keeps; later pictures are decoded on every use (and
// charged each time).
constexpr size_t kMaxKept = 100'000;
// What each record a lookup searches costs of the document's total: its header.
constexpr uint64_t kRecordCost = 8;

bool stop_due(size_t& records) { return (++records & 0xFFF) == 0 && tavix_core::stop_requested(); }

// The records a search has looked at, and how many it may look at: the
// lookups that decode give it what the document's total still pays for.
struct Count {
  size_t records = 0;
  size_t limit = SIZE_MAX;
};

// What a visitor tells the walk after one record.
struct Step {
  bool stop = false;
  std::optional<Bytes> into;  // a range to search one level deeper first
};
constexpr Step kNext{};
constexpr Step kStop{true, std::nullopt};
Step into(Bytes inner) { return {false, inner}; }

// Depth first over the records of `range`: visit(header, clipped content,
// depth) for each; a range it hands back is walked next, one level deeper,
// while the depth is below kMaxDepth. A record whose length runs past its
// range is the last of that range. An explicit stack: the depth is bounded,
// not the file's to choose.
template <class Visit>
void walk(Bytes range, uint32_t depth, Count& count, Visit&& visit) {
  struct Frame {
    Bytes range;
    uint64_t pos = 0;
    uint32_t depth = 0;
  };
  std::array<Frame, kMaxDepth + 2> stack;
  size_t top = 0;
  stack[top++] = {range, 0, depth};
  while (top > 0) {
    Frame& f = stack[top - 1];
    const std::optional<RecordHeader> h = header_at(f.range, f.pos);
    if (!h) {
      --top;
      continue;
    }
    if (count.records >= count.limit || stop_due(count.records)) return;
    const uint64_t begin = f.pos + 8;
    const uint64_t end = std::min<uint64_t>(begin + h->length, f.range.size());
    const Bytes content = f.range.subspan(size_t(begin), size_t(end - begin));
    f.pos = begin + h->length;
    const uint32_t level = f.depth;
    const Step step = visit(*h, content, level);
    if (step.stop) return;
    if (step.into && level < kMaxDepth && top < stack.size()) stack[top++] = {*step.into, 0, level + 1};
  }
}

// The records of one level of `range`, at most `most` of them: f(header,
// clipped content). The store's levels are counted, not searched.
template <class F>
void each_record(Bytes range, size_t most, F&& f) {
  uint64_t pos = 0;
  size_t records = 0;
  for (size_t n = 0; n < most; ++n) {
    const std::optional<RecordHeader> h = header_at(range, pos);
    if (!h || stop_due(records)) return;
    const uint64_t begin = pos + 8;
    const uint64_t end = std::min<uint64_t>(begin + h->length, range.size());
    if (!f(*h, range.subspan(size_t(begin), size_t(end - begin)))) return;
    pos = begin + h->length;
  }
}

// One picture store child as an entry: a view of the BLIP record embedded
// after the BSE's name, or of the one in the delay stream.
StoreEntry store_entry(const RecordHeader& h, Bytes content, Bytes delay, uint64_t cap) {
  if (h.type != kBse || content.size() < 32) return std::nullopt;
  const uint64_t limit = cap > UINT64_MAX - kEntrySlack ? UINT64_MAX : cap + kEntrySlack;
  if (content.size() >= 34) {
    const uint64_t after_name = 36 + uint64_t(content[33]);
    if (content.size() > after_name) {
      Bytes blip = content.subspan(size_t(after_name));
      if (blip.size() > limit) return std::nullopt;
      return blip;
    }
  }
  const uint32_t size = le::u32(content, 20);
  const uint32_t offset = le::u32(content, 28);
  if (offset == 0xFFFFFFFF || size > limit) return std::nullopt;
  return le::slice(delay, offset, size);
}

// The picture-file bytes of a metafile BLIP: stored as they are, or a zlib
// stream inflated; each within the picture limit and what is left.
std::optional<std::vector<uint8_t>> metafile_bytes(Bytes content, size_t ids, uint64_t max, Pictures& pictures) {
  const size_t header = ids;  // the 34-byte metafile header follows the identifiers
  const size_t start = header + 34;
  if (content.size() < start) return std::nullopt;
  const uint64_t stored = le::u32(content, header + 28);
  const uint8_t compression = content[header + 32];
  if (stored > content.size() - start) return std::nullopt;
  const Bytes data = content.subspan(start, size_t(stored));
  if (compression != 0) {
    // Stored as is: held to the same limit as what inflating may give.
    if (stored > max || !pictures.take(stored)) return std::nullopt;
    return std::vector<uint8_t>(data.begin(), data.end());
  }
  uint64_t spent = 0;
  auto out = tavix_formats::inflate_zlib(data, std::min(max, pictures.left()), &spent);
  if (!out) {
    pictures.spend(spent);
    return std::nullopt;
  }
  pictures.take(out->size());
  return out;
}


// The searches, counting the records they look at.
std::optional<uint32_t> spid_in(Bytes range, uint32_t depth, Count& count) {
  std::optional<uint32_t> found;
  walk(range, depth, count, [&](const RecordHeader& h, Bytes content, uint32_t) {
    if (h.type == kSp) {
      found = le::u32_at(content, 0);
      return kStop;
    }
    return h.container() ? into(content) : kNext;
  });
  return found;
}

// Tertiary tables hold what Word 2000 added, positions among them.
std::optional<uint32_t> prop_in(Bytes range, uint32_t depth, uint16_t property, Count& count,
                                bool tertiary = false) {
  std::optional<uint32_t> found;
  walk(range, depth, count, [&](const RecordHeader& h, Bytes content, uint32_t) {
    if (h.type == kOpt || (tertiary && h.type == kTertiaryOpt)) {
      for (uint64_t i = 0; i < h.instance; ++i) {
        const auto id = le::u16_at(content, 6 * i);
        if (!id) return kStop;
        if ((*id & 0x3FFF) != property) continue;
        found = le::u32_at(content, 6 * i + 2);
        return kStop;
      }
      return kNext;
    }
    return h.container() ? into(content) : kNext;
  });
  return found;
}

// A text box's distances of its text from its edges, in one look at its
// properties: absent where it gives none of them (Word's defaults then).
std::optional<std::array<float, 4>> insets_in(Bytes shape, Count& count) {
  std::array<float, 4> out{7.2f, 3.6f, 7.2f, 3.6f};
  bool any = false;
  walk(shape, 0, count, [&](const RecordHeader& h, Bytes content, uint32_t) {
    if (h.type != kOpt) return h.container() ? into(content) : kNext;
    for (uint64_t i = 0; i < h.instance; ++i) {
      const auto id = le::u16_at(content, 6 * i);
      const auto v = le::u32_at(content, 6 * i + 2);
      if (!id || !v) break;
      const uint16_t prop = *id & 0x3FFF;
      if (prop < kPropTextLeft || prop > kPropTextLeft + 3) continue;
      // EMUs; a box's inset past an inch and a half is taken as that.
      out[prop - kPropTextLeft] = std::min(static_cast<float>(static_cast<int32_t>(*v) < 0 ? 0 : *v) / 12700.0f, 108.0f);
      any = true;
    }
    return kStop;
  });
  if (!any) return std::nullopt;
  return out;
}

// The text id of a shape: its text-id property, else its client text box.
std::optional<uint32_t> text_id_in(Bytes shape, Count& count) {
  if (auto id = prop_in(shape, 0, kPropTextId, count)) return id;
  std::optional<uint32_t> found;
  walk(shape, 0, count, [&](const RecordHeader& h, Bytes content, uint32_t) {
    if (h.type != kClientTextbox) return h.container() ? into(content) : kNext;
    found = le::u32_at(content, 0);
    return kStop;
  });
  return found;
}

std::optional<Blip> blip_in(Bytes range, uint32_t depth, Count& count) {
  std::optional<Blip> found;
  walk(range, depth, count, [&](const RecordHeader& h, Bytes content, uint32_t) {
    if (h.type >= kBlipFirst && h.type <= kBlipLast) {
      found = Blip{h.type, h.instance, content};
      return kStop;
    }
    if (h.type == kBse) {
      if (content.size() < 34) return kStop;
      const size_t skip = 36 + size_t(content[33]);
      if (skip > content.size()) return kNext;
      return into(content.subspan(skip));
    }
    return h.container() ? into(content) : kNext;
  });
  return found;
}

// The picture of `bytes`, made by decode(count) unless an outcome is kept;
// the records it searched are charged.
template <class F>
std::optional<Decoded> once(Pictures& pictures, Pictures::Source from, Bytes bytes, F&& decode) {
  if (const auto* kept = pictures.kept(from, bytes)) return *kept;
  Count count;
  count.limit = size_t(std::min<uint64_t>(pictures.left() / kRecordCost, SIZE_MAX));
  std::optional<Decoded> picture = decode(count);
  pictures.spend(uint64_t(count.records) * kRecordCost);
  pictures.keep(from, bytes, picture);
  return picture;
}

}  // namespace

bool Pictures::take(uint64_t n) {
  if (n > left_) return false;
  left_ -= n;
  return true;
}

const std::optional<Decoded>* Pictures::kept(Source from, Bytes bytes) const {
  auto it = kept_.find({bytes.data(), bytes.size(), from});
  return it == kept_.end() ? nullptr : &it->second;
}

void Pictures::keep(Source from, Bytes bytes, const std::optional<Decoded>& picture) {
  if (kept_.size() < kMaxKept) kept_.insert_or_assign({bytes.data(), bytes.size(), from}, picture);
}

std::optional<uint32_t> find_spid(Bytes range, uint32_t depth) {
  Count count;
  return spid_in(range, depth, count);
}

std::optional<uint32_t> find_prop(Bytes range, uint32_t depth, uint16_t property) {
  Count count;
  return prop_in(range, depth, property, count);
}

std::optional<Blip> find_blip(Bytes range, uint32_t depth) {
  Count count;
  return blip_in(range, depth, count);
}

void collect_shapes(Bytes range, uint32_t depth, std::vector<std::pair<uint32_t, size_t>>& pictures,
                    std::vector<std::pair<uint32_t, Rgb>>& fills,
                    std::vector<std::pair<uint32_t, uint32_t>>* text_ids,
                    std::vector<std::pair<uint32_t, uint32_t>>* origins,
                    std::vector<std::pair<uint32_t, std::array<float, 4>>>* insets) {
  Count count;
  walk(range, depth, count, [&](const RecordHeader& h, Bytes content, uint32_t) {
    if (pictures.size() >= kMaxRecords) return kStop;
    if (h.type == kSpContainer) {
      const auto spid = spid_in(content, 0, count);
      if (!spid) return kNext;
      if (const auto index = prop_in(content, 0, kPropPicture, count)) pictures.emplace_back(*spid, size_t(*index));
      // A top byte names a scheme or system colour, which the drawing alone cannot resolve.
      const auto fill = prop_in(content, 0, kPropFillColor, count);
      if (fill && (*fill >> 24) == 0 && fills.size() < kMaxRecords)
        fills.emplace_back(*spid, Rgb{uint8_t(*fill), uint8_t(*fill >> 8), uint8_t(*fill >> 16)});
      if (text_ids && text_ids->size() < kMaxRecords)
        if (const auto id = text_id_in(content, count)) {
          text_ids->emplace_back(*spid, *id);
          if (insets)
            if (auto i = insets_in(content, count)) insets->emplace_back(*spid, *i);
        }
      if (origins && origins->size() < kMaxRecords) {
        const auto h_rel = prop_in(content, 0, kPropPosRelH, count, true);
        const auto v_rel = prop_in(content, 0, kPropPosRelV, count, true);
        if (h_rel || v_rel)
          origins->emplace_back(*spid, std::min<uint32_t>(h_rel.value_or(0xFF), 0xFF) |
                                           (std::min<uint32_t>(v_rel.value_or(0xFF), 0xFF) << 8));
      }
      return kNext;
    }
    return h.container() ? into(content) : kNext;
  });
}

Drawing Drawing::read(Bytes dgg, Bytes delay, uint64_t cap) {
  Drawing d;
  const auto first = header_at(dgg, 0);
  if (first && first->type == kDggContainer) {
    // Each drawing after the drawing group: one byte (main text or
    // headers), then its DgContainer.
    uint64_t p = uint64_t(first->length) + 8;
    while (p + 9 <= dgg.size() && !tavix_core::stop_requested()) {
      const auto h = header_at(dgg, p + 1);
      if (!h) break;
      const uint64_t begin = p + 9;
      const uint64_t end = std::min<uint64_t>(begin + h->length, dgg.size());
      // Only the main text's shapes name stories of the main text-box list.
      if (h->type == kDgContainer)
        collect_shapes(dgg.subspan(size_t(begin), size_t(end - begin)), 0, d.pictures, d.fills,
                       dgg[size_t(p)] == 0 ? &d.text_ids : nullptr, dgg[size_t(p)] == 0 ? &d.origins : nullptr,
                       dgg[size_t(p)] == 0 ? &d.insets : nullptr);
      p = end;
    }
  }
  // Every child of a store takes a number, whatever it is, so later entries
  // keep theirs. All stores together keep kMaxRecords entries at most.
  each_record(dgg, kMaxRecords, [&](const RecordHeader& top, Bytes group) {
    if (top.type != kDggContainer) return true;
    each_record(group, kMaxRecords, [&](const RecordHeader& child, Bytes store) {
      if (child.type != kBStoreContainer) return true;
      each_record(store, kMaxRecords, [&](const RecordHeader& h, Bytes content) {
        if (d.blips.size() >= kMaxRecords) return false;
        d.blips.push_back(store_entry(h, content, delay, cap));
        return true;
      });
      return d.blips.size() < kMaxRecords;
    });
    return d.blips.size() < kMaxRecords;
  });
  return d;
}

std::optional<Decoded> decode_blip(uint16_t type, uint16_t instance, Bytes content, uint64_t max,
                                   Pictures& pictures) {
  const bool metafile = type == kBlipEmf || type == kBlipWmf;
  const bool two_ids = (type == kBlipEmf && instance == 0x3D5) || (type == kBlipWmf && instance == 0x217) ||
                       (type == kBlipJpeg && (instance == 0x46B || instance == 0x6E3)) ||
                       (type == kBlipPng && instance == 0x6E1) || (type == kBlipDib && instance == 0x7A9);
  const size_t ids = two_ids ? 32 : 16;
  if (metafile) {
    const auto bytes = metafile_bytes(content, ids, max, pictures);
    if (!bytes) return std::nullopt;
    const auto svg = type == kBlipEmf ? emf::to_svg(*bytes) : wmf::to_svg(*bytes);
    if (!svg || !pictures.take(svg->size())) return std::nullopt;
    return Decoded{"image/svg+xml", PictureData(std::vector<uint8_t>(svg->begin(), svg->end()))};
  }
  const char* mime = type == kBlipJpeg ? "image/jpeg" : type == kBlipPng ? "image/png" : "image/bmp";
  if (type != kBlipJpeg && type != kBlipPng && type != kBlipDib) return std::nullopt;
  if (content.size() <= ids) return std::nullopt;
  const Bytes data = content.subspan(ids + 1);
  if (data.size() > max) return std::nullopt;
  if (type == kBlipDib) {
    if (!pictures.take(data.size() + 14)) return std::nullopt;
    return Decoded{mime, PictureData(tavix_formats::doc_pictures::with_file_header(data))};
  }
  if (!pictures.take(data.size())) return std::nullopt;
  return Decoded{mime, PictureData(std::vector<uint8_t>(data.begin(), data.end()))};
}

std::optional<Decoded> decode_blip(uint16_t type, uint16_t instance, Bytes content, uint64_t max) {
  Pictures unlimited(UINT64_MAX);
  return decode_blip(type, instance, content, max, unlimited);
}

std::optional<Picture> stored_picture(std::span<const StoreEntry> blips, size_t index, uint64_t max, float width,
                                      float height, Pictures& pictures) {
  if (index == 0 || index > blips.size() || !blips[index - 1]) return std::nullopt;
  const Bytes entry = *blips[index - 1];
  const auto picture = once(pictures, Pictures::Source::Store, entry, [&](Count& count) -> std::optional<Decoded> {
    const auto blip = blip_in(entry, 0, count);
    if (!blip) return std::nullopt;
    return decode_blip(blip->type, blip->instance, blip->content, max, pictures);
  });
  if (!picture) return std::nullopt;
  return Picture{picture->data, picture->mime, width, height};
}

std::optional<Picture> inline_picture(Bytes data, size_t offset, uint64_t max, const Drawing& drawing,
                                      Pictures& pictures) {
  if (!le::fits(data, offset, 36)) return std::nullopt;
  const uint64_t lcb = le::u32(data, offset);
  const uint64_t header = le::u16(data, offset + 4);
  const int16_t mm = int16_t(le::u16(data, offset + 6));
  uint64_t start = offset + header;
  if (mm == 0x66) {
    const auto name = le::u8_at(data, start);
    if (!name) return std::nullopt;
    start += 1 + uint64_t(*name);
  }
  const uint64_t end = std::min<uint64_t>(offset + lcb, data.size());
  if (end < start) return std::nullopt;
  const float dxa = int16_t(le::u16(data, offset + 28)), dya = int16_t(le::u16(data, offset + 30));
  const float mx = le::u16(data, offset + 32), my = le::u16(data, offset + 34);
  const float width = std::max(dxa * mx / 1000.0f / 20.0f, 1.0f);
  const float height = std::max(dya * my / 1000.0f / 20.0f, 1.0f);
  const Bytes range = data.subspan(size_t(start), size_t(end - start));

  const auto picture = once(pictures, Pictures::Source::Picf, range, [&](Count& count) -> std::optional<Decoded> {
    // A picture of its own wins; when it cannot be shown, the store is not asked.
    if (const auto blip = blip_in(range, 0, count))
      return decode_blip(blip->type, blip->instance, blip->content, max, pictures);
    std::optional<size_t> index = prop_in(range, 0, kPropPicture, count);
    if (!index && !drawing.pictures.empty()) {
      if (const auto spid = spid_in(range, 0, count)) {
        for (const auto& [shape, stored] : drawing.pictures)
          if (shape == *spid) {
            index = stored;
            break;
          }
      }
    }
    if (!index) return std::nullopt;
    const auto stored = stored_picture(drawing.blips, *index, max, 0, 0, pictures);
    if (!stored) return std::nullopt;
    return Decoded{stored->mime, stored->data};
  });
  if (!picture) return std::nullopt;
  return Picture{picture->data, picture->mime, width, height};
}

}  // namespace tavix_render::doc_pictures
