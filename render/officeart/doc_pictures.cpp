// Placeholder until the OfficeArt reader lands: every lookup finds nothing,
// so callers show "[picture]" where a picture stands.
#include "render/officeart/doc_pictures.hpp"

namespace tavix_render::doc_pictures {

Drawing Drawing::read(Bytes, Bytes, uint64_t) { return {}; }
void collect_shapes(Bytes, uint32_t, std::vector<std::pair<uint32_t, size_t>>&, std::vector<std::pair<uint32_t, Rgb>>&) {}
std::optional<uint32_t> find_spid(Bytes, uint32_t) { return std::nullopt; }
std::optional<uint32_t> find_prop(Bytes, uint32_t, uint16_t) { return std::nullopt; }
std::optional<Blip> find_blip(Bytes, uint32_t) { return std::nullopt; }
std::optional<Decoded> decode_blip(uint16_t, uint16_t, Bytes, uint64_t) { return std::nullopt; }
std::optional<Picture> inline_picture(Bytes, size_t, uint64_t, const Drawing&) { return std::nullopt; }
std::optional<Picture> stored_picture(std::span<const StoreEntry>, size_t, uint64_t, float, float) {
  return std::nullopt;
}

}  // namespace tavix_render::doc_pictures
