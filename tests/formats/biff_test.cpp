#include "formats/biff.hpp"

#include <gtest/gtest.h>

#include "tests/formats/biff_builder.hpp"

namespace {

using namespace tavix_formats::biff;
using namespace biff_test;
using Bytes = biff_test::Bytes;

std::vector<Cell> cells_of(const Bytes& stream) {
  auto book = read_globals(stream);
  EXPECT_TRUE(book.ok());
  std::vector<Cell> out;
  if (!book.ok() || book->sheets.empty()) return out;
  walk_sheet(stream, *book, book->sheets[0].offset, [&](const Cell& c) {
    out.push_back(c);
    // The book's shared strings end with this function.
    if (auto* s = std::get_if<SharedText>(&c.value)) out.back().value = *s->text;
    return true;
  });
  return out;
}

std::string show(const Value& v) {
  if (std::holds_alternative<Blank>(v)) return "blank";
  if (auto* d = std::get_if<double>(&v)) return "n:" + std::to_string(*d);
  if (auto* s = std::get_if<std::string>(&v)) return "s:" + *s;
  if (auto* b = std::get_if<bool>(&v)) return *b ? "b:1" : "b:0";
  return "e:" + std::to_string(std::get<ErrorCode>(v).code);
}

TEST(Biff, Gate) {
  struct Case {
    Bytes stream;
    std::optional<Error> error;
  } cases[] = {
      {Bytes{0x09, 0x08}, Error::Empty},
      {Bytes{0x09, 0x08, 0x10, 0x00, 0, 5}, Error::Empty},  // the first record is cut
      {rec(0x0009, Bytes(4, 0)), Error::Unsupported},
      {rec(0x0409, Bytes(4, 0)), Error::Unsupported},
      {bof(0x0400), Error::Unsupported},
      {rec(0x0809, Bytes{0}), Error::Unsupported},
      {rec(0x0001, Bytes(4, 0)), Error::NotBiff},
      {workbook(true, {rec(0x0042, {0xE4, 0x04}), rec(0x002F, Bytes(6, 0))}, {}), Error::Encrypted},
      {workbook(false, {}, {}), std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = read_globals(c.stream);
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), *c.error);
    } else {
      EXPECT_TRUE(r.ok());
    }
  }
  auto b8 = read_globals(workbook(true, {}, {}));
  EXPECT_TRUE(b8->biff8);
  auto b5 = read_globals(workbook(false, {}, {}));
  EXPECT_FALSE(b5->biff8);
  auto almost8 = read_globals(bof(0x05FF));
  EXPECT_FALSE(almost8->biff8);
}

TEST(Biff, GlobalsAndSheetNames) {
  // BIFF5 names in code page 1251; a FILEPASS inside a nested substream does not count.
  Bytes nested = bof(0x0500);
  Bytes fp = rec(0x002F, Bytes(4, 0));
  nested.insert(nested.end(), fp.begin(), fp.end());
  Bytes e = eof();
  nested.insert(nested.end(), e.begin(), e.end());
  Bytes xf(20, 0);
  xf[2] = 14;                 // format index
  xf[6] = 0x03;               // right
  xf[17] = 0x04;              // fill pattern 1 in bits 26-31 of the u32 at 14
  xf[18] = 0x0A;
  Bytes font = {0, 0, 0x02, 0, 0x0A, 0, 0xBC, 0x02};  // italic, colour 10, weight 700
  auto stream = workbook(false, {rec(0x0042, {0xE3, 0x04}), rec(0x0022, {1, 0}), nested, rec(0x00E0, xf),
                                 rec(0x0031, font), rec(0x0092, {2, 0, 1, 2, 3, 0, 4, 5})},
                         {{"\xCB\xE8\xF1\xF2", {}}, {"Chart", {}, 1, 2}});
  auto book = read_globals(stream);
  ASSERT_TRUE(book.ok());
  EXPECT_EQ(book->codepage, 1251);
  EXPECT_TRUE(book->date1904);
  ASSERT_EQ(book->xfs.size(), 1u);
  EXPECT_EQ(book->xfs[0].format, 14);
  EXPECT_EQ(book->xfs[0].halign, 3);
  EXPECT_FALSE(book->xfs[0].fill);  // BIFF5 gives no fill
  ASSERT_EQ(book->fonts.size(), 1u);
  EXPECT_TRUE(book->fonts[0].italic);
  EXPECT_TRUE(book->fonts[0].bold);
  EXPECT_EQ(book->fonts[0].color, 10);
  ASSERT_TRUE(book->palette.has_value());
  ASSERT_EQ(book->palette->size(), 1u);  // the second entry is cut
  EXPECT_EQ((*book->palette)[0].b, 3);
  ASSERT_EQ(book->sheets.size(), 2u);
  EXPECT_EQ(book->sheets[0].name, "\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82");
  EXPECT_TRUE(book->sheets[0].worksheet());
  EXPECT_TRUE(book->sheets[1].hidden);
  EXPECT_FALSE(book->sheets[1].worksheet());
}

// An SST whose strings cross CONTINUE records.
TEST(Biff, SharedStringsAcrossContinue) {
  Bytes sst;
  add32(sst, 4);
  add32(sst, 4);
  add16(sst, 3);  // "abc" in one-byte characters
  sst.push_back(0);
  add(sst, "abc");
  add16(sst, 6);  // "xy" + 4 more, which continue as UTF-16
  sst.push_back(0x08);  // rich text: 1 run
  add16(sst, 1);
  add(sst, "xy");
  Bytes cont1 = {0x01};
  for (char16_t ch : std::u16string(u"\u0416zzz")) add16(cont1, ch);
  add32(cont1, 0);  // the rich-text run
  add16(cont1, 2);  // "hé": count splits its header from its characters? no: full
  cont1.push_back(0x00);
  Bytes cont2 = {0x00};  // characters start in the next record: a flags byte first
  add(cont2, "h\xE9");
  add16(cont2, 1);
  cont2.push_back(0x04);  // extended: 3 bytes of extension data
  add32(cont2, 3);
  add(cont2, "q");
  cont2.insert(cont2.end(), {1, 2, 3});
  auto stream = workbook(true, {rec(0x00FC, sst), rec(0x003C, cont1), rec(0x003C, cont2)}, {});
  auto book = read_globals(stream);
  ASSERT_TRUE(book.ok());
  std::vector<std::string> want = {"abc", "xy\xD0\x96zzz", "h\xC3\xA9", "q"};
  EXPECT_EQ(book->sst, want);

  // A unique count beyond what is there: the strings found are kept.
  Bytes big;
  add32(big, 2000000);
  add32(big, 2000000);
  add16(big, 1);
  big.push_back(0);
  add(big, "z");
  auto capped = read_globals(workbook(true, {rec(0x00FC, big)}, {}));
  EXPECT_EQ(capped->sst, std::vector<std::string>{"z"});
}

TEST(Biff, SharedStringsCutShort) {
  // "ab" then "cd" whose rich-text runs are missing: "cd" is dropped. An
  // empty CONTINUE between the chunks is passed over.
  Bytes sst;
  add32(sst, 2);
  add32(sst, 2);
  add16(sst, 2);
  sst.push_back(0);
  add(sst, "a");
  Bytes cont = {0x00};
  add(cont, "b");
  add16(cont, 2);
  cont.push_back(0x08);
  add16(cont, 3);
  add(cont, "cd");
  add32(cont, 0);
  auto book = read_globals(workbook(true, {rec(0x00FC, sst), rec(0x003C, {}), rec(0x003C, cont)}, {}));
  ASSERT_TRUE(book.ok());
  EXPECT_EQ(book->sst, std::vector<std::string>{"ab"});
}

TEST(Biff, CellRecords) {
  Bytes sst;
  add32(sst, 1);
  add32(sst, 1);
  add16(sst, 5);
  sst.push_back(0);
  add(sst, "share");
  Bytes mulrk = cell_head(3, 1);
  mulrk.resize(4);
  add16(mulrk, 15);
  add32(mulrk, 6);  // integer 1
  add16(mulrk, 15);
  add32(mulrk, 7);  // 0.01
  add16(mulrk, 3);  // last column
  auto stream = workbook(true, {rec(0x00FC, sst)},
                         {{"S",
                           {number(0, 0, 2.5), rk(0, 1, 6), rk(0, 2, 7), rk(0, 3, 0x3FF00000), labelsst(1, 0, 0),
                            labelsst(1, 1, 7), boolerr(1, 2, 1, false), boolerr(1, 3, 0x07, true), blank(2, 0),
                            formula_special(2, 1, 0, 0), string8("from formula"), formula_special(2, 2, 0, 0),
                            number(2, 3, 4), formula_special(2, 4, 1, 1), formula_number(2, 5, -3), rec(0x00BD, mulrk),
                            label8(4, 0, "label"), formula_special(5, 0, 0, 0)}}});
  std::vector<std::string> got;
  for (const auto& c : cells_of(stream))
    got.push_back(std::to_string(c.row) + "," + std::to_string(c.col) + " " + show(c.value));
  std::vector<std::string> want = {
      "0,0 n:2.500000", "0,1 n:1.000000", "0,2 n:0.010000", "0,3 n:1.000000", "1,0 s:share",
      "1,1 s:\xE2\x80\xA6",  // index past the table
      "1,2 b:1", "1,3 e:7", "2,0 blank", "2,1 s:from formula",
      "2,2 s:",  // no STRING before the next cell
      "2,3 n:4.000000", "2,4 b:1", "2,5 n:-3.000000", "3,1 n:1.000000", "3,2 n:0.010000", "4,0 s:label",
      "5,0 s:",  // still waiting at the end of the sheet
  };
  EXPECT_EQ(got, want);
}

TEST(Biff, Biff5TextAndEmbeddedSubstreams) {
  Bytes chart = bof(0x0500, 0x0020);
  Bytes inner = number(9, 9, 99);
  chart.insert(chart.end(), inner.begin(), inner.end());
  Bytes e = eof();
  chart.insert(chart.end(), e.begin(), e.end());
  auto stream = workbook(false, {rec(0x0042, {0xE3, 0x04})}, {{"S", {label5(0, 0, "\xCF\xF0"), chart, number(1, 0, 5)}}});
  auto cells = cells_of(stream);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(show(cells[0].value), "s:\xD0\x9F\xD1\x80");
  EXPECT_EQ(show(cells[1].value), "n:5.000000");
}

TEST(Biff, RkNumbers) {
  EXPECT_EQ(rk_number(6), 1.0);
  EXPECT_EQ(rk_number(7), 0.01);
  EXPECT_EQ(rk_number(static_cast<uint32_t>(-6)), -2.0);  // -2 << 2 | 2
  EXPECT_EQ(rk_number(0x3FF00000), 1.0);
  EXPECT_EQ(rk_number(0x3FF00001), 0.01);
}

TEST(Biff, UnicodeString) {
  Bytes d = {3, 0x01, 'a', 0, 'b', 0, 'c', 0};
  auto s = unicode_string(d, 0, 1);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text, "abc");
  EXPECT_EQ(s->end, d.size());
  Bytes rich = {2, 0, 0x08, 1, 0, 'h', 'i', 0, 0, 0, 0};
  s = unicode_string(rich, 0, 2);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text, "hi");
  EXPECT_EQ(s->end, rich.size());
  rich.pop_back();  // the run data is cut
  EXPECT_FALSE(unicode_string(rich, 0, 2));
  EXPECT_FALSE(unicode_string(Bytes{5, 0, 'a'}, 0, 1));
}

// A workbook may list any number of sheets, several at one offset: each
// substream is read once, and the list stops at its cap.
TEST(Biff, SheetEntriesAreCappedAndRepeatsDropped) {
  auto entry = [](uint32_t offset, const std::string& name) { return boundsheet(true, offset, name); };
  std::vector<Bytes> globals = {entry(100, "a"), entry(100, "again"), entry(200, "b"), entry(100, "a third time")};
  for (uint32_t i = 0; i < 2 * kMaxSheets; ++i) globals.push_back(entry(1000 + i, "s" + std::to_string(i)));
  auto book = read_globals(workbook(true, globals, {}));
  ASSERT_TRUE(book.ok());
  ASSERT_EQ(book->sheets.size(), kMaxSheets);
  EXPECT_EQ(book->sheets[0].name, "a");
  EXPECT_EQ(book->sheets[1].name, "b");
  EXPECT_EQ(book->sheets[2].name, "s0");
  EXPECT_EQ(book->sheets.back().name, "s" + std::to_string(kMaxSheets - 3));
}

// Cells and XFs name XFs and fonts by a u16: later records are never kept.
TEST(Biff, XfAndFontListsStopAtTheIndexRange) {
  std::vector<Bytes> globals;
  for (size_t i = 0; i < kMaxIndexed + 10; ++i) {
    globals.push_back(rec(0x00E0, Bytes(20, 0)));
    globals.push_back(rec(0x0031, Bytes(8, 0)));
  }
  auto book = read_globals(workbook(true, globals, {}));
  ASSERT_TRUE(book.ok());
  EXPECT_EQ(book->xfs.size(), kMaxIndexed);
  EXPECT_EQ(book->fonts.size(), kMaxIndexed);
}

TEST(Biff, ExtentColumnAndMergeRecords) {
  Bytes d8(14, 0);
  d8[4] = 0x70;  // 70,000 rows
  d8[5] = 0x11;
  d8[6] = 0x01;
  d8[10] = 12;
  EXPECT_EQ(dimensions(d8).rows, 70000u);
  EXPECT_EQ(dimensions(d8).cols, 12);
  const Bytes d5 = {0, 0, 9, 0, 0, 0, 4, 0, 0, 0};  // BIFF5: u16 rows at 2, columns at 6
  EXPECT_EQ(dimensions(d5).rows, 9u);
  EXPECT_EQ(dimensions(d5).cols, 4);
  EXPECT_EQ(dimensions(Bytes{0, 0, 9}).rows, 0u);
  EXPECT_EQ(dimensions(Bytes{0, 0, 9, 0, 0, 0}).cols, 0);

  auto c = colinfo(Bytes{2, 0, 5, 0, 0x00, 0x0A});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->first, 2);
  EXPECT_EQ(c->last, 5);
  EXPECT_EQ(c->width, 2560);
  EXPECT_FALSE(colinfo(Bytes{2, 0, 5, 0, 0}));

  Bytes m;
  add16(m, 4);  // four entries are named, three are there and one is reversed
  for (uint16_t v : {1, 2, 0, 3, /* reversed rows */ 5, 4, 0, 0, 7, 7, 2, 2}) add16(m, v);
  m.push_back(9);  // a cut fourth entry
  const auto ranges = merged_cells(m);
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].last_row, 2);
  EXPECT_EQ(ranges[0].last_col, 3);
  EXPECT_EQ(ranges[1].first_row, 7);
  EXPECT_TRUE(merged_cells(Bytes{}).empty());
}

// A shared string reaches the cells as the book's own text, not a copy.
TEST(Biff, SharedStringCellsBorrowTheTable) {
  Bytes sst;
  add32(sst, 1);
  add32(sst, 1);
  add16(sst, 3);
  sst.push_back(0);
  add(sst, "abc");
  auto stream = workbook(true, {rec(0x00FC, sst)}, {{"S", {labelsst(0, 0, 0), labelsst(1, 0, 0)}}});
  auto book = read_globals(stream);
  ASSERT_TRUE(book.ok());
  std::vector<const std::string*> seen;
  uint64_t end = walk_sheet(stream, *book, book->sheets[0].offset, [&](const Cell& c) {
    seen.push_back(std::get<SharedText>(c.value).text);
    return true;
  });
  EXPECT_EQ(seen, (std::vector<const std::string*>{&book->sst[0], &book->sst[0]}));
  EXPECT_EQ(end, stream.size());
}

}  // namespace
