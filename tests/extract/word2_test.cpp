#include "extract/word2.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/extract/word2_builder.hpp"

namespace {

using namespace tavix_extract;

using word2_test::add_pieces;
using word2_test::put32;
using word2_test::Word2;

std::string text_of(const std::vector<uint8_t>& file) {
  auto r = word2::read(file);
  if (!std::holds_alternative<DocText>(r)) {
    ADD_FAILURE() << "failed: " << std::get<ReadFailure>(r).message;
    return {};
  }
  EXPECT_FALSE(std::get<DocText>(r).title.has_value());
  EXPECT_FALSE(std::get<DocText>(r).pages.has_value());
  return std::get<DocText>(r).text;
}

TEST(Word2Text, Conversion) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Hello\rWorld\r", "Hello\nWorld\n"},
      {"a\r\x07" "b\r\x07\r\x07", "a\tb\n"},                 // a table row: the last mark ends the row
      {"\r\x07x", "\tx"},                                     // a cell mark at the very start
      {"p\r\r\x07", "p\n\n"},
      {"a\r\nb", "a\nb"},                                     // CR LF is one paragraph end
      {"a\r\n\x07" "b", "a\tb"},
      {"x\x13 HYPERLINK \"u\" \x14Link\x15y", "xLinky"},
      {"\x13 A \x13 B \x14R\x15 C\x14Res\x15", "Res"},        // a field inside a code part is dropped whole
      {"\x13 A \x14R1 \x13 B \x14R2\x15\x15", "R1 R2"},
      {"\x13 unclosed", ""},
      {"\x14\x15ok", "ok"},
      {"\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},
      {"a\x0C" "b\x0B" "c\td", "a\nb\nc\td"},
      {"a\x07\x01\x02\x0A\x1F" "b", "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(Word2{c.in}.build()), c.out) << c.in;
}

TEST(Word2Text, TextRanges) {
  std::string body(250, 'x');
  body.replace(0, 100, std::string(100, 'm'));
  EXPECT_EQ(text_of(Word2{body, 0, 100}.build()), std::string(100, 'm'));
  EXPECT_EQ(text_of(Word2{body, 0, 0}.build()), body);
  EXPECT_EQ(text_of(Word2{body, 0, 400}.build()), body);

  // A fast-saved file: the pieces give the order, ccpText does not cut them.
  auto fast = Word2{"firstsecond", 0, 3}.build();
  add_pieces(fast, {{{0, 6, 384 + 5}}, {{6, 11, 384}}});
  EXPECT_EQ(text_of(fast), "secondfirst");
  auto no_prc = Word2{"firstsecond"}.build();
  add_pieces(no_prc, {{{0, 5, 384}}}, false);
  EXPECT_EQ(text_of(no_prc), "first");

  // A bad piece table falls back to fcMin..fcMac.
  auto decreasing = Word2{"abc"}.build();
  add_pieces(decreasing, {{{5, 2, 384}}});
  EXPECT_EQ(text_of(decreasing), "abc");
  auto past_end = Word2{"abc"}.build();
  add_pieces(past_end, {{{0, 3, 100000}}});
  EXPECT_EQ(text_of(past_end), "abc");
  auto bad_type = Word2{"abc"}.build();
  add_pieces(bad_type, {{{0, 1, 384}}});
  bad_type[bad_type.size() - 4 - 12 - 3 + 0] = 3;  // the Pcdt byte
  EXPECT_EQ(text_of(bad_type), "abc");
  auto outside = Word2{"abc"}.build();
  add_pieces(outside, {{{0, 1, 384}}});
  put32(outside, 286, 0xFFFFFFF0u);
  EXPECT_EQ(text_of(outside), "abc");
}

TEST(Word2Text, LongTextIsCut) {
  std::string big(5000000, 'a');
  EXPECT_EQ(text_of(Word2{big}.build()).size(), 4194304u);
}

TEST(Word2Text, Failures) {
  auto enc = Word2{"x", 0x0100}.build();
  enc.resize(20);  // nonsense otherwise, and too short for a header
  auto r = word2::read(enc);
  ASSERT_TRUE(std::holds_alternative<ReadFailure>(r));
  EXPECT_EQ(std::get<ReadFailure>(r).kind, ReadFailure::Kind::Encrypted);

  auto header = [](std::vector<uint8_t> f) {
    auto res = word2::read(f);
    ASSERT_TRUE(std::holds_alternative<ReadFailure>(res));
    EXPECT_EQ(std::get<ReadFailure>(res).kind, ReadFailure::Kind::Corrupt);
    EXPECT_EQ(std::get<ReadFailure>(res).message, "the Word document header is damaged");
  };
  auto f = Word2{"x"}.build();
  header(std::vector<uint8_t>(f.begin(), f.begin() + 11));
  header(std::vector<uint8_t>(f.begin(), f.begin() + 40));
  auto backwards = Word2{"abc"}.build();
  put32(backwards, 24, 390);
  put32(backwards, 28, 386);
  header(backwards);
  auto beyond = Word2{"abc"}.build();
  put32(beyond, 28, 5000);
  header(beyond);
}

}  // namespace
