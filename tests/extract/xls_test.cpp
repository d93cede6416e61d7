#include "extract/xls.hpp"

#include <gtest/gtest.h>

#include "extract/ole.hpp"
#include "tests/extract/office_builders.hpp"
#include "tests/formats/biff_builder.hpp"

namespace {

using namespace tavix_extract;
using namespace biff_test;
using Bytes = biff_test::Bytes;

std::string text_of(const Bytes& file) {
  auto r = sheet::xls(file);
  if (auto* f = std::get_if<ReadFailure>(&r)) {
    ADD_FAILURE() << f->message;
    return {};
  }
  EXPECT_FALSE(std::get<DocText>(r).pages.has_value());
  return std::get<DocText>(r).text;
}

Bytes file(const Bytes& stream, const char* name = "Workbook") { return office_test::compound({{name, stream}}); }

TEST(XlsText, Layout) {
  struct Case {
    const char* what;
    std::vector<Bytes> globals;
    std::vector<Sheet> sheets;
    std::string text;
  } cases[] = {
      {"two sheets",
       {sst({"x"})},
       {{"A", {number(0, 0, 1), labelsst(0, 1, 0)}}, {"B", {boolerr(0, 0, 1, false)}}},
       "1\tx\n\ntrue\n\n"},
      {"error-only rows write nothing; gaps close up",
       {},
       {{"A", {boolerr(0, 0, 0x2A, true), formula_special(0, 1, 2, 0x07), label8(1, 0, "a"), label8(1, 2, "c")}}},
       "a\tc\n\n"},
      {"the used range starts at C3",
       {},
       {{"A", {blank(0, 0), label8(2, 2, "c3"), number(3, 3, 4)}}},
       "c3\n4\n\n"},
      {"numbers",
       {},
       {{"A",
         {number(0, 0, 45292), number(1, 0, 0.5), number(2, 0, 2.0), number(3, 0, 0.1 + 0.2), number(4, 0, 1e21),
          number(5, 0, -2.5), rk(6, 0, 0x3FF00001), number(7, 0, 45292.75)}}},
       "45292\n0.5\n2\n0.30000000000000004\n1000000000000000000000\n-2.5\n0.01\n45292.75\n\n"},
      {"empty text cell keeps its field", {}, {{"A", {label8(0, 0, "a"), label8(0, 1, ""), label8(0, 2, "b")}}},
       "a\t\tb\n\n"},
      {"formula results", {}, {{"A", {formula_special(0, 0, 0, 0), string8("cached"), formula_number(0, 1, 7)}}},
       "cached\t7\n\n"},
      {"only empty sheets", {}, {{"A", {}}, {"B", {blank(1, 1)}}}, "\n\n"},
      {"charts are left out, hidden worksheets read",
       {},
       {{"C", {number(0, 0, 1)}, 0, 2}, {"H", {label8(0, 0, "hidden")}, 1, 0}},
       "hidden\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(file(workbook(true, c.globals, c.sheets))), c.text) << c.what;
  // The same workbook as BIFF5 from a "/Book" stream.
  EXPECT_EQ(text_of(file(workbook(false, {}, {{"A", {label5(0, 0, "five"), rk(0, 1, 6)}}}), "Book")),
            "five\t1\n\n");
}

TEST(XlsText, Failures) {
  auto enc = sheet::xls(file(workbook(true, {rec(0x0042, {0xE4, 0x04}), rec(0x002F, Bytes(6, 0))}, {})));
  ASSERT_TRUE(std::holds_alternative<ReadFailure>(enc));
  EXPECT_EQ(std::get<ReadFailure>(enc).kind, ReadFailure::Kind::Encrypted);
  for (const Bytes& f : {file(Bytes{1, 2, 3}), file(rec(0x0001, Bytes(4, 0))), file(bof(0x0200)),
                         office_test::compound({{"Other", Bytes{1}}})}) {
    auto r = sheet::xls(f);
    ASSERT_TRUE(std::holds_alternative<ReadFailure>(r));
    EXPECT_EQ(std::get<ReadFailure>(r).message, "the Excel workbook is damaged and could not be opened");
  }
  // Through the OLE2 reader: the title comes along, FILEPASS stays Encrypted.
  auto with_title = office_test::compound(
      {{"Workbook", workbook(true, {}, {{"A", {label8(0, 0, "v")}}})},
       {"\x05SummaryInformation", office_test::property_set({office_test::lpstr(2, office_test::bytes("Book title"))})}});
  auto r = ole::read(with_title);
  ASSERT_TRUE(std::holds_alternative<DocText>(r));
  EXPECT_EQ(std::get<DocText>(r).title, "Book title");
  EXPECT_EQ(std::get<DocText>(r).text, "v\n\n");
}

}  // namespace
