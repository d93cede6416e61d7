#include "formats/ppt_records.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace tavix_formats::ppt;

TEST(PptRecords, HeaderAndList) {
  std::vector<uint8_t> s = {0x2F, 0x01, 0xE8, 0x03, 4, 0, 0, 0, 'a', 'b', 'c', 'd',  // container, instance 0x12
                            0x00, 0x00, 0xA8, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 'x'};     // length overflows the range
  auto h = header_at(s, 0);
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->container());
  EXPECT_EQ(h->instance, 0x12);
  EXPECT_EQ(h->type, 1000);
  EXPECT_FALSE(header_at(s, s.size() - 7));

  auto list = records(s, 0, 1000);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].begin, 8u);
  EXPECT_EQ(list[0].end, 12u);
  EXPECT_EQ(list[1].header.type, kTextBytesAtom);
  EXPECT_EQ(list[1].end, s.size());
  EXPECT_EQ(records(s, 0, 10).size(), 1u);
  EXPECT_EQ(records(s, 0, 10)[0].end, 10u);
  EXPECT_TRUE(records(s, 14, 100).empty());
}

TEST(PptRecords, TextAtoms) {
  std::vector<uint8_t> u = {'H', 0, 0xAC, 0x20, 0x00, 0xD8, 'x'};
  EXPECT_EQ(text_chars(u), "H\xE2\x82\xAC\xEF\xBF\xBD");
  std::vector<uint8_t> b = {'a', 0xE9, 0x93};
  EXPECT_EQ(text_bytes(b), "a\xC3\xA9\xC2\x93");
  // Code units as stored: a lone surrogate stays, the odd byte goes.
  EXPECT_EQ(char_units(u), (std::vector<uint16_t>{'H', 0x20AC, 0xD800}));
  EXPECT_EQ(byte_units(b), (std::vector<uint16_t>{'a', 0xE9, 0x93}));
}

}  // namespace
