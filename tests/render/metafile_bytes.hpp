#pragma once
// Byte helpers shared by the EMF and WMF test builders: little-endian
// appends, and the decoding of the base64 images the converters embed.

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace metafile_test {

inline void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

inline void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

inline std::vector<uint8_t> unbase64(const std::string& text) {
  std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          int(text.size()));
  out.resize(size_t(std::max(n, 0)));
  // EVP counts the padding as data.
  size_t pad = text.size() - text.find_last_not_of('=') - 1;
  out.resize(out.size() - pad);
  return out;
}

}  // namespace metafile_test
