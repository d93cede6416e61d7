#include "formats/codepage.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/text_codec.hpp"

using tavix_formats::as_bytes;
using tavix_formats::codepage_encoding;
using tavix_formats::Encoding;

namespace {

std::string decode(std::string_view label, std::string_view bytes) {
  auto e = Encoding::for_label(label);
  EXPECT_TRUE(e.has_value()) << label;
  return e ? e->decode(as_bytes(bytes)) : std::string();
}

TEST(Encoding, LabelsNameTheirEncoding) {
  struct Case {
    const char* label;
    const char* name;
  };
  const Case cases[] = {
      {"utf-8", "UTF-8"},         {" UTF8\t", "UTF-8"},         {"latin1", "windows-1252"},
      {"ISO-8859-1", "windows-1252"}, {"us-ascii", "windows-1252"}, {"iso-8859-9", "windows-1254"},
      {"euc-kr", "EUC-KR"},       {"ks_c_5601-1987", "EUC-KR"}, {"gb2312", "GBK"},
      {"gb18030", "gb18030"},     {"sjis", "Shift_JIS"},        {"Big5", "Big5"},
      {"koi8-r", "KOI8-R"},       {"mac", "macintosh"},         {"tis-620", "windows-874"},
      {"utf-16", "UTF-16LE"},     {"utf-16be", "UTF-16BE"},     {"iso-2022-kr", "replacement"},
      {"cp1251", "windows-1251"}, {"iso-8859-8-i", "ISO-8859-8-I"},
  };
  for (const auto& c : cases) {
    auto e = Encoding::for_label(c.label);
    ASSERT_TRUE(e.has_value()) << c.label;
    EXPECT_EQ(e->name(), c.name) << c.label;
  }
  for (const char* unknown : {"", "utf-7", "latin-1", "windows-1252x", "utf 8"})
    EXPECT_FALSE(Encoding::for_label(unknown).has_value()) << unknown;
  EXPECT_EQ(Encoding::for_label_or_1252("nonsense").name(), "windows-1252");
}

TEST(Encoding, DecodesThroughEachMapping) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"windows-1252", "\x93x\x94\x81", "\u201Cx\u201D\u0081"},
      {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {"windows-1250", "\x8A\xE8", "Šč"},
      {"koi8-r", "\xF0\xD2\xC9", "При"},
      {"macintosh", "\x8E\xA5", "é•"},
      {"iso-8859-2", "\xB1", "ą"},
      {"shift_jis", "\x82\xA0\x93\xFA", "あ日"},
      {"euc-jp", "\xA4\xA2", "あ"},
      {"euc-kr", "\xC7\xD1\xB1\xDB", "한글"},
      // A Hangul syllable only Microsoft's superset of EUC-KR has.
      {"euc-kr", "\x81\x41", "갂"},
      {"gbk", "\xC4\xE3\xBA\xC3", "你好"},
      {"gb18030", "\x81\x30\x81\x30", "\u0080"},
      {"big5", "\xA4\xA4\xA4\xE5", "中文"},
      {"utf-16le", std::string("A\0\x3D\xD8\x00\xDE", 6), "A\U0001F600"},
      {"utf-16be", std::string("\0A", 2), "A"},
      {"replacement", "abc", "\uFFFD"},
      {"replacement", "", ""},
      {"x-user-defined", "a\x80", "a\uF780"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.label, c.bytes), c.text) << c.label;
}

TEST(Encoding, MalformedInputBecomesReplacementCharacter) {
  // A lone lead byte, bytes left unassigned in single-byte pages, an invalid trail.
  EXPECT_EQ(decode("shift_jis", "a\x82"), "a\uFFFD");
  EXPECT_EQ(decode("iso-8859-3", "\xA5"), "\uFFFD");
  EXPECT_EQ(decode("windows-1255", "\xD9"), "\uFFFD");
  EXPECT_EQ(decode("euc-kr", "\xC7"), "\uFFFD");
  EXPECT_EQ(decode("utf-8", "a\xC3"), "a\uFFFD");
  std::string text = decode("big5", "\xFF\xFFok");
  EXPECT_NE(text.find("\uFFFD"), std::string::npos);
  EXPECT_NE(text.find("ok"), std::string::npos);
}

TEST(Encoding, ByteOrderMarkWinsOverTheEncoding) {
  const auto cp1251 = *Encoding::for_label("windows-1251");
  EXPECT_EQ(cp1251.decode(as_bytes("\xEF\xBB\xBF\xC3\xA9")), "é");
  EXPECT_EQ(cp1251.decode(as_bytes(std::string("\xFF\xFE" "A\0", 4))), "A");
  EXPECT_EQ(cp1251.decode(as_bytes(std::string("\xFE\xFF\0A", 4))), "A");
  EXPECT_EQ(cp1251.decode_without_bom(as_bytes("\xEF")), "п");
}

TEST(Encoding, LongInputCrossesConverterChunks) {
  // Many four-byte characters so that surrogate pairs straddle ICU's output chunks.
  std::string bytes, expected;
  for (int i = 0; i < 5000; ++i) {
    bytes += "\x94\x39\xFC\x36";  // gb18030 for U+1F600
    expected += "\U0001F600";
  }
  EXPECT_TRUE(decode("gb18030", bytes) == expected);
}

TEST(CodepageEncoding, MapsWindowsAndMacNumbers) {
  struct Case {
    uint16_t codepage;
    const char* name;
  };
  const Case cases[] = {
      {874, "windows-874"}, {1250, "windows-1250"}, {1251, "windows-1251"}, {1258, "windows-1258"},
      {932, "Shift_JIS"},   {936, "GBK"},           {949, "EUC-KR"},        {950, "Big5"},
      {10000, "macintosh"}, {65001, "UTF-8"},       {0, "windows-1252"},    {1200, "windows-1252"},
      {1259, "windows-1252"}, {20866, "windows-1252"}, {437, "windows-1252"},
  };
  for (const auto& c : cases) EXPECT_EQ(codepage_encoding(c.codepage).name(), c.name) << c.codepage;
}

TEST(Cp437, DecodesZipNameBytes) {
  EXPECT_EQ(tavix_formats::decode_cp437(as_bytes("caf\x82 \x80\xE1\xFE.txt")), "café Çß■.txt");
  EXPECT_EQ(tavix_formats::decode_cp437(as_bytes("plain/name.xml")), "plain/name.xml");
}

}  // namespace

namespace {

TEST(Encoding, NoStateCarriesOverBetweenCalls) {
  // Converters are reused per thread: a call that ends in a shifted state or
  // inside a sequence must leave nothing behind for the next.
  EXPECT_EQ(decode("iso-2022-jp", "\x1B$B"), "");
  EXPECT_EQ(decode("iso-2022-jp", "AB"), "AB");
  EXPECT_EQ(decode("shift_jis", "\x82"), "\uFFFD");
  EXPECT_EQ(decode("shift_jis", "\xB1"), "\uFF71");
  EXPECT_EQ(decode("iso-2022-jp", "\x1B$B\x46\x7C\x1B(Bx"), "日x");
}

}  // namespace
