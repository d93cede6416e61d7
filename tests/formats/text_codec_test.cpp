#include "formats/text_codec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tavix_formats;

std::vector<uint8_t> B(std::initializer_list<int> v) {
  std::vector<uint8_t> out;
  for (int x : v) out.push_back(static_cast<uint8_t>(x));
  return out;
}

TEST(TextCodec, Utf8MaximalSubparts) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::vector<uint8_t> in;
    std::string out;
    bool valid;
  } cases[] = {
      {B({'a', 'b'}), "ab", true},
      {B({0xC3, 0xA9}), "\xC3\xA9", true},
      {B({0xF0, 0x9F, 0x98, 0x80}), "\xF0\x9F\x98\x80", true},
      {B({0xC0, 0xAF}), R + R, false},              // overlong lead: each byte alone
      {B({0xE2, 0x82}), R, false},                  // truncated 3-byte sequence is one subpart
      {B({0xE2, 0x82, 'x'}), R + "x", false},
      {B({0xED, 0xA0, 0x80}), R + R + R, false},    // a surrogate is not a subpart
      {B({0xF4, 0x90, 0x80, 0x80}), R + R + R + R, false},  // beyond U+10FFFF
      {B({0x80}), R, false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(decode_utf8(c.in), c.out);
    EXPECT_EQ(is_valid_utf8(c.in), c.valid);
  }
}

TEST(TextCodec, Utf16BothOrdersAndBrokenPairs) {
  const std::string R = "\xEF\xBF\xBD";
  EXPECT_EQ(decode_utf16(B({'h', 0, 'i', 0}), true), "hi");
  EXPECT_EQ(decode_utf16(B({0, 'h', 0, 'i'}), false), "hi");
  EXPECT_EQ(decode_utf16(B({0x3D, 0xD8, 0x00, 0xDE}), true), "\xF0\x9F\x98\x80");
  EXPECT_EQ(decode_utf16(B({0x3D, 0xD8, 'a', 0}), true), R + "a");  // lone high surrogate
  EXPECT_EQ(decode_utf16(B({0x00, 0xDE}), true), R);                // lone low surrogate
  EXPECT_EQ(decode_utf16(B({'a', 0, 'b'}), true), "a" + R);         // odd final byte
}

TEST(TextCodec, Windows1252) {
  EXPECT_EQ(decode_windows1252(B({0x80, 0x81, 0x9F, 0xE9, 'A'})),
            "\xE2\x82\xAC\xC2\x81\xC5\xB8\xC3\xA9" "A");
}

}  // namespace
