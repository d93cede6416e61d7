// The .doc reader's outer layer: FIB checks and their errors, both
// generations' text, and crafted files that ask for far more than they hold.
#include <gtest/gtest.h>

#include "render/doc/reader.hpp"
#include "render/readers.hpp"
#include "tests/render/doc_builder.hpp"
#include "tests/render/fixture_file.hpp"
#include "tests/support/late_work.hpp"

namespace {

using namespace tavix_render;
using doc_test::Bytes;
using doc_test::cat;
using doc_test::put16;
using doc_test::put32;
using doc_test::sprm8;
using doc_test::u32;
using office_test::bytes;
using office_test::clx;
using office_test::compound;
using office_test::word6;
using office_test::word97;
using render_fixture::text_of;

// Folds a read into one string so that one expected value covers success and failure: the error's
// text if it failed, else each block's text closed by "|". "Old\rtext\r" gives "Old|text|", and a
// document with no blocks gives an empty string.
std::string outcome(const RenderResult<Document>& r) {
  if (!r) return r.error().to_string();
  std::string s;
  for (const auto& b : std::get<Flow>(r->content)) s += text_of(b) + "|";
  return s;
}

std::string unreadable(const char* reason) { return RenderError::unreadable(reason).to_string(); }

TEST(WordBinRead, HeaderChecksAndErrors) {
  Bytes good = word97(0, bytes("Hi\r"), 0, 0);
  // One piece covers CP 0 to 3. Bit 30 of its offset marks text of one byte a character, stored
  // with the byte offset doubled, so (1024 << 1) | 0x40000000 means byte 1024.
  Bytes piece = clx({{0, 3, (1024u << 1) | 0x40000000u}});
  // Takes the stream by value so that each case patches its own copy. Byte 152 + 270 = 422 holds
  // the length of the CLX; its offset stays 0, so the CLX must come first in the table stream.
  auto with_table = [&](Bytes w, Bytes table, const char* name = "0Table") {
    put32(w, 152 + 270, static_cast<uint32_t>(table.size()));
    return compound({{"WordDocument", w}, {name, table}});
  };
  Bytes ident6 = good;
  put16(ident6, 0, 0xA5DC);  // nFib 193 decides: the Word 97 path
  // The reverse of the case above: the ident of Word 97 on a Word 6 file with nFib 192. Together
  // they pin the boundary between 192 and 193, whatever the ident says.
  Bytes nfib192 = word6(0, bytes("Six\r"));
  put16(nfib192, 0, 0xA5EC);
  put16(nfib192, 2, 192);
  Bytes short97 = word97(0, {}, 0, 0);
  // 300 bytes end before the CLX pair at bytes 418 to 425, so the header must be refused before
  // that pair is read.
  short97.resize(300);
  Bytes encrypted = good;
  put16(encrypted, 10, 0x0100);
  struct Case {
    const char* what;
    Bytes file;
    std::string want;
  };
  // In the last case the text is stored out of order: "second\r" starts at byte 512 and "first "
  // at byte 519. The pieces map CP 0 to 6 to byte 519 and CP 6 to 13 to byte 512, so reading by CP
  // gives "first second".
  std::vector<Case> cases = {
      {"a Word 97 text", with_table(good, piece), "Hi|"},
      {"wIdent of Word 6 with nFib 193", with_table(ident6, piece), "Hi|"},
      {"nFib 192 takes the Word 6 path", compound({{"WordDocument", nfib192}}), "Six|"},
      {"one byte", compound({{"WordDocument", {1}}}), unreadable(legacy_doc::kHeaderDamaged)},
      {"not Word", compound({{"WordDocument", Bytes(64, 7)}}), unreadable(legacy_doc::kNotWord)},
      {"eleven bytes", compound({{"WordDocument", {0xEC, 0xA5, 0, 0, 0, 0, 0, 0, 0, 0, 0}}}),
       unreadable(legacy_doc::kHeaderDamaged)},
      {"encrypted", with_table(encrypted, piece), RenderError::encrypted().to_string()},
      {"Word 97 FIB cut short", compound({{"WordDocument", short97}}), unreadable(legacy_doc::kHeaderDamaged)},
      {"no table stream", compound({{"WordDocument", good}}),
       unreadable("a part of the Office file is missing or damaged")},
      {"the other table stream", with_table(good, piece, "1Table"),
       unreadable("a part of the Office file is missing or damaged")},
      {"CLX outside the table stream", compound({{"WordDocument", good}, {"0Table", Bytes(4, 2)}}),
       unreadable(legacy_doc::kTableDamaged)},
      {"damaged CLX", with_table(good, {3, 0, 0, 0, 0}), unreadable(legacy_doc::kTableDamaged)},
      {"piece past the stream", with_table(good, clx({{0, 3, (5000u << 1) | 0x40000000u}})),
       unreadable(legacy_doc::kTextCut)},
      {"a Prc of length 0 first", with_table(good, clx({{0, 3, (1024u << 1) | 0x40000000u}}, {0})), "Hi|"},
      {"Word 6", compound({{"WordDocument", word6(0, bytes("Old\rtext\r"))}}), "Old|text|"},
      {"Word 6 under 32 bytes", compound({{"WordDocument", Bytes{0xDC, 0xA5, 101, 0, 0, 0, 0, 0, 0, 0, 0, 0}}}),
       unreadable(legacy_doc::kHeaderDamaged)},
      {"Word 6 complex under 360 bytes",
       [] {
         Bytes w = word6(0x0004, bytes("x"));
         w.resize(300);
         return compound({{"WordDocument", w}});
       }(),
       unreadable(legacy_doc::kHeaderDamaged)},
      {"Word 6 text past the stream",
       [] {
         Bytes w = word6(0, bytes("x"));
         put32(w, 28, 90000);
         return compound({{"WordDocument", w}});
       }(),
       unreadable(legacy_doc::kTextCut)},
      {"Word 6 fcMac below fcMin: no text",
       [] {
         Bytes w = word6(0, bytes("x"));
         // The text starts at byte 512, so an end at 100 lies before its start. That counts as no
         // text: the read succeeds with no blocks, and the difference must not wrap round to a
         // huge length.
         put32(w, 28, 100);
         return compound({{"WordDocument", w}});
       }(),
       ""},
      {"Word 6 pieces", compound({{"WordDocument", word6(0x0004, bytes("second\rfirst "), clx({{0, 6, 519}, {6, 13, 512}}))}}),
       "first second|"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(legacy_doc::read(c.file, Limits{})), c.want) << c.what;
}

TEST(WordBinRead, CharacterOutsideTheBasicPlaneKeepsPositionsAligned) {
  // "a😀" then "b" in bold: the emoji takes two positions, so the bold run
  // that the file gives from CP 3 starts exactly at "b".
  doc_test::Word97 d;
  // In UTF-16 units "a" is CP 0, the emoji CP 1 and 2, "b" CP 3 and "c" CP 4. If the emoji were
  // counted as one, CP 3 would be "c" and the bold would land one character late.
  d.wide = u"a\U0001F600bc\r";
  d.chars = {{3, 4, sprm8(0x0835, 1)}};
  auto r = legacy_doc::read(d.build(), Limits{});
  ASSERT_TRUE(r);
  const auto& p = std::get<Para>(std::get<Flow>(r->content).at(0).v);
  ASSERT_EQ(p.runs.size(), 3u);
  EXPECT_EQ(p.runs[0].text, "a\xF0\x9F\x98\x80");
  EXPECT_EQ(p.runs[1].text, "b");
  EXPECT_TRUE(p.runs[1].bold);
  EXPECT_EQ(p.runs[2].text, "c");
}

TEST(WordBinRead, MainTextLength) {
  // The text has 8 characters. A length of 4 keeps "One\r" alone, while 0 and 99, which is past
  // the end, both give all the text there is.
  for (uint32_t ccp : {0u, 4u, 99u}) {
    doc_test::Word97 d;
    d.text = "One\rTwo\r";
    d.ccp_text = ccp;
    auto r = legacy_doc::read(d.build(), Limits{});
    EXPECT_EQ(outcome(r), ccp == 4 ? "One|" : "One|Two|") << ccp;
  }
}

// The text of a Word 6 document built with the test builders, read by
// LibreOffice 7.4 ("--convert-to txt") and catdoc 0.95 when this test was
// written: both give the same words, and catdoc the same two table rows.
TEST(WordBinRead, Word6MatchesLibreOfficeAndCatdoc) {
  // \x07 ends a cell, and one more right after the last cell ends the row. The literals are split
  // before "12" and "Caf" because a hex escape takes every hex digit that follows it: "\x0712"
  // would be a single escape.
  std::string t = "Old report\rFirst paragraph of the text.\rName\x07Value\x07\x07Rain\x07" "12 mm\x07\x07"
                  "Caf\xE9 closed.\r";
  Bytes w = word6(0, bytes(t));
  put32(w, 52, static_cast<uint32_t>(t.size()));  // ccpText, which LibreOffice reads
  auto r = legacy_doc::read(compound({{"WordDocument", w}}), Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const auto& f = std::get<Flow>(r->content);
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(text_of(f[0]), "Old report");
  EXPECT_EQ(text_of(f[1]), "First paragraph of the text.");
  const auto& table = std::get<Table>(f[2].v);
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(text_of(table.rows[1][0].blocks.at(0)) + "\t" + text_of(table.rows[1][1].blocks.at(0)), "Rain\t12 mm");
  EXPECT_EQ(text_of(f[3]), "Caf\xC3\xA9 closed.");
  EXPECT_FALSE(r->page);
}

TEST(WordBinRead, Word6InTheCodePageOfItsLanguage) {
  // In code page 1251 these bytes are the three Cyrillic letters expected below; a Western code
  // page would turn them into accented Latin ones.
  Bytes w = word6(0, Bytes{0xCF, 0xF0, 0xE8, '\r'});
  put16(w, 6, 0x0419);  // Russian
  auto r = legacy_doc::read(compound({{"WordDocument", w}}), Limits{});
  EXPECT_EQ(outcome(r), "\xD0\x9F\xD1\x80\xD0\xB8|");
}

// Crafted files: each asks for far more than its bytes hold; the reader keeps
// within its caps and ends with the long-document notice.
bool noticed(const RenderResult<Document>& r) {
  return r && r->notices == std::vector<std::string>{legacy_doc::kLongNotice};
}

TEST(WordBinCrafted, OverlappingPiecesAreCutAtTheStreamLength) {
  // 20,000 pieces that each name the same 100,000 bytes: two billion
  // characters asked for from a stream of about 100 KB.
  std::string text(100'000, 'a');
  // A mark after every 99 letters makes paragraphs of 100 characters. Text no longer than the
  // stream then holds at most w.size() / 100 whole paragraphs, and the cut can leave one more,
  // which gives the bound below.
  for (size_t i = 99; i < text.size(); i += 100) text[i] = '\r';
  std::vector<office_test::PieceSpec> specs;
  for (uint32_t i = 0; i < 20'000; ++i)
    specs.push_back({i * 100'000, (i + 1) * 100'000, (1024u << 1) | 0x40000000u});
  Bytes table = clx(specs);
  Bytes w = word97(0, bytes(text), 0, static_cast<uint32_t>(table.size()));
  auto r = legacy_doc::read(compound({{"WordDocument", w}, {"0Table", table}}), Limits{});
  ASSERT_TRUE(noticed(r));
  EXPECT_LE(std::get<Flow>(r->content).size(), w.size() / 100 + 1);
}

TEST(WordBinCrafted, RepeatedPropertyPagesAndRunsOverManyPieces) {
  // 60,000 overlapping pieces, and a bin table naming one page 100,000
  // times: the page is read once and its runs' ranges are capped.
  doc_test::Word97 d;
  d.text = std::string(2'000, 'b') + "\r";
  for (uint32_t k = 0; k < 20; ++k) d.chars.push_back({k * 100, k * 100 + 100, sprm8(0x0835, k & 1)});
  Bytes table;
  Bytes w = d.word_document(table);
  std::vector<office_test::PieceSpec> specs;
  for (uint32_t i = 0; i < 60'000; ++i) specs.push_back({i * 2'001, (i + 1) * 2'001, (1024u << 1) | 0x40000000u});
  Bytes many = clx(specs);
  const uint32_t pn = static_cast<uint32_t>(w.size() / 512) - 1;  // the character page comes last
  std::vector<uint32_t> fcs(100'001, 1024);
  std::vector<Bytes> pns(100'000, u32(pn));
  Bytes bin = doc_test::plc(fcs, pns);
  const auto at = static_cast<uint32_t>(table.size()), bin_at = at + static_cast<uint32_t>(many.size());
  // The builder's tables stay first so that the offsets already in the header hold. The new piece
  // table and bin table go behind them, and pairs 33 and 12 of the header are pointed there.
  table = cat({table, many, bin});
  put32(w, 152 + 2 + 8 * 33, at);
  put32(w, 152 + 6 + 8 * 33, static_cast<uint32_t>(many.size()));
  put32(w, 152 + 2 + 8 * 12, bin_at);
  put32(w, 152 + 6 + 8 * 12, static_cast<uint32_t>(bin.size()));
  std::vector<legacy_doc::Piece> pieces;
  // The same pieces as in the CLX, given straight to char_props so that its caps are checked apart
  // from the whole read. Uncapped, 20 runs in 60,000 pieces would make 1,200,000 ranges.
  for (uint32_t i = 0; i < 60'000; ++i) pieces.push_back({1024, 2'001, 2'001, size_t{i} * 2'001, false});
  auto runs = legacy_doc::char_props(table, bin_at, static_cast<uint32_t>(bin.size()), w, pieces);
  EXPECT_LE(runs.props.size(), 20u);  // read once, up to the cap on ranges
  EXPECT_EQ(runs.ranges.size(), legacy_doc::kMaxRanges);
  auto r = legacy_doc::read(compound({{"WordDocument", w}, {"1Table", table}}), Limits{});
  ASSERT_TRUE(noticed(r));
  const auto& p = std::get<Para>(std::get<Flow>(r->content).at(0).v);
  EXPECT_FALSE(p.runs.at(0).bold);
  EXPECT_TRUE(p.runs.at(1).bold);
}

TEST(WordBinCrafted, AnchorsCopyingOneLargeTextBoxAreCharged) {
  // 5,000 anchors that all show one text box of 400 KB of text.
  doc_test::Word97 d;
  std::string main;
  for (int i = 0; i < 5'000; ++i) main += "\x08\r";
  std::string box(400'000, 'x');
  for (size_t i = 79; i < box.size(); i += 80) box[i] = '\r';
  d.text = main + box;
  d.ccp_text = static_cast<uint32_t>(main.size());
  // The story's entry names shape 1, and a spare entry ends the table.
  Bytes entry(22, 0);
  doc_test::put32(entry, 14, 1);
  d.pairs[56] = doc_test::plc({0, static_cast<uint32_t>(box.size()), static_cast<uint32_t>(box.size()) + 1},
                              {entry, Bytes(22, 0)});
  d.text += "\r";
  std::vector<uint32_t> cps;
  std::vector<Bytes> spas;
  for (uint32_t i = 0; i < 5'000; ++i) {
    // An anchor and its paragraph mark take two characters, so anchor i stands at CP 2 * i. Its
    // 26-byte entry starts with shape id 1, the one the text box's story names.
    cps.push_back(2 * i);
    spas.push_back(cat({u32(1), Bytes(18, 0), u32(0)}));
  }
  cps.push_back(10'000);
  d.pairs[40] = doc_test::plc(cps, spas);
  auto r = legacy_doc::read(d.build(), Limits{});
  ASSERT_TRUE(noticed(r));
  size_t frames = 0;
  for (const auto& b : std::get<Flow>(r->content)) frames += std::holds_alternative<Frame>(b.v);
  // Both bounds matter: some boxes must show, but 5,000 copies would make 2 GB of text.
  EXPECT_GT(frames, 0u);
  EXPECT_LT(frames, 5'000u);
}

TEST(WordBinCrafted, InheritedHeadersAreCharged) {
  // 20,000 sections, the first with a header of 200 KB that all others take.
  doc_test::Word97 d;
  std::string main;
  std::vector<std::pair<uint32_t, Bytes>> sections;
  for (uint32_t i = 0; i < 20'000; ++i) {
    main += "p\x0C";
    sections.push_back({2 * (i + 1), {}});
  }
  std::string header(200'000, 'h');
  header += "\r";
  d.text = main + header;
  d.ccp_text = static_cast<uint32_t>(main.size());
  d.ccp_hdd = static_cast<uint32_t>(header.size());
  d.sections = sections;
  // The first six stories belong to no section, then each section has six. Eight zeros leave
  // stories 0 to 6 empty, and story 7, a header of the first section, runs from 0 to the header's
  // end. All later stories are empty, which makes a section take the one before it.
  std::vector<uint32_t> pos(8, 0);
  for (int i = 0; i < 5; ++i) pos.push_back(static_cast<uint32_t>(header.size()));
  for (uint32_t s = 1; s < 20'000; ++s)
    for (int i = 0; i < 6; ++i) pos.push_back(static_cast<uint32_t>(header.size()));
  d.pairs[11] = doc_test::plc(pos, {});
  auto r = legacy_doc::read(d.build(), Limits{});
  ASSERT_TRUE(noticed(r));
  size_t with_header = 0;
  for (const auto& s : r->decor.sections) with_header += !s.header.empty();
  EXPECT_GT(with_header, 0u);
  // Fewer than 200 copies of 200 KB keep the headers under about 40 MB, against 4 GB for all
  // 20,000.
  EXPECT_LT(with_header, 200u);
}

TEST(WordBinCrafted, BlocksAreCappedWithTheNotice) {
  doc_test::Word97 d;
  for (int i = 0; i < 60'000; ++i) d.text += "p\r";
  auto r = legacy_doc::read(d.build(), Limits{});
  ASSERT_TRUE(noticed(r));
  EXPECT_EQ(std::get<Flow>(r->content).size(), legacy_doc::kMaxBlocks);
}

TEST(WordBinCrafted, StopFlagEndsTheWalkSoon) {
  doc_test::Word97 d;
  for (int i = 0; i < 40'000; ++i) d.text += "word\r";
  const Bytes file = d.build();
  // The work takes its own copy of the file and returns its block count, with 0 for a failed read.
  // Under 2,000 of 40,000 paragraphs means that the walk ended partway.
  const size_t blocks = late_work::after_the_deadline("t-doc", [file]() -> size_t {
    auto r = legacy_doc::read(file, Limits{});
    return r ? std::get<Flow>(r->content).size() : 0;
  });
  EXPECT_LT(blocks, 2'000u);
}

}  // namespace
