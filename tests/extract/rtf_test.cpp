#include "extract/rtf.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "formats/text_codec.hpp"
#include "tests/render/crafted_rtf_fields.hpp"
#include "tests/render/crafted_word_symbols.hpp"

namespace {

using namespace tavix_extract;

DocText read_rtf(std::string_view in) {
  auto r = rtf::read(tavix_formats::as_bytes(in));
  EXPECT_TRUE(std::holds_alternative<DocText>(r));
  return std::get<DocText>(r);
}

TEST(RtfText, Body) {
  struct Case {
    std::string in, text;
  } cases[] = {
      {"{\\rtf1\\ansi Hello\\par World}", "Hello\nWorld"},
      {"{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0}", "\xD0\x9F\xD1\x80"},
      {"{\\rtf1\\ansi \\'cf\\'f0}", "\xC3\x8F\xC3\xB0"},
      {"{\\rtf1\\uc1\\u8364?}", "\xE2\x82\xAC"},
      {"{\\rtf1\\uc0\\u8364?}", "\xE2\x82\xAC?"},
      {"{\\rtf1\\u-10179?}", "\xEF\xBF\xBD"},
      {"{\\rtf1\\u8212\\'97x}", "\xE2\x80\x94x"},                  // the escape is the skipped fallback
      {"{\\rtf1\\uc2\\u8220 ab c}", "\xE2\x80\x9C c"},
      {"{\\rtf1{\\uc3}\\u8364 abc}", "\xE2\x82\xAC" "bc"},          // \uc is restored at the group's end
      {"{\\rtf1\\u8364{x}}", "\xE2\x82\xAC" "x"},                   // a group boundary ends the skip
      {"{\\rtf1{\\title T}Body}", "TBody"},
      {"{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\*\\generator W;}Text}", "Text"},
      {"{\\rtf1 a\\cell b\\cell\\row}", "a\tb\t\n"},
      // A table in a cell: its cells apart, the copy for readers without
      // nested tables left out.
      {"{\\rtf1 \\intbl\\itap2 Deep A\\nestcell{\\nonesttables\\tab}Deep B\\nestcell"
       "{\\*\\nesttableprops\\trowd\\cellx100\\cellx200\\nestrow}{\\nonesttables Deep A Deep B\\par}"
       "\\pard\\intbl\\cell\\row}",
       "Deep A\tDeep B\t\t\n"},
      {"{\\rtf1 \\{\\}\\\\\\~\\-\\|x}", "{}\\ x"},
      {"{\\rtf1 x\\bin4 abcdy}", "xy"},
      {"{\\rtf1 x\\bin40 abcdy}", "x"},
      {"{\\rtf1 Open {\\b group", "Open group"},
      {"{\\rtf1 a}}}b", "ab"},
      {"{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote}",
       "\xE2\x80\x94\xE2\x80\x93\xE2\x80\xA2\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D"},
      {"{\\rtf1 a\\_b\\\nc\\line d\\tab e}", "a-b\nc\nd\te"},
      {"{\\rtf1 line\r\none}", "lineone"},
      {"{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt Link}}}", "Link"},
      {"{\\rtf1{\\pntext 1.}Item}", "1.Item"},
      {"{\\rtf1\\ansicpg65001 \\'c3\\'a9}", "\xC3\xA9"},
      {"{\\rtf1\\ansicpg65001 \\'c3}", "\xEF\xBF\xBD"},
      {"{\\rtf1{\\ansicpg1251}\\'cf}", "\xD0\x9F"},                 // the code page outlives its group
  };
  for (const auto& c : cases) EXPECT_EQ(read_rtf(c.in).text, c.text) << c.in;
}

// A note's text follows the body, each note on a line of its own; its mark
// and its text are kept out of the sentence it stands in.
TEST(RtfText, Notes) {
  struct Case {
    std::string in, text;
  } cases[] = {
      {"{\\rtf1 The pier{\\super \\chftn}{\\footnote \\pard\\plain {\\super \\chftn} Built of oak.}  is old.\\par After}",
       "The pier  is old.\nAfter\n Built of oak."},
      {"{\\rtf1 A{\\super \\chftn{\\*\\footnote \\chftn\\pard\\plain{\\tab One.}}} b{\\super\\chftn{\\*\\footnote\\ftnalt "
       "\\chftn\\pard\\plain{\\tab Two.}}} c\\par}",
       "A b c\n\tOne.\n\tTwo."},
      {"{\\rtf1 a{\\*\\ftnsep \\chftnsep}b}", "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_rtf(c.in).text, c.text) << c.in;
}

TEST(RtfText, Title) {
  struct Case {
    std::string in, text;
    std::optional<std::string> title;
  } cases[] = {
      {"{\\rtf1{\\info{\\title  Annual report }{\\author X}}Body}", "Body", "Annual report"},
      {"{\\rtf1{\\info{\\title A}{\\title B}}x}", "x", "AB"},
      {"{\\rtf1{\\info{\\title   }}x}", "x", std::nullopt},
      {"{\\rtf1\\ansicpg1251{\\info{\\title \\'cf}}x}", "x", "\xD0\x9F"},
      {"{\\rtf1{\\info{\\title Half", "", "Half"},
  };
  for (const auto& c : cases) {
    DocText d = read_rtf(c.in);
    EXPECT_EQ(d.text, c.text) << c.in;
    EXPECT_EQ(d.title, c.title) << c.in;
    EXPECT_FALSE(d.pages.has_value());
  }
}

// The text is decoded as the preview decodes it: each font's code page,
// the Symbol face, surrogate pairs.
TEST(RtfText, FontsAndSurrogates) {
  const std::string head =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fcharset238 Times;}{\\f1\\fcharset204 Arial;}{\\f2\\fcharset128 Mincho;}"
      "{\\f3\\fcharset2 Symbol;}{\\f4\\fcharset0\\cpg1253 Greek;}"
      "{\\f5\\fnil\\fprq0\\fcharset128 OpenSymbol{\\*\\falt Arial Unicode MS};}{\\f6 OpenSymbol;}}";
  struct Case {
    std::string body, text;
  } cases[] = {
      // LibreOffice's OpenSymbol list label in a Japanese character set: a
      // symbol face's bytes are single bytes of the document's code page.
      {"{\\listtext\\pard\\plain \\hich\\af5\\dbch\\af5\\loch\\f5 \\'96\\tab}One", "\xE2\x80\x93\tOne"},
      {"\\ansicpg932\\f6 \\'96\\f2 \\'93\\'fa", "\xE2\x80\x93\xE6\x97\xA5"},
      {"\\'c8l\\'e1nek mo\\'f8e", "\xC4\x8Cl\xC3\xA1nek mo\xC5\x99" "e"},
      {"\\f1 \\'cf{\\f0 \\'c8}\\'f0\\plain\\'c8", "\xD0\x9F\xC4\x8C\xD1\x80\xC4\x8C"},
      {"\\f2 \\'93\\'fa\\'96\\'7b", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"\\f3 a\\'b7", "\xCE\xB1\xE2\x80\xA2"},
      {"\\f4 \\'e1", "\xCE\xB1"},
      {"\\u-10179\\'3f\\u-8694\\'3f!", "\xF0\x9F\x98\x8A!"},
      {"\\u-10179?x\\u-8694?", "\xEF\xBF\xBDx\xEF\xBF\xBD"},
      {"\\u-10179?\\par y", "\xEF\xBF\xBD\ny"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_rtf(head + c.body + "}").text, c.text) << c.body;
}

// Header and footer text is kept once however often the file repeats it.
TEST(RtfText, HeadersAndFootersOnce) {
  const DocText d = read_rtf(
      "{\\rtf1{\\*\\pgdsctbl{\\pgdsc0{\\header Skipped\\par}}}\\sectd{\\headerl Top\\par}{\\headerr Top\\par}"
      "{\\footer Page {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}\\par}Body\\par\\sect\\sectd{\\header Top\\par}"
      "{\\footer Page {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}\\par}{\\headerf Cover\\par}More\\par}");
  EXPECT_EQ(d.text, "Top\nPage 1\nBody\n\nCover\nMore\n");
}

TEST(RtfText, NestingDepthIsNotBounded) {
  std::string in = "{\\rtf1 ";
  in += std::string(100000, '{') + "deep" + std::string(100000, '}') + " end}";
  EXPECT_EQ(read_rtf(in).text, "deep end");
}

// LibreOffice's OpenSymbol dash labels in a font of the Japanese character
// set, as it wrote them (make-inherited-look-fixtures.sh) and in the report
// file that showed them as U+FFFD.
TEST(RtfText, OpenSymbolDashesInAJapaneseCharacterSet) {
  const struct {
    const char* path;
    std::string first, last;
  } cases[] = {
      {"/render/rtf-opensymbol.rtf", "\xE2\x80\x93\tmooring lines", "\xE2\x80\x93\tboat hooks"},
      {"/reports/testRTFListLibreOffice.rtf", "\xE2\x80\x93\tfirst", "\xE2\x80\x93\tthird"},
  };
  for (const auto& c : cases) {
    std::ifstream in(std::string(TAVIX_FIXTURES) + c.path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(bytes.empty()) << c.path;
    const std::string text = read_rtf(bytes).text;
    EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << c.path;
    EXPECT_NE(text.find(c.first), std::string::npos) << c.path << "\n" << text;
    EXPECT_NE(text.find(c.last), std::string::npos) << c.path << "\n" << text;
  }
}

}  // namespace

// Symbol and Wingdings text, and an inserted symbol Word wrote as a SYMBOL
// field with an empty result, are searched as the characters they show.
TEST(RtfText, WordSymbols) {
  EXPECT_EQ(read_rtf(word_symbols_test::rtf_symbols()).text,
            "at 160\u00B0C, 5 \u03BCg/mL (measured)\nan angle, \u03B8, with respect to\n\u2713 done \uF0FF\nat 100\u00B0C\n");
}

// Each field's instruction is its own: a field with no result still gives
// its symbol where it stands, and a field with no instruction keeps its
// result.
TEST(RtfText, FieldsKeepTheirOwnInstructions) {
  for (const auto& c : rtf_fields_test::field_cases())
    EXPECT_EQ(read_rtf(rtf_fields_test::kHead + "x" + c.body + "y\\par}").text, "x" + c.text + "y\n") << c.name;
}

TEST(RtfText, ManyFieldsWithoutResults) {
  const size_t n = 100'000;
  std::string want;
  for (size_t i = 0; i < n; ++i) want += "\u03B1ab ";
  const std::string text = read_rtf(rtf_fields_test::many_fields(n)).text;
  size_t chars = 0;
  for (char b : text) chars += (static_cast<uint8_t>(b) & 0xC0) != 0x80;
  EXPECT_EQ(chars, 4 * n + 1);
  EXPECT_TRUE(text == want + "\n") << text.substr(0, 80);
}

// Fields past the held depth are read as plain groups: their results stay.
TEST(RtfText, DeeplyNestedFields) {
  std::string s = rtf_fields_test::kHead;
  const size_t n = 1'000;
  for (size_t i = 0; i < n; ++i) s += "{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt a";
  s += "{\\field{\\*\\fldinst SYMBOL 97 \\\\f \"Symbol\"}}";
  for (size_t i = 0; i < n; ++i) s += "}}";
  const std::string text = read_rtf(s + "\\par}").text;
  EXPECT_TRUE(text == std::string(n, 'a') + "\n") << text.substr(0, 80);
}
