// Word 6/95 documents as the preview shows them: text in the code page of
// each run's font, and table rows as the paragraph pages mark them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "render/render.hpp"
#include "tests/extract/office_builders.hpp"
#include "tests/render/fixture_file.hpp"

namespace {

using namespace tavix_render;
using render_fixture::text_of;
using office_test::Bytes;

Bytes report(const std::string& name) {
  std::ifstream in(std::string(TAVIX_FIXTURES) + "/reports/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string cell_text(const Cell& c) {
  std::string s;
  for (const auto& b : c.blocks) s += text_of(b);
  return s;
}

std::vector<const Table*> tables_of(const Flow& f) {
  std::vector<const Table*> out;
  for (const auto& b : f)
    if (const auto* t = std::get_if<Table>(&b.v)) out.push_back(t);
  return out;
}

Flow flow_of(const Bytes& file) {
  auto r = parse(file, "doc", Limits{});
  if (!r) {
    ADD_FAILURE() << r.error().to_string();
    return {};
  }
  return std::get<Flow>(r->content);
}

TEST(WordBinWord6, Symbols) {
  const Flow f = flow_of(office_test::compound({{"WordDocument", office_test::word6_symbols().build()}}));
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(text_of(f[0]), "at 100\u00B0C, angle \u03B8 (measured)");
}

TEST(WordBinWord6, GreekFontsAndAMergedCell) {
  const Flow f = flow_of(office_test::compound({{"WordDocument", office_test::word6_greek().build()}}));
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(text_of(f[0]), "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 caf\u00E9");
  const auto* t = std::get_if<Table>(&f[1].v);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->rows.size(), 1u);
  ASSERT_EQ(t->rows[0].size(), 2u);
  EXPECT_EQ(cell_text(t->rows[0][0]), "\u039F\u03BD\u03BF\u03BC\u03B1");
  EXPECT_EQ(cell_text(t->rows[0][1]), "\u03A4\u03B9\u03BC\u03AE");
  EXPECT_EQ(t->rows[0][1].colspan, 2u);
  EXPECT_TRUE(t->borders);
  EXPECT_EQ(text_of(f[2]), "\u03A4\u03AD\u03BB\u03BF\u03C2");
}

// Russian text set in Cyrillic fonts under an English language id. Its
// price tables stand on a grid of fourteen columns, merged into five (wines)
// or four (vegetables); an empty merged cell must not end its row.
TEST(WordBinWord6, RussianPriceList) {
  const Flow f = flow_of(report("Bug49933.doc"));
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(text_of(f[0]), "\u041A\u043E\u043C\u043F\u0430\u043D\u0438\u044F \u0410\u0441\u043A\u0430\u0442 \u041C");
  const auto tables = tables_of(f);
  ASSERT_GE(tables.size(), 3u);
  size_t priced = 0;
  for (const Table* t : tables) {
    // The group's heading, the column heads, then one row per product.
    ASSERT_GE(t->rows.size(), 3u);
    const size_t columns = t->rows[2].size();
    EXPECT_TRUE(columns == 4 || columns == 5) << columns;
    for (size_t r = 2; r < t->rows.size(); ++r, ++priced)
      EXPECT_EQ(t->rows[r].size(), columns) << cell_text(t->rows[r][0]);
  }
  EXPECT_GE(priced, 40u);
  const Table& first = *tables[0];
  ASSERT_EQ(first.rows[1].size(), 5u);
  EXPECT_EQ(cell_text(first.rows[1][4]), "\u0426\u0435\u043D\u0430 (\u0440\u0443\u0431.)");
  ASSERT_EQ(first.rows[2].size(), 5u);
  EXPECT_EQ(cell_text(first.rows[2][0]), "\u0410\u043B\u0438\u0433\u043E\u0442\u0435, \u0431\u0435\u043B\u043E\u0435 \u043F/\u0441");
  EXPECT_EQ(cell_text(first.rows[2][4]), "31-00");
}

TEST(WordBinWord6, CzechLineInTwoFonts) {
  const Flow f = flow_of(report("Bug60936.doc"));
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(text_of(f[0]), "4 sk\u00F3re a p\u0159ed 7 lety");
}

}  // namespace
