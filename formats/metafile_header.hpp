#pragma once
// BMP files from device-independent bitmaps: pictures stored as bare DIBs
// (inside metafiles and drawing stores) need the 14-byte file header before
// a browser will show them.

#include <cstdint>
#include <span>
#include <vector>

namespace tavix_formats::doc_pictures {

// The DIB bytes behind a "BM" file header whose pixel offset follows the
// DIB's header, colour table and bit-field masks. Never fails: a short or
// odd DIB still gets a header, and the viewer judges the rest.
std::vector<uint8_t> with_file_header(std::span<const uint8_t> dib);

}  // namespace tavix_formats::doc_pictures
