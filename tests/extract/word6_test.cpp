// Word 6/95 text decoded in the code page of each run's font.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "extract/ole.hpp"
#include "tests/extract/office_builders.hpp"

namespace {

using namespace tavix_extract;
using namespace office_test;

std::string text_of(const Bytes& file) {
  auto r = ole::read(file);
  if (auto* f = std::get_if<ReadFailure>(&r)) {
    ADD_FAILURE() << "read failed: " << f->message;
    return {};
  }
  return std::get<DocText>(r).text;
}

Bytes report(const std::string& name) {
  std::ifstream in(std::string(TAVIX_FIXTURES) + "/reports/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Word6Text, EachRunInTheCodePageOfItsFont) {
  struct Case {
    const char* what;
    Bytes file;
    std::vector<std::string> phrases;
  } cases[] = {
      {"Greek style font, a Western run", compound({{"WordDocument", word6_greek().build()}}),
       {"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 caf\u00E9", "\u039F\u03BD\u03BF\u03BC\u03B1\t\u03A4\u03B9\u03BC\u03AE",
        "\u03A4\u03AD\u03BB\u03BF\u03C2"}},
      // Cyrillic fonts (character set 204) under language id 0x0409.
      {"Bug49933.doc", report("Bug49933.doc"),
       {"\u041A\u043E\u043C\u043F\u0430\u043D\u0438\u044F \u0410\u0441\u043A\u0430\u0442 \u041C",
        "\u0410\u043B\u0438\u0433\u043E\u0442\u0435, \u0431\u0435\u043B\u043E\u0435 \u043F/\u0441",
        "\u0412\u043B\u0430\u0434\u0438\u043C\u0438\u0440\u0443 \u0418\u043B\u044C\u0438\u0447\u0443"}},
      // A Western font and a Central European one (238) in one line.
      {"Bug60936.doc", report("Bug60936.doc"), {"4 sk\u00F3re a p\u0159ed 7 lety"}},
      // A symbol inserted from the Symbol font and a letter in its face.
      {"symbols", compound({{"WordDocument", word6_symbols().build()}}), {"at 100\u00B0C, angle \u03B8 (measured)"}},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.file.empty()) << c.what;
    const std::string t = text_of(c.file);
    for (const auto& p : c.phrases) EXPECT_NE(t.find(p), std::string::npos) << c.what << ": " << p << "\n" << t;
    EXPECT_EQ(t.find("\uFFFD"), std::string::npos) << c.what;
  }
}

// A font without a character set of its own falls back on the language's
// code page; a double-byte one keeps one character per byte position, so the
// runs after it keep theirs.
TEST(Word6Text, FallbackAndDoubleByteFonts) {
  struct Case {
    const char* what;
    uint16_t lid;
    std::vector<std::pair<std::string, uint8_t>> fonts;
    std::string text;
    std::vector<std::pair<uint32_t, Bytes>> chars;
    std::string want;
  } cases[] = {
      {"default character set, Russian language", 0x0419, {{"Times New Roman", 1}}, "\xCC\xE8\xF0\r", {{4, {93, 0, 0}}},
       "\u041C\u0438\u0440\n"},
      {"Shift_JIS font, then a Western one", 0x0409, {{"MS Mincho", 128}, {"Arial", 0}}, "\x93\xFA\x96\x7B caf\xE9\r",
       {{4, {93, 0, 0}}, {10, {93, 1, 0}}}, "\u65E5\u672C caf\u00E9\n"},
  };
  for (const auto& c : cases) {
    Word6Doc d;
    d.lid = c.lid;
    d.fonts = c.fonts;
    d.text = c.text;
    d.chars = c.chars;
    EXPECT_EQ(text_of(compound({{"WordDocument", d.build()}})), c.want) << c.what;
  }
}

}  // namespace
