#include "formats/metafile_header.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tavix_formats::doc_pictures::with_file_header;

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> dib(size_t length, uint32_t header, uint16_t bits, uint32_t compression,
                         uint32_t used) {
  std::vector<uint8_t> d(length, 0x5A);
  if (length >= 4) put32(d, 0, header);
  if (length >= 16) {
    d[14] = uint8_t(bits);
    d[15] = uint8_t(bits >> 8);
  }
  if (length >= 20) put32(d, 16, compression);
  if (length >= 36) put32(d, 32, used);
  d.resize(length);
  return d;
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

TEST(WithFileHeader, PixelOffsetFollowsHeaderColoursAndMasks) {
  struct Case {
    const char* name;
    std::vector<uint8_t> dib;
    uint32_t offset;
  };
  const Case cases[] = {
      {"24-bit", dib(60, 40, 24, 0, 0), 14 + 40},
      {"8-bit palette", dib(60, 40, 8, 0, 0), 14 + 40 + 1024},
      {"1-bit palette", dib(60, 40, 1, 0, 0), 14 + 40 + 8},
      {"used colours", dib(60, 40, 8, 0, 16), 14 + 40 + 64},
      {"used colours on 24-bit", dib(60, 40, 24, 0, 2), 14 + 40 + 8},
      {"bit fields after a 40-byte header", dib(60, 40, 32, 3, 0), 14 + 40 + 12},
      {"bit fields inside a V5 header", dib(140, 124, 32, 3, 0), 14 + 124},
      {"core-sized header", dib(60, 12, 24, 0, 0), 14 + 12},
      {"no colour count under 36 bytes", dib(30, 40, 24, 0, 0), 14 + 40},
      {"no bit count under 16 bytes", dib(10, 40, 0, 0, 0), 14 + 40},
      {"under 4 bytes", dib(3, 0, 0, 0, 0), 14 + 40},
      {"wrapping colour count", dib(60, 40, 8, 0, 0x40000000), 14 + 40},
  };
  for (const auto& c : cases) {
    const auto bmp = with_file_header(c.dib);
    ASSERT_EQ(bmp.size(), c.dib.size() + 14) << c.name;
    EXPECT_EQ(bmp[0], 'B') << c.name;
    EXPECT_EQ(bmp[1], 'M') << c.name;
    EXPECT_EQ(u32(bmp, 2), c.dib.size() + 14) << c.name;
    EXPECT_EQ(u32(bmp, 6), 0u) << c.name;
    EXPECT_EQ(u32(bmp, 10), c.offset) << c.name;
    EXPECT_TRUE(std::equal(c.dib.begin(), c.dib.end(), bmp.begin() + 14)) << c.name;
  }
}

}  // namespace
