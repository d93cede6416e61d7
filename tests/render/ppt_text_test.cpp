// PowerPoint 97-2003 text formatting: exceptions, master levels and their
// inheritance, style runs, ruler, links and the symbol and bullet fonts.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "render/ppt/ppt_shapes.hpp"
#include "render/ppt/ppt_text.hpp"
#include "tests/render/ppt_bytes.hpp"

namespace {

using namespace tavix_render;
using namespace tavix_render::ppt_text;
using ppt_bytes::B;
using ppt_bytes::units;

// Entry 1 is the colour of text that names none, entry 6 the colour of links. Entry 3 stands for a
// colour set by a master level. The three differ, so a test can tell which source won.
const std::array<Rgb, 8> kScheme{Rgb{255, 255, 255}, Rgb{0, 0, 0},   Rgb{128, 128, 128}, Rgb{10, 20, 30},
                                 Rgb{0, 128, 128},   Rgb{0, 0, 255}, Rgb{200, 0, 100},   Rgb{128, 0, 128}};
// Formats name a font by its index here. "SYMBOL" in capitals is still expected to be taken as the
// Symbol face, and index 9, used by one bullet case, lies past the list.
const std::vector<std::string> kFonts{"Arial", "SYMBOL", "Wingdings", "Times New Roman", "Monotype Sorts"};

// Without a styles argument there are no master levels, so what a text leaves open falls to the
// defaults, such as size 18.
std::vector<Para> paras(const TextSrc& src, const MasterStyles& styles = {}) {
  return paragraphs(src, kFonts, kScheme, styles);
}

std::string text_of(const Para& p) {
  std::string s;
  for (const tavix_render::Run& r : p.runs) s += r.text;
  return s;
}

// Exceptions: a size-only character format and a bullet paragraph format.
std::vector<uint8_t> cf_size(uint16_t size) { return B().u32(0x20000).u16(size); }
// A mask of zero names no field and no bytes follow it, so the paragraph takes what its level or
// ruler gives.
std::vector<uint8_t> pf_empty() { return B().u32(0); }

// The fields are not stored in the order of their mask bits: the bullet character (0x80) comes
// before its font (0x10), and the tab stops (0x100000) before the font alignment (0x10000). A
// reader that walks the bits upwards would take one field for another.
TEST(PptExceptions, ParagraphFieldsInMaskOrder) {
  // Every field, so the order shows: flags, char, font, size, colour, align,
  // spacing, margins, tab size, tabs, font align, wrap, direction.
  const std::vector<uint8_t> bytes = B()
                                         .u32(0x0F | 0x80 | 0x10 | 0x40 | 0x20 | 0x800 | 0x1000 | 0x2000 | 0x4000 |
                                              0x100 | 0x400 | 0x8000 | 0x100000 | 0x10000 | 0x20000 | 0x200000)
                                         .u16(1)
                                         .u16(0x6C)
                                         .u16(2)
                                         .u16(100)
                                         .u32(0xFE102030)
                                         .u16(1)
                                         .u16(120)
                                         .u16(50)
                                         .u16(static_cast<uint16_t>(-144))
                                         .u16(576)
                                         .u16(288)
                                         .u16(720)
                                         .u16(2)
                                         .u32(1)
                                         .u32(2)
                                         .u16(0)
                                         .u16(0)
                                         .u16(0)
                                         .u8(0xAA);
  size_t pos = 0;
  auto pf = read_pf(bytes, pos);
  ASSERT_TRUE(pf);
  // The closing 0xAA does not belong to the format. Stopping right before it shows that the fields
  // which are only stepped over, such as the two tab stops of four bytes after their count, were
  // given their full width.
  EXPECT_EQ(pos, bytes.size() - 1);
  EXPECT_EQ(pf->bullet, true);
  EXPECT_EQ(pf->bullet_char, 0x6C);
  EXPECT_EQ(pf->bullet_font, 2);
  // The top byte 0xFE marks a direct colour and red is the lowest byte, so 0xFE102030 reads as
  // 0x30, 0x20, 0x10.
  EXPECT_EQ(pf->bullet_color, TextColor(Rgb{0x30, 0x20, 0x10}));
  EXPECT_EQ(pf->align, 1);
  EXPECT_EQ(pf->line_spacing, 120);
  EXPECT_EQ(pf->space_before, 50);
  // Spacing is read as signed: a negative number is a distance in master units, a positive one a
  // percentage.
  EXPECT_EQ(pf->space_after, -144);
  EXPECT_EQ(pf->left_margin, 576);
  EXPECT_EQ(pf->indent, 288);
}

TEST(PptExceptions, PartialParagraphFormats) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // Whether read_pf gives a format at all. A space after that is missing at the end is just left
    // unset. Cut bullet flags, a cut bullet colour or a tab list of 3 stops with 4 bytes instead
    // of 12 void the whole format, because what follows could no longer be placed.
    bool present;
  };
  const Case cases[] = {
      {"cut after bulletSize, spaceAfter asked", B().u32(0x40 | 0x4000).u16(9), true},
      {"cut inside bulletColor", B().u32(0x20).u16(1), false},
      {"cut inside bulletFlags", B().u32(0x2).u8(1), false},
      {"fewer than four mask bytes", B().u16(0), false},
      {"margin past the end, then a tab size", B().u32(0x100 | 0x8000), false},
      {"bullet flag named by mask bit 2 only", B().u32(0x4).u16(1), true},
      {"tab stops running past the end", B().u32(0x100000).u16(3).u32(0), false},
  };
  for (const Case& c : cases) {
    size_t pos = 0;
    auto pf = read_pf(c.bytes, pos);
    EXPECT_EQ(pf.has_value(), c.present) << c.what;
  }
  size_t pos = 0;
  auto pf = read_pf(B().u32(0x40 | 0x4000).u16(9), pos);
  ASSERT_TRUE(pf);
  EXPECT_FALSE(pf->space_after);
  pos = 0;
  // The four low mask bits share one flags word, so bit 0x4 alone brings the word in, and its
  // lowest bit then sets the bullet.
  EXPECT_EQ(read_pf(B().u32(0x4).u16(1), pos)->bullet, true);
}

TEST(PptExceptions, CharacterFormats) {
  // Each style bit needs its own mask bit: the flags word 0x7 has italic set, but the mask does
  // not name it, so italic stays unset and can still be inherited.
  size_t pos = 0;
  const std::vector<uint8_t> all = B()
                                       .u32(0x1 | 0x4 | 0x10000 | 0x200000 | 0x800000 | 0x20000 | 0x40000 | 0x80000)
                                       .u16(0x7)  // bold, italic, underline bits; italic not named
                                       .u16(3)
                                       .u16(9)
                                       .u16(9)
                                       .u16(28)
                                       .u32(0x06000000)
                                       .u16(static_cast<uint16_t>(-25));
  auto cf = read_cf(all, pos);
  ASSERT_TRUE(cf);
  EXPECT_EQ(pos, all.size());
  EXPECT_EQ(cf->bold, true);
  EXPECT_FALSE(cf->italic);
  EXPECT_EQ(cf->underline, true);
  EXPECT_EQ(cf->font, 3);
  // The two nines before the size are further faces. Reading 28 here shows that both were stepped
  // over, since the faces come before the size although one of their mask bits is higher.
  EXPECT_EQ(cf->size, 28);
  EXPECT_EQ(cf->color, TextColor(SchemeIndex{6}));
  EXPECT_EQ(cf->position, -25);

  pos = 0;
  // The top byte of a colour selects a scheme entry, as 6 does above. With 9 there the four bytes
  // are still consumed and the format stays valid, just without a colour.
  auto odd = read_cf(B().u32(0x40000).u32(0x09000000), pos);
  ASSERT_TRUE(odd);
  EXPECT_FALSE(odd->color) << "index 9 is neither a scheme entry nor a colour";
  pos = 0;
  EXPECT_FALSE(read_cf(B().u32(0x20000 | 0x40000).u16(12).u16(0), pos)) << "cut inside the colour";
}

// The later fields of a character exception (the run id of the 2000
// extension, the East Asian and complex-script faces, the 2003 extension)
// are stepped over, so the level after it reads from its own first byte.
TEST(PptMasterLevels, LaterCharacterFieldsAreSteppedOver) {
  // The mask bits of the later fields and the number of bytes they add. The last row is the sum of
  // the others: 4 + 2 + 2 + 4 = 12.
  struct Case {
    const char* what;
    uint32_t mask;
    size_t bytes;
  } cases[] = {
      {"2000 extension", 0x100000, 4},
      {"East Asian face", 0x1000000, 2},
      {"complex-script face", 0x2000000, 2},
      {"2003 extension", 0x4000000, 4},
      {"all four", 0x7100000, 12},
  };
  for (const Case& c : cases) {
    B body;
    body.u16(2).u32(0x800).u16(1).u32(0x20000 | c.mask).u16(24);
    // The filler is not zero on purpose of the check: a byte left unread would become part of the
    // second level's mask and spoil its alignment and size.
    for (size_t i = 0; i < c.bytes; ++i) body.u8(0xEE);
    body.u32(0x800).u16(2).add(cf_size(20));
    auto levels = master_levels(body, false);
    ASSERT_EQ(levels.size(), 2u) << c.what;
    EXPECT_EQ(levels[0].first.align, 1) << c.what;
    EXPECT_EQ(levels[0].second.size, 24) << c.what;
    EXPECT_EQ(levels[1].first.align, 2) << c.what;
    EXPECT_EQ(levels[1].second.size, 20) << c.what;
  }
  size_t pos = 0;
  EXPECT_FALSE(read_cf(B().u32(0x4000000).u16(0), pos)) << "cut inside the 2003 extension";
}

TEST(PptMasterLevels, CountCapAndLevelField) {
  B body;
  // Twelve levels are claimed and present, and nine are kept. The sizes start at 10, so the ninth
  // has 10 + 8 = 18.
  body.u16(12);
  for (int i = 0; i < 12; ++i) body.add(pf_empty()).add(cf_size(static_cast<uint16_t>(10 + i)));
  auto levels = master_levels(body, false);
  ASSERT_EQ(levels.size(), 9u);
  EXPECT_EQ(levels[8].second.size, 18);

  B with;
  with.u16(2);
  // With the second argument true, a 16-bit level number stands before each level's formats. If it
  // were not read, it would be taken for the start of the paragraph mask.
  for (int i = 0; i < 2; ++i) with.u16(static_cast<uint16_t>(i)).add(pf_empty()).add(cf_size(static_cast<uint16_t>(30 + i)));
  levels = master_levels(with, true);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[1].second.size, 31);

  // Damage in the third level keeps the first two.
  B cut;
  // The third level has a sound paragraph format, but its character format asks for a size that is
  // not there. The level is dropped whole, without keeping its first half, and the claimed count
  // of 5 does not matter.
  cut.u16(5).add(pf_empty()).add(cf_size(1)).add(pf_empty()).add(cf_size(2)).add(pf_empty()).u32(0x20000);
  EXPECT_EQ(master_levels(cut, false).size(), 2u);
  // The count decides: with 0 the formats behind it are not read. The single byte in the next
  // check is too short for the count itself.
  EXPECT_TRUE(master_levels(B().u16(0).add(pf_empty()).add(cf_size(1)), false).empty());
  EXPECT_TRUE(master_levels(B().u8(1), false).empty());
}

// In a LevelStyle the first member is the paragraph format and the second the character format. An
// unset value is one the level leaves to its fallback or parent.
LevelStyle level(std::optional<uint16_t> size, std::optional<uint16_t> align = std::nullopt) {
  LevelStyle l;
  l.second.size = size;
  l.first.align = align;
  return l;
}

TEST(PptLevelStyles, InheritanceTable) {
  struct Case {
    const char* what;
    MasterStyles styles;
    uint32_t kind;
    std::vector<std::optional<uint16_t>> sizes;
  };
  // A field is taken from the level itself, then from the fallback type, then from the level
  // above. In the row for type 7 the second level has no size: the fallback's one level is
  // repeated and gives 32, ahead of the 20 of the level above. Type 0x10004 must not be cut to 16
  // bits, as it would then find the styles of type 4.
  const Case cases[] = {
      {"centred title falls back to title", {{0, {level(44)}}}, 6, {44}},
      {"other text has no fallback", {{0, {level(44)}}, {1, {level(32)}}}, 4, {}},
      {"quarter body falls back to body", {{1, {level(32), level(28)}}}, 8, {32, 28}},
      {"own value wins over the fallback", {{1, {level(32)}}, {5, {level(20)}}}, 5, {20}},
      {"fallback past its end repeats its last level", {{1, {level(32)}}, {7, {level(20), level(std::nullopt)}}}, 7,
       {20, 32}},
      {"a deeper level takes its parent's unset fields", {{1, {level(32), level(std::nullopt), level(24)}}}, 1,
       {32, 32, 24}},
      {"an empty fallback list contributes nothing", {{1, {}}, {5, {level(std::nullopt), level(26)}}}, 5,
       {std::nullopt, 26}},
      {"no styles at all", {}, 1, {}},
      {"a text type beyond the map's key range", {{4, {level(12)}}}, 0x10004, {}},
  };
  for (const Case& c : cases) {
    auto got = ppt_shapes::text_style(c.styles, c.kind);
    // The length is asserted first because the loop below indexes the expected sizes by the levels
    // it got.
    ASSERT_EQ(got.size(), c.sizes.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].second.size, c.sizes[i]) << c.what << " level " << i;
  }
  // Field by field: the fallback's align stays under the own level's size.
  MasterStyles mixed{{1, {level(std::nullopt, 2)}}, {5, {level(40)}}};
  auto got = ppt_shapes::text_style(mixed, 5);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first.align, 2);
  EXPECT_EQ(got[0].second.size, 40);
}

TEST(PptParagraphs, CutAtCarriageReturns) {
  // The members are the text, its links, the style bytes, the ruler bytes and the text type. The
  // closing carriage return ends the one paragraph and does not open an empty second one.
  TextSrc five{units(u"Hello\r"), {}, {}, {}, 4};
  auto p = paras(five);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(text_of(p[0]), "Hello");
  EXPECT_EQ(p[0].runs[0].size, 18);
  EXPECT_EQ(p[0].runs[0].color, kScheme[1]);
  EXPECT_EQ(p[0].line_height, 1.2f);
  EXPECT_EQ(p[0].list, ListKind::None);

  // A text without characters still gives one paragraph, so that an empty box has a line; its
  // height comes from the mark size, as there is no run to take it from.
  auto empty = paras(TextSrc{});
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_TRUE(empty[0].runs.empty());
  EXPECT_EQ(empty[0].mark_size, 18);

  auto three = paras(TextSrc{units(u"a\r\rb\vc"), {}, {}, {}, 4});
  ASSERT_EQ(three.size(), 3u);
  // The vertical tab is a line break inside a paragraph and becomes a newline in the text, whereas
  // the two carriage returns cut and leave an empty paragraph between them.
  EXPECT_EQ(text_of(three[2]), "b\nc");
  EXPECT_EQ(three[1].mark_size, 18);
}

// A StyleTextPropAtom: paragraph runs (count, level, format), then
// character runs (count, format).
struct Style {
  // Bytes are appended in the order of the calls, so the para() calls must come before the chars()
  // calls, as in the atom. The counts include the paragraph ends and one end mark after the last
  // character, so a text of 10 characters has paragraph counts that add up to 11.
  B b;
  Style& para(uint32_t count, uint16_t lvl, const std::vector<uint8_t>& pf) {
    b.u32(count).u16(lvl).add(pf);
    return *this;
  }
  Style& chars(uint32_t count, const std::vector<uint8_t>& cf) {
    b.u32(count).add(cf);
    return *this;
  }
};

TEST(PptParagraphs, StyleRunsAndLevels) {
  const MasterStyles styles{{1, {level(40), level(30)}}};
  // Character runs cover only the first 3 of 10 characters.
  Style s;
  s.para(11, 1, pf_empty()).chars(3, cf_size(12));
  // The source keeps just a span, so the bytes need a named vector that lives until paras() has
  // run. The same holds for the other style and ruler vectors in these tests.
  std::vector<uint8_t> style = s.b;
  TextSrc src{units(u"abcdefghij"), {}, std::span<const uint8_t>(style), {}, 1};
  auto p = paras(src, styles);
  ASSERT_EQ(p.size(), 1u);
  ASSERT_EQ(p[0].runs.size(), 2u);
  EXPECT_EQ(p[0].runs[0].text, "abc");
  EXPECT_EQ(p[0].runs[0].size, 12);
  EXPECT_EQ(p[0].runs[1].text, "defghij");
  EXPECT_EQ(p[0].runs[1].size, 30) << "the rest takes level 1's style";

  // A count of 0 stops the paragraph runs: no character run is read.
  Style zero;
  zero.para(0, 0, pf_empty()).chars(11, cf_size(12));
  std::vector<uint8_t> zbytes = zero.b;
  src.style = std::span<const uint8_t>(zbytes);
  p = paras(src, styles);
  ASSERT_EQ(p[0].runs.size(), 1u);
  // Had the character run been read, the size would be 12. Level 0 of the master gives 40.
  EXPECT_EQ(p[0].runs[0].size, 40);

  // An indent level past the levels is lowered to the last one; with no
  // levels at all nothing is looked up.
  Style deep;
  deep.para(11, 7, pf_empty());
  std::vector<uint8_t> dbytes = deep.b;
  src.style = std::span<const uint8_t>(dbytes);
  EXPECT_EQ(paras(src, styles)[0].runs[0].size, 30);
  EXPECT_EQ(paras(src, {})[0].runs[0].size, 18);
  // Type 5 falls back to type 1, and here both lists exist but are empty. There is no last level
  // to lower the indent of 7 to, so the default size applies.
  src.kind = 5;
  EXPECT_EQ(paras(src, MasterStyles{{1, {}}, {5, {}}})[0].runs[0].size, 18);
}

TEST(PptParagraphs, LinksSplitRuns) {
  // Links are half-open ranges: 4 to 9 takes the characters 4 to 8, "o wor", and leaves the "l" at
  // 9 out.
  const std::vector<std::pair<uint32_t, uint32_t>> links{{4, 9}};
  TextSrc src{units(u"hello world"), links, {}, {}, 4};
  auto p = paras(src);
  ASSERT_EQ(p[0].runs.size(), 3u);
  EXPECT_EQ(p[0].runs[0].text, "hell");
  EXPECT_EQ(p[0].runs[1].text, "o wor");
  EXPECT_EQ(p[0].runs[2].text, "ld");
  EXPECT_EQ(p[0].runs[1].color, kScheme[6]);
  EXPECT_TRUE(p[0].runs[1].underline);
  EXPECT_FALSE(p[0].runs[0].underline);
  EXPECT_EQ(p[0].runs[2].color, kScheme[1]);

  // Overlapping, reversed and out-of-text links, and a second list added.
  const std::vector<std::pair<uint32_t, uint32_t>> more{{2, 6}, {9, 3}, {50, 90}};
  TextView view{src.text, links, more, {}, {}, 4};
  p = paragraphs(view, kFonts, kScheme, {});
  std::vector<std::pair<std::string, bool>> got;
  for (const tavix_render::Run& r : p[0].runs) got.emplace_back(r.text, r.underline);
  const std::vector<std::pair<std::string, bool>> want{
      {"he", false}, {"l", true}, {"l", true}, {"o ", true}, {"wor", true}, {"ld", false}};
  EXPECT_EQ(got, want);
}

TEST(PptParagraphs, SymbolFacesAndMarkers) {
  // Font 1 is "SYMBOL": its letters become Greek and the run has no face.
  Style s;
  // Mask bit 0x10000 names the face. The first character is in Symbol and the next three in Arial;
  // the paragraph count of 5 is the four characters and the end mark.
  s.para(5, 0, pf_empty()).chars(1, B().u32(0x10000).u16(1)).chars(3, B().u32(0x10000).u16(0));
  std::vector<uint8_t> style = s.b;
  TextSrc src{{u'a', 0xF061, u'b', 0x07}, {}, std::span<const uint8_t>(style), {}, 4};
  auto p = paras(src);
  ASSERT_EQ(p[0].runs.size(), 2u);
  EXPECT_EQ(p[0].runs[0].text, "\u03B1");
  EXPECT_FALSE(p[0].runs[0].font);
  EXPECT_EQ(p[0].runs[1].text, "\u03B1b") << "U+F061 maps in any face; U+0007 is dropped";
  EXPECT_EQ(p[0].runs[1].font, "Arial");

  // A run's private-use codes are characters of its symbol face (the third
  // face field), else of its own face when that is one of symbols, else of
  // Symbol; its bytes in a face of symbols are that face's characters.
  struct RunCase {
    const char* what;
    std::vector<uint8_t> cf;
    std::u16string text;
    std::string want;
    std::optional<std::string> font;
  };
  // Just the private-use codes go through the symbol face. In the first row "go" stays as it is
  // because its own face is Arial, while in the second the plain "l" turns into a circle because
  // the run's own face is Wingdings. A run whose own face is one of symbols ends up without a font
  // name, as its characters are now ordinary Unicode.
  const RunCase runs[] = {
      {"Wingdings' arrow through the symbol face", B().u32(0x10000 | 0x800000).u16(0).u16(2), u"go \uF0E8 now",
       "go \u2794 now", "Arial"},
      {"Wingdings' arrow in its own face", B().u32(0x10000).u16(2), u"\uF0E8 l", "\u2794 \u25CF", std::nullopt},
      {"Symbol's arrow by default", B().u32(0x10000).u16(0), u"85% \uF0AE 39%", "85% \u2192 39%", "Arial"},
      {"Symbol's implication through the symbol face", B().u32(0x10000 | 0x800000).u16(3).u16(1), u"\uF0DE",
       "\u21D2", "Times New Roman"},
      {"a symbol face of no table keeps Symbol's", B().u32(0x10000 | 0x800000).u16(0).u16(3), u"\uF0AE", "\u2192",
       "Arial"},
  };
  for (const RunCase& c : runs) {
    Style b;
    b.para(static_cast<uint32_t>(c.text.size() + 1), 0, pf_empty()).chars(static_cast<uint32_t>(c.text.size() + 1), c.cf);
    std::vector<uint8_t> bytes = b.b;
    auto got = paras(TextSrc{units(c.text), {}, std::span<const uint8_t>(bytes), {}, 4});
    ASSERT_EQ(got.size(), 1u) << c.what;
    // Mapping a character through another face does not split the run.
    ASSERT_EQ(got[0].runs.size(), 1u) << c.what;
    EXPECT_EQ(got[0].runs[0].text, c.want) << c.what;
    EXPECT_EQ(got[0].runs[0].font, c.font) << c.what;
  }

  struct Case {
    const char* what;
    std::vector<uint8_t> pf;
    char32_t marker;
  };
  // The mask asks for the flags word, the character and the font, in that stored order. A
  // private-use code such as 0xF0A7 is looked up by its low byte 0xA7 in a face of symbols. Codes
  // without a usable form, here 0xFF in Wingdings, a control code or a private-use code in a text
  // face, become the plain bullet U+2022.
  const Case cases[] = {
      {"Wingdings filled circle", B().u32(0x1 | 0x80 | 0x10).u16(1).u16(0x6C).u16(2), 0x25CF},
      {"Wingdings with a private-use code", B().u32(0x1 | 0x80 | 0x10).u16(1).u16(0xF0A7).u16(2), 0x25AA},
      // The small diamond of many decks: U+2B25, which the text faces lack,
      // is shown as the diamond they draw.
      {"Wingdings small diamond", B().u32(0x1 | 0x80 | 0x10).u16(1).u16(0x77).u16(2), 0x25C6},
      {"an arrowhead written as Unicode's own", B().u32(0x1 | 0x80 | 0x10).u16(1).u16(0x2B9A).u16(3), 0x27A2},
      {"Wingdings hand", B().u32(0x1 | 0x80 | 0x10).u16(1).u16(0x41).u16(2), 0x270C},
      {"Wingdings glyph with no form", B().u32(0x1 | 0x80 | 0x10).u16(1).u16(0xFF).u16(2), 0x2022},
      // Monotype Sorts has Zapf Dingbats' layout.
      {"Monotype Sorts filled circle", B().u32(0x1 | 0x80 | 0x10).u16(1).u16(0x6C).u16(4), 0x25CF},
      {"Monotype Sorts arrowhead", B().u32(0x1 | 0x80 | 0x10).u16(1).u16(0xE4).u16(4), 0x27A4},
      {"Monotype Sorts hooked arrow", B().u32(0x1 | 0x80 | 0x10).u16(1).u16(0xE5).u16(4), 0x27A5},
      {"Symbol middle dot", B().u32(0x1 | 0x80 | 0x10).u16(1).u16(0xB7).u16(1), 0x2022},
      {"Symbol letter", B().u32(0x1 | 0x80 | 0x10).u16(1).u16(0x64).u16(1), 0x03B4},
      {"middle dot without a bullet font", B().u32(0x1 | 0x80).u16(1).u16(0xB7), 0x2022},
      {"a control code cleaned up", B().u32(0x1 | 0x80 | 0x10).u16(1).u16(0x05).u16(9), 0x2022},
      {"a private-use code in another face", B().u32(0x1 | 0x80 | 0x10).u16(1).u16(0xF095).u16(3), 0x2022},
      {"a dash in another face stays", B().u32(0x1 | 0x80 | 0x10).u16(1).u16(0x2013).u16(3), 0x2013},
      {"no bullet char", B().u32(0x1).u16(1), 0x2022},
  };
  for (const Case& c : cases) {
    Style b;
    b.para(2, 0, c.pf);
    std::vector<uint8_t> bytes = b.b;
    auto got = paras(TextSrc{units(u"x"), {}, std::span<const uint8_t>(bytes), {}, 4});
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(got[0].bullet, c.marker) << c.what;
    EXPECT_TRUE(got[0].bullet_arial) << c.what;
    // No bullet colour is given in these formats, so the bullet takes the colour of the text.
    EXPECT_EQ(got[0].bullet_color, kScheme[1]) << c.what;
  }
}

TEST(PptSymbolFont, Table) {
  // Codes from 0x7F to 0x9F that are listed here give a bullet, while a low control code and a
  // lone surrogate give a question mark. A digit and a code beyond one byte, 0x2013, come back
  // unchanged.
  const std::pair<uint16_t, char32_t> cases[] = {
      {0x61, 0x03B1}, {0x6A, 0x03D5}, {0x7A, 0x03B6}, {0x41, 0x0391}, {0x4A, 0x03D1}, {0x56, 0x03C2},
      {0x5A, 0x0396}, {0xA3, 0x2264}, {0xB7, 0x2022}, {0xF2, 0x222B}, {0xD6, 0x221A}, {0x31, 0x31},
      {0x10, U'?'},   {0x85, 0x2022}, {0x7F, 0x2022}, {0x94, 0x2022}, {0x9F, 0x2022},   {0xD800, U'?'}, {0xE9, 0x23A1}, {0xE2, 0x00AE}, {0xF0, 0xF0},
      {0x2013, 0x2013}};
  for (auto [code, want] : cases) EXPECT_EQ(symbol_char(code), want) << std::hex << code;
}

TEST(PptParagraphs, SpacingMarginsAndBulletVisibility) {
  struct Case {
    const char* what;
    std::vector<uint8_t> pf;
    std::optional<float> before, after, margin, indent;
    float line;
  };
  // Percentages refer to a line of 1.2 times the text size: with 20 points, 50 percent is 0.5 * 24
  // = 12. Negative spacing is in master units, eight to a point, so -144 is 18 points. The
  // first-line indent is given relative to the margin: 288 and 576 units are 36 and 72 points,
  // hence -36.
  const Case cases[] = {
      {"space before in percent", B().u32(0x2000).u16(50), 12, {}, {}, {}, 1.2f},
      {"space before in master units", B().u32(0x2000).u16(static_cast<uint16_t>(-144)), 18, {}, {}, {}, 1.2f},
      {"space after in percent", B().u32(0x4000).u16(100), {}, 24, {}, {}, 1.2f},
      {"negative line spacing is ignored", B().u32(0x1000).u16(static_cast<uint16_t>(-200)), {}, {}, {}, {}, 1.2f},
      {"line spacing 150 percent", B().u32(0x1000).u16(150), {}, {}, {}, {}, 1.8f},
      {"margin and indent", B().u32(0x100 | 0x400).u16(576).u16(288), {}, {}, 72, -36, 1.2f},
      {"an indent without a margin sets neither", B().u32(0x400).u16(288), {}, {}, {}, {}, 1.2f},
  };
  for (const Case& c : cases) {
    // Two paragraphs of 20-point text; the second one is looked at.
    Style s;
    // The first paragraph is "ab" with its return, the second "cd" with the end mark, three each.
    // The second is the one tested because a first paragraph gets no space before.
    s.para(3, 0, pf_empty()).para(3, 0, c.pf).chars(6, cf_size(20));
    std::vector<uint8_t> bytes = s.b;
    auto p = paras(TextSrc{units(u"ab\rcd"), {}, std::span<const uint8_t>(bytes), {}, 4});
    ASSERT_EQ(p.size(), 2u) << c.what;
    EXPECT_EQ(p[1].space_before, c.before) << c.what;
    EXPECT_EQ(p[1].space_after, c.after) << c.what;
    EXPECT_EQ(p[1].margin_left, c.margin) << c.what;
    EXPECT_EQ(p[1].indent, c.indent) << c.what;
    EXPECT_FLOAT_EQ(*p[1].line_height, c.line) << c.what;
  }
  // Never space before the first paragraph.
  Style first;
  first.para(3, 0, B().u32(0x2000).u16(50));
  std::vector<uint8_t> fbytes = first.b;
  EXPECT_FALSE(paras(TextSrc{units(u"ab"), {}, std::span<const uint8_t>(fbytes), {}, 4})[0].space_before);

  // A white-space paragraph has no bullet and keeps its mark height.
  Style blank;
  // The bullet flag is set and the count of 4 covers two spaces, a tab and the end mark, so the
  // missing bullet is due to the blank text and not to the format.
  blank.para(4, 0, B().u32(0x1).u16(1)).chars(4, cf_size(30));
  std::vector<uint8_t> bbytes = blank.b;
  auto p = paras(TextSrc{units(u"  \t"), {}, std::span<const uint8_t>(bbytes), {}, 4});
  EXPECT_FALSE(p[0].bullet);
  EXPECT_EQ(p[0].mark_size, 30);
}

// An empty paragraph is as high as its end mark: the character run over its
// CR gives the size of its line and of its spacing in percent, before the
// level's size; a CR without a run of its own keeps the level's.
TEST(PptParagraphs, EmptyParagraphTakesItsMarksSize) {
  Style s;
  s.para(3, 0, pf_empty()).para(1, 0, B().u32(0x2000).u16(50)).para(3, 0, pf_empty());
  s.chars(3, cf_size(28)).chars(1, cf_size(12)).chars(3, cf_size(28));
  std::vector<uint8_t> bytes = s.b;
  auto p = paras(TextSrc{units(u"ab\r\rcd"), {}, std::span<const uint8_t>(bytes), {}, 4});
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[1].mark_size, 12);
  ASSERT_TRUE(p[1].space_before);
  // Half of 12 * 1.2 = 14.4. The default size of 18 would give 10.8 and the neighbours' 28 would
  // give 16.8, so the number shows whose size was used.
  EXPECT_FLOAT_EQ(*p[1].space_before, 7.2f);
  EXPECT_FALSE(p[2].mark_size) << "a paragraph with text";

  Style level;
  // The character run ends with the first return, so the second return, which is the whole of the
  // empty paragraph, has no run. The local variable hides the level() helper in this scope.
  level.para(3, 0, pf_empty()).para(4, 0, pf_empty()).chars(3, cf_size(28));
  std::vector<uint8_t> lbytes = level.b;
  auto q = paras(TextSrc{units(u"ab\r\rcd"), {}, std::span<const uint8_t>(lbytes), {}, 4});
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[1].mark_size, 18) << "no run over the CR: the default size";
}

TEST(PptParagraphs, RulerAndMasterColours) {
  // Ruler: level 0 margin 288 and indent 0; level 1 margin 576.
  const std::vector<uint8_t> ruler = B().u32(0x8 | 0x100 | 0x10).u16(288).u16(0).u16(576);
  auto lv = ruler_levels(std::span<const uint8_t>(ruler));
  EXPECT_EQ(lv[0].left_margin, 288);
  EXPECT_EQ(lv[0].indent, 0);
  EXPECT_EQ(lv[1].left_margin, 576);
  EXPECT_FALSE(lv[1].indent);
  // Tab stops whose count cannot be read leave every level empty.
  const std::vector<uint8_t> bad = B().u32(0x4 | 0x8);
  EXPECT_FALSE(ruler_levels(std::span<const uint8_t>(bad))[0].left_margin);
  // A cut margin is left unset.
  const std::vector<uint8_t> cut = B().u32(0x8 | 0x10).u16(100).u8(1);
  lv = ruler_levels(std::span<const uint8_t>(cut));
  EXPECT_EQ(lv[0].left_margin, 100);
  EXPECT_FALSE(lv[1].left_margin);

  LevelStyle body;
  body.first.bullet = true;
  // A margin of 0 is set, not missing, so the test shows that the ruler replaces a master value
  // and does not merely fill a gap.
  body.first.left_margin = 0;
  body.second.color = SchemeIndex{3};
  const MasterStyles styles{{1, {body}}};
  Style s;
  s.para(6, 0, pf_empty());
  std::vector<uint8_t> bytes = s.b;
  auto p = paras(TextSrc{units(u"point"), {}, std::span<const uint8_t>(bytes), std::span<const uint8_t>(ruler), 1},
                 styles);
  EXPECT_EQ(p[0].margin_left, 36) << "the ruler wins over the master";
  // The ruler's indent of 0 lies 36 points left of its margin of 288 / 8 = 36. The bullet below
  // has no character of its own and so gets the default one.
  EXPECT_EQ(p[0].indent, -36);
  EXPECT_EQ(p[0].bullet, 0x2022);
  EXPECT_EQ(p[0].bullet_color, kScheme[3]) << "the level's character colour";
  EXPECT_EQ(p[0].runs[0].color, kScheme[3]);
}

// A text of many paragraphs with a character run and a link on each: the
// runs and links are walked once, not once per paragraph (a quadratic walk
// runs for many minutes here).
TEST(PptParagraphs, ManyRunsAndLinksStayLinear) {
  const size_t n = 60'000;
  std::vector<uint16_t> text;
  Style s;
  std::vector<std::pair<uint32_t, uint32_t>> links;
  for (size_t i = 0; i < n; ++i) {
    // The link covers just the first letter, which makes two runs of each paragraph: the linked
    // "a" and the plain "b".
    links.emplace_back(static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size() + 1));
    text.insert(text.end(), {u'a', u'b', u'\r'});
    // The last count is one higher for the end mark, so the counts add up to three per paragraph
    // plus one.
    s.para(i + 1 < n ? 3 : 4, 0, pf_empty());
  }
  // This needs a second loop because the character runs follow after the last paragraph run. The
  // sizes change from one paragraph to the next, so a walk that slips out of step shows as a wrong
  // size.
  for (size_t i = 0; i < n; ++i) s.chars(3, cf_size(static_cast<uint16_t>(10 + i % 5)));
  s.chars(1, cf_size(9));
  std::vector<uint8_t> bytes = s.b;
  auto p = paras(TextSrc{text, links, std::span<const uint8_t>(bytes), {}, 4});
  ASSERT_EQ(p.size(), n);
  ASSERT_EQ(p[n - 1].runs.size(), 2u);
  EXPECT_TRUE(p[n - 1].runs[0].underline);
  // The last paragraph is where a slip would have added up: its link must still fall on its first
  // letter, and its size is 10 + 59999 % 5 = 14, not the 9 of the end mark.
  EXPECT_EQ(p[n - 1].runs[1].size, 10 + (n - 1) % 5);
}

}  // namespace
