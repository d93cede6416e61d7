#include "extract/ppt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tavix_extract;
using Bytes = std::vector<uint8_t>;

Bytes rec(uint16_t ver, uint16_t type, const Bytes& body, int64_t len = -1) {
  uint32_t l = len < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(len);
  Bytes b = {static_cast<uint8_t>(ver), 0, static_cast<uint8_t>(type & 0xFF), static_cast<uint8_t>(type >> 8),
             static_cast<uint8_t>(l), static_cast<uint8_t>(l >> 8), static_cast<uint8_t>(l >> 16),
             static_cast<uint8_t>(l >> 24)};
  b.insert(b.end(), body.begin(), body.end());
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes container(uint16_t type, std::initializer_list<Bytes> kids) { return rec(0x0F, type, cat(kids)); }
Bytes chars(std::u16string s) {
  Bytes body;
  for (char16_t c : s) {
    body.push_back(c & 0xFF);
    body.push_back(c >> 8);
  }
  return rec(0, 0x0FA0, body);
}
Bytes bytes8(std::string s) { return rec(0, 0x0FA8, Bytes(s.begin(), s.end())); }

std::string text_of(const Bytes& stream) {
  auto r = legacy_ppt::stream_text(stream);
  if (!std::holds_alternative<std::string>(r)) {
    ADD_FAILURE() << std::get<ReadFailure>(r).message;
    return {};
  }
  return std::get<std::string>(r);
}

TEST(PptText, Walk) {
  struct Case {
    const char* what;
    Bytes stream;
    std::string text;
  } cases[] = {
      {"slide list title repeated in a slide",
       container(1000, {container(0x0FF0, {chars(u"Title"), bytes8("Body")}),
                        container(1006, {container(1036, {chars(u"Title")})})}),
       "Title\nBody\n"},
      {"C1 bytes dropped, Latin-1 kept", bytes8("\x93word\x94 caf\xE9"), "word caf\xC3\xA9\n"},
      {"spaces and a return write nothing", cat({bytes8("  \r "), bytes8("x")}), "x\n"},
      {"vertical tab and return are line breaks", chars(u"one\x0Btwo\rthree"), "one\ntwo\nthree\n"},
      {"masters are skipped, notes kept",
       cat({container(0x03F8, {chars(u"Click to edit")}), container(1008, {chars(u"Speaker note")})}),
       "Speaker note\n"},
      {"other atoms are skipped", cat({rec(0, 0x0FA1, Bytes(10, 0x41)), chars(u"A")}), "A\n"},
      {"a later record cut short keeps what came before", cat({chars(u"First"), rec(0, 0x0FA0, {'x', 0}, 50)}),
       "First\n"},
      {"a container longer than the stream is entered", rec(0x0F, 1000, chars(u"In"), 1000), "In\n"},
      {"a master longer than the stream ends the walk", cat({chars(u"a"), rec(0x0F, 0x03F8, chars(u"b"), 999)}),
       "a\n"},
      {"a surrogate pair", chars(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80\n"},
      {"trailing bytes shorter than a header", cat({chars(u"z"), Bytes{1, 2, 3}}), "z\n"},
      {"empty stream", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.stream), c.text) << c.what;
}

TEST(PptText, Damaged) {
  for (const Bytes& s : {Bytes(5, 0), Bytes(7, 0), rec(0, 0x0FA0, {'a', 0}, 100)}) {
    auto r = legacy_ppt::stream_text(s);
    ASSERT_TRUE(std::holds_alternative<ReadFailure>(r));
    EXPECT_EQ(std::get<ReadFailure>(r).message, "the PowerPoint file is damaged");
  }
}

}  // namespace
