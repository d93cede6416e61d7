#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "render/cell_grid.hpp"
#include "render/html.hpp"
#include "render/numfmt.hpp"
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


// Made by LibreOffice from a flat source (make-odt-numbering-fixtures.sh).
// Each paragraph reads as LibreOffice's PDF of the file shows it: the page
// draws a counted number with a point after it, unlabelled items are
// indented; labels the page cannot draw are in the text, a space after them.
TEST(OdfFixture, NumberingAndGroundsAsLibreOfficeShowsThem) {
  auto r = parse(fixture("odt-numbering.odt"), "odt", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const auto& flow = std::get<Flow>(r->content);
  std::string shown;
  for (const Block& b : flow) {
    const Para& p = std::get<Para>(b.v);
    if (p.unlabelled) shown += "    ";
    if (p.number) shown += numfmt::page_number(*p.number, p.number_style) + ". ";
    if (p.list == ListKind::Bulleted && !p.unlabelled) shown += "\xE2\x80\xA2 ";
    shown += text_of(b) + "\n";
  }
  EXPECT_EQ(shown,
            "1. Harbour works\n"
            "Yellow words on a blue ground.\n"
            "Plain text with white words on navy inside.\n"
            "1.1. Tide tables\n"
            "2. Ship register\n"
            "    A header line without a label\n"
            "A. Anchor chain\n"
            "B. Bow line\n"
            "    Second paragraph of the bow line\n"
            "i. Inner one\n"
            "ii. Inner two\n"
            "iii. Inner three\n"
            "C. Capstan\n"
            "An interrupting paragraph.\n"
            "D. Davit after the break\n"
            "3. Crew lists\n"
            "Unnumbered level three\n"
            "A. Anew from the start\n"
            "E. Engine by its id\n"
            "III. Third by the start value\n"
            "IV. Fourth roman\n"
            "IX. Ninth restarted\n"
            "\xE2\x80\xA2 A dotted item\n"
            "    A dotted header without a bullet\n"
            "A. First before an empty one\n"
            "B. \n"
            "C. After the empty one\n"
            "(1) Chapter in a list\n"
            "Between chapters.\n"
            "(2) Second chapter in a list\n"
            "The end.\n");
  // The light text keeps the ground that makes it readable.
  const Para& blue = std::get<Para>(flow[1].v);
  EXPECT_EQ(blue.shading, (Rgb{0x1f, 0x3a, 0x93}));
  EXPECT_EQ(blue.runs.at(0).color, (Rgb{0xff, 0xff, 0}));
  const Para& navy = std::get<Para>(flow[2].v);
  ASSERT_EQ(navy.runs.size(), 3u);
  EXPECT_EQ(navy.runs[1].color, (Rgb{0xff, 0xff, 0xff}));
  EXPECT_EQ(navy.runs[1].background, (Rgb{0, 0, 0x80}));

  std::string page = html::html(*r, {});
  size_t b = page.find("<body>"), e = page.rfind("</body>");
  golden_lines::check("odt_numbering", page.substr(b + 6, e - b - 6), {"<p", "<h", "<li", "<ol", "<ul", "<div"});
}

// The preview then falls back to the extracted text.
TEST(OdfFixture, DrawingIsNotPreviewed) {
  auto bytes = fixture("drawing.odg");
  ASSERT_FALSE(bytes.empty());
  auto r = parse(bytes, "odg", Limits{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), RenderError::unsupported());
}

std::string hex(const std::optional<Rgb>& c) {
  if (!c) return "-";
  char b[8];
  std::snprintf(b, sizeof b, "#%02x%02x%02x", c->r, c->g, c->b);
  return b;
}

std::string paras_text(const std::vector<Para>& paras) {
  std::string out;
  for (const Para& p : paras) {
    if (!out.empty()) out += "/";
    for (const Run& r : p.runs) out += r.text;
  }
  return out;
}

// One line a shape: its kind, box, fill, outline and what it holds.
std::string slide_summary(const Slide& slide) {
  static const char* covers[] = {"stretched", "tiled", "once"};
  std::string out = "slide " + std::to_string(static_cast<int>(slide.width)) + "x" +
                    std::to_string(static_cast<int>(slide.height)) + " " + hex(slide.bg_color);
  if (slide.bg_image) out += std::string(" picture ") + covers[static_cast<int>(slide.bg_image->cover)];
  out += "\n";
  for (const Shape& s : slide.shapes) {
    static const char* kinds[] = {"rect", "ellipse", "round", "line", "path"};
    out += s.geom ? kinds[s.geom->index()] : "box";
    char box[64];
    std::snprintf(box, sizeof box, " %.0f,%.0f %.0fx%.0f", s.x, s.y, s.width, s.height);
    out += box;
    out += " fill " + (s.fill_image ? std::string("picture ") + covers[static_cast<int>(s.fill_image->cover)]
                                     : hex(s.fill)) +
           " line " + (s.line ? hex(s.line->color) : std::string("-"));
    if (s.flip_h) out += " flip-h";
    if (s.flip_v) out += " flip-v";
    if (const auto* t = std::get_if<body::Text>(&s.body)) out += " text \"" + paras_text(t->paras) + "\"";
    else if (const auto* tb = std::get_if<body::Table>(&s.body)) {
      out += " table";
      for (const auto& row : tb->rows) {
        out += " |";
        for (const auto& c : row.cells) out += paras_text(c.paras) + "(" + hex(c.fill) + ")|";
      }
    } else if (const auto* pic = std::get_if<body::Picture>(&s.body)) {
      out += std::string(" picture ") + pic->image.mime;
    }
    out += "\n";
  }
  return out;
}

// Every slide's summary, a blank line after each.
std::string deck_summary(const std::vector<Slide>& slides) {
  std::string all;
  for (const Slide& s : slides) all += slide_summary(s) + "\n";
  return all;
}

std::string body_of(const std::string& page) {
  size_t b = page.find("<body>"), e = page.rfind("</body>");
  return page.substr(b + 6, e - b - 6);
}

// Made by LibreOffice from a flat spreadsheet (make-ods-odp-fixtures.sh): it
// wrote the first sheet's tail as one row repeated over a million times, and
// its CSV of each sheet is what the preview must show, cell by cell.
TEST(OdfFixture, SpreadsheetCellsAreWhatLibreOfficeShows) {
  const auto bytes = fixture("budget.ods");
  ASSERT_NE(std::string(bytes.begin(), bytes.end()).find("content.xml"), std::string::npos);
  auto r = parse(bytes, "ods", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->title, "Household budget");
  EXPECT_TRUE(r->notices.empty());
  const auto& sheets = std::get<std::vector<Sheet>>(r->content);
  ASSERT_EQ(sheets.size(), 3u);
  for (const Sheet& s : sheets) {
    SCOPED_TRACE(s.name);
    const auto table = render_fixture::csv(fixture(("budget-" + s.name + ".csv").c_str()));
    ASSERT_FALSE(table.empty());
    ASSERT_EQ(s.rows.size(), table.size());
    EXPECT_EQ(s.total_rows, table.size());
    for (size_t row = 0; row < table.size(); ++row)
      for (size_t c = 0; c < std::max(table[row].size(), s.rows[row].size()); ++c) {
        const std::string want = c < table[row].size() ? table[row][c] : "";
        EXPECT_EQ(c < s.rows[row].size() ? s.rows[row][c].text : "", want) << row << "," << c;
      }
  }
  // The far cell of "Wide" is in LibreOffice's CSV, past the grid of the
  // Excel readers, and on the page.
  EXPECT_EQ(render_fixture::csv(fixture("budget-Wide.csv"))[0].at(119), "Column DP, past the grid");
  EXPECT_EQ(sheets[2].rows[0].size(), 120u);
  EXPECT_EQ(sheets[2].columns, 120u);
}

TEST(OdfFixture, SpreadsheetStylesWidthsAndMerges) {
  auto r = parse(fixture("budget.ods"), "ods", Limits{});
  ASSERT_TRUE(r);
  const auto& sheets = std::get<std::vector<Sheet>>(r->content);
  const Sheet& s = sheets[0];
  const SheetCell& head = s.rows[0][0];
  EXPECT_TRUE(head.bold);
  EXPECT_EQ(head.color, (Rgb{0x83, 0x3C, 0x0B}));
  EXPECT_EQ(head.fill, (Rgb{0xFD, 0xE9, 0xD9}));
  EXPECT_EQ(head.align, Align::Center);
  EXPECT_EQ(s.rows[1][0].align, Align::Left);   // text
  EXPECT_EQ(s.rows[1][1].align, Align::Right);  // date
  EXPECT_EQ(s.rows[1][3].align, Align::Right);  // currency
  EXPECT_EQ(s.rows[3][4].align, Align::Left);   // a number styled to the start
  EXPECT_TRUE(s.rows[3][0].italic);
  ASSERT_EQ(s.merges.size(), 1u);
  EXPECT_EQ(s.merges[0].row, 3u);
  EXPECT_EQ(s.merges[0].col, 0u);
  EXPECT_EQ(s.merges[0].cols, 3u);
  EXPECT_EQ(s.merges[0].rows, 1u);
  ASSERT_EQ(s.widths.size(), 5u);
  EXPECT_NEAR(s.widths[0], 100.8f, 0.1);
  EXPECT_NEAR(s.widths[1], 72.0f, 0.1);
  const Sheet& notes = sheets[1];
  ASSERT_EQ(notes.merges.size(), 1u);
  EXPECT_EQ(notes.merges[0].rows, 2u);
  EXPECT_EQ(notes.rows[0][0].text, "Checked");  // the comment is not shown
  EXPECT_EQ(notes.rows[1][1].align, Align::Right);

  std::string page = html::html(*r, {});
  golden_lines::check("ods_budget", body_of(page), {"<tr", "<table", "<div", "<h2"});
}

// Made by LibreOffice from a flat presentation: two masters with footer,
// date and page-number frames, backgrounds from the masters and from a page,
// every kind of shape, a group, a picture, a table and speaker notes.
TEST(OdfFixture, PresentationSlidesAsLibreOfficeShowsThem) {
  auto r = parse(fixture("talk.odp"), "odp", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->title, "Review talk");
  EXPECT_TRUE(r->notices.empty());
  const auto& slides = std::get<std::vector<Slide>>(r->content);
  ASSERT_EQ(slides.size(), 3u);
  EXPECT_EQ(deck_summary(slides),
            "slide 793x446 #f2f6fc\n"
            "rect 0,0 794x17 fill #2e75b6 line -\n"
            "rect 40,408 184x28 fill - line - text \"16 December 2026\"\n"
            "rect 269,408 255x28 fill - line - text \"R&D review\"\n"
            "rect 570,408 184x28 fill - line - text \"1\"\n"
            "rect 40,28 714x74 fill - line - text \"The plan for next year\"\n"
            "rect 40,113 397x227 fill - line - text \"Three steps:/1. Measure what we have/2. Keep what works/3. Drop "
            "the rest\"\n"
            "rect 482,113 128x71 fill #c0504d line #7f2a28 text \"Rectangle\"\n"
            "ellipse 624,113 128x71 fill #9bbb59 line - text \"Ellipse\"\n"
            "round 482,233 128x30 fill #9bbb59 line - text \"Rounded\"\n"
            "ellipse 624,227 128x41 fill #c0504d line #7f2a28 text \"Oval\"\n"
            "\n"
            "slide 793x446 #1f2a44\n"
            "ellipse 726,17 45x45 fill #ffc000 line -\n"
            "rect 570,408 184x28 fill - line - text \"Page 2\"\n"
            "rect 40,28 624x74 fill - line - text \"Every kind of shape\"\n"
            "ellipse 40,128 85x85 fill #4f81bd line -\n"
            "rect 153,128 85x85 fill #c0504d line #7f2a28\n"
            "line 283,128 113x85 fill #729fcf line #ffc000 flip-v\n"
            "line 425,128 113x85 fill #729fcf line #000000\n"
            "line 567,170 113x0 fill #729fcf line #ffc000\n"
            "rect 40,255 85x85 fill #9bbb59 line - text \"In a group\"\n"
            "rect 153,255 85x85 fill #4f81bd line -\n"
            "rect 283,255 136x91 fill - line - picture image/png\n"
            "\n"
            "slide 793x446 #fff4d6\n"
            "rect 0,0 794x17 fill #2e75b6 line -\n"
            "rect 269,408 255x28 fill - line - text \"R&D review\"\n"
            "rect 570,408 184x28 fill - line - text \"3\"\n"
            "rect 40,28 714x74 fill - line - text \"Costs by quarter\"\n"
            "rect 57,128 510x128 fill - line - table |Team(#4f81bd)|Q1(#4f81bd)|Q2(#4f81bd)| "
            "|Research(#dbe5f1)|120(#dbe5f1)|135(#dbe5f1)| |Support(#729fcf)|80(#729fcf)|95(#729fcf)|\n"
            "\n");
  // As LibreOffice shows them, shape text takes no character formatting from
  // the shapes' text styles; a paragraph's own style gives the table's head
  // its white bold.
  const auto& title = std::get<body::Text>(slides[0].shapes[4].body).paras[0].runs[0];
  EXPECT_EQ(title.size, 18.0f);  // the default graphic style
  EXPECT_FALSE(title.bold);
  const auto& head = std::get<body::Table>(slides[2].shapes[4].body).rows[0].cells[0].paras[0].runs[0];
  EXPECT_TRUE(head.bold);
  EXPECT_EQ(head.color, (Rgb{0xFF, 0xFF, 0xFF}));

  std::string page = html::html(*r, {});
  golden_lines::check("odp_talk", body_of(page), {"<div", "<p", "<table", "<tr", "<svg"});
}

// Made by LibreOffice from a flat presentation (make-odp-fill-fixtures.sh):
// boxes whose styles name a white colour over parents without fill, a
// picture background and picture fills, and a master footer of plain text on
// pages that show footers but name no footer text.
TEST(OdfFixture, PresentationFillsAndFootersAsLibreOfficeShowsThem) {
  auto r = parse(fixture("fills.odp"), "odp", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const auto& slides = std::get<std::vector<Slide>>(r->content);
  ASSERT_EQ(slides.size(), 3u);
  // The empty boxes are not drawn at all: no fill, no outline, no text.
  EXPECT_EQ(deck_summary(slides),
            "slide 793x446 #dde6f0\n"
            "rect 198,403 397x34 fill - line - text \"Plain footer text of the master\"\n"
            "rect 43,28 709x71 fill - line - text \"A title under two empty boxes\"\n"
            "rect 43,142 340x170 fill - line - text \"Text under a box whose style names only a white colour, its "
            "parent no fill.\"\n"
            "rect 411,142 340x170 fill - line - text \"Text under a box with a white colour whose presentation style "
            "has no fill.\"\n"
            "\n"
            "slide 793x446 - picture stretched\n"
            "rect 198,403 397x34 fill - line - text \"Plain footer text of the master\"\n"
            "rect 43,28 709x71 fill - line - text \"Light text on a picture background\"\n"
            "rect 43,113 312x170 fill - line - text \"The slide's background is a stretched picture; the box on the "
            "right is filled with tiles of a small one.\"\n"
            "rect 397,113 340x113 fill picture tiled line #7f3f00 text \"Tiled picture fill\"\n"
            "ellipse 397,255 340x113 fill picture stretched line - text \"Stretched picture in an ellipse\"\n"
            "\n"
            "slide 793x446 #dde6f0\n"
            "rect 198,403 397x34 fill - line - text \"Plain footer text of the master\"\n"
            "rect 43,28 709x71 fill - line - text \"The master's footer shows\"\n"
            "rect 43,142 709x170 fill - line - text \"This page shows footers but names no footer text: the master's "
            "footer frame holds its own plain text, which LibreOffice shows at the foot of every slide.\"\n"
            "\n");
  // The background picture is the package's PNG, held once for the deck.
  const auto& shapes = slides[1].shapes;
  EXPECT_STREQ(slides[1].bg_image->mime, "image/png");
  EXPECT_EQ(shapes[4].fill_image->data.data(), slides[1].bg_image->data.data());
}

// Made by LibreOffice from a flat presentation (make-odp-outline-fixtures.sh):
// an outline frame under the master's "Talk-outline1" (24 pt) with items on
// three levels, whose "Talk-outline2" is 16 pt and "Talk-outline3" 12 pt
// italic, beside a plain text box of one size with the same nesting. Each
// item is as large as in LibreOffice's PDF of it.
TEST(OdfFixture, OutlineLevelsTakeTheirMastersLevelStyles) {
  auto r = parse(fixture("outline-levels.odp"), "odp", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const auto& slides = std::get<std::vector<Slide>>(r->content);
  ASSERT_EQ(slides.size(), 1u);
  ASSERT_EQ(slides[0].shapes.size(), 3u);
  const Rgb ink{0x20, 0x30, 0x40};
  struct Case {
    size_t shape, para;
    const char* text;
    float size;
    bool italic;
    std::optional<Rgb> color;
    std::optional<float> after;  // points
  };
  const Case cases[] = {
      {1, 0, "The first level", 24, false, ink, 8.5f},
      {1, 1, "A second-level item", 16, false, ink, 2.83f},
      {1, 2, "A third-level item", 12, true, ink, 2.83f},
      {1, 3, "Another second-level item", 16, false, ink, 2.83f},
      {1, 4, "Back on the first level", 24, false, ink, 8.5f},
      {2, 0, "A box's first level", 18, false, std::nullopt, std::nullopt},
      {2, 1, "A box's second level", 18, false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto& paras = std::get<body::Text>(slides[0].shapes[c.shape].body).paras;
    ASSERT_LT(c.para, paras.size());
    const Para& p = paras[c.para];
    ASSERT_FALSE(p.runs.empty());
    EXPECT_EQ(p.runs[0].text, c.text);
    EXPECT_EQ(p.runs[0].size, c.size);
    EXPECT_EQ(p.runs[0].italic, c.italic);
    EXPECT_EQ(p.runs[0].color, c.color);
    if (c.after) {
      ASSERT_TRUE(p.space_after);
      EXPECT_NEAR(*p.space_after, *c.after, 0.01f);
    }
  }
  // On the page the second level's item and its dash are 16 pt.
  const std::string page = html::html(*r, {});
  const size_t item = page.find("A second-level item");
  ASSERT_NE(item, std::string::npos);
  const size_t para = page.rfind("<p", item);
  ASSERT_NE(para, std::string::npos);
  const std::string marked = page.substr(para, item - para);
  EXPECT_EQ(marked.find("font-size:24pt"), std::string::npos) << marked;
  EXPECT_NE(marked.find("font-size:16pt;"), std::string::npos) << marked;
}

}  // namespace

namespace {

// Made by LibreOffice from flat sources (make-odf-object-fixtures.sh), with
// the replacement pictures of the title and chart objects put in as EMF,
// PNG and WMF, as other writers keep them, and the title's frame given a
// style of a fill colour alone: LibreOffice paints no box there and shows
// each object's picture; the crew table keeps LibreOffice's own metafile.
TEST(OdfFixture, ObjectFramesShowTheirPicturesAsLibreOfficeDoes) {
  auto r = parse(fixture("odp-objects.odp"), "odp", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const auto& slides = std::get<std::vector<Slide>>(r->content);
  ASSERT_EQ(slides.size(), 1u);
  EXPECT_EQ(slide_summary(slides[0]),
            "slide 793x446 #ffffff\n"
            "rect 57,105 680x34 fill - line - text \"Ships berthed by quay, first half of the year\"\n"
            "rect 57,17 680x85 fill - line - picture image/svg+xml\n"
            "rect 43,153 369x213 fill - line - picture image/png\n"
            "rect 439,153 312x113 fill - line - text \"The north quay took half of all ships./Pilots by crew are in "
            "the table below.\"\n"
            "rect 439,283 227x71 fill - line - text \"[picture]\"\n");
  // The title's picture is LibreOffice's drawing of its text.
  const auto& title = std::get<body::Picture>(slides[0].shapes[1].body).image;
  EXPECT_NE(std::string(title.data.begin(), title.data.end()).find("Harbour traffic in 2026"), std::string::npos);
}

TEST(OdfFixture, TextObjectsAndPicturesShownOnceConverted) {
  auto r = parse(fixture("odt-objects.odt"), "odt", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const auto& flow = std::get<std::vector<Block>>(r->content);
  std::string pictures;
  for (int i = 0; i < 12; ++i) pictures += "I image/svg+xml \n";
  EXPECT_EQ(summary(flow),
            "Ph1 Harbour report\n"
            "P The chart below counts the ships berthed at each quay in the first half of the year.\n"
            "I image/svg+xml \n"
            "P The north quay took half of all ships; the south quay closes for repairs in the autumn.\n"
            "P Berths and tides, six of each:\n" +
                pictures + "P End of the report.\n");
  // The chart's picture is its WMF; the berth and tide pictures, each stored
  // once in the package, are converted once and shared by their six frames.
  ASSERT_EQ(flow.size(), 18u);
  const Image& berth = std::get<Image>(flow[5].v);
  const Image& tide = std::get<Image>(flow[6].v);
  EXPECT_NE(berth.data.data(), tide.data.data());
  EXPECT_NE(std::string(berth.data.begin(), berth.data.end()).find("Berth"), std::string::npos);
  EXPECT_NE(std::string(tide.data.begin(), tide.data.end()).find("Tide"), std::string::npos);
  for (size_t i = 7; i < 17; ++i)
    EXPECT_EQ(std::get<Image>(flow[i].v).data.data(), (i % 2 ? berth : tide).data.data()) << i;
}

// Object frames as OpenOffice.org wrote them, their automatic styles under
// "standard" with its blue fill and black line (make-inherited-look-fixtures.sh),
// and the report file that showed blue boxes: each object shows its picture
// on no fill and without a line, as LibreOffice shows them.
TEST(OdfFixture, ObjectFramesUnderStandardShowNoBox) {
  auto r = parse(fixture("odp-object-standard.odp"), "odp", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const auto& slides = std::get<std::vector<Slide>>(r->content);
  ASSERT_EQ(slides.size(), 1u);
  EXPECT_EQ(slide_summary(slides[0]),
            "slide 793x446 #fff8e8\n"
            "rect 57,23 680x85 fill - line - picture image/svg+xml\n"
            "rect 57,142 340x170 fill - line - text \"The north quay closes in March./The east quay follows in "
            "June.\"\n"
            "rect 425,156 340x57 fill - line - picture image/svg+xml\n");
  auto report = parse(fixture("../reports/Presentation1.odp"), "odp", Limits{});
  ASSERT_TRUE(report) << report.error().to_string();
  size_t pictures = 0;
  for (const Slide& slide : std::get<std::vector<Slide>>(report->content))
    for (const Shape& shape : slide.shapes) {
      if (!std::holds_alternative<body::Picture>(shape.body)) continue;
      ++pictures;
      EXPECT_FALSE(shape.fill) << slide_summary(slide);
      EXPECT_FALSE(shape.line) << slide_summary(slide);
    }
  EXPECT_GE(pictures, 12u);
}

// Table headings whose automatic paragraph style takes the window font
// colour over the white "Table Heading" (make-inherited-look-fixtures.sh),
// and the report file whose "String list" headings were white on white:
// the automatic colour on white cells, white on navy ones.
TEST(OdfFixture, WindowFontColourOverAWhiteHeadingStyle) {
  auto heading_colours = [](const std::vector<Block>& flow) {
    std::vector<std::string> out;
    for (const Block& b : flow)
      if (const auto* t = std::get_if<Table>(&b.v)) {
        std::string row;
        for (const Cell& c : t->rows.at(0)) {
          const Para* p = c.blocks.empty() ? nullptr : std::get_if<Para>(&c.blocks[0].v);
          if (!p || p->runs.empty()) {
            row += "- ";
            continue;
          }
          const tavix_render::Run& run = p->runs[0];
          row += run.text + (run.color ? "=" + std::to_string(run.color->r) + "," + std::to_string(run.color->g) +
                                             "," + std::to_string(run.color->b)
                                       : std::string("=auto")) +
                 " ";
        }
        out.push_back(row);
      }
    return out;
  };
  auto r = parse(fixture("odt-window-colour.odt"), "odt", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(heading_colours(std::get<std::vector<Block>>(r->content)),
            (std::vector<std::string>{"Item=auto English=auto German=auto ",
                                      "Item=255,255,255 English=255,255,255 German=255,255,255 "}));
  auto report = parse(fixture("../reports/test1.odt"), "odt", Limits{});
  ASSERT_TRUE(report) << report.error().to_string();
  size_t lists = 0;
  for (const auto& row : heading_colours(std::get<std::vector<Block>>(report->content)))
    if (row.starts_with("Item=")) {
      ++lists;
      EXPECT_EQ(row, "Item=auto English=auto German=auto ");
    }
  EXPECT_EQ(lists, 2u);
}

// The LibreOffice deck outline-details.odp (flat source and PDF beside it):
// each item where LibreOffice's PDF puts its label and text, measured from
// the outline frame, which has no insets; a header and an item's second
// paragraph without a label; all text in the default graphic style's font,
// not the one the master's list style gives its labels; a text box with
// 0.5 cm insets.
TEST(OdfFixture, OutlineItemsStandWhereTheirListStyleSays) {
  auto r = parse(fixture("outline-details.odp"), "odp", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const auto& slides = std::get<std::vector<Slide>>(r->content);
  ASSERT_EQ(slides.size(), 1u);
  ASSERT_EQ(slides[0].shapes.size(), 2u);
  struct Case {
    const char* text;
    std::optional<char32_t> bullet;
    float label, start;  // points from the frame's left edge
  };
  const Case cases[] = {
      {"A header line", std::nullopt, 22.68f, 22.68f},
      {"The first item", U'\u2022', 0, 22.68f},
      {"Its second paragraph", std::nullopt, 22.68f, 22.68f},
      {"A second-level item", U'\u2013', 42.52f, 65.2f},
      {"A third-level item", U'\u2022', 85.04f, 113.39f},
      {"Another first-level item", U'\u2022', 0, 22.68f},
  };
  const Shape& outline = slides[0].shapes[0];
  const auto& paras = std::get<body::Text>(outline.body).paras;
  ASSERT_EQ(paras.size(), std::size(cases));
  for (size_t i = 0; i < paras.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.text);
    const Para& p = paras[i];
    ASSERT_FALSE(p.runs.empty());
    EXPECT_EQ(p.runs[0].text, c.text);
    EXPECT_EQ(p.runs[0].font, "Liberation Mono");
    EXPECT_EQ(p.bullet, c.bullet);
    EXPECT_NEAR(p.margin_left.value_or(-1), c.start, 0.01f);
    EXPECT_NEAR(p.margin_left.value_or(-1) + p.indent.value_or(0), c.label, 0.01f);
  }
  using Insets = std::optional<std::array<float, 4>>;
  EXPECT_EQ(outline.insets, (Insets{{0, 0, 0, 0}}));
  const Shape& box = slides[0].shapes[1];
  ASSERT_TRUE(box.insets);
  for (float side : *box.insets) EXPECT_NEAR(side, 14.17f, 0.01f);
}

}  // namespace
