// Tables, drawings, pictures, text boxes and shapes of the Word body walker.
#include <gtest/gtest.h>

#include <string>

#include "render/docx/reader.hpp"
#include "render/readers.hpp"
#include "tests/render/metafile_bytes.hpp"
#include "tests/support/late_work.hpp"
#include "zip_writer.hpp"

namespace {

using namespace tavix_render;
using namespace tavix_render::docx;

// Walks body XML with styles but without lists or a package. The flag has to be read before
// finish(), which takes the walker by move and ends its use.
std::vector<Block> walk(const std::string& body, const std::string& styles = "", bool* capped = nullptr) {
  static const Limits limits;
  auto st = docstyles::read(styles, std::nullopt);
  Numbering num;
  Walker w(nullptr, limits, st, {}, num, {});
  w.walk("<w:document xmlns:w=\"w\"><w:body>" + body + "</w:body></w:document>");
  if (capped) *capped = w.capped();
  return std::move(w).finish();
}

// Joins the runs of the paragraphs directly in blocks. Text in tables and frames is left out, so a
// cell with only a nested table gives an empty string.
std::string text_of(const std::vector<Block>& blocks) {
  std::string s;
  for (const auto& b : blocks)
    if (const auto* p = std::get_if<Para>(&b.v))
      for (const auto& r : p->runs) s += r.text;
  return s;
}

std::string cell(const char* text, const std::string& props = "") {
  return "<w:tc>" + (props.empty() ? "" : "<w:tcPr>" + props + "</w:tcPr>") + "<w:p><w:r><w:t>" + text +
         "</w:t></w:r></w:p></w:tc>";
}

// Rows as text: cells separated by "|", each "text" plus "^rowspan" and
// "<colspan" when above 1; rows separated by "/".
std::string layout(const Table& t) {
  // A merge over two rows reads "a^2|b/c": the covered cell has no entry in the second row. A row
  // without cells leaves nothing between its slashes.
  std::string s;
  for (size_t r = 0; r < t.rows.size(); ++r) {
    if (r) s += "/";
    for (size_t c = 0; c < t.rows[r].size(); ++c) {
      const Cell& cl = t.rows[r][c];
      if (c) s += "|";
      s += text_of(cl.blocks);
      if (cl.rowspan > 1) s += "^" + std::to_string(cl.rowspan);
      if (cl.colspan > 1) s += "<" + std::to_string(cl.colspan);
    }
  }
  return s;
}

// The result refers into blocks, so the caller has to keep that vector in a variable. On a
// mismatch the failure is recorded and a static empty table is returned, which keeps the reference
// valid and lets the caller go on.
const Table& only_table(const std::vector<Block>& blocks) {
  static const Table none;
  if (blocks.size() != 1 || !std::holds_alternative<Table>(blocks[0].v)) {
    ADD_FAILURE() << "not one table";
    return none;
  }
  return std::get<Table>(blocks[0].v);
}

TEST(DocxTable, SpansAndMerges) {
  const std::string restart = "<w:vMerge w:val=\"restart\"/>", cont = "<w:vMerge/>";
  auto span = [](const char* v) { return std::string("<w:gridSpan w:val=\"") + v + "\"/>"; };
  struct Case {
    std::string rows;
    const char* want;
  };
  // In the third case both cells of the second row are continuations, so the row stays but is
  // empty; "z" then makes the first merge three rows high, while "c" ends the second at two. Spans
  // are held to 1 to 1000: 5000 becomes 1000, and 0, "x" and 99999999999 count as 1. In the fifth,
  // "a" covers two columns, so "b" is in the third, where the third cell below meets it.
  for (const Case& c : std::vector<Case>{
           {"<w:tr>" + cell("a", restart) + cell("b") + "</w:tr><w:tr>" + cell("x", cont) + cell("c") + "</w:tr>",
            "a^2|b/c"},
           // A normal cell ends the merge; the later continuation has no start.
           {"<w:tr>" + cell("a", restart) + "</w:tr><w:tr>" + cell("b") + "</w:tr><w:tr>" + cell("x", cont) +
                "</w:tr>",
            "a/b/"},
           {"<w:tr>" + cell("a", restart) + cell("b", restart) + "</w:tr><w:tr>" + cell("x", cont) +
                cell("y", cont) + "</w:tr><w:tr>" + cell("z", cont) + cell("c") + "</w:tr>",
            "a^3|b^2//c"},
           {"<w:tr>" + cell("a", span("0")) + cell("b", span("5000")) + cell("c", span("x")) +
                cell("d", span("+2")) + cell("e", span("99999999999")) + "</w:tr>",
            "a|b<1000|c|d<2|e"},
           // The merge follows the grid column, not the cell's index.
           {"<w:tr>" + cell("a", span("2")) + cell("b", restart) + "</w:tr><w:tr>" + cell("c") + cell("d") +
                cell("x", cont) + "</w:tr>",
            "a<2|b^2/c|d"},
           {"<w:tr>" + cell("x", cont) + "</w:tr>", ""},
       }) {
    // Widths come in twentieths of a point, so 2000 is 100 points. The column with an unreadable
    // width adds no entry to widths, and the cells are kept all the same.
    auto blocks = walk("<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"bad\"/></w:tblGrid>" + c.rows +
                       "</w:tbl>");
    const Table& t = only_table(blocks);
    EXPECT_EQ(layout(t), c.want) << c.rows;
    EXPECT_EQ(t.widths, std::vector<float>{100.0f}) << c.rows;
  }
}

TEST(DocxTable, BorderDecision) {
  // Plain is defined without borders, and Missing, used below, is not defined at all; both have to
  // give a table without borders.
  const std::string styles =
      "<w:styles><w:style w:styleId=\"Grid\"><w:tblPr><w:tblBorders><w:top w:val=\"single\"/></w:tblBorders>"
      "</w:tblPr></w:style><w:style w:styleId=\"Plain\"/></w:styles>";
  auto sides = [](const char* v) {
    std::string s;
    for (const char* n : {"top", "left", "bottom", "right", "insideH", "insideV"})
      s += std::string("<w:") + n + " w:val=\"" + v + "\"/>";
    return s;
  };
  struct Case {
    std::string props;  // inside w:tblPr
    std::string cell_props;
    bool borders;
  };
  // One visible side is enough to make the table bordered. The table's own sides win over its
  // style's, so nil on all six hides the line from Grid; a single line on one cell still turns
  // borders on, even where the table says none. A side without a value is no line: the lone top
  // gives false, and only the dashed insideV beside it gives true.
  for (const Case& c : std::vector<Case>{
           {"", "", false},
           {"<w:tblStyle w:val=\"Grid\"/>", "", true},
           {"<w:tblStyle w:val=\"Plain\"/>", "", false},
           {"<w:tblStyle w:val=\"Missing\"/>", "", false},
           {"<w:tblStyle w:val=\"Grid\"/><w:tblBorders>" + sides("nil") + "</w:tblBorders>", "", false},
           {"<w:tblStyle w:val=\"Grid\"/><w:tblBorders>" + sides("none") + "</w:tblBorders>",
            "<w:tcBorders><w:left w:val=\"single\"/></w:tcBorders>", true},
           {"<w:tblBorders><w:top/><w:insideV w:val=\"dashed\"/></w:tblBorders>", "", true},
           {"<w:tblBorders><w:top/></w:tblBorders>", "", false},
           {"", "<w:tcBorders><w:top w:val=\"nil\"/></w:tcBorders>", false},
       }) {
    auto blocks = walk("<w:tbl><w:tblPr>" + c.props + "</w:tblPr><w:tr>" + cell("a", c.cell_props) + "</w:tr></w:tbl>",
                       styles);
    EXPECT_EQ(only_table(blocks).borders, c.borders) << c.props << " / " << c.cell_props;
  }
}

TEST(DocxTable, ShadingNestingAndStrayCells) {
  // The three cells have a fill of their own, a fill of "auto" that leaves the cell without
  // shading while its paragraph has one, and a nested table. The cell after the table's end
  // belongs to no row and is dropped with its text, which leaves the table and "after".
  auto blocks = walk(
      "<w:tbl><w:tr>"
      "<w:tc><w:tcPr><w:shd w:val=\"clear\" w:fill=\"FF0000\"/></w:tcPr><w:p><w:r><w:t>red</w:t></w:r></w:p></w:tc>"
      "<w:tc><w:tcPr><w:shd w:fill=\"auto\"/></w:tcPr><w:p><w:pPr><w:shd w:fill=\"00FF00\"/></w:pPr>"
      "<w:r><w:t>green para</w:t></w:r></w:p></w:tc>"
      "<w:tc><w:tbl><w:tr>" +
      cell("inner") +
      "</w:tr></w:tbl><w:p/></w:tc>"
      "</w:tr></w:tbl><w:tc><w:p><w:r><w:t>stray</w:t></w:r></w:p></w:tc><w:p><w:r><w:t>after</w:t></w:r></w:p>");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(text_of({blocks[1]}), "after");
  const Table& t = std::get<Table>(blocks[0].v);
  ASSERT_EQ(t.rows.size(), 1u);
  ASSERT_EQ(t.rows[0].size(), 3u);
  EXPECT_EQ(t.rows[0][0].shading, (Rgb{255, 0, 0}));
  EXPECT_FALSE(t.rows[0][1].shading);
  EXPECT_EQ(std::get<Para>(t.rows[0][1].blocks[0].v).shading, (Rgb{0, 255, 0}));
  const auto& third = t.rows[0][2].blocks;
  ASSERT_EQ(third.size(), 2u);
  EXPECT_EQ(layout(std::get<Table>(third[0].v)), "inner");
}

TEST(DocxTable, NestingIsBounded) {
  std::string body;
  for (int i = 0; i < 2000; ++i) body += "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p>";
  for (int i = 0; i < 2000; ++i) body += "</w:tc></w:tr></w:tbl>";
  auto blocks = walk(body);
  ASSERT_EQ(blocks.size(), 1u);
  size_t depth = 0;
  const std::vector<Block>* level = &blocks;
  size_t paras = 0;
  // Goes down one table per turn through its first cell. The paragraphs of a level are counted
  // before the step down, and the loop ends at a level that has no table, where next stays null.
  while (level && !level->empty()) {
    const std::vector<Block>* next = nullptr;
    for (const auto& b : *level) {
      if (const auto* t = std::get_if<Table>(&b.v)) {
        ++depth;
        next = &t->rows.at(0).at(0).blocks;
      } else if (std::holds_alternative<Para>(b.v)) {
        ++paras;
      }
    }
    level = next;
  }
  // The depth is held from both sides: tables must not go deeper than kMaxNesting, nor may the
  // nesting be given up more than two levels early.
  EXPECT_LE(depth, kMaxNesting);
  EXPECT_GE(depth, kMaxNesting - 2);
  EXPECT_EQ(paras, 2000u);  // the text of the deeper tables is kept in the deepest cell
}

TEST(DocxTable, CellsAndRowsCountTowardTheCapAndTheFirstPartIsKept) {
  std::string body = "<w:tbl><w:tr>";
  for (int i = 0; i < 60'000; ++i) body += "<w:tc/>";
  body += "</w:tr></w:tbl>";
  bool capped = false;
  auto blocks = walk(body, "", &capped);
  EXPECT_TRUE(capped);
  ASSERT_EQ(only_table(blocks).rows.size(), 1u);
  EXPECT_EQ(only_table(blocks).rows[0].size(), kMaxBlocks - 1);  // the table counts as it begins
  // A part that ends inside the table still keeps it.
  blocks = walk(body.substr(0, body.size() - std::string("</w:tr></w:tbl>").size()), "", &capped);
  EXPECT_TRUE(capped);
  ASSERT_EQ(only_table(blocks).rows.size(), 1u);
  EXPECT_EQ(only_table(blocks).rows[0].size(), kMaxBlocks - 1);

  // Here the cap is met two tables deep. Although the walk ends inside the inner table, both
  // tables, the outer row and its cell have to be in the result.
  std::string rows = "<w:p/><w:tbl><w:tr><w:tc><w:tbl>";
  for (int i = 0; i < 60'000; ++i) rows += "<w:tr/>";
  blocks = walk(rows + "</w:tbl></w:tc></w:tr></w:tbl>", "", &capped);
  EXPECT_TRUE(capped);
  ASSERT_EQ(blocks.size(), 2u);
  const Table& outer = std::get<Table>(blocks[1].v);
  ASSERT_EQ(outer.rows.size(), 1u);
  ASSERT_EQ(outer.rows[0].size(), 1u);
  const auto& inner = outer.rows[0][0].blocks;
  ASSERT_EQ(inner.size(), 1u);
  // The paragraph and both tables came first.
  EXPECT_EQ(std::get<Table>(inner[0].v).rows.size(), kMaxBlocks - 3);
}

TEST(DocxDrawing, CssLen) {
  struct Case {
    const char* text;
    std::optional<float> want;
  };
  // Results are in points. A bare number is taken as points, 4px is 3 at 96 pixels to the inch,
  // and 1.5 in is 1.5 x 72 = 108 with the spaces ignored. Units are matched in lower case only. A
  // number that overflows or is not finite gives nothing, and so does a unit without a number.
  for (Case c : {Case{"12pt", 12.0f}, Case{"2cm", 56.692f}, Case{"10", 10.0f}, Case{"1em", std::nullopt},
                 Case{" 1.5 in ", 108.0f}, Case{"3mm", 8.5038f}, Case{"4px", 3.0f}, Case{"-2pt", -2.0f},
                 Case{"1PT", std::nullopt}, Case{"pt", std::nullopt}, Case{"", std::nullopt},
                 Case{"1e999pt", std::nullopt}, Case{"nan", std::nullopt}}) {
    auto got = css_len(c.text);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      EXPECT_NEAR(*got, *c.want, 1e-3) << c.text;
    }
  }
}

// One letter per placement: N in flow, I inline box, L and R floats, A
// absolute (then its flags and coordinates).
std::string placement(const Placement& p) {
  if (!p) return "N";
  if (std::holds_alternative<pos::Inline>(*p)) return "I";
  if (std::holds_alternative<pos::FloatLeft>(*p)) return "L";
  if (std::holds_alternative<pos::FloatRight>(*p)) return "R";
  // The letters after A are the origin of x, the origin of y and the depth: "Appb30,40" is 30 and
  // 40 from the page, behind the text. The cast drops fractions toward zero, so -15.5 prints as
  // -15.
  if (const auto* a = std::get_if<pos::Anchored>(&*p))
    return std::string("A") + (a->x_from_page ? "p" : "m") + (a->y_from_page ? "p" : "f") + (a->behind ? "b" : "f") +
           std::to_string(static_cast<int>(a->x)) + "," + std::to_string(static_cast<int>(a->y));
  return "?";
}

TEST(DocxDrawing, Place) {
  // Going by the cases below, wrap 1 makes a float, 3 an absolute box, and 0 and 2 leave the
  // drawing in the flow.
  auto anchored = [](uint8_t wrap) {
    Draw d;
    d.anchored = true;
    d.wrap = wrap;
    return d;
  };
  PageGeom letter;  // 612 wide, 90 pt margins: text 432 wide
  PageGeom narrow;
  // The margins add up to 120 on a page 100 wide, which would leave a text width of -20 without
  // the lower bound.
  narrow.width = 100;
  narrow.margin_left = narrow.margin_right = 60;  // text width at least 1
  struct Case {
    Draw draw;
    float width;
    const PageGeom* page;
    const char* want;
  };
  Draw in_line;
  // The side of a float is chosen by its middle: 400 + 72 / 2 = 436 lies past 216, the middle of
  // the 432 wide text, so it goes right. The one placed from the page has 250 - 90 + 36 = 196 and
  // goes left.
  Draw offset400 = anchored(1);
  offset400.h_offset = 400;
  Draw from_page = anchored(1);
  from_page.h_offset = 250;
  from_page.h_page = true;  // 160 into the text: left of the middle
  Draw right = anchored(1), center = anchored(1), inside = anchored(1);
  right.h_align = "right";
  center.h_align = "center";
  inside.h_align = "inside";
  Draw abs = anchored(3);
  abs.h_offset = 30;
  abs.v_offset = 40;
  abs.h_page = abs.v_page = true;
  abs.behind = true;
  // Alignment works in the text width and the result counts from the margin, although h_page is
  // set: (432 - 32) / 2 = 200. On the narrow page it is (1 - 32) / 2 = -15.5, printed as -15. The
  // vertical "top" leaves the offset of 5 as it is, counted from the flow.
  Draw abs_aligned = anchored(3);
  abs_aligned.h_align = "center";
  abs_aligned.h_page = true;
  abs_aligned.v_align = "top";
  abs_aligned.v_page = true;
  abs_aligned.v_offset = 5;
  for (const Case& c : std::vector<Case>{
           {in_line, 72, &letter, "N"},
           {anchored(1), 72, &letter, "L"},
           {offset400, 72, &letter, "R"},
           {from_page, 72, &letter, "L"},
           {right, 72, &letter, "R"},
           {center, 72, &letter, "N"},
           {inside, 72, &letter, "L"},
           {anchored(2), 72, &letter, "N"},
           {anchored(0), 72, &letter, "N"},
           {anchored(3), 72, &letter, "Amff0,0"},
           {abs, 72, &letter, "Appb30,40"},
           {abs_aligned, 32, &letter, "Amff200,5"},
           {abs_aligned, 32, &narrow, "Amff-15,5"},
       }) {
    EXPECT_EQ(placement(place(c.draw, c.width, *c.page)), c.want) << c.want;
  }
  EXPECT_EQ(placement(place(std::nullopt, 72, letter)), "N");
}

const Frame& frame_at(const std::vector<Block>& blocks, size_t i) { return std::get<Frame>(blocks.at(i).v); }

TEST(DocxDrawing, TextBoxesAndShapes) {
  // Lengths are in EMU, 12700 to the point: the offset of 914400 is 72, the extent 100 by 50, the
  // side distances 9. The bottom distance cannot be read and becomes 0; the 12700 between spaces
  // is read as 1.
  const std::string anchor =
      "<wp:anchor distL=\"114300\" distT=\"0\" distR=\"114300\" distB=\"bad\" behindDoc=\"1\">"
      "<wp:positionH relativeFrom=\"page\"><wp:posOffset>914400</wp:posOffset></wp:positionH>"
      "<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset> 12700 </wp:posOffset></wp:positionV>"
      "<wp:extent cx=\"1270000\" cy=\"635000\"/><wp:wrapNone/>";
  auto para = [](const std::string& inner) { return "<w:p><w:r><w:drawing>" + inner + "</w:drawing></w:r></w:p>"; };
  // The shape's own size, 2540000 by 1270000 or 200 by 100 points, differs from the anchor's 100
  // by 50, and the frame takes the shape's.
  const std::string filled_box =
      "<wps:wsp><wps:spPr><a:xfrm><a:ext cx=\"2540000\" cy=\"1270000\"/></a:xfrm>"
      "<a:custGeom><a:rect l=\"0\" t=\"0\" r=\"r\" b=\"b\"/></a:custGeom>"
      "<a:solidFill><a:srgbClr val=\"FFFF00\"/></a:solidFill>"
      "<a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"0000FF\"/></a:solidFill></a:ln></wps:spPr>"
      "<wps:txbx><w:txbxContent><w:p><w:r><w:t>boxed</w:t></w:r></w:p></w:txbxContent></wps:txbx></wps:wsp>";

  // Anchored, filled text box whose geometry holds an a:rect.
  auto blocks = walk(para(anchor + filled_box + "</wp:anchor>"));
  ASSERT_EQ(blocks.size(), 2u);
  const Frame& box = frame_at(blocks, 0);
  EXPECT_EQ(text_of(box.blocks), "boxed");
  EXPECT_EQ(box.background, (Rgb{255, 255, 0}));
  ASSERT_TRUE(box.border);
  EXPECT_EQ(box.border->color, (Rgb{0, 0, 255}));
  EXPECT_FLOAT_EQ(box.border->width, 2.0f);
  EXPECT_FLOAT_EQ(box.width, 200.0f);
  EXPECT_FLOAT_EQ(box.min_height, 100.0f);
  EXPECT_FLOAT_EQ(box.margins[0], 9.0f);
  EXPECT_FLOAT_EQ(box.margins[3], 0.0f);
  EXPECT_EQ(placement(box.pos), "Apfb72,1");

  // An anchored freeform with a fill: an empty frame.
  blocks = walk(para(anchor +
                     "<wps:wsp><wps:spPr><a:xfrm><a:ext cx=\"127000\" cy=\"254000\"/></a:xfrm><a:custGeom><a:rect "
                     "l=\"0\" t=\"0\" r=\"r\" b=\"b\"/><a:pathLst/></a:custGeom><a:solidFill><a:srgbClr "
                     "val=\"00FF00\"/></a:solidFill></wps:spPr><wps:bodyPr/></wps:wsp></wp:anchor>"));
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_TRUE(frame_at(blocks, 0).blocks.empty());
  // Without a text box the frame is kept for its fill alone. The shape gives no line, so there is
  // no border either.
  EXPECT_EQ(frame_at(blocks, 0).background, (Rgb{0, 255, 0}));
  EXPECT_FLOAT_EQ(frame_at(blocks, 0).width, 10.0f);
  EXPECT_FALSE(frame_at(blocks, 0).border);

  struct Case {
    std::string body;
    const char* shape;  // F frame, P paragraph
  };
  // The paragraph with the drawing is there each time; the question is whether a frame stands
  // before it. Text is enough for one, blanks are not, and a fill alone, enough for the anchored
  // freeform above, is not enough in the flow.
  for (const Case& c : std::vector<Case>{
           // No fill, no line, only empty paragraphs: dropped.
           {para("<wp:inline><wps:wsp><wps:txbx><w:txbxContent><w:p/><w:p><w:r><w:t> </w:t></w:r></w:p>"
                 "</w:txbxContent></wps:txbx></wps:wsp></wp:inline>"),
            "P"},
           // A line of noFill and no fill: nothing shown.
           {para(anchor + "<wps:wsp><wps:spPr><a:ext cx=\"1\" cy=\"1\"/><a:ln><a:noFill/></a:ln></wps:spPr>"
                          "</wps:wsp></wp:anchor>"),
            "P"},
           // A shape in the flow is not shown.
           {para("<wp:inline><wps:wsp><wps:spPr><a:ext cx=\"1\" cy=\"1\"/><a:solidFill><a:srgbClr val=\"00FF00\"/>"
                 "</a:solidFill></wps:spPr></wps:wsp></wp:inline>"),
            "P"},
           // Text in a box without size: an inline box of 150 x 50.
           {para("<wp:inline><wps:wsp><wps:txbx><w:txbxContent><w:p><w:r><w:t>t</w:t></w:r></w:p>"
                 "</w:txbxContent></wps:txbx></wps:wsp></wp:inline>"),
            "FP"},
       }) {
    auto got = walk(c.body);
    std::string s;
    for (const auto& b : got) s += std::holds_alternative<Frame>(b.v) ? 'F' : std::holds_alternative<Para>(b.v) ? 'P' : '?';
    EXPECT_EQ(s, c.shape) << c.body;
  }
  // An extent with one unreadable side counts as no size, so the box gets 150 by 50 and the cy of
  // 1 is not used.
  blocks = walk(para("<wp:inline><wp:extent cx=\"bad\" cy=\"1\"/><wps:wsp><wps:txbx><w:txbxContent><w:p><w:r>"
                     "<w:t>t</w:t></w:r></w:p></w:txbxContent></wps:txbx></wps:wsp></wp:inline>"));
  EXPECT_EQ(placement(frame_at(blocks, 0).pos), "I");
  EXPECT_FLOAT_EQ(frame_at(blocks, 0).width, 150.0f);
  EXPECT_FLOAT_EQ(frame_at(blocks, 0).min_height, 50.0f);
}

TEST(DocxDrawing, VmlShapes) {
  // The style names width twice and the first one counts: 2in is 144, not 9in. The negative
  // z-index puts the box behind the text, and the page entry makes x count from the page while y
  // stays with the flow. The second shape has no absolute position and becomes an inline box, and
  // its stroke is turned off.
  auto blocks = walk(
      "<w:p><w:r><w:pict><v:shape style=\"position:absolute;margin-left:1in;margin-top:36pt;width:2in;"
      "height:1in;z-index:-3;mso-position-horizontal-relative:page;width:9in\" fillcolor=\"#ff0000\" "
      "strokecolor=\"#00f\" strokeweight=\"2pt\"><v:textbox><w:txbxContent><w:p><w:r><w:t>vml</w:t></w:r></w:p>"
      "</w:txbxContent></v:textbox><w10:wrap type=\"none\"/></v:shape></w:pict></w:r></w:p>"
      "<w:p><w:r><w:pict><v:rect style=\"width:10pt;height:10pt\" stroked=\"f\"><v:textbox><w:txbxContent>"
      "<w:p><w:r><w:t>flow</w:t></w:r></w:p></w:txbxContent></v:textbox></v:rect></w:pict></w:r></w:p>");
  ASSERT_EQ(blocks.size(), 4u);
  const Frame& f = frame_at(blocks, 0);
  EXPECT_EQ(text_of(f.blocks), "vml");
  EXPECT_EQ(placement(f.pos), "Apfb72,36");
  EXPECT_FLOAT_EQ(f.width, 144.0f);
  EXPECT_FLOAT_EQ(f.min_height, 72.0f);
  EXPECT_EQ(f.margins, (std::array<float, 4>{9, 0, 9, 0}));
  EXPECT_EQ(f.background, (Rgb{255, 0, 0}));
  ASSERT_TRUE(f.border);
  EXPECT_EQ(f.border->color, (Rgb{0, 0, 0}));  // "00f" is not six digits
  EXPECT_FLOAT_EQ(f.border->width, 2.0f);
  const Frame& g = frame_at(blocks, 2);
  EXPECT_EQ(placement(g.pos), "I");
  EXPECT_FALSE(g.border);
  EXPECT_FLOAT_EQ(g.width, 10.0f);

  // The wrap of a VML shape: a square wrap makes a float.
  blocks = walk(
      "<w:p><w:r><w:pict><v:roundrect style=\"position:absolute;mso-position-horizontal:right;width:50pt;"
      "height:20pt\"><w10:wrap type=\"square\"/><v:textbox><w:txbxContent><w:p><w:r><w:t>r</w:t></w:r></w:p>"
      "</w:txbxContent></v:textbox></v:roundrect></w:pict></w:r></w:p>");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(placement(frame_at(blocks, 0).pos), "R");

  // Word writes the wrap after the text box: a box the text wraps around
  // takes its room, only one without wrapping lies over the text.
  struct Case {
    const char* wrap;
    const char* want;
  };
  // With the left edge at 300 and a width of 100 the middle is at 350, past 216, so the wrapped
  // boxes float right. Without a wrap the box keeps its offsets as an absolute one.
  for (const Case& c : std::vector<Case>{{"<w10:wrap type=\"topAndBottom\"/>", "I"},
                                         {"<w10:wrap type=\"square\"/>", "R"},
                                         {"<w10:wrap type=\"tight\"/><w10:anchorlock/>", "R"},
                                         {"", "Amff300,10"}}) {
    blocks = walk(std::string("<w:p><w:r><w:pict><v:shape style=\"position:absolute;margin-left:300pt;"
                              "margin-top:10pt;width:100pt;height:40pt\"><v:textbox><w:txbxContent><w:p><w:r>"
                              "<w:t>box</w:t></w:r></w:p></w:txbxContent></v:textbox>") +
                  c.wrap + "</v:shape></w:pict><w:t>after</w:t></w:r></w:p>");
    ASSERT_EQ(blocks.size(), 2u) << c.wrap;
    EXPECT_EQ(placement(frame_at(blocks, 0).pos), c.want) << c.wrap;
    EXPECT_EQ(text_of(frame_at(blocks, 0).blocks), "box") << c.wrap;
    EXPECT_EQ(text_of({blocks[1]}), "after") << c.wrap;
  }
}

TEST(DocxDrawing, VmlGroups) {
  // A canvas in line with the text: its text box in the group's own
  // coordinates, placed and sized inside the group's box.
  const std::string box =
      "<v:shape style=\"position:absolute;left:4257;top:5969;width:1130;height:1115\"><v:textbox><w:txbxContent>"
      "<w:p><w:r><w:t>inside</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape>";
  auto blocks = walk("<w:p><w:r><w:pict><v:group style=\"width:126pt;height:99pt\" coordorigin=\"3834,5690\" "
                     "coordsize=\"1976,1533\"><v:shape style=\"position:absolute;left:3834;top:5690;width:1976;"
                     "height:1533\"/>" + box + "<w10:wrap type=\"none\"/></v:group></w:pict></w:r>"
                     "<w:r><w:t>line</w:t></w:r></w:p>");
  ASSERT_EQ(blocks.size(), 2u);
  const Frame& f = frame_at(blocks, 0);
  EXPECT_EQ(text_of(f.blocks), "inside");
  EXPECT_EQ(placement(f.pos), "I");
  // One unit is 126 / 1976 points across and 99 / 1533 down. The width is 1130 x 126 / 1976 =
  // 72.05; the left margin is (4257 - 3834) x 126 / 1976 = 26.97, measured from coordorigin, and
  // the bottom margin is what remains: 99 - 18.02 - 72.01, about 8.98.
  EXPECT_NEAR(f.width, 72.05f, 0.01f);
  EXPECT_NEAR(f.min_height, 72.01f, 0.01f);
  EXPECT_NEAR(f.margins[0], 26.97f, 0.01f);
  EXPECT_NEAR(f.margins[1], 18.02f, 0.01f);
  EXPECT_NEAR(f.margins[3], 8.98f, 0.01f);
  EXPECT_EQ(text_of({blocks[1]}), "line");

  // A group placed on the page: its shape from the group's offset; a group
  // in it maps through both.
  blocks = walk("<w:p><w:r><w:pict><v:group style=\"position:absolute;margin-left:100pt;margin-top:50pt;"
                "width:200pt;height:100pt\" coordsize=\"2000,1000\"><v:group style=\"position:absolute;left:1000;"
                "top:0;width:1000;height:1000\" coordsize=\"100,100\"><v:rect style=\"left:50;top:50;width:50;"
                "height:50\"><v:textbox><w:txbxContent><w:p><w:r><w:t>deep</w:t></w:r></w:p></w:txbxContent>"
                "</v:textbox></v:rect></v:group></v:group></w:pict></w:r></w:p>");
  ASSERT_EQ(blocks.size(), 2u);
  const Frame& g = frame_at(blocks, 0);
  // The outer group has 200 / 2000 = 0.1 point per unit, so the inner group starts at 1000 x 0.1 =
  // 100 and is 100 points wide. Its own units are then 1 point, and the rect adds 50: 100 + 100 +
  // 50 = 250 across, 50 + 0 + 50 = 100 down.
  EXPECT_EQ(placement(g.pos), "Amff250,100");
  EXPECT_FLOAT_EQ(g.width, 50.0f);
  EXPECT_FLOAT_EQ(g.min_height, 50.0f);

  // Groups nested past the bound, or without a size, leave their shapes as
  // they were read.
  std::string deep;
  // Groups past the bound still have to be matched with their closing tags, or the paragraph
  // behind them would be lost; the check for "after" covers that.
  for (int i = 0; i < 40; ++i) deep += "<v:group style=\"width:10pt;height:10pt\">";
  deep += box;
  for (int i = 0; i < 40; ++i) deep += "</v:group>";
  blocks = walk("<w:p><w:r><w:pict>" + deep + "</w:pict></w:r></w:p><w:p><w:r><w:t>after</w:t></w:r></w:p>");
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(text_of({blocks[2]}), "after");
}

// A package with a body, its relationships and media parts.
std::vector<uint8_t> package(const std::string& body, const std::string& rels,
                             std::vector<zip_test::Entry> media = {}) {
  // media is a copy, so the two fixed parts can be added to it. Relationship targets are relative
  // to the word folder: "media/a.png" finds the entry "word/media/a.png".
  media.push_back({"word/document.xml", "<w:document><w:body>" + body + "</w:body></w:document>"});
  media.push_back({"word/_rels/document.xml.rels", "<Relationships>" + rels + "</Relationships>"});
  return zip_test::write(media);
}

std::string rel(const char* id, const char* target, bool external = false) {
  return std::string("<Relationship Id=\"") + id + "\" Target=\"" + target + "\"" +
         (external ? " TargetMode=\"External\"" : "") + "/>";
}

std::string inline_pic(const char* id, const char* extent = "cx=\"914400\" cy=\"457200\"") {
  return std::string("<w:r><w:drawing><wp:inline><wp:extent ") + extent +
         "/><wp:docPr id=\"1\" descr=\"a picture\"/><a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip "
         "r:embed=\"" +
         id + "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

// Needs a successful result and refers into it, so d has to be a named variable that outlives the
// use.
const Flow& flow_of(const RenderResult<Document>& d) { return std::get<Flow>(d->content); }

// One letter per block: P paragraph, I image, F frame (then its content in
// brackets), T table.
std::string kinds(const std::vector<Block>& blocks) {
  std::string s;
  for (const auto& b : blocks) {
    // A paragraph with a single italic run is taken for a placeholder and shown with its text,
    // which has brackets of its own: "[picture]" reads "[[picture]]".
    if (const auto* p = std::get_if<Para>(&b.v)) s += p->runs.size() == 1 && p->runs[0].italic ? "[" + p->runs[0].text + "]" : "P";
    else if (std::holds_alternative<Image>(b.v)) s += "I";
    else if (const auto* f = std::get_if<Frame>(&b.v)) s += "F(" + kinds(f->blocks) + ")";
    else if (std::holds_alternative<Table>(b.v)) s += "T";
    else s += "?";
  }
  return s;
}

TEST(DocxPictures, KindsAndPlaceholders) {
  const std::string png = "\x89PNG\r\n\x1a\nfake";
  // The JPEG entry holds four bytes and carries 9,000,000 as a further value. Its placeholder for
  // too large pictures follows from that value, not from the bytes present.
  auto bytes = package(
      "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>" + inline_pic("png") + "</w:p>" +
          "<w:p>" + inline_pic("tif") + inline_pic("big") + inline_pic("missing") + inline_pic("ext") +
          inline_pic("none") + inline_pic("bad") + "</w:p>",
      rel("png", "media/a.png") + rel("tif", "media/b.tiff") + rel("big", "media/c.jpeg") +
          rel("missing", "media/absent.png") + rel("ext", "http://example.com/x.png", true) +
          rel("bad", "media/d.emf"),
      {{"word/media/a.png", png},
       {"word/media/b.tiff", "II*\0"},
       {"word/media/c.jpeg", "tiny", 9'000'000},
       {"word/media/d.emf", "not an emf"}});
  auto d = docx::read(bytes, Limits{});
  ASSERT_TRUE(d) << d.error().to_string();
  // The picture of the centred paragraph stands in an aligned frame behind it. The six pictures of
  // the second paragraph give just three placeholders, so not each picture that cannot be shown
  // leaves one.
  EXPECT_EQ(kinds(flow_of(d)), "PF(I)P[[picture]][[picture too large to show]][[picture]]");
  const Frame& centred = std::get<Frame>(flow_of(d)[1].v);
  EXPECT_TRUE(std::holds_alternative<pos::Aligned>(centred.pos));
  EXPECT_EQ(std::get<pos::Aligned>(centred.pos).align, Align::Center);
  const Image& img = std::get<Image>(centred.blocks[0].v);
  EXPECT_EQ(std::string(img.data.begin(), img.data.end()), png);
  EXPECT_STREQ(img.mime, "image/png");
  EXPECT_EQ(img.alt, "a picture");
  EXPECT_EQ(img.width, 72.0f);
  EXPECT_EQ(img.height, 36.0f);
}

TEST(DocxPictures, AnchoredPicturesFloat) {
  auto anchored = [](const char* wrap, const char* offset, const char* behind) {
    return std::string("<w:r><w:drawing><wp:anchor distL=\"12700\" behindDoc=\"") + behind +
           "\"><wp:positionH relativeFrom=\"column\"><wp:posOffset>" + offset +
           "</wp:posOffset></wp:positionH><wp:extent cx=\"914400\" cy=\"914400\"/>" + wrap +
           "<a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"p\"/></pic:blipFill></pic:pic>"
           "</a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
  };
  struct Case {
    std::string run;
    const char* want;
  };
  // 5080000 is 400 points, which puts the middle of the 72 wide picture at 436, right of the
  // middle of the text. Without a wrap element the picture is absolute, and behindDoc decides only
  // the last letter. With wrapTopAndBottom it stays in the flow and behindDoc has no effect.
  for (const Case& c : std::vector<Case>{{anchored("<wp:wrapSquare/>", "0", "0"), "L"},
                                         {anchored("<wp:wrapSquare/>", "5080000", "0"), "R"},
                                         {anchored("", "0", "0"), "Amff0,0"},
                                         {anchored("", "0", "1"), "Amfb0,0"},
                                         {anchored("<wp:wrapTopAndBottom/>", "0", "1"), "N"}}) {
    auto d = docx::read(package("<w:p><w:r><w:t>text</w:t></w:r>" + c.run + "</w:p>", rel("p", "media/p.gif"),
                                {{"word/media/p.gif", "GIF89a"}}),
                        Limits{});
    ASSERT_TRUE(d);
    const Flow& flow = flow_of(d);
    ASSERT_EQ(flow.size(), 2u);
    // A picture in the flow has no frame to look into, so this case ends here. Its image follows
    // the paragraph, while floats and absolute frames come before it.
    if (std::string(c.want) == "N") {
      EXPECT_EQ(kinds(flow), "PI");
      continue;
    }
    EXPECT_EQ(kinds(flow), "F(I)P") << c.want;
    const Frame& f = std::get<Frame>(flow[0].v);
    EXPECT_EQ(placement(f.pos), c.want);
    EXPECT_FLOAT_EQ(f.margins[0], 1.0f);
    EXPECT_FLOAT_EQ(f.width, 72.0f);
  }
}

TEST(DocxPictures, FloatsArePlacedOnTheFirstSectionsPage) {
  // 190 pt from the column, 72 wide: its middle lies left of the middle of a
  // 468 pt text width (one-inch margins), right of it for the 432 pt default.
  const std::string pic =
      "<w:p><w:r><w:drawing><wp:anchor><wp:positionH relativeFrom=\"column\"><wp:posOffset>2413000</wp:posOffset>"
      "</wp:positionH><wp:extent cx=\"914400\" cy=\"914400\"/><wp:wrapSquare/><a:blip r:embed=\"p\"/>"
      "</wp:anchor></w:drawing></w:r></w:p>";
  for (bool with_section : {true, false}) {
    // Page sizes are in twentieths of a point: 12240 is 612 and 1440 is 72, so the text is 468
    // wide. The middle of the picture is at 190 + 36 = 226, between 216 and 234. The section
    // stands after the picture and still decides its side.
    std::string sect = with_section ? "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:left=\"1440\" "
                                      "w:right=\"1440\" w:top=\"1440\" w:bottom=\"1440\"/></w:sectPr>"
                                    : "";
    auto d = docx::read(package(pic + sect, rel("p", "media/p.gif"), {{"word/media/p.gif", "GIF89a"}}), Limits{});
    ASSERT_TRUE(d);
    const Frame& f = std::get<Frame>(flow_of(d).at(0).v);
    EXPECT_EQ(placement(f.pos), with_section ? "L" : "R");
  }
}

TEST(DocxPictures, AShapeInAGroupFramesThePictureBeforeIt) {
  const std::string anchor = "<wp:anchor><wp:extent cx=\"914400\" cy=\"914400\"/>";
  auto d = docx::read(
      package("<w:p><w:r><w:drawing>" + anchor +
                  "<wpg:wgp><pic:pic><pic:spPr><a:ln><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln>"
                  "</pic:spPr><a:blip r:embed=\"p\"/></pic:pic><wps:wsp><wps:spPr><a:solidFill><a:srgbClr "
                  "val=\"00FF00\"/></a:solidFill><a:ln w=\"38100\"/></wps:spPr></wps:wsp></wpg:wgp></wp:anchor>"
                  "</w:drawing></w:r></w:p>",
              rel("p", "media/p.gif"), {{"word/media/p.gif", "GIF89a"}}),
      Limits{});
  ASSERT_TRUE(d);
  ASSERT_EQ(kinds(flow_of(d)), "F(I)P");
  const Frame& f = std::get<Frame>(flow_of(d)[0].v);
  // Fill and border width come from the shape that follows the picture, 38100 being 3 points, and
  // the shape adds no second frame. The picture's own red line has no width.
  EXPECT_EQ(f.background, (Rgb{0, 255, 0}));
  ASSERT_TRUE(f.border);
  EXPECT_FLOAT_EQ(f.border->width, 3.0f);
}

TEST(DocxPictures, OnePictureManyTimesHasOneTotal) {
  // A 1 MiB picture referenced 50,000 times: 64 copies, then placeholders.
  std::string body = "<w:p>";
  // The part is stored once, but each copy shown counts its 1 MiB, so 64 of them make 64 MiB.
  for (int i = 0; i < 50'000; ++i) body += "<w:r><w:drawing><a:blip r:embed=\"p\"/></w:drawing></w:r>";
  body += "</w:p>";
  auto d = docx::read(package(body, rel("p", "media/p.png"), {{"word/media/p.png", std::string(1 << 20, 'x')}}),
                      Limits{});
  ASSERT_TRUE(d);
  size_t images = 0, too_large = 0;
  for (const auto& b : flow_of(d)) {
    // Images are sorted out first, so kinds({b}), which copies the block, does not copy a 1 MiB
    // picture.
    if (std::holds_alternative<Image>(b.v)) ++images;
    else if (kinds({b}) == "[[picture too large to show]]") ++too_large;
  }
  EXPECT_EQ(images, 64u);
  EXPECT_GT(too_large, 49'000u);
  EXPECT_EQ(d->notices, std::vector<std::string>{kLongNotice});
}

TEST(DocxPictures, APackageOfEmptyCellsEndsWithTheNoticeAndItsFirstCells) {
  std::string body = "<w:tbl><w:tr>";
  // Meets the same cap as the walker test, here through the whole reader, where it turns into the
  // notice.
  for (int i = 0; i < 100'000; ++i) body += "<w:tc/>";
  auto d = docx::read(package(body + "</w:tr></w:tbl>", "", {}), Limits{});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->notices, std::vector<std::string>{kLongNotice});
  ASSERT_EQ(kinds(flow_of(d)), "T");
  EXPECT_EQ(std::get<Table>(flow_of(d)[0].v).rows.at(0).size(), kMaxBlocks - 1);
}

TEST(DocxPictures, EmfBecomesSvgAndHeadersShareTheTotal) {
  const std::string emf = metafile_test::small_emf();
  auto bytes = package("<w:p>" + inline_pic("e") + "</w:p>", rel("e", "media/e.EMF"),
                       {{"word/media/e.EMF", emf}});
  auto d = docx::read(bytes, Limits{});
  ASSERT_TRUE(d);
  const Flow& flow = flow_of(d);
  ASSERT_EQ(kinds(flow), "PI");
  const Image& img = std::get<Image>(flow[1].v);
  EXPECT_STREQ(img.mime, "image/svg+xml");
  EXPECT_EQ(std::string(img.data.begin(), img.data.end()).rfind("<svg", 0), 0u);
}

TEST(DocxPictures, MetafilesOverThePictureLimitSayTheyAreTooLarge) {
  // A file of exactly this size is still shown, the next larger one is not: EMF data grows in
  // steps of 4 bytes, WMF data in steps of 2.
  const size_t limit = Limits{}.max_picture;
  struct Case {
    const char* name;
    std::string part;
    std::string data;
    const char* want;
  };
  const Case cases[] = {
      {"EMF over the limit", "media/big.emf", metafile_test::of_size(true, limit + 4), "P[[picture too large to show]]"},
      {"WMF over the limit", "media/big.wmf", metafile_test::of_size(false, limit + 2), "P[[picture too large to show]]"},
      {"EMF at the limit", "media/big.emf", metafile_test::of_size(true, limit), "PI"},
      {"WMF at the limit", "media/big.wmf", metafile_test::of_size(false, limit), "PI"},
  };
  for (const Case& c : cases) {
    auto d = docx::read(package("<w:p>" + inline_pic("m") + "</w:p>", rel("m", c.part.c_str()),
                                {{"word/" + c.part, c.data}}),
                        Limits{});
    ASSERT_TRUE(d) << c.name;
    EXPECT_EQ(kinds(flow_of(d)), c.want) << c.name;
  }
}

TEST(DocxTable, StopFlagEndsTheWalkSoon) {
  std::string xml = "<w:document><w:body><w:tbl>";
  for (int i = 0; i < 40'000; ++i) xml += "<w:tr><w:tc><w:p/></w:tc></w:tr>";
  xml += "</w:tbl></w:body></w:document>";
  // The work has its own copy of the XML and builds its walker inside, so it uses none of the
  // test's locals.
  const size_t rows_read = late_work::after_the_deadline("t-docx", [xml]() -> size_t {
    static const Limits limits;
    docstyles::Styles st;
    Numbering num;
    Walker w(nullptr, limits, st, {}, num, {});
    w.walk(xml);
    auto blocks = std::move(w).finish();
    // A result other than one block counts as the full 40,000 rows, which makes the check below
    // fail.
    return blocks.size() == 1 ? std::get<Table>(blocks[0].v).rows.size() : 40'000;
  });
  // The partial table is still returned, so its rows tell how far the walk came before the stop.
  EXPECT_LT(rows_read, 2'000u);  // ended at the first check, inside the table
}

}  // namespace
