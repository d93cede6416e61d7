/*
 * Checks how the bytes of a PDF string become text and glyph widths, from the lowest layer up. The
 * first tests call the byte, glyph-name and CMap functions directly. The font tests write a
 * dictionary as text, add streams where needed, pass it to Font::load and compare what decode
 * returns. Later tests cover predefined CMaps, character collections and embedded font programs,
 * which supply text when a composite font has no ToUnicode map, and the last one covers the UTF-8
 * helpers.
 */
#include "pdf/font.hpp"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <optional>
#include <utility>
#include <vector>
#include <string>

#include "pdf/cid.hpp"
#include "pdf/cmap.hpp"
#include "pdf/encoding.hpp"
#include "pdf/unicode.hpp"
#include "pdf_builder.hpp"

namespace {

using tavix_pdf::cmap::parse_cmap;
using tavix_pdf::encoding::byte_to_char;
using tavix_pdf::encoding::glyph_to_char;
using tavix_pdf::font::Font;

// Lies above 0x10FFFF, the last Unicode code point, so it cannot be mistaken for a real result.
constexpr char32_t kNone = 0xFFFFFFFF;

// Folds a missing character into a plain value, so one EXPECT_EQ per row checks hits and misses
// alike.
char32_t or_none(std::optional<char32_t> c) { return c ? *c : kNone; }

TEST(Encoding, BaseEncodingsMapBytes) {
  struct Case {
    // Base 0 behaves as WinAnsi, 1 as MacRoman and 2 as Standard encoding: byte 0x80 is the euro
    // sign in 0, Ä in 1 and nothing in 2.
    uint8_t base, byte;
    char32_t expected;
  } cases[] = {
      {0, 'A', 'A'}, {0, 0x27, 0x27}, {0, 0x92, 0x2019}, {0, 0x80, 0x20AC}, {0, 0x81, 0x2022},
      {0, 0x8D, 0x2022}, {0, 0x9D, 0x2022}, {0, 0xA0, 0x20}, {0, 0xE9, 0xE9}, {0, 0x1F, kNone},
      {0, 0x7F, kNone}, {0, 0x00, kNone},
      {1, 0x80, 0xC4}, {1, 0xCA, 0xA0}, {1, 0xDB, 0xA4}, {1, 0xF0, kNone}, {1, 0xA5, 0x2022},
      {1, 0xFF, 0x2C7}, {1, 0xD5, 0x2019}, {1, 0x60, 0x60},
      {2, 0x27, 0x2019}, {2, 0x60, 0x2018}, {2, 0xA4, 0x2044}, {2, 0xA9, 0x27}, {2, 0xAE, 0xFB01},
      {2, 0xAF, 0xFB02}, {2, 0xC1, 0x60}, {2, 0xE1, 0xC6}, {2, 0xF5, 0x131}, {2, 0xFB, 0xDF},
      {2, 0xA0, kNone}, {2, 0x80, kNone}, {2, 0xB0, kNone}, {2, 0xFC, kNone}, {2, 0x41, 'A'},
  };
  // The casts to int matter in the message: a uint8_t would be streamed as a raw character.
  for (const auto& c : cases)
    EXPECT_EQ(or_none(byte_to_char(c.base, c.byte)), c.expected)
        << "base " << int(c.base) << " byte " << std::hex << int(c.byte);
}

TEST(Encoding, GlyphNamesGiveCharacters) {
  struct Case {
    // A suffix after a dot is dropped, so "a.sc" is 'a'. After "uni" the first four digits count:
    // "uni004100420043" gives only 'A'. Surrogates, values above 0x10FFFF and too few digits give
    // nothing, and names are case-sensitive: "ADIERESIS" is unknown.
    const char* name;
    char32_t expected;
  } cases[] = {
      {"a", 'a'}, {"Z", 'Z'}, {"a.sc", 'a'}, {"uni0041.alt", 'A'}, {"uni00E9", 0xE9},
      {"uni00e9", 0xE9}, {"uni004100420043", 'A'}, {"uniD800", kNone}, {"uniZZZZ", kNone},
      {"uni+041", 'A'}, {"u1F600", 0x1F600}, {"u0041", 'A'}, {"u110000", kNone}, {"uDFFF", kNone},
      {"u12", kNone}, {"Adieresis", 0xC4}, {"nbspace", 0x20}, {"hyphen", 0x2D}, {"mu", 0xB5},
      {"fraction", 0x2044}, {"space", 0x20}, {"fi", 0xFB01}, {"Euro", 0x20AC}, {"dotlessi", 0x131},
      {"adieresis", 0xE4}, {"ADIERESIS", kNone}, {"g17", kNone}, {".notdef", kNone}, {"", kNone},
      {"zero", '0'}, {"quoteright", 0x2019}, {"periodcentered", 0xB7},
  };
  for (const auto& c : cases) EXPECT_EQ(or_none(glyph_to_char(c.name)), c.expected) << c.name;
}

// Gives a missing code a visible text of its own, so it differs from a code mapped to an empty
// string.
std::string lookup(const tavix_pdf::cmap::CMap& m, uint32_t code) {
  auto t = m.lookup(code);
  return t ? *t : "<none>";
}

// Code 0x11 is both a single entry and inside the range 0x10 to 0x12. The range would give 'b',
// but the single entry wins although the range comes later. The array form assigns by position, so
// 0x21 gets its second item. A name or an empty string as target, a range that runs backwards and
// a CID range leave their codes without text.
TEST(CMap, ReadsCharsRangesAndArrays) {
  auto m = parse_cmap(
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "2 beginbfchar <0003> <0041> <0011> <D83DDE00> endbfchar\n"
      "3 beginbfrange <0010> <0012> <0061> <0020> <0021> [<0041> <0042>] <0030> <0031> /x endbfrange\n"
      "1 beginbfrange <0040> <0041> <> endbfrange\n"
      "1 beginbfrange <0005> <0004> <0061> endbfrange\n"
      "1 begincidrange <0100> <0200> 5 endcidrange\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end");
  // The length comes from the bounds <0000> and <FFFF>, which are two bytes each.
  EXPECT_EQ(m.code_len, 2u);
  struct Case {
    uint32_t code;
    const char* expected;
  } cases[] = {
      {0x03, "A"}, {0x10, "a"}, {0x11, "\xF0\x9F\x98\x80"}, {0x12, "c"}, {0x13, "<none>"},
      {0x20, "A"}, {0x21, "B"}, {0x30, "<none>"}, {0x40, "<none>"}, {0x04, "<none>"},
      {0x150, "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup(m, c.code), c.expected) << std::hex << c.code;
}

TEST(CMap, EdgeCasesOfCodesAndUnits) {
  // Without a code-space range codes are one byte; ranges wrap the last unit.
  auto m = parse_cmap("beginbfrange <FE> <FF> <00FFFFFF> endbfrange beginbfchar <01> <D800> endbfchar");
  EXPECT_EQ(m.code_len, 1u);
  // The target holds two UTF-16 units, 0x00FF and 0xFFFF. Code 0xFE is the first of the range and
  // takes them unchanged.
  EXPECT_EQ(lookup(m, 0xFE), "\xC3\xBF\xEF\xBF\xBF");
  // One step further the last unit wraps from 0xFFFF to 0 with no carry into the first. The NUL is
  // added as a counted string because a literal would end there.
  EXPECT_EQ(lookup(m, 0xFF), std::string("\xC3\xBF") + std::string(1, '\0'));
  // A lone high surrogate becomes U+FFFD.
  EXPECT_EQ(lookup(m, 0x01), "\xEF\xBF\xBD");

  // A later bfchar for the same code wins; code-space ranges count at most 4 bytes.
  auto n = parse_cmap("begincodespacerange <00> <FF> <0000000000> <FFFFFFFFFF> endcodespacerange "
                      "beginbfchar <41> <0058> <41> <0059> endbfchar");
  EXPECT_EQ(n.code_len, 4u);
  EXPECT_EQ(lookup(n, 0x41), "Y");

  EXPECT_TRUE(parse_cmap("garbage ( unterminated").empty());
  // Units are read high byte first, and an odd byte at the end is dropped.
  EXPECT_EQ(tavix_pdf::cmap::units_of("\x01\x02\x03"), (std::vector<uint16_t>{0x0102}));
}

TEST(CMap, StopsAfterTheEntryCap) {
  // Blocks of 40,000 entries: the third passes the cap, so the fourth is not read.
  std::string big;
  // No code repeats, so the number of stored singles equals the number of entries read.
  uint32_t code = 0x10000;
  for (int block = 0; block < 4; ++block) {
    big += "beginbfchar ";
    for (int i = 0; i < 40000; ++i) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "<%08X> <0041> ", code++);
      big += buf;
    }
    big += "endbfchar\n";
  }
  auto m = parse_cmap(big);
  // The cap is tested between blocks, not within one: the third block is stored whole, which gives
  // 3 * 40,000 entries. The two lookups below sit on either side of that edge.
  EXPECT_EQ(m.singles.size(), 120000u);
  EXPECT_EQ(lookup(m, 0x10000 + 119999), "A");
  EXPECT_EQ(lookup(m, 0x10000 + 120000), "<none>");
}

// Fonts are read from dictionaries made in an empty qpdf document.
class FontTest : public ::testing::Test {
 protected:
  // The document must exist before a test parses text or makes streams in it.
  void SetUp() override { q.emptyPDF(); }
  QPDFObjectHandle dict(const std::string& text) { return QPDFObjectHandle::parse(&q, text); }
  // The map is attached after parsing because a stream cannot be written inside a dictionary's
  // text.
  QPDFObjectHandle with_cmap(const std::string& text, const std::string& cmap) {
    auto d = dict(text);
    d.replaceKey("/ToUnicode", q.makeIndirectObject(q.newStream(cmap)));
    return d;
  }
  // A glyph without a character adds nothing here, so an empty result does not mean that no glyphs
  // were decoded; widths_of shows those.
  static std::string text_of(const Font& f, const std::string& bytes) {
    std::string s;
    for (auto& g : f.decode(bytes)) s += g.text;
    return s;
  }
  static std::vector<double> widths_of(const Font& f, const std::string& bytes) {
    std::vector<double> w;
    for (auto& g : f.decode(bytes)) w.push_back(g.width);
    return w;
  }
  QPDF q;
};

// Without an /Encoding, TrueType starts from WinAnsi and other simple fonts from Standard, where
// the quote byte is U+2019. An unknown /BaseEncoding falls back to the same default, but an
// unusable /Encoding gives no text at all. In /Differences a number sets the next byte and each
// name moves on by one: after 128, /g17 takes 129 and yields nothing, and /uni00E9 takes 130. A
// start of -5 counts as 0, so /B lands on byte 0.
TEST_F(FontTest, SimpleFontsChooseTheirEncoding) {
  struct Case {
    const char* dict;
    // A std::string rather than a literal pointer, since one row contains a NUL byte.
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"<< /Subtype /TrueType >>", "\x92", "\xE2\x80\x99"},
      {"<< /Subtype /Type1 >>", "'", "\xE2\x80\x99"},
      {"<< >>", "`", "\xE2\x80\x98"},
      {"<< /Subtype /Type1 /Encoding /WinAnsiEncoding >>", "'\x80", "'\xE2\x82\xAC"},
      {"<< /Subtype /Type1 /Encoding /MacRomanEncoding >>", "\x80", "\xC3\x84"},
      {"<< /Subtype /Type1 /Encoding /Identity-H >>", "abc", ""},
      {"<< /Subtype /Type1 /Encoding 5 >>", "abc", ""},
      {"<< /Subtype /Type1 /Encoding << /BaseEncoding /WinAnsiEncoding /Differences "
       "[128 /Adieresis /g17 /uni00E9] >> >>", "\x80\x81\x82", "\xC3\x84\xC3\xA9"},
      {"<< /Subtype /Type1 /Encoding << /Differences [65 /a.sc /uni0041.alt 300 /x -5 /B] >> >>",
       std::string("AB\0", 3), "aAB"},
      {"<< /Subtype /TrueType /Encoding << /BaseEncoding /Bogus >> >>", "\x92", "\xE2\x80\x99"},
      {"<< /Subtype /Type1 /Encoding << /Differences [32 /space 33 /u1F600] >> >>", " !",
       " \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    Font f = Font::load(dict(c.dict), 1 << 20);
    EXPECT_EQ(text_of(f, c.bytes), c.expected) << c.dict;
  }
}

TEST_F(FontTest, SimpleFontWidths) {
  Font plain = Font::load(dict("<< /Subtype /Type1 >>"), 1 << 20);
  // Widths are in thousandths of the font size; with no width data at all a simple font uses 0.6.
  EXPECT_EQ(widths_of(plain, "a"), std::vector<double>{0.6});

  Font f = Font::load(dict("<< /Subtype /Type1 /FirstChar 65 /Widths [500 /x 700] "
                           "/FontDescriptor << /MissingWidth 250 >> >>"),
                      1 << 20);
  // 'A' and 'C' have numbers. 'B' meets a name in the array and 'D' lies past its end, so both
  // take /MissingWidth.
  EXPECT_EQ(widths_of(f, "ABCD"), (std::vector<double>{0.5, 0.25, 0.7, 0.25}));

  Font high = Font::load(dict("<< /FirstChar 254 /Widths [100 200 300] >>"), 1 << 20);
  // The third width would belong to code 256, which no byte can reach.
  EXPECT_EQ(widths_of(high, "\xFE\xFF"), (std::vector<double>{0.1, 0.2}));
  Font neg = Font::load(dict("<< /FirstChar -3.7 /Widths [100] >>"), 1 << 20);
  // A negative /FirstChar counts as 0.
  EXPECT_EQ(widths_of(neg, std::string(1, '\0')), std::vector<double>{0.1});
}

TEST_F(FontTest, ToUnicodeComesBeforeTheEncoding) {
  Font f = Font::load(with_cmap("<< /Subtype /Type1 >>", "beginbfchar <41> <0058> endbfchar"), 1 << 20);
  // 'B' is not in the map, so it falls back to the font's encoding instead of vanishing.
  EXPECT_EQ(text_of(f, "AB"), "XB");

  // A map without any mapping counts as absent; one over the cap too.
  Font empty = Font::load(with_cmap("<< /Subtype /Type0 >>", "begincodespacerange <00> <FF> endcodespacerange"), 1 << 20);
  EXPECT_FALSE(empty.to_unicode.has_value());
  // The one-byte code space goes with the ignored map, and the composite default of two bytes
  // applies.
  EXPECT_EQ(empty.code_len, 2u);
  Font capped = Font::load(with_cmap("<< /Subtype /Type1 >>", "beginbfchar <41> <0058> endbfchar"), 10);
  // The map is longer than the 10 bytes allowed here, so 'A' is read through the encoding.
  EXPECT_EQ(text_of(capped, "A"), "A");
}

TEST_F(FontTest, CompositeFonts) {
  Font f = Font::load(with_cmap("<< /Subtype /Type0 /Encoding /Identity-H >>",
                                "begincodespacerange <0000> <FFFF> endcodespacerange "
                                "beginbfchar <0003> <0041> endbfchar"),
                      1 << 20);
  EXPECT_EQ(text_of(f, std::string("\x00\x03\x00\x03\x00", 5)), "AA");
  // A single byte left at the end is no code and makes no glyph.
  EXPECT_EQ(f.decode(std::string("\x00\x03\x00", 3)).size(), 1u);

  Font widths = Font::load(
      dict("<< /Subtype /Type0 /DescendantFonts [<< /W [1 [500 /x 700] 10 20 250] >>] >>"), 1 << 20);
  EXPECT_EQ(widths.code_len, 2u);
  EXPECT_EQ(text_of(widths, std::string("\x00\x01", 2)), "");
  // The name /x still takes its place in the list: CID 2 gets the default of 1.0 and 700 goes to
  // CID 3. The range 10 to 20 includes both ends, and 21 is back at the default.
  EXPECT_EQ(widths_of(widths, std::string("\x00\x01\x00\x02\x00\x03\x00\x0A\x00\x14\x00\x15", 12)),
            (std::vector<double>{0.5, 1.0, 0.7, 0.25, 0.25, 1.0}));

  Font dw = Font::load(dict("<< /Subtype /Type0 /DescendantFonts [<< /DW 300 /W [5 /x 7] >>] >>"), 1 << 20);
  // The malformed /W entry sets nothing, so CID 5 keeps the /DW width.
  EXPECT_EQ(widths_of(dw, std::string("\x00\x05", 2)), std::vector<double>{0.3});

  Font one_byte = Font::load(with_cmap("<< /Subtype /Type0 >>", "beginbfchar <41> <0061> endbfchar"), 1 << 20);
  // A map that has entries but no code space sets one-byte codes even for a composite font.
  EXPECT_EQ(one_byte.code_len, 1u);
  EXPECT_EQ(text_of(one_byte, "AA"), "aa");

  // A range entry covers at most 65,536 codes; the map stops near 100,000.
  Font wide = Font::load(dict("<< /Subtype /Type0 /DescendantFonts [<< /W [0 4000000000 100 "
                              "70000 200000 200 300000 [1 2]] >>] >>"),
                         1 << 20);
  // The first range is cut to 0 to 65535 and the second to 70000 to 135535. Together they pass
  // 100,000, so the entry for 300000 is not read.
  EXPECT_EQ(wide.cid_widths.size(), 65536u + 65536u);
  EXPECT_EQ(wide.cid_widths.count(300000), 0u);
}


TEST(CidText, GlyphCharsFromTheEmbeddedCmapTable) {
  using tavix_pdf::cid::glyph_chars;
  const std::vector<std::pair<char32_t, uint16_t>> chars = {{U'Z', 1}, {U'a', 2}, {U'\u017C', 3}, {U'\U0001F600', 4}};
  auto twelve = glyph_chars(tavix_pdf_test::sfnt_with_cmap(chars, true));
  // The pairs go in as character and glyph; the result is keyed by glyph.
  EXPECT_EQ(twelve.size(), 4u);
  EXPECT_EQ(twelve[3], U'\u017C');
  EXPECT_EQ(twelve[4], U'\U0001F600');
  // Format 4 holds only the basic plane; the emoji does not fit it.
  auto four = glyph_chars(tavix_pdf_test::sfnt_with_cmap({chars.begin(), chars.begin() + 3}, false));
  EXPECT_EQ(four.size(), 3u);
  EXPECT_EQ(four[1], U'Z');
  EXPECT_EQ(four[2], U'a');
  // Truncated or foreign programs give nothing, without reading past them.
  std::string whole = tavix_pdf_test::sfnt_with_cmap(chars, true);
  for (size_t cut = 0; cut < whole.size(); cut += 7) EXPECT_LE(glyph_chars(whole.substr(0, cut)).size(), 4u);
  EXPECT_TRUE(glyph_chars("OTTO not a font at all").empty());
}

TEST(CidText, PredefinedCMapsAndCollections) {
  using namespace tavix_pdf::cid;
  auto rksj = predefined("90ms-RKSJ-H");
  // Stops the test here, as the lines below dereference the result.
  ASSERT_TRUE(rksj) << "poppler-data's CMaps are missing";
  uint32_t code = 0;
  // The literal is split because 'A' is a hex digit and would be taken into the \xFA escape.
  const std::string sjis = "\x93\xFA" "A";
  // next returns how many bytes the code took and stores its value in the last argument: two for
  // 0x93FA, then one for 'A'.
  EXPECT_EQ(rksj->next(sjis, 0, code), 2u);
  EXPECT_EQ(code, 0x93FAu);
  EXPECT_EQ(rksj->cid(code, 2), 3284u);
  EXPECT_EQ(rksj->next(sjis, 2, code), 1u);
  EXPECT_EQ(rksj->cid(code, 1), 264u);
  // "...-V" builds on "...-H" through usecmap.
  auto vertical = predefined("90ms-RKSJ-V");
  ASSERT_TRUE(vertical);
  EXPECT_EQ(vertical->cid(0x93FA, 2), 3284u);
  for (const char* bad : {"../../etc/passwd", "", ".hidden", "no-such-cmap"}) EXPECT_FALSE(predefined(bad)) << bad;

  auto japan = collection("Japan1");
  ASSERT_TRUE(japan);
  EXPECT_EQ((*japan)[3284], U'\u65E5');
  EXPECT_EQ((*japan)[264], U'A');
  EXPECT_FALSE(collection("Identity"));
  EXPECT_FALSE(collection("../Japan1"));
}

TEST_F(FontTest, CompositeFontsWithoutToUnicodeUseTheirCollectionOrTheirGlyphs) {
  const std::string japan =
      "/DescendantFonts [<< /Subtype /CIDFontType0 /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) "
      "/Supplement 6 >> /W [264 [250]] >>]";
  // Identity-H: the codes are the collection's CIDs.
  Font identity = Font::load(dict("<< /Subtype /Type0 /Encoding /Identity-H " + japan + " >>"), 1 << 20);
  // The codes are CIDs 3284, 3722, 1 and 1952.
  EXPECT_EQ(text_of(identity, std::string("\x0C\xD4\x0E\x8A\x00\x01\x07\xA0", 8)), "\u65E5\u672C \u8A9E");
  // A predefined CMap of mixed code lengths; widths follow the CID.
  Font sjis = Font::load(dict("<< /Subtype /Type0 /Encoding /90ms-RKSJ-H " + japan + " >>"), 1 << 20);
  EXPECT_EQ(text_of(sjis, "\x93\xFA\x96\x7B" "A\x8C\xEA"), "\u65E5\u672CA\u8A9E");
  // 'A' is code 0x41 but CID 264, the one /W lists, so it is 0.25 wide.
  EXPECT_EQ(widths_of(sjis, "\x93\xFA" "A"), (std::vector<double>{1.0, 0.25}));
  // A CMap written in the file, building on a predefined one.
  auto embedded = dict("<< /Subtype /Type0 " + japan + " >>");
  embedded.replaceKey("/Encoding", q.makeIndirectObject(q.newStream(
                                       "/90ms-RKSJ-H usecmap 1 begincodespacerange <FF> <FF> endcodespacerange "
                                       "1 begincidchar <FF> 1952 endcidchar")));
  // 0xFF comes from the file's own CMap as CID 1952, while 0x93FA is still found in the base CMap.
  EXPECT_EQ(text_of(Font::load(embedded, 1 << 20), "\xFF\x93\xFA"), "\u8A9E\u65E5");
  // A ToUnicode map still comes first.
  auto mapped = with_cmap("<< /Subtype /Type0 /Encoding /Identity-H " + japan + " >>",
                          "begincodespacerange <0000> <FFFF> endcodespacerange beginbfchar <0CD4> <0058> endbfchar");
  EXPECT_EQ(text_of(Font::load(mapped, 1 << 20), std::string("\x0C\xD4", 2)), "X");

  // A TrueType-based font of its own glyph order: its 'cmap' table, through
  // the CIDToGIDMap when there is one.
  const std::string polish = tavix_pdf_test::sfnt_with_cmap(
      {{U'Z', 1}, {U'a', 2}, {U'\u017C', 3}, {U'\u00F3', 4}, {U'\u0142', 5}, {U'\u0107', 6}}, false);
  auto truetype = [&](bool with_map) {
    auto d = dict("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType2 "
                  "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] >>");
    // The handle refers to the dictionary inside d, so the keys set on it below become part of the
    // font.
    auto descendant = d.getKey("/DescendantFonts").getArrayItem(0);
    auto fd = QPDFObjectHandle::newDictionary();
    fd.replaceKey("/FontFile2", q.makeIndirectObject(q.newStream(polish)));
    descendant.replaceKey("/FontDescriptor", fd);
    // CIDs 10 to 15 draw glyphs 1 to 6.
    std::string map(32, '\0');
    // Each CID has two bytes, high byte first: CID 10 puts 1 into byte 21 and CID 15 puts 6 into
    // byte 31.
    for (int cid = 10; cid < 16; ++cid) map[2 * cid + 1] = static_cast<char>(cid - 9);
    if (with_map) descendant.replaceKey("/CIDToGIDMap", q.makeIndirectObject(q.newStream(map)));
    return Font::load(d, 1 << 20);
  };
  EXPECT_EQ(text_of(truetype(false), std::string("\0\1\0\2\0\3\0\4\0\2\0\5\0\6", 14)), "Za\u017C\u00F3a\u0142\u0107");
  // CID 1 has a zero entry in the map, and glyph 0 has no character, so the last code adds
  // nothing.
  EXPECT_EQ(text_of(truetype(true), std::string("\0\x0A\0\x0B\0\x0C\0\x01", 8)), "Za\u017C");
}

TEST_F(FontTest, OpenTypeCffFontsFindTheirGlyphsThroughTheCharset) {
  using namespace tavix_pdf_test;
  // Glyphs 1 to 3 are CIDs 500, 501 and 700 and draw Ł, ó and ź.
  const std::string cff = cid_keyed_cff({500, 501, 700});
  auto glyphs = tavix_pdf::cid::cff_cid_glyphs(cff);
  ASSERT_TRUE(glyphs);
  EXPECT_EQ(glyphs->at(700), 3u);
  const std::string program = sfnt(0x4F54544F, {{"CFF ", cff}, {"cmap", cmap_table({{U'\u0141', 1}, {U'\u00F3', 2}, {U'\u017A', 3}}, false)}});
  // The same function takes a bare CFF table or a whole font file around it.
  EXPECT_EQ(tavix_pdf::cid::cff_cid_glyphs(program)->size(), 3u);
  auto d = dict("<< /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /Subtype /CIDFontType0 "
                "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> >>] >>");
  auto fd = QPDFObjectHandle::newDictionary();
  fd.replaceKey("/FontFile3", q.makeIndirectObject(q.newStream(program)));
  d.getKey("/DescendantFonts").getArrayItem(0).replaceKey("/FontDescriptor", fd);
  // The codes are CIDs 500, 501, 700 and 3. The last is not in the charset and gives no text,
  // although a glyph 3 exists: a CID is not used as a glyph number here.
  EXPECT_EQ(text_of(Font::load(d, 1 << 20), std::string("\x01\xF4\x01\xF5\x02\xBC\x00\x03", 8)), "\u0141\u00F3\u017A");
  // Cut programs never read past their end.
  for (size_t cut = 0; cut < cff.size(); ++cut) (void)tavix_pdf::cid::cff_cid_glyphs(cff.substr(0, cut));
}

TEST(Unicode, TrimsUnicodeWhiteSpace) {
  using tavix_pdf::unicode::trim;
  // Ideographic and no-break spaces count as white space at the ends, while the space between the
  // letters stays.
  EXPECT_EQ(trim("\xE3\x80\x80 a b\xC2\xA0\t\n"), "a b");
  EXPECT_EQ(trim("\xC2\xA0"), "");
  EXPECT_EQ(tavix_pdf::unicode::trim_end("  x \xE2\x80\xA8"), "  x");
  // Each bad byte becomes its own U+FFFD, both for the overlong pair C0 80 and for the sequence
  // cut off after E2 82.
  EXPECT_EQ(tavix_pdf::unicode::sanitize_utf8("a\xC0\x80" "b\xE2\x82"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
