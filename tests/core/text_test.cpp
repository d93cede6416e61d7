#include "core/text.hpp"

#include <gtest/gtest.h>

using namespace tavix_core::text;

namespace {

TEST(Utf8, LossyReplacesMaximalSubparts) {
  struct Case {
    std::string in;
    std::string want;
  };
  const std::string R = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xFF", R},
      {"a\xC3", "a" + R},                         // cut at the end
      {"\xE2\x82", R},                            // one subpart, one replacement
      {"\xE2\x82" "A", R + "A"},
      {"\xED\xA0\x80", R + R + R},                // surrogates are not text
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x90\x80\x80", R + R + R + R},        // above U+10FFFF
      {"\xC0\xAF", R + R},                        // overlong
      {R, R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.want) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.want) << c.in;
  }
  EXPECT_EQ(code_point_count("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
}

TEST(AsciiIequals, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(ascii_iequals("External", "external"));
  EXPECT_TRUE(ascii_iequals("HOST", "host"));
  EXPECT_TRUE(ascii_iequals("", ""));
  EXPECT_FALSE(ascii_iequals("hosts", "host"));
  EXPECT_FALSE(ascii_iequals("@", "`"));  // neighbours of the letters stay apart
  EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));  // É and é: not ASCII
}

}  // namespace
