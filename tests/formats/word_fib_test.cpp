#include "formats/word_fib.hpp"

#include <gtest/gtest.h>

#include "tests/extract/office_builders.hpp"

namespace {

using namespace tavix_formats::word;
using office_test::Bytes;
using office_test::clx;
using office_test::put32;

TEST(WordFib, Head) {
  struct Case {
    Bytes w;
    std::optional<Error> error;
  } cases[] = {
      {Bytes{0xEC}, Error::HeaderDamaged},
      {Bytes{0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Error::NotWord},
      {Bytes{0xEC, 0xA5, 0xC1}, Error::HeaderDamaged},
      {Bytes{0xDC, 0xA5, 0x65, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x03}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto h = fib_head(c.w);
    if (c.error) {
      ASSERT_FALSE(h.ok());
      EXPECT_EQ(h.error(), *c.error);
    } else {
      ASSERT_TRUE(h.ok());
      EXPECT_FALSE(h->word97());
      EXPECT_TRUE(h->complex());
      EXPECT_TRUE(h->encrypted());
      EXPECT_TRUE(h->table1());
    }
  }
}

TEST(WordFib, Word97Fields) {
  Bytes w = office_test::word97(0, {}, 77, 88);
  put32(w, 64 + 12, 1234);  // ccpText in FibRgLw
  auto f = fib97(w);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->base, 152u);
  EXPECT_EQ(f->ccp_text, 1234u);
  EXPECT_EQ(f->fc_clx, 77u);
  EXPECT_EQ(f->lcb_clx, 88u);
  EXPECT_EQ(fc_lcb(w, *f, 33)->fc, 77u);
  EXPECT_FALSE(fc_lcb(w, *f, 200).has_value());
  // csw so large that its words leave the stream.
  Bytes big = w;
  office_test::put16(big, 32, 0xFFFF);
  EXPECT_EQ(fib97(big).error(), Error::HeaderDamaged);
  w.resize(152 + 273);
  EXPECT_EQ(fib97(w).error(), Error::HeaderDamaged);
}

TEST(WordFib, PieceTable) {
  struct Case {
    const char* what;
    Bytes clx;
    std::optional<std::vector<std::pair<uint64_t, uint32_t>>> pieces;  // (chars, fc)
  } cases[] = {
      {"two Prc blocks, then the Pcdt", clx({{0, 5, 0x40000800}, {5, 9, 2000}}, {2, 0}),
       std::vector<std::pair<uint64_t, uint32_t>>{{5, 0x40000800}, {4, 2000}}},
      {"decreasing positions count 0", clx({{7, 3, 1}}), std::vector<std::pair<uint64_t, uint32_t>>{{0, 1}}},
      {"a Pcdt of length 4", clx({}), std::vector<std::pair<uint64_t, uint32_t>>{}},
      {"empty", Bytes{}, std::nullopt},
      {"only Prc blocks", Bytes{1, 1, 0, 9, 1, 0, 0}, std::nullopt},
      {"unknown first byte", Bytes{3, 0, 0, 0, 0}, std::nullopt},
      {"short Prc head", Bytes{1, 0}, std::nullopt},
      {"Pcdt length not 4 + 12n", [] { auto c = clx({{0, 1, 0}}); put32(c, 1, 15); return c; }(), std::nullopt},
      {"Pcdt longer than the CLX", [] { auto c = clx({{0, 1, 0}}); c.pop_back(); return c; }(), std::nullopt},
      {"Pcdt length below 4", Bytes{2, 3, 0, 0, 0, 1, 2, 3}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = piece_table(c.clx);
    if (!c.pieces) {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error(), Error::TextTableDamaged) << c.what;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.what;
    std::vector<std::pair<uint64_t, uint32_t>> got;
    for (const auto& p : *r) got.push_back({p.chars, p.fc});
    EXPECT_EQ(got, *c.pieces) << c.what;
  }
  EXPECT_EQ(piece_start97(0x40000000 | 2048), 1024u);
  EXPECT_TRUE(piece_is_8bit97(0x40000000));
  EXPECT_EQ(piece_start97(2048), 2048u);
}

TEST(WordFib, PieceCharacters) {
  using Chars = std::vector<char32_t>;
  Bytes w = office_test::utf16le(u"a\U0001F600\xD800" u"b\xDC00");
  office_test::append(w, office_test::bytes("\x80z"));
  struct Case {
    const char* what;
    uint64_t start, count;
    bool utf16;
    uint64_t room;
    std::optional<Chars> want;  // nothing: TextCutShort
  };
  const Case cases[] = {
      {"astral then U+0000, unpaired surrogates", 0, 6, true, 100, Chars{'a', 0x1F600, 0, 0xFFFD, 'b', 0xFFFD}},
      {"a pair cut by the room", 0, 6, true, 2, Chars{'a', 0xFFFD}},
      {"8-bit as windows-1252", 12, 2, false, 100, Chars{0x20AC, 'z'}},
      {"room 0", 12, 2, false, 0, Chars{}},
      {"past the end", 12, 3, false, 100, std::nullopt},
      {"UTF-16 past the end", 10, 3, true, 100, std::nullopt},
      {"a count that overflows", 0, UINT64_MAX, true, 100, std::nullopt},
  };
  for (const auto& c : cases) {
    Chars out;
    auto r = append_chars(w, c.start, c.count, c.utf16, out, c.room);
    if (!c.want) {
      ASSERT_FALSE(r.ok()) << c.what;
      EXPECT_EQ(r.error(), Error::TextCutShort) << c.what;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.what;
    EXPECT_EQ(out, *c.want) << c.what;
  }
}

TEST(WordFib, PlcPositions) {
  Bytes plc;
  for (uint32_t v : {0u, 10u, 25u}) put32(plc, plc.size(), v);
  plc.resize(plc.size() + 2 * 6, 0);  // two 6-byte entries
  EXPECT_EQ(plc_positions(plc, 6), (std::vector<uint32_t>{0, 10, 25}));
  EXPECT_EQ(plc_positions(Bytes{1, 0, 0, 0}, 0), (std::vector<uint32_t>{1}));
  EXPECT_FALSE(plc_positions(Bytes{1, 2, 3}, 0).has_value());
  Bytes down;
  for (uint32_t v : {5u, 4u}) put32(down, down.size(), v);
  EXPECT_FALSE(plc_positions(down, 0).has_value());
}

}  // namespace
