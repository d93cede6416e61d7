#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "render/html.hpp"
#include "render/render.hpp"
#include "tests/render/fixture_file.hpp"
#include "tests/render/golden_lines.hpp"

namespace {

using namespace tavix_render;

using render_fixture::text_of;
std::vector<uint8_t> fixture(const char* name) { return render_fixture::bytes(name); }

std::string summary(const std::vector<Block>& flow) {
  std::string out;
  for (const auto& b : flow) {
    if (const auto* p = std::get_if<Para>(&b.v)) {
      out += "P";
      if (p->heading) out += "h" + std::to_string(*p->heading);
      if (p->list != ListKind::None) out += (p->list == ListKind::Bulleted ? "b" : "n") + std::to_string(p->level);
      out += " " + text_of(b);
    } else if (const auto* t = std::get_if<Table>(&b.v)) {
      out += "T";
      for (const auto& row : t->rows) {
        out += " |";
        for (const auto& c : row)
          out += (c.blocks.empty() ? std::string() : text_of(c.blocks[0])) + "(" + std::to_string(c.colspan) + "x" +
                 std::to_string(c.rowspan) + ")|";
      }
    } else if (const auto* i = std::get_if<Image>(&b.v)) {
      out += std::string("I ") + i->mime + " " + i->alt;
    } else if (const auto* f = std::get_if<Frame>(&b.v)) {
      out += "F";
      for (const auto& x : f->blocks) out += " " + text_of(x);
    } else if (std::holds_alternative<PageBreak>(b.v)) {
      out += "--";
    }
    out += "\n";
  }
  return out;
}

// Made by LibreOffice from flat OpenDocument sources (make-odt-fixtures.sh).
TEST(OdfFixture, NotesWithFootnotesTablesBoxesPicturesAndFields) {
  auto bytes = fixture("notes.odt");
  ASSERT_FALSE(bytes.empty());
  auto sniffed = sniff(bytes, "odt", Limits{});
  ASSERT_TRUE(sniffed);
  auto r = parse(bytes, "odt", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const Document& d = *r;
  EXPECT_EQ(d.title, "Field notes");
  EXPECT_TRUE(d.notices.empty());
  const auto& flow = std::get<Flow>(d.content);
  // The repeated row is shown once, the covered cells leave no gap, the SVG
  // picture shows through LibreOffice's PNG replacement, and the notes come
  // before the page break.
  EXPECT_EQ(summary(flow),
            "Ph1 Field notes\n"
            "P The survey ran for three weeks in late spring, with two teams.1 Spaces collapse;   these three stay.\n"
            "Ph2 Findings\nPb0 Birds nest earlier\nPb1 Mostly near water\nPb0 Fewer insects2\n"
            "Pn0 Repeat the count\nPn0 Publish the data\n"
            "T |Site(1x1)|Counts (morning, evening)(2x1)| |Same row(1x1)|4(1x1)|7(1x1)| |Marsh(1x2)|12(1x1)|15(1x1)| "
            "|9(1x1)|11(1x1)|\n"
            "F A note in a box. Its second line.\n"
            "P \xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\nP 1 Both teams used the same instruments.\nP 2 Counted at dusk.\n"
            "--\nPh1 Pictures\nP A blue picture:\nI image/png \nP A red drawing:\nI image/png \nP The end.\n");
  const Para& intro = std::get<Para>(flow[1].v);
  ASSERT_GE(intro.runs.size(), 5u);
  EXPECT_EQ(intro.runs[0].size, 11.0f);
  EXPECT_TRUE(intro.runs[1].bold);
  EXPECT_TRUE(intro.runs[3].italic);
  EXPECT_EQ(intro.runs[3].color, (Rgb{0xC0, 0, 0}));
  const Table& t = std::get<Table>(flow[8].v);
  EXPECT_TRUE(t.borders);
  ASSERT_EQ(t.widths.size(), 3u);
  EXPECT_NEAR(t.widths[0], 170.08f, 0.5);
  EXPECT_EQ(t.rows[0][0].shading, (Rgb{0xDD, 0xE8, 0xF5}));

  ASSERT_TRUE(d.page);
  EXPECT_NEAR(d.page->width, 595.28f, 0.1);
  EXPECT_NEAR(d.page->margin_left, 70.87f, 0.1);
  ASSERT_EQ(d.decor.header.size(), 1u);
  EXPECT_EQ(text_of(d.decor.header[0]), "Field notes \xE2\x80\x94 draft");
  ASSERT_EQ(d.decor.footer.size(), 1u);
  EXPECT_EQ(text_of(d.decor.footer[0]), "Page \xEE\x80\x80 of \xEE\x80\x81");

  std::string page = html::html(d, {});
  EXPECT_NE(page.find("Page 1 of 2"), std::string::npos);
  EXPECT_NE(page.find("Page 2 of 2"), std::string::npos);
  size_t b = page.find("<body>"), e = page.rfind("</body>");
  golden_lines::check("odt_notes", page.substr(b + 6, e - b - 6), {"<p", "<h", "<tr", "<table", "<div", "<img"});
}


// The preview then falls back to the extracted text.
TEST(OdfFixture, DrawingIsNotPreviewed) {
  auto bytes = fixture("drawing.odg");
  ASSERT_FALSE(bytes.empty());
  auto r = parse(bytes, "odg", Limits{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), RenderError::unsupported());
}

}  // namespace
