// The .doc block walk: fields, special characters, tables, breaks, pictures,
// lists, sections, headers and footers, text boxes.
#include <gtest/gtest.h>

#include "render/doc/reader.hpp"
#include "render/readers.hpp"
#include "tests/render/doc_builder.hpp"
#include "tests/render/fixture_file.hpp"
#include "tests/render/metafile_bytes.hpp"
#include "tests/render/officeart_records.hpp"

namespace {

using namespace tavix_render;
using namespace tavix_render::legacy_doc;
using doc_test::Bytes;
using doc_test::cat;
using doc_test::sprm;
using doc_test::sprm16;
using doc_test::sprm8;
using doc_test::u16;
using doc_test::u32;
using render_fixture::text_of;

Chars chars_of(const std::u32string& s) { return Chars(s.begin(), s.end()); }

// One story walked without any properties, as in a Word 6 file.
std::vector<Block> plain_blocks(const std::u32string& s) {
  Budget budget;
  Look look;
  look.budget = &budget;
  Chars c = chars_of(s);
  return build_blocks(c, look, 0);
}

const Flow& flow_of(const RenderResult<Document>& r) { return std::get<Flow>(r->content); }

TEST(WordBinFields, Rules) {
  struct Case {
    const char* what;
    std::u32string text;
    std::string want;  // the first paragraph's text
  };
  std::vector<Case> cases = {
      {"PAGE shows the page number mark", U"p \x13 PAGE \\* MERGEFORMAT \x14" U"12\x15.", "p \xEE\x80\x80."},
      {"page in lower case", U"\x13page\x14" U"1\x15", "\xEE\x80\x80"},
      {"NUMPAGES shows the count mark", U"of \x13NUMPAGES\x14" U"3\x15", "of \xEE\x80\x81"},
      {"PAGE with an empty result shows nothing", U"a\x13 PAGE \x14\x15" U"b", "ab"},
      {"an ordinary field shows its result", U"\x13 REF x \x14Result\x15", "Result"},
      {"a field without a separator shows nothing", U"a\x13 DATE \x15" U"b", "ab"},
      {"a nested field in an instruction is hidden",
       U"\x13 HYPERLINK \x13 PAGE \x14" U"3\x15 x\x14link\x15", "link"},
      {"the nested field does not reach the outer instruction", U"\x13 \x13 X \x14 PAGE \x15 \x14r\x15", "r"},
      {"stray separators and ends are ignored", U"a\x15" U"b\x14" U"c", "abc"},
      {"line break, hyphen, no-break space", U"a\x0B" U"b\x1E" U"c\xA0" U"d", "a\nb-c d"},
      {"optional hyphen and controls dropped", U"a\x1F" U"b\x02\x03" U"c", "abc"},
      {"outside the basic plane then U+0000", std::u32string{U'\U0001F600', 0, U'x'}, "\xF0\x9F\x98\x80x"},
      {"tabs kept", U"a\tb", "a\tb"},
  };
  for (const auto& c : cases) {
    auto blocks = plain_blocks(c.text + U"\r");
    ASSERT_FALSE(blocks.empty()) << c.what;
    EXPECT_EQ(text_of(blocks[0]), c.want) << c.what;
  }
}

TEST(WordBinFields, DeepFieldsAreCountedNotScanned) {
  // 200,000 open fields: each character looks at a counter, not the stack.
  std::u32string s(200'000, U'\x13');
  s += U"x\r";
  auto blocks = plain_blocks(s);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(text_of(blocks[0]), "");
}

TEST(WordBinFields, TableOfContentsLosesUnderlineAndColour) {
  doc_test::Word97 d;
  d.text = std::string("\x13 TOC \\o \x14") + "Intro\t1\x15" + "Intro\r";
  uint32_t n = static_cast<uint32_t>(d.text.size());
  d.pairs[15] = doc_test::fonts({"Arial"});
  d.pairs[1] = doc_test::stsh({{"Normal"}});
  d.chars = {{0, n, cat({sprm8(0x2A3E, 1), sprm8(0x2A42, 6), sprm16(0x4A43, 28), sprm16(0x4A4F, 0)})}};
  auto r = legacy_doc::read(d.build(), Limits{});
  ASSERT_TRUE(r);
  const auto& p = std::get<Para>(flow_of(r).at(0).v);
  ASSERT_EQ(p.runs.size(), 2u);
  EXPECT_EQ(p.runs[0].text, "Intro\t1");
  EXPECT_FALSE(p.runs[0].underline);
  EXPECT_FALSE(p.runs[0].color);
  EXPECT_EQ(p.runs[0].size, 14.0f);
  EXPECT_EQ(p.runs[0].font, "Arial");
  EXPECT_TRUE(p.runs[1].underline);
  EXPECT_EQ(p.runs[1].color, (Rgb{255, 0, 0}));
}

TEST(WordBinTables, CellsAndRowsWithoutParagraphProperties) {
  // Word 6: a 0x07 after text ends a cell, an empty one after the cells the row.
  auto blocks = plain_blocks(U"Name\x07Value\x07\x07Rain\x07" U"12\x07\x07" U"After\r");
  ASSERT_EQ(blocks.size(), 2u);
  const auto& t = std::get<Table>(blocks[0].v);
  ASSERT_EQ(t.rows.size(), 2u);
  ASSERT_EQ(t.rows[0].size(), 2u);
  EXPECT_EQ(text_of(t.rows[0][1].blocks.at(0)), "Value");
  EXPECT_EQ(text_of(t.rows[1][1].blocks.at(0)), "12");
  EXPECT_EQ(text_of(blocks[1]), "After");
  // Cells without their row mark at the end of the story still make a row.
  auto open = plain_blocks(U"a\x07" U"b\x07");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(std::get<Table>(open[0].v).rows.at(0).size(), 2u);
}

TEST(WordBinTables, RowMarkWidthsShadingAndBorders) {
  doc_test::Word97 d;
  d.text = "A\x07" "B\x07\x07" "Next\r";
  Bytes def = sprm(0xD608, cat({u16(1 + 1 + 6 + 40), {2}, u16(0), u16(1440), u16(4320), Bytes(4, 0), {4, 1, 1, 0},
                                Bytes(32, 0)}));
  Bytes shd = sprm(0xD612, cat({{20}, Bytes{0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0}, Bytes{0, 0, 0, 0xFF, 0xC0, 0xE0, 0xFF, 0, 0, 0}}));
  d.paras = {{0, 2, sprm8(0x2416, 1)},
             {2, 4, sprm8(0x2416, 1)},
             {4, 5, cat({sprm8(0x2416, 1), sprm8(0x2417, 1), def, shd})},
             {5, 10, {}}};
  auto r = legacy_doc::read(d.build(), Limits{});
  ASSERT_TRUE(r);
  const auto& f = flow_of(r);
  ASSERT_EQ(f.size(), 2u);
  const auto& t = std::get<Table>(f[0].v);
  EXPECT_TRUE(t.borders);
  EXPECT_EQ(t.widths, (std::vector<float>{72, 144}));
  ASSERT_EQ(t.rows.size(), 1u);
  ASSERT_EQ(t.rows[0].size(), 2u);
  EXPECT_FALSE(t.rows[0][0].shading);
  EXPECT_EQ(t.rows[0][1].shading, (Rgb{0xC0, 0xE0, 0xFF}));
  EXPECT_EQ(text_of(f[1]), "Next");
}

// sprmTDefTable: the row's cell edges and each cell's merge flags.
Bytes def_table(const std::vector<uint16_t>& edges, const std::vector<uint16_t>& flags) {
  const size_t n = flags.size();
  Bytes op = cat({u16(static_cast<uint16_t>(2 + 2 * (n + 1) + 20 * n)), {static_cast<uint8_t>(n)}});
  for (uint16_t e : edges) op = cat({op, u16(e)});
  for (uint16_t f : flags) op = cat({op, u16(f), Bytes(18, 0)});
  return sprm(0xD608, op);
}

TEST(WordBinTables, GridFromTheEdgesOfEveryRowWithMerges) {
  // A merged header over a row of three cells (one starting a vertical
  // merge), then a row whose last cell merges into the one before it.
  doc_test::Word97 d;
  d.text = "A\x07" "B\x07\x07" "C\x07" "D\x07" "E\x07\x07" "F\x07" "G\x07" "H\x07" "I\x07\x07" "After\r";
  const Bytes cell = sprm8(0x2416, 1);
  auto row_end = [&](Bytes def) { return cat({sprm8(0x2416, 1), sprm8(0x2417, 1), def}); };
  d.paras = {{0, 2, cell}, {2, 4, cell}, {4, 5, row_end(def_table({0, 2880, 5760}, {0, 0}))},
             {5, 7, cell}, {7, 9, cell}, {9, 11, cell},
             {11, 12, row_end(def_table({0, 1440, 2880, 5760}, {0x60, 0, 0}))},
             {12, 14, cell}, {14, 16, cell}, {16, 18, cell}, {18, 20, cell},
             {20, 21, row_end(def_table({0, 1440, 2880, 4320, 5760}, {0x20, 0, 0x01, 0x02}))},
             {21, 27, {}}};
  auto r = legacy_doc::read(d.build(), Limits{});
  ASSERT_TRUE(r);
  const auto& f = flow_of(r);
  ASSERT_EQ(render_fixture::kinds_of(f), "TP");
  const auto& t = std::get<Table>(f[0].v);
  EXPECT_EQ(t.widths, (std::vector<float>{72, 72, 72, 72}));
  EXPECT_EQ(render_fixture::table_shape(t), "A:2:1 B:2:1|C:1:2 D:1:1 E:2:1|G:1:1 H:2:1");
}

TEST(WordBinBreaks, PageBreakBeforeAParagraph) {
  // Not before the first paragraph, not again right after a break, not in
  // a table; before the first paragraph after a table it breaks.
  doc_test::Word97 d;
  d.text = "A\r" "B\x0C" "C\r" "x\x07\x07" "D\r";
  const Bytes before = sprm8(0x2407, 1);
  d.paras = {{0, 2, before}, {2, 6, before}, {6, 8, cat({before, sprm8(0x2416, 1)})},
             {8, 9, cat({sprm8(0x2416, 1), sprm8(0x2417, 1)})}, {9, 11, before}};
  auto r = legacy_doc::read(d.build(), Limits{});
  ASSERT_TRUE(r);
  EXPECT_EQ(render_fixture::kinds_of(flow_of(r)), "PBPBPTBP");
}

TEST(WordBinBreaks, PageAndSectionBreaks) {
  struct Case {
    const char* what;
    std::vector<SecInfo> sections;
    const char* kinds;  // P paragraph, B page break, S section break
  };
  auto sec = [](size_t end, bool new_page) {
    SecInfo s;
    s.end = end;
    s.new_page = new_page;
    return s;
  };
  // "a" 0x0C "b" 0x0C "c": breaks at CP 1 and CP 3.
  std::vector<Case> cases = {
      {"no sections: page breaks", {}, "PBPBP"},
      {"section ends before a new-page section", {sec(2, true), sec(6, true)}, "PSPBP"},
      {"section ends before a continuous section", {sec(2, true), sec(6, false)}, "PPBP"},
      {"the last section's break", {sec(4, true)}, "PBPSP"},
  };
  for (const auto& c : cases) {
    Budget budget;
    Look look;
    look.budget = &budget;
    look.sections = c.sections;
    for (size_t i = 0; i < c.sections.size(); ++i) look.section_end.emplace(c.sections[i].end, i);
    Chars text = chars_of(U"a\x0C" U"b\x0C" U"c\r");
    std::string kinds;
    for (const auto& b : build_blocks(text, look, 0))
      kinds += std::holds_alternative<Para>(b.v) ? 'P' : std::holds_alternative<PageBreak>(b.v) ? 'B' : 'S';
    EXPECT_EQ(kinds, c.kinds) << c.what;
  }
}

TEST(WordBinBreaks, SectionMarkEndsItsParagraph) {
  // "Body" ends the first section with its 0x0C; "Title" is a heading.
  doc_test::Word97 d;
  d.text = "Body\x0C" "Title\r";
  d.pairs[1] = doc_test::stsh({{"Normal"}, {"heading 1", 1, 0, {}, sprm16(0x4A43, 32)}});
  d.paras = {{0, 5, {}, 0}, {5, 11, {}, 1}};
  d.sections = {{5, {}}, {11, {}}};
  auto r = legacy_doc::read(d.build(), Limits{});
  ASSERT_TRUE(r);
  const auto& f = flow_of(r);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_FALSE(std::get<Para>(f[0].v).heading);
  EXPECT_EQ(std::get<Para>(f[0].v).runs.at(0).size, 10.0f);
  EXPECT_TRUE(std::holds_alternative<SectionBreak>(f[1].v));
  EXPECT_EQ(std::get<Para>(f[2].v).heading, 1);
}

TEST(WordBinPictures, UnreadablePictureShowsAPlaceholder) {
  doc_test::Word97 d;
  d.text = "See \x01 here\r";
  d.chars = {{4, 5, sprm(0x6A03, u32(5000))}};
  auto r = legacy_doc::read(d.build(), Limits{});
  ASSERT_TRUE(r);
  const auto& p = std::get<Para>(flow_of(r).at(0).v);
  ASSERT_EQ(p.runs.size(), 3u);
  EXPECT_EQ(p.runs[1].text, "[picture]");
  EXPECT_TRUE(p.runs[1].italic);
  // Special characters (form fields) and pictures without a location show nothing.
  d.chars = {{4, 5, cat({sprm(0x6A03, u32(5000)), sprm8(0x0806, 1)})}};
  r = legacy_doc::read(d.build(), Limits{});
  EXPECT_EQ(text_of(flow_of(r).at(0)), "See  here");
  d.chars = {{4, 5, sprm8(0x0835, 1)}};
  r = legacy_doc::read(d.build(), Limits{});
  EXPECT_EQ(text_of(flow_of(r).at(0)), "See  here");
}

// A compound file with the Word streams and an "ObjectPool" storage holding
// one object of these streams (by default an "EPRINT" stream, `eprint`).
Bytes with_object(const doc_test::Word97& d, uint32_t number, const doc_test::ObjectStreams& object) {
  return doc_test::with_objects(d, {{number, object}});
}
Bytes with_object(const doc_test::Word97& d, uint32_t number, const Bytes& eprint) {
  return with_object(d, number, {{"EPRINT", eprint}});
}

Bytes tiny_emf() {
  Bytes header(88, 0);
  doc_test::put32(header, 0, 1);
  doc_test::put32(header, 4, 88);
  doc_test::put32(header, 16, 99);
  doc_test::put32(header, 20, 49);
  doc_test::put32(header, 40, 0x464D4520);
  Bytes rect = cat({u32(43), u32(24), u32(10), u32(10), u32(50), u32(40)});
  Bytes eof = cat({u32(14), u32(20), u32(0), u32(16), u32(20)});
  return cat({header, rect, eof});
}

TEST(WordBinPictures, EmbeddedObjectShowsItsPrintedPicture) {
  doc_test::Word97 d;
  d.text = "Chart: \x01\r";
  d.chars = {{7, 8, cat({sprm(0x6A03, u32(0)), sprm(0x680E, u32(1234))})}};
  Bytes picf(68, 0);
  doc_test::put16(picf, 28, 1440);  // dxaGoal
  doc_test::put16(picf, 30, 720);
  doc_test::put16(picf, 32, 500);  // mx
  doc_test::put16(picf, 34, 1000);
  d.streams = {{"Data", picf}};
  auto r = legacy_doc::read(with_object(d, 1234, tiny_emf()), Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const auto& f = flow_of(r);
  ASSERT_EQ(f.size(), 2u);
  const auto& im = std::get<Image>(f[1].v);
  EXPECT_STREQ(im.mime, "image/svg+xml");
  EXPECT_EQ(im.width, 36.0f);
  EXPECT_EQ(im.height, 36.0f);
  EXPECT_NE(std::string(im.data.begin(), im.data.end()).find("<svg"), std::string::npos);
  // Another object number falls back on the placeholder.
  r = legacy_doc::read(with_object(d, 99, tiny_emf()), Limits{});
  ASSERT_TRUE(r);
  EXPECT_EQ(text_of(flow_of(r).at(0)), "Chart: [picture]");
}

// An OLE object in the text (an Equation Editor formula, say): its picture
// character names the object's storage (sprmCPicLocation with sprmCFOle2),
// whose "\x03META" stream holds the metafile Word shows it by (a
// METAFILEPICT header, then a WMF or an EMF) and whose "\x03PIC" stream
// the size it is shown at.
TEST(WordBinPictures, OleObjectShowsTheMetafileWordKeeps) {
  doc_test::Word97 d;
  d.text = "Force: \x01\r";
  d.chars = {{7, 8, cat({sprm(0x6A03, u32(1009175562)), sprm8(0x080A, 1)})}};
  auto meta = [](const std::string& metafile) {
    // Anisotropic, 2,540 x 1,270 hundredths of a millimetre: 72 x 36 pt.
    return cat({u16(8), u16(2540), u16(1270), u16(0), office_test::bytes(metafile)});
  };
  Bytes pic(100, 0);
  doc_test::put32(pic, 20, 1320);  // 66 pt at 100 percent
  doc_test::put32(pic, 24, 280);   // 14 pt
  doc_test::put32(pic, 44, 1000);
  doc_test::put32(pic, 48, 1000);
  const struct {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> streams;
    std::optional<std::pair<float, float>> size;  // nothing: the placeholder shows
  } cases[] = {
      {"a WMF and its shown size", {{"\x03META", meta(metafile_test::small_wmf())}, {"\x03PIC", pic}}, std::pair{66.0f, 14.0f}},
      {"an EMF, the header's size", {{"\x03META", meta(metafile_test::small_emf())}}, std::pair{72.0f, 36.0f}},
      {"a size out of reach", {{"\x03META", meta(metafile_test::small_wmf())}, {"\x03PIC", Bytes(40, 0xFF)}}, std::pair{72.0f, 36.0f}},
      {"no metafile", {{"\x03PIC", pic}, {"\x01Ole10Native", Bytes(40, 1)}}, std::nullopt},
      {"a damaged metafile", {{"\x03META", meta("not a metafile")}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = legacy_doc::read(with_object(d, 1009175562, c.streams), Limits{});
    ASSERT_TRUE(r) << r.error().to_string();
    const auto& f = flow_of(r);
    if (!c.size) {
      EXPECT_EQ(text_of(f.at(0)), "Force: [picture]");
      continue;
    }
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(text_of(f[0]), "Force: ");
    const auto& im = std::get<Image>(f[1].v);
    EXPECT_STREQ(im.mime, "image/svg+xml");
    EXPECT_EQ(im.width, c.size->first);
    EXPECT_EQ(im.height, c.size->second);
    EXPECT_NE(std::string(im.data.begin(), im.data.end()).find("<svg"), std::string::npos);
  }
  // Without the OLE flag the location is a place in "/Data", which holds
  // nothing there.
  d.chars = {{7, 8, sprm(0x6A03, u32(1009175562))}};
  auto r = legacy_doc::read(with_object(d, 1009175562, {{"\x03META", meta(metafile_test::small_wmf())}}), Limits{});
  ASSERT_TRUE(r);
  EXPECT_EQ(text_of(flow_of(r).at(0)), "Force: [picture]");
}

TEST(WordBinLists, LabelsCountersAndKinds) {
  using L = std::tuple<int32_t, uint8_t, std::u16string>;
  std::vector<L> nine;
  nine.push_back({1, 0, std::u16string{0, u'.'}});
  nine.push_back({1, 4, std::u16string{0, u'.', 1, u')'}});
  for (int i = 2; i < 9; ++i) nine.push_back({1, 0, u""});
  doc_test::Word97 d;
  d.text = "a\rb\rc\rd\re\rf\rg\rh\r";
  d.pairs[73] = doc_test::plf_lst({{7, nine}, {8, {{1, 23, u"\xF0B7"}}}, {9, {{1, 255, u""}}}});
  d.pairs[74] = doc_test::plf_lfo({7, 8, 9, 7});
  auto li = [](uint16_t lfo, uint8_t lvl) { return cat({sprm16(0x460B, lfo), sprm8(0x260A, lvl)}); };
  d.paras = {{0, 2, li(1, 0)},  {2, 4, li(1, 1)}, {4, 6, li(1, 1)}, {6, 8, li(4, 0)},
             {8, 10, li(1, 1)}, {10, 12, li(2, 0)}, {12, 14, li(3, 0)}, {14, 16, li(9, 0)}};
  auto r = legacy_doc::read(d.build(), Limits{});
  ASSERT_TRUE(r);
  const auto& f = flow_of(r);
  ASSERT_EQ(f.size(), 8u);
  auto para = [&](size_t i) { return std::get<Para>(f[i].v); };
  // Two overrides of one list continue one numbering; a deeper level starts
  // again each time its parent advances.
  EXPECT_EQ(text_of(f[0]), "1.\xC2\xA0\xC2\xA0" "a");
  EXPECT_EQ(text_of(f[1]), "1.a)\xC2\xA0\xC2\xA0" "b");
  EXPECT_EQ(text_of(f[2]), "1.b)\xC2\xA0\xC2\xA0" "c");
  EXPECT_EQ(text_of(f[3]), "2.\xC2\xA0\xC2\xA0" "d");
  EXPECT_EQ(text_of(f[4]), "2.a)\xC2\xA0\xC2\xA0" "e");
  EXPECT_EQ(para(0).list, ListKind::None);
  EXPECT_EQ(para(5).list, ListKind::Bulleted);
  EXPECT_EQ(text_of(f[5]), "f");
  EXPECT_EQ(para(6).list, ListKind::None);
  EXPECT_EQ(text_of(f[6]), "g");
  EXPECT_EQ(para(7).list, ListKind::Bulleted);  // beyond the overrides
}

TEST(WordBinLists, ReversedOffsetsLeaveNoLists) {
  // The override table lies before the list data: the unsigned distance
  // between them would wrap.
  Bytes lfo = doc_test::plf_lfo({7});
  Bytes lst = doc_test::plf_lst({{7, {{1, 0, std::u16string{0, u'.'}}}}});
  Bytes table = cat({lfo, lst});
  EXPECT_FALSE(Lists::read(table, static_cast<uint32_t>(lfo.size()), static_cast<uint32_t>(lst.size()), 0,
                           static_cast<uint32_t>(lfo.size())));
  EXPECT_TRUE(Lists::read(cat({lst, lfo}), 0, static_cast<uint32_t>(lst.size()), static_cast<uint32_t>(lst.size()),
                          static_cast<uint32_t>(lfo.size())));
}

// Headers: "Main\r" then the header stories after the main text.
doc_test::Word97 with_headers(const std::string& stories, const std::vector<uint32_t>& positions) {
  doc_test::Word97 d;
  d.text = "One\x0C" "Two\r" + stories;
  d.ccp_text = 8;
  d.ccp_hdd = static_cast<uint32_t>(stories.size());
  d.pairs[11] = doc_test::plc(positions, {});
  return d;
}

TEST(WordBinSections, HeadersFootersRestartAndInheritance) {
  // Six note stories, then per section: even header, header, even footer,
  // footer, first header, first footer. Section 0: header "H1\r\r", first
  // header "F1\r"; section 1: no stories of its own.
  std::string stories = "H1\r\rF1\r";
  auto d = with_headers(stories, {0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 7, 7, 7, 7, 7, 7, 7, 7});
  d.sections = {{4, cat({sprm8(0x300A, 1), sprm16(0xB017, 1080)})},
                {8, cat({sprm8(0x3011, 1), sprm16(0x501C, 5), sprm8(0x300E, 2)})}};
  auto r = legacy_doc::read(d.build(), Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const auto& s = r->decor.sections;
  ASSERT_EQ(s.size(), 2u);
  ASSERT_EQ(s[0].header.size(), 1u);  // the story's closing mark makes no paragraph
  EXPECT_EQ(text_of(s[0].header[0]), "H1");
  EXPECT_EQ(text_of(s[0].first_header.at(0)), "F1");
  EXPECT_TRUE(s[0].title_page);
  EXPECT_EQ(s[0].header_space, 54.0f);
  EXPECT_FALSE(s[0].first_page_number);
  EXPECT_EQ(text_of(s[1].header.at(0)), "H1");  // inherited
  EXPECT_EQ(s[1].first_page_number, 5u);
  EXPECT_EQ(s[1].number_style, 2);
  EXPECT_EQ(text_of(r->decor.header.at(0)), "H1");
  EXPECT_EQ(std::get<Flow>(r->content).size(), 3u);  // One, section break, Two

  // Without the restart flag the start value is ignored; a continuous
  // section adds no decoration of its own.
  d.sections[1].second = sprm16(0x501C, 5);
  r = legacy_doc::read(d.build(), Limits{});
  EXPECT_FALSE(r->decor.sections.at(1).first_page_number);
  d.sections[1].second = sprm8(0x3009, 0);
  r = legacy_doc::read(d.build(), Limits{});
  EXPECT_EQ(r->decor.sections.size(), 1u);
}

TEST(WordBinSections, WhiteSpaceHeaderIsEmptyPictureFooterIsKept) {
  // One section: header " \t\r", footer "\x01\r".
  auto d = with_headers(" \t\r\x01\r", {0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 5, 5, 5});
  auto r = legacy_doc::read(d.build(), Limits{});
  ASSERT_TRUE(r);
  const auto& s = r->decor.sections;
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(s[0].header.empty());
  EXPECT_FALSE(s[0].footer.empty());
}

TEST(WordBinSections, PageBox) {
  struct Case {
    const char* what;
    Bytes sepx;
    Page want;
  };
  std::vector<Case> cases = {
      {"defaults", {}, {612, 792, 90, 90, 72, 72}},
      {"A4 with a negative top margin",
       cat({sprm16(0xB01F, 11906), sprm16(0xB020, 16838), sprm16(0xB021, 1134), sprm16(0x9023, static_cast<uint16_t>(-1440))}),
       {595.3f, 841.9f, 56.7f, 90, 72, 72}},
  };
  for (const auto& c : cases) {
    doc_test::Word97 d;
    d.text = "x\r";
    d.sections = {{2, c.sepx}};
    auto r = legacy_doc::read(d.build(), Limits{});
    ASSERT_TRUE(r && r->page) << c.what;
    EXPECT_NEAR(r->page->width, c.want.width, 0.01) << c.what;
    EXPECT_NEAR(r->page->height, c.want.height, 0.01) << c.what;
    EXPECT_NEAR(r->page->margin_left, c.want.margin_left, 0.01) << c.what;
    EXPECT_EQ(r->page->margin_top, c.want.margin_top) << c.what;
  }
  // No section table: the default box.
  doc_test::Word97 d;
  d.text = "x\r";
  auto r = legacy_doc::read(d.build(), Limits{});
  ASSERT_TRUE(r && r->page);
  EXPECT_EQ(r->page->width, 612);
}

// Text-box stories follow the main text; PlcSpaMom anchors them.
doc_test::Word97 with_text_boxes(const std::string& boxes, const std::vector<uint32_t>& positions) {
  doc_test::Word97 d;
  d.text = "Main \x08 text\r" + boxes;
  d.ccp_text = 12;
  std::vector<Bytes> entries(positions.size() - 1, Bytes(22, 0));
  d.pairs[56] = doc_test::plc(positions, entries);
  return d;
}

Bytes spa(uint32_t spid, int32_t l, int32_t t, int32_t r, int32_t b, uint16_t flags, int32_t box) {
  return cat({u32(spid), u32(static_cast<uint32_t>(l)), u32(static_cast<uint32_t>(t)), u32(static_cast<uint32_t>(r)),
              u32(static_cast<uint32_t>(b)), u16(flags), u32(static_cast<uint32_t>(box))});
}

// A drawing group, then the main text's drawing of these shapes.
Bytes main_drawing(std::initializer_list<Bytes> shapes) {
  using namespace officeart_test;
  Bytes out = box(0xF000, {rec(0xF006, Rec(16, 0))});
  out.push_back(0);
  const Bytes dg = box(0xF002, {rec(0xF003, cat(shapes), 0, 0xF)});
  out.insert(out.end(), dg.begin(), dg.end());
  return out;
}

TEST(WordBinTextBoxes, AnchoredOrAppended) {
  // Box 1 "Boxed\r", box 2 "\x01\r" (only a picture character, and the
  // table's last entry, a spare).
  auto d = with_text_boxes("Boxed\r\x01\r", {0, 6, 8});
  auto r = legacy_doc::read(d.build(), Limits{});
  ASSERT_TRUE(r);
  auto f = flow_of(r);
  ASSERT_EQ(f.size(), 2u);  // the text and the first box appended as a frame
  const auto& fr = std::get<Frame>(f[1].v);
  EXPECT_EQ(fr.margins, (std::array<float, 4>{0, 0, 6, 6}));
  EXPECT_EQ(text_of(fr.blocks.at(0)), "Boxed");
  EXPECT_TRUE(std::holds_alternative<pos::Inline>(fr.pos));

  // The count in the anchor links nothing: Word writes 0 there.
  d.pairs[40] = doc_test::plc({5, 13}, {spa(1025, 1440, 720, 4320, 2160, (1 << 1) | (1 << 3) | 0x4000, 1)});
  r = legacy_doc::read(d.build(), Limits{});
  ASSERT_TRUE(r);
  EXPECT_EQ(render_fixture::kinds_of(flow_of(r)), "PF");

  // The story's entry names the shape: shown at its anchor (page origins,
  // behind the text), not appended again.
  Bytes entry(22, 0);
  doc_test::put32(entry, 14, 1025);
  d.pairs[56] = doc_test::plc({0, 6, 8}, {entry, Bytes(22, 0)});
  r = legacy_doc::read(d.build(), Limits{});
  ASSERT_TRUE(r);
  f = flow_of(r);
  ASSERT_EQ(f.size(), 2u);
  const auto& at = std::get<Frame>(f[0].v);
  EXPECT_EQ(text_of(at.blocks.at(0)), "Boxed");
  EXPECT_EQ(at.width, 144.0f);
  EXPECT_EQ(at.min_height, 72.0f);
  const auto& a = std::get<pos::Anchored>(at.pos);
  EXPECT_TRUE(a.x_from_page);
  EXPECT_TRUE(a.y_from_page);
  EXPECT_TRUE(a.behind);
  EXPECT_EQ(a.x, 72.0f);
  EXPECT_EQ(a.y, 36.0f);
  EXPECT_EQ(text_of(f[1]), "Main  text");
}

TEST(WordBinTextBoxes, WrappedBoxesTakeTheirRoom) {
  // The anchor's wrapping (flags bits 5-8) says whether the text makes room
  // for the box; only a box without wrapping lies over or under the text.
  struct Case {
    unsigned wr;
    pos::Wrap want;
  } cases[] = {{0, pos::Wrap::Sides},     {1, pos::Wrap::TopBottom}, {2, pos::Wrap::Sides},
               {3, pos::Wrap::None},      {4, pos::Wrap::Sides},     {5, pos::Wrap::Sides},
               {9, pos::Wrap::None}};
  for (const Case& c : cases) {
    auto d = with_text_boxes("Boxed\r\x01\r", {0, 6, 8});
    Bytes entry(22, 0);
    doc_test::put32(entry, 14, 1025);
    d.pairs[56] = doc_test::plc({0, 6, 8}, {entry, Bytes(22, 0)});
    d.pairs[40] = doc_test::plc({5, 13}, {spa(1025, 1440, 720, 4320, 2160, static_cast<uint16_t>(c.wr << 5), 0)});
    auto r = legacy_doc::read(d.build(), Limits{});
    ASSERT_TRUE(r) << c.wr;
    const auto& f = flow_of(r);
    ASSERT_EQ(render_fixture::kinds_of(f), "FP") << c.wr;
    const auto& a = std::get<pos::Anchored>(std::get<Frame>(f[0].v).pos);
    EXPECT_EQ(a.wrap, c.want) << c.wr;
    EXPECT_EQ(a.x, 72.0f) << c.wr;
  }
}

TEST(WordBinTextBoxes, TheShapesOwnOriginsWinOverTheAnchors) {
  // The anchor counts from the paragraph; the shape (Word 2000 on, in its
  // tertiary property table) from the page or the margin.
  using officeart_test::box, officeart_test::rec, officeart_test::sp;
  auto tertiary = [](uint16_t id, uint32_t value) {
    officeart_test::Rec c;
    officeart_test::put16(c, id);
    officeart_test::put32(c, value);
    return rec(0xF122, c, 1, 3);
  };
  struct Case {
    const char* what;
    officeart_test::Rec props;
    bool x_page;
    float y;  // a box at the story's start counts from the top of the page, past the top margin
  } cases[] = {
      {"no origins of its own", officeart_test::opt({{0x0080, 0x10000}}), false, 36 + 72},
      {"vertical from the page", tertiary(0x0392, 1), false, 36},
      {"horizontal from the page", tertiary(0x0390, 1), true, 36 + 72},
      {"vertical from the margin", tertiary(0x0392, 0), false, 36 + 72},
  };
  for (const auto& c : cases) {
    auto d = with_text_boxes("Boxed\r\x01\r", {0, 6, 8});
    Bytes entry(22, 0);
    doc_test::put32(entry, 14, 1025);
    d.pairs[56] = doc_test::plc({0, 6, 8}, {entry, Bytes(22, 0)});
    d.pairs[40] = doc_test::plc({5, 13}, {spa(1025, 1440, 720, 4320, 2160, (2 << 1) | (2 << 3) | (1 << 5), 0)});
    d.pairs[50] = main_drawing({box(0xF004, {sp(1025), c.props})});
    auto r = legacy_doc::read(d.build(), Limits{});
    ASSERT_TRUE(r) << c.what;
    const auto& f = flow_of(r);
    ASSERT_EQ(render_fixture::kinds_of(f), "FP") << c.what;
    const auto& a = std::get<pos::Anchored>(std::get<Frame>(f[0].v).pos);
    EXPECT_EQ(a.x_from_page, c.x_page) << c.what;
    EXPECT_TRUE(a.y_from_page) << c.what;
    EXPECT_EQ(a.y, c.y) << c.what;
  }
}

TEST(WordBinTextBoxes, ShapesNameTheirStoriesByTextId) {
  using officeart_test::box, officeart_test::rec, officeart_test::shape, officeart_test::sp;
  struct Case {
    const char* what;
    Bytes drawing;
    const char* kinds;   // of the flow
    const char* shown;   // the text of the frame at the anchor
  } cases[] = {
      {"the text-id property names story 1", main_drawing({shape(1025, {{0x0080, 0x10000}})}), "FP", "Boxed"},
      {"a client text box record names it",
       main_drawing({box(0xF004, {sp(1025), rec(0xF00D, u32(0x10000))})}),
       "FP", "Boxed"},
      {"the second box of a chain shows its fill, the story is not appended",
       main_drawing({shape(1025, {{0x0080, 0x10001}, {0x0181, 0x0000FF}})}), "FP", ""},
      {"a text id past the stories links nothing", main_drawing({shape(1025, {{0x0080, 0x50000}})}), "PF",
       nullptr},
  };
  for (const auto& c : cases) {
    auto d = with_text_boxes("Boxed\r\x01\r", {0, 6, 8});
    d.pairs[40] = doc_test::plc({5, 13}, {spa(1025, 0, 0, 1440, 720, 0, 0)});
    d.pairs[50] = c.drawing;
    auto r = legacy_doc::read(d.build(), Limits{});
    ASSERT_TRUE(r) << c.what;
    const auto& f = flow_of(r);
    EXPECT_EQ(render_fixture::kinds_of(f), c.kinds) << c.what;
    if (!c.shown || f.empty()) continue;
    const auto* frame = std::get_if<Frame>(&f[0].v);
    ASSERT_TRUE(frame) << c.what;
    EXPECT_EQ(frame->blocks.empty() ? "" : text_of(frame->blocks[0]), c.shown) << c.what;
  }
}

TEST(WordBinTextBoxes, FlowFrameAtStoryStartMovesToThePage) {
  auto d = with_text_boxes("Boxed\r\r", {0, 6, 7});
  Bytes entry(22, 0);
  doc_test::put32(entry, 14, 1025);
  d.pairs[56] = doc_test::plc({0, 6, 7}, {entry, Bytes(22, 0)});
  d.pairs[40] = doc_test::plc({5, 13}, {spa(1025, 0, 720, 1440, 1440, 0, 0)});
  d.sections = {{13, sprm16(0x9023, 1440)}};
  auto r = legacy_doc::read(d.build(), Limits{});
  ASSERT_TRUE(r);
  const auto& a = std::get<pos::Anchored>(std::get<Frame>(flow_of(r).at(0).v).pos);
  EXPECT_TRUE(a.y_from_page);
  EXPECT_EQ(a.y, 36.0f + 72.0f);
}

}  // namespace

// More OLE objects than a document looks up: the first ones the compound
// file lists are drawn, the others keep the placeholder.
TEST(WordBinPictures, ManyOleObjectsAreBounded) {
  doc_test::Word97 d;
  const doc_test::Bytes meta = cat({u16(8), u16(2540), u16(1270), u16(0), office_test::bytes(metafile_test::small_wmf())});
  std::vector<std::pair<uint32_t, doc_test::ObjectStreams>> objects;
  const size_t n = legacy_doc::kMaxObjects + 50;
  for (size_t i = 0; i < n; ++i) {
    d.text += "F \x01\r";
    const auto cp = static_cast<uint32_t>(d.text.size() - 2);
    d.chars.push_back({cp, cp + 1, cat({sprm(0x6A03, u32(static_cast<uint32_t>(1000 + i))), sprm8(0x080A, 1)})});
    objects.push_back({static_cast<uint32_t>(1000 + i), {{"\x03META", meta}}});
  }
  auto r = legacy_doc::read(doc_test::with_objects(d, objects), Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  size_t images = 0, placeholders = 0;
  for (const Block& b : flow_of(r)) {
    if (std::holds_alternative<Image>(b.v)) ++images;
    else if (text_of(b) == "F [picture]") ++placeholders;
  }
  EXPECT_EQ(images, legacy_doc::kMaxObjects);
  EXPECT_EQ(placeholders, n - legacy_doc::kMaxObjects);
}
