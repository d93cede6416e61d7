#include "formats/unicode.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace tavix_formats;

namespace {

TEST(UnicodeProperties, ClassifiesCharacters) {
  struct Case {
    char32_t c;
    bool space, alpha, numeric;
  };
  const Case cases[] = {
      {U' ', true, false, false},      {U'\t', true, false, false},     {0x00A0, true, false, false},
      {0x2028, true, false, false},    {0x3000, true, false, false},    {0x200B, false, false, false},
      {U'a', false, true, false},      {0x00E9, false, true, false},    {0x4E2D, false, true, false},
      {U'7', false, false, true},      {0x0663, false, false, true},    {0x2167, false, true, true},
      {0x00BD, false, false, true},    {U'.', false, false, false},     {0x2014, false, false, false},
      {0x1F600, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_white_space(c.c), c.space) << std::hex << uint32_t(c.c);
    EXPECT_EQ(is_alphabetic(c.c), c.alpha) << std::hex << uint32_t(c.c);
    EXPECT_EQ(is_numeric(c.c), c.numeric) << std::hex << uint32_t(c.c);
  }
}

TEST(UnicodeText, TrimsWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"  a b \n", "a b"},
      {"\u3000\u00A0x\u2029", "x"},
      {" \t\r\n", ""},
      {"", ""},
      {"\u200Bx\u200B", "\u200Bx\u200B"},
      {"é ", "é"},
      {" \xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(UnicodeText, CountsScalarValues) {
  std::string s = "aé中\U0001F600b";
  EXPECT_EQ(prefix_bytes(s, 0), 0u);
  EXPECT_EQ(prefix_bytes(s, 2), 3u);
  EXPECT_EQ(prefix_bytes(s, 4), 10u);
  EXPECT_EQ(prefix_bytes(s, 99), s.size());
  size_t i = 3;
  EXPECT_EQ(next_char(s, i), U'中');
  EXPECT_EQ(i, 6u);
  std::string bad = "\xE4\xB8";
  i = 0;
  EXPECT_EQ(next_char(bad, i), 0xFFFDu);
  EXPECT_EQ(i, 1u);
}

TEST(UnicodeText, FindsLettersAndDigits) {
  EXPECT_FALSE(has_alphanumeric(" .,;!? -- \u2014 \U0001F600"));
  EXPECT_TRUE(has_alphanumeric("... 3"));
  EXPECT_TRUE(has_alphanumeric("\u00BD"));
  EXPECT_TRUE(has_alphanumeric("— ж"));
}

TEST(UnicodeText, UpperCasesInFull) {
  EXPECT_EQ(upper_case("stra\u00DFe"), "STRASSE");
  EXPECT_EQ(upper_case("\uFB01n \u0149"), "FIN \u02BCN");  // ligature and apostrophe n grow too
  EXPECT_EQ(upper_case("caf\u00E9 \u0434\u0430 \u03C3\u03C2 i"), "CAF\u00C9 \u0414\u0410 \u03A3\u03A3 I");
  EXPECT_EQ(upper_case(""), "");
}

}  // namespace
