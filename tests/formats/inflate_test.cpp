#include "formats/inflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

namespace {

using tavix_formats::inflate_zlib;

std::vector<uint8_t> zlib(const std::vector<uint8_t>& data) {
  uLongf n = compressBound(uLong(data.size()));
  std::vector<uint8_t> out(n);
  compress(out.data(), &n, data.data(), uLong(data.size()));
  out.resize(n);
  return out;
}

TEST(Inflate, StreamsWithinTheLimit) {
  std::vector<uint8_t> data(300'000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 1000);
  const auto z = zlib(data);
  auto damaged = z;
  damaged[z.size() / 2] ^= 0x55;
  auto bad_checksum = z;
  bad_checksum.back() ^= 1;
  const std::vector<uint8_t> cut(z.begin(), z.end() - 10);
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    uint64_t limit;
    bool ok;
  };
  const Case cases[] = {
      {"whole", z, 1'000'000, true},
      {"exactly the limit", z, data.size(), true},
      {"one byte over the limit", z, data.size() - 1, false},
      {"damaged", damaged, 1'000'000, false},
      {"wrong checksum", bad_checksum, 1'000'000, false},
      {"cut short", cut, 1'000'000, false},
      {"empty", {}, 1'000'000, false},
      {"raw deflate without the zlib header", std::vector<uint8_t>(z.begin() + 2, z.end()), 1'000'000, false},
  };
  for (const Case& c : cases) {
    uint64_t spent = 0;
    const auto out = inflate_zlib(c.stream, c.limit, &spent);
    ASSERT_EQ(out.has_value(), c.ok) << c.name;
    EXPECT_LE(spent, c.limit + 1) << c.name;
    if (out) {
      EXPECT_EQ(*out, data) << c.name;
      EXPECT_EQ(spent, data.size()) << c.name;
    }
  }
  // An empty stream inflates to nothing at all.
  EXPECT_EQ(inflate_zlib(zlib({}), 0), std::vector<uint8_t>{});
}

TEST(Inflate, ABombStopsAtTheLimit) {
  // 64 MB of zeros in some 64 KB: only a megabyte of it is ever inflated.
  const auto z = zlib(std::vector<uint8_t>(64u << 20, 0));
  ASSERT_LT(z.size(), 100'000u);
  uint64_t spent = 0;
  EXPECT_FALSE(inflate_zlib(z, 1u << 20, &spent));
  EXPECT_EQ(spent, (1u << 20) + 1);
}

}  // namespace
