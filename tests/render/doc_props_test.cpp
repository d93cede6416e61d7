// The .doc reader's property layer: the sprm walk, character and paragraph
// sprms, toggles, the style chain and heading names.
#include <gtest/gtest.h>

#include <functional>

#include "render/doc/reader.hpp"
#include "render/readers.hpp"
#include "tests/render/doc_builder.hpp"
#include "tests/render/fixture_file.hpp"

namespace {

using namespace tavix_render;
using namespace tavix_render::legacy_doc;
using doc_test::Bytes;
using doc_test::cat;
using doc_test::sprm;
using doc_test::sprm16;
using doc_test::sprm8;
using doc_test::u16;

TEST(WordBinSprms, OperandSizes) {
  struct Case {
    const char* what;
    Bytes grpprl;
    std::optional<size_t> size;
  };
  std::vector<Case> cases = {
      {"spra 0", sprm8(0x0835, 1), 1},
      {"spra 1", sprm8(0x2A3E, 1), 1},
      {"spra 2", sprm16(0x4A43, 24), 2},
      {"spra 3", sprm(0x6870, {1, 2, 3, 4}), 4},
      {"spra 4", sprm16(0x840F, 720), 2},
      {"spra 5", sprm16(0xA413, 120), 2},
      {"spra 6 counts its size byte", sprm(0xC60D, {2, 0, 0}), 3},
      {"spra 7", sprm(0xE000, {1, 2, 3}), 3},
      {"sprmTDefTable has a 16-bit size", sprm(0xD608, cat({u16(3), {1, 2, 3}})), 4},
      {"short operand", cat({u16(0x6870), {1, 2}}), std::nullopt},
      {"spra 6 without its size byte", u16(0xC60D), std::nullopt},
      {"spra 6 past the end", sprm(0xC60D, {5, 1}), std::nullopt},
      {"sprmTDefTable without its size", cat({u16(0xD608), {1}}), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sprm_size(c.grpprl, 0), c.size) << c.what;
}

TEST(WordBinSprms, CharacterProperties) {
  // A CHPX whose last sprm has a 4-byte operand but 3 bytes left is refused.
  EXPECT_FALSE(chp_of(cat({sprm8(0x0835, 1), u16(0x6870), {1, 2, 3}})));
  auto c = chp_of(cat({sprm8(0x0835, 1), sprm8(0x0836, 0x81), sprm16(0x4A43, 28), sprm8(0x2A42, 6),
                       sprm8(0x2A48, 1), sprm16(0x4A4F, 2), sprm8(0x2A3E, 1), sprm(0x6A03, doc_test::u32(77)),
                       sprm8(0x0835, 0)}));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->bold, 0);  // the later sprm wins
  EXPECT_EQ(c->italic, 0x81);
  EXPECT_EQ(c->size, 14.0f);
  EXPECT_EQ(c->color, std::optional<Rgb>(Rgb{255, 0, 0}));
  EXPECT_EQ(c->baseline, 1);
  EXPECT_EQ(c->font, 2);
  EXPECT_EQ(c->underline, true);
  EXPECT_EQ(c->pic_location, 77);
  // A COLORREF whose fourth byte is 0xFF is automatic; an unknown ico too.
  const std::optional<std::optional<Rgb>> automatic(std::in_place, std::nullopt);
  EXPECT_EQ(chp_of(sprm(0x6870, {1, 2, 3, 0xFF}))->color, automatic);
  EXPECT_EQ(chp_of(sprm(0x6870, {1, 2, 3, 0}))->color, std::optional<Rgb>(Rgb{1, 2, 3}));
  EXPECT_EQ(chp_of(sprm8(0x2A42, 0))->color, automatic);
}

TEST(WordBinSprms, Toggles) {
  struct Case {
    uint8_t style, direct;
    bool want;
  };
  for (auto c : {Case{1, 0x81, false}, Case{1, 0x80, true}, Case{0, 0x81, true}, Case{1, 0, false}, Case{0, 1, true},
                 Case{1, 0x7F, true}}) {
    RunProps r;
    std::vector<std::string> fonts;
    chp_of(sprm8(0x0835, c.style))->apply_to(r, fonts);
    chp_of(sprm8(0x0835, c.direct))->apply_to(r, fonts);
    EXPECT_EQ(r.bold, c.want) << int(c.style) << " " << int(c.direct);
  }
}

TEST(WordBinSprms, ParagraphProperties) {
  struct Case {
    const char* what;
    Bytes grpprl;
    std::function<void(const Pap&)> check;
  };
  auto line = [](int16_t dya, uint16_t mult) { return sprm(0x6412, cat({u16(static_cast<uint16_t>(dya)), u16(mult)})); };
  std::vector<Case> cases = {
      {"double spacing", line(480, 1), [](const Pap& p) { EXPECT_EQ(p.line_height, 2.0f); }},
      {"half spacing", line(60, 1), [](const Pap& p) { EXPECT_EQ(p.line_height, 0.5f); }},
      {"exact spacing", line(-240, 0), [](const Pap& p) { EXPECT_FALSE(p.line_height); }},
      {"justify 4", sprm8(0x2461, 4), [](const Pap& p) { EXPECT_EQ(p.justification, 3); }},
      {"justify unknown", sprm8(0x2403, 9), [](const Pap& p) { EXPECT_EQ(p.justification, 0); }},
      {"shading solid foreground", sprm16(0x442D, 6 | (4 << 5) | (1 << 10)),
       [](const Pap& p) { EXPECT_EQ(p.shading, (Rgb{255, 0, 0})); }},
      {"shading clear background", sprm16(0x442D, 6 | (4 << 5)),
       [](const Pap& p) { EXPECT_EQ(p.shading, (Rgb{0, 255, 0})); }},
      {"SHD background", sprm(0xC64D, {10, 1, 2, 3, 0, 9, 8, 7, 0, 0, 0}),
       [](const Pap& p) { EXPECT_EQ(p.shading, (Rgb{9, 8, 7})); }},
      {"SHD automatic background", sprm(0xC64D, {10, 1, 2, 3, 0, 9, 8, 7, 0xFF, 0, 0}),
       [](const Pap& p) { EXPECT_FALSE(p.shading); }},
      {"top border 80", sprm(0x6424, {12, 1, 2, 3}),
       [](const Pap& p) {
         ASSERT_TRUE(p.border_top && *p.border_top);
         EXPECT_EQ((*p.border_top)->width, 1.5f);
         EXPECT_EQ((*p.border_top)->color, (Rgb{0, 0, 255}));
         EXPECT_EQ((*p.border_top)->padding, 3.0f);
       }},
      {"top border of no type", sprm(0x6424, {12, 0, 2, 3}),
       [](const Pap& p) { EXPECT_TRUE(p.border_top && !*p.border_top); }},
      {"right tab with a leader", sprm(0xC60D, {5, 0, 1, 0x10, 0x27, 2 | (1 << 3)}),
       [](const Pap& p) {
         EXPECT_TRUE(p.right_tab);
         EXPECT_TRUE(p.tab_leader);
       }},
      {"left tab", sprm(0xC60D, {5, 0, 1, 0x10, 0x27, 0}), [](const Pap& p) { EXPECT_FALSE(p.right_tab); }},
      {"table definition with borders",
       sprm(0xD608, cat({u16(1 + 1 + 6 + 40), {2}, u16(0), u16(1440), u16(2880), Bytes(4, 0), {4, 1, 1, 0}, Bytes(32, 0)})),
       [](const Pap& p) {
         EXPECT_EQ(p.cell_bounds, (std::vector<int16_t>{0, 1440, 2880}));
         EXPECT_TRUE(p.has_borders);
       }},
      {"cell shading", sprm(0xD612, cat({{20}, Bytes{0, 0, 0, 0xFF, 1, 2, 3, 0, 0, 0}, Bytes(10, 0)})),
       [](const Pap& p) {
         ASSERT_EQ(p.cell_shading.size(), 2u);
         EXPECT_EQ(p.cell_shading[0], (Rgb{1, 2, 3}));
       }},
      {"in table and row end", cat({sprm8(0x2416, 1), sprm8(0x2417, 1)}),
       [](const Pap& p) {
         EXPECT_EQ(p.in_table, true);
         EXPECT_TRUE(p.row_end);
       }},
  };
  for (const auto& c : cases) {
    auto p = pap_of(c.grpprl);
    ASSERT_TRUE(p) << c.what;
    SCOPED_TRACE(c.what);
    c.check(*p);
  }
}

// A paragraph resolved through a chain of paragraph styles.
struct Chain {
  const char* what;
  std::vector<doc_test::Style> styles;
  uint16_t istd;
  std::optional<uint8_t> heading;
  std::optional<float> size;
  bool bold;
};

TEST(WordBinStyles, ChainsAndHeadings) {
  using doc_test::Style;
  const Bytes big = sprm16(0x4A43, 36), bold = sprm8(0x0835, 1);
  std::vector<Chain> cases = {
      {"Heading 2", {{"Normal"}, {"Heading 2", 1, 0, {}, cat({big, bold})}}, 1, 2, 18.0f, true},
      {"heading 7 is level 6", {{"Normal"}, {"heading 7", 1, 0}}, 1, 6, 10.0f, false},
      {"Heading alone", {{"Normal"}, {"Heading", 1, 0}}, 1, std::nullopt, 10.0f, false},
      {"heading with a plus", {{"Normal"}, {"HEADING +3 ", 1, 0}}, 1, 3, 10.0f, false},
      {"based on a heading", {{"Normal"}, {"Heading 1", 1, 0, {}, big}, {"Chapter", 1, 1}}, 2, 1, 18.0f, false},
      {"toggle through the chain", {{"Normal", 1, 0xFFF, {}, bold}, {"Plain", 1, 0, {}, sprm8(0x0835, 0x81)}}, 1,
       std::nullopt, 10.0f, false},
      {"istd outside the list", {{"Normal", 1, 0xFFF, {}, big}}, 9, std::nullopt, 10.0f, false},
      {"empty base slot stops", {{""}, {"Body", 1, 0, {}, big}}, 1, std::nullopt, 18.0f, false},
  };
  // A loop of 30 styles each based on the next ends after 24 of them.
  Chain loop{"a loop of bases", {}, 0, std::nullopt, 10.0f, false};
  for (uint16_t i = 0; i < 30; ++i) loop.styles.push_back({"S" + std::to_string(i), 1, static_cast<uint16_t>((i + 1) % 30)});
  loop.styles[26].chp = big;  // 27th in the chain from 0: beyond 24
  cases.push_back(loop);
  for (const auto& c : cases) {
    doc_test::Word97 d;
    d.text = "Text\r";
    d.pairs[1] = doc_test::stsh(c.styles);
    d.paras = {{0, 5, {}, c.istd}};
    auto r = legacy_doc::read(d.build(), Limits{});
    ASSERT_TRUE(r) << c.what;
    const auto& p = std::get<Para>(std::get<Flow>(r->content).at(0).v);
    EXPECT_EQ(p.heading, c.heading) << c.what;
    EXPECT_EQ(p.runs.at(0).size, c.size) << c.what;
    EXPECT_EQ(p.runs.at(0).bold, c.bold) << c.what;
  }
}

TEST(WordBinStyles, CharacterStyleThenDirectToggle) {
  doc_test::Word97 d;
  d.text = "Bold plain\r";
  d.pairs[15] = doc_test::fonts({"Arial", "Courier New"});
  d.pairs[1] = doc_test::stsh({{"Normal", 1, 0xFFF, {}, doc_test::sprm16(0x4A4F, 1)},
                               {"Strong", 2, 0xFFF, {}, sprm8(0x0835, 1)}},
                              0);
  d.chars = {{0, 4, doc_test::sprm16(0x4A30, 1)}, {4, 10, cat({doc_test::sprm16(0x4A30, 1), sprm8(0x0835, 0x81)})}};
  auto r = legacy_doc::read(d.build(), Limits{});
  ASSERT_TRUE(r);
  const auto& p = std::get<Para>(std::get<Flow>(r->content).at(0).v);
  ASSERT_EQ(p.runs.size(), 2u);
  EXPECT_TRUE(p.runs[0].bold);
  EXPECT_FALSE(p.runs[1].bold);  // 0x81 inverts the style's bold
  EXPECT_EQ(p.runs[0].font, "Courier New");
  EXPECT_EQ(p.space_before, 0.0f);
}

TEST(WordBinStyles, WithoutStyleSheetNoSpacingOrSize) {
  doc_test::Word97 d;
  d.text = "Plain\r";
  auto r = legacy_doc::read(d.build(), Limits{});
  ASSERT_TRUE(r);
  const auto& p = std::get<Para>(std::get<Flow>(r->content).at(0).v);
  EXPECT_FALSE(p.space_before);
  EXPECT_FALSE(p.space_after);
  EXPECT_FALSE(p.runs.at(0).size);
}

TEST(WordBinPages, RunCountsOutOfRange) {
  struct Case {
    std::optional<uint8_t> para_crun, char_crun;
    Align align;
    bool bold;
  };
  // A paragraph page of 30 runs drops every paragraph property; a character
  // page of 102 ends the reading of character pages only.
  for (auto c : {Case{std::nullopt, std::nullopt, Align::Center, true}, Case{30, std::nullopt, Align::Left, true},
                 Case{std::nullopt, 102, Align::Center, false}}) {
    doc_test::Word97 d;
    d.text = "One\rTwo\r";
    d.paras = {{0, 4, sprm8(0x2461, 1)}, {4, 8, sprm8(0x2461, 1)}};
    d.chars = {{0, 8, sprm8(0x0835, 1)}};
    d.para_crun = c.para_crun;
    d.char_crun = c.char_crun;
    auto r = legacy_doc::read(d.build(), Limits{});
    ASSERT_TRUE(r);
    const auto& p = std::get<Para>(std::get<Flow>(r->content).at(1).v);
    EXPECT_EQ(p.align, c.align);
    EXPECT_EQ(p.runs.at(0).bold, c.bold);
  }
}

TEST(WordBinPages, RunAcrossTwoPiecesOfBothKinds) {
  // "ab" as UTF-16 at 1024, "cd" as 8-bit at 1100; one CHPX run over the
  // file range of both maps to two CP ranges.
  Bytes w = office_test::word97(0, {}, 0, 0);
  w.resize(1200, 0);
  w[1024] = 'a';
  w[1026] = 'b';
  w[1100] = 'c';
  w[1101] = 'd';
  w[1102] = '\r';
  Bytes page(512, 0);
  page[511] = 1;
  doc_test::put32(page, 0, 1024);
  doc_test::put32(page, 4, 1103);
  page[8] = 100;
  page[200] = 3;
  page[201] = 0x35;
  page[202] = 0x08;
  page[203] = 1;
  uint32_t pn = static_cast<uint32_t>(w.size() / 512) + 1;
  w.resize(pn * 512, 0);
  office_test::append(w, page);
  Bytes clx = office_test::clx({{0, 2, 1024}, {2, 5, (1100u << 1) | 0x40000000u}});
  Bytes bin = doc_test::plc({1024, 1103}, {doc_test::u32(pn)});
  Bytes table = cat({clx, bin});
  doc_test::put32(w, 152 + 2 + 8 * 33, 0);
  doc_test::put32(w, 152 + 6 + 8 * 33, static_cast<uint32_t>(clx.size()));
  doc_test::put32(w, 152 + 2 + 8 * 12, static_cast<uint32_t>(clx.size()));
  doc_test::put32(w, 152 + 6 + 8 * 12, static_cast<uint32_t>(bin.size()));
  std::vector<Piece> pieces = {{1024, 4, 2, 0, true}, {1100, 3, 3, 2, false}};
  auto runs = char_props(table, static_cast<uint32_t>(clx.size()), static_cast<uint32_t>(bin.size()), w, pieces);
  ASSERT_EQ(runs.ranges.size(), 2u);
  EXPECT_EQ(runs.ranges[0].start, 0u);
  EXPECT_EQ(runs.ranges[0].end, 2u);
  EXPECT_EQ(runs.ranges[1].start, 2u);
  EXPECT_EQ(runs.ranges[1].end, 5u);
  EXPECT_EQ(runs.ranges[0].prop, runs.ranges[1].prop);
  auto r = legacy_doc::read(office_test::compound({{"WordDocument", w}, {"0Table", table}}), Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const auto& p = std::get<Para>(std::get<Flow>(r->content).at(0).v);
  ASSERT_EQ(p.runs.size(), 1u);
  EXPECT_EQ(p.runs[0].text, "abcd");
  EXPECT_TRUE(p.runs[0].bold);
}

}  // namespace
