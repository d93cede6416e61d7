#include "formats/metafile_header.hpp"

namespace tavix_formats::doc_pictures {

namespace {

uint32_t u32_at(std::span<const uint8_t> b, size_t off) {
  return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
         uint32_t(b[off + 3]) << 24;
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> with_file_header(std::span<const uint8_t> dib) {
  const uint32_t header = dib.size() >= 4 ? u32_at(dib, 0) : 40;
  uint32_t colours = 0;
  if (dib.size() >= 16) {
    const unsigned bits = unsigned(dib[14]) | unsigned(dib[15]) << 8;
    const uint32_t used = dib.size() >= 36 ? u32_at(dib, 32) : 0;
    if (used != 0)
      colours = 4u * used;  // wraps like the 32-bit field it lands in
    else if (bits <= 8)
      colours = 4u << bits;
  }
  const uint32_t compression = dib.size() >= 20 ? u32_at(dib, 16) : 0;
  const uint32_t masks = (compression == 3 && header == 40) ? 12 : 0;

  std::vector<uint8_t> out;
  out.reserve(dib.size() + 14);
  out.push_back('B');
  out.push_back('M');
  put_u32(out, uint32_t(dib.size() + 14));
  put_u32(out, 0);
  put_u32(out, 14u + header + colours + masks);
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

}  // namespace tavix_formats::doc_pictures
