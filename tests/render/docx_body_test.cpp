/*
 * Runs small WordprocessingML bodies through the .docx Walker and checks the blocks that come out.
 * walk() wraps a body, parses the styles and numbering given with it, and returns the blocks with
 * the flag that tells whether a cap was reached. The tests then compare shape(), one letter per
 * block, texts(), which shows where runs begin and end, or single properties of a paragraph. They
 * cover breaks, tabs, fields, lists, symbol faces and text boxes, and end with the limits on
 * pieces, text and blocks.
 */
#include <gtest/gtest.h>

#include <string>

#include "render/docx/reader.hpp"

namespace {

using namespace tavix_render;
using namespace tavix_render::docx;

struct Walked {
  std::vector<Block> blocks;
  bool capped = false;
};

// Styles and numbering are parsed into locals declared before the walker, so they outlive it.
// new_page has to be set before the walk, which meets the section ends it applies to.
Walked walk(const std::string& body, const std::string& styles = "", const std::string& numbering = "",
            std::vector<bool> new_page = {}) {
  static const Limits limits;
  auto st = docstyles::read(styles, std::nullopt);
  auto num = read_numbering(numbering);
  Walker w(nullptr, limits, st, {}, num, {});
  w.new_page = std::move(new_page);
  w.walk("<w:document xmlns:w=\"w\"><w:body>" + body + "</w:body></w:document>");
  Walked out;
  // Read before finish(), which is called on the moved walker and gives up its blocks.
  out.capped = w.capped();
  out.blocks = std::move(w).finish();
  return out;
}

// at() and std::get throw on a missing block or one of another kind, so a wrong shape fails the
// test instead of reading something else.
const Para& para(const Walked& w, size_t i) { return std::get<Para>(w.blocks.at(i).v); }

// Closes each run with "|", so a text split over runs differs from the same text in one: "onetwo|"
// is a single run, "one|two|" would be two.
std::string texts(const Para& p) {
  std::string s;
  for (const auto& r : p.runs) s += r.text + "|";
  return s;
}

// One letter per block: P paragraph, B page break.
std::string shape(const Walked& w) {
  // Whatever is neither a paragraph nor a page break becomes "?", as tables do in the cases below.
  std::string s;
  for (const auto& b : w.blocks) s += std::holds_alternative<Para>(b.v) ? 'P' : std::holds_alternative<PageBreak>(b.v) ? 'B' : '?';
  return s;
}

TEST(DocxBody, TextBreaksAndHiddenMarkup) {
  struct Case {
    const char* body;
    const char* shape;
    const char* text;  // of the first paragraph
  };
  // A page break in the middle of a paragraph does not split it: "one", break, "two" gives the
  // whole paragraph and then the break. A paragraph that holds nothing but the break leaves just
  // the break. Deleted text goes and inserted text stays, an unknown entity is dropped, and of
  // alternate content the choice is read and the fallback skipped. A wrong closing tag ends the
  // walk: the finished paragraph "cut" is kept, the open one is not.
  for (const Case& c : std::vector<Case>{
           {"<w:p><w:r><w:t>one</w:t><w:br w:type=\"page\"/><w:t>two</w:t></w:r></w:p>", "PB", "onetwo|"},
           {"<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>", "B", nullptr},
           {"<w:p><w:r><w:t xml:space=\"preserve\">a </w:t><w:tab/><w:t>b</w:t><w:br/><w:cr/><w:t>c</w:t></w:r></w:p>",
            "P", "a \tb\n\nc|"},
           {"<w:p><w:r><w:t>x &amp; &lt;y&gt;&#x263A;&bogus;</w:t></w:r></w:p>", "P", "x & <y>\xE2\x98\xBA|"},
           {"<w:p><w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:ins><w:r><w:t>new</w:t></w:r></w:ins>"
            "<w:hyperlink><w:r><w:t>link</w:t></w:r></w:hyperlink><w:r><w:rPr><w:vanish/></w:rPr><w:t>hid</w:t></w:r>"
            "<w:bookmarkStart/><w:r><w:sym w:char=\"F0FC\"/></w:r></w:p>",
            "P", "new|link|hid|"},
           {"<w:p><mc:AlternateContent><mc:Choice><w:r><w:t>choice</w:t></w:r></mc:Choice>"
            "<mc:Fallback><w:r><w:t>fallback</w:t></w:r><w:p/></mc:Fallback></mc:AlternateContent></w:p>",
            "P", "choice|"},
           {"<w:p><w:t>outside run</w:t><w:r><w:t>in</w:t></w:r></w:p>", "P", "in|"},
           {"<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:t>first</w:t></w:r></w:p>", "P", "first|"},
           {"<w:p><w:pPr><w:pageBreakBefore w:val=\"0\"/></w:pPr><w:r><w:t>a</w:t></w:r></w:p>", "P", "a|"},
           {"<w:p><w:r><w:t>cut</w:t></w:r></w:p><w:p><w:r><w:t>lost</w:bad>", "P", "cut|"}}) {
    auto w = walk(c.body);
    EXPECT_EQ(shape(w), c.shape) << c.body;
    // The case that leaves only a page break has no paragraph to look at.
    if (c.text) {
      EXPECT_EQ(texts(para(w, 0)), c.text) << c.body;
    }
  }
}

TEST(DocxBody, PositionTabs) {
  // Each tab: the run it stands before, its alignment, whether it is measured
  // from the margins, whether a leader fills its gap.
  struct Case {
    std::string body;
    const char* text;
    const char* tabs;
  };
  // Writes a tab as run index, alignment letter, "m" for margins or "i" for indents, and "." for a
  // leader. "0Ri. " is a right-aligned tab before run 0, measured from the indents, with a leader.
  // The letter is picked by the enum's value, so "LCRJ" must keep the order of Align.
  auto tabs_of = [](const Para& p) {
    std::string s;
    for (const PosTab& t : p.pos_tabs)
      s += std::to_string(t.run) + "LCRJ"[static_cast<int>(t.align)] + (t.from_margin ? "m" : "i") + (t.leader ? "." : "") + " ";
    return s;
  };
  const std::string ptab = "<w:ptab w:relativeTo=\"margin\" w:alignment=\"center\" w:leader=\"none\"/>";
  // A tab adds no text. It ends the run and records the index of the next one: "a", tab, "b"
  // inside one w:r becomes two runs, with the tab at index 1. A tab that names no base is measured
  // from the margins.
  for (const Case& c : std::vector<Case>{
           // Word's three-part header: each tab in a run of its own.
           {"<w:p><w:r><w:t>First</w:t></w:r><w:r>" + ptab + "</w:r><w:r><w:t>Mid</w:t></w:r><w:r><w:ptab "
            "w:relativeTo=\"margin\" w:alignment=\"right\" w:leader=\"none\"/></w:r><w:r><w:t>Right</w:t></w:r></w:p>",
            "First|Mid|Right|", "1Cm 2Rm "},
           // Inside one run, from the indents, with a leader; a tab at the start.
           {"<w:p><w:r><w:ptab w:relativeTo=\"indent\" w:alignment=\"right\" w:leader=\"dot\"/><w:t>a</w:t>"
            "<w:ptab w:alignment=\"left\"/><w:t>b</w:t></w:r></w:p>",
            "a|b|", "0Ri. 1Lm "},
           // A list label before the runs moves the tabs with them.
           {"<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr><w:r><w:t>x</w:t>" +
                ptab + "<w:t>y</w:t></w:r></w:p>",
            nullptr, nullptr}}) {
    auto w = walk(c.body, "",
                  "<w:numbering><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"decimal\"/>"
                  "<w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/>"
                  "</w:num></w:numbering>");
    const Para& p = para(w, 0);
    // The list label is put in front of the runs, which shifts every index after it. The test does
    // not fix the new index; it checks that the tab still stands before "y".
    if (!c.text) {
      ASSERT_EQ(p.pos_tabs.size(), 1u);
      ASSERT_LT(p.pos_tabs[0].run, p.runs.size());
      EXPECT_EQ(p.runs[p.pos_tabs[0].run].text, "y");
      continue;
    }
    EXPECT_EQ(texts(p), c.text) << c.body;
    EXPECT_EQ(tabs_of(p), c.tabs) << c.body;
    EXPECT_TRUE(p.keep_spaces);
  }
}

TEST(DocxBody, PageBreaksBeforeParagraphs) {
  const std::string a = "<w:p><w:r><w:t>a</w:t></w:r></w:p>";
  const std::string styles =
      "<w:styles xmlns:w=\"w\"><w:style w:type=\"paragraph\" w:styleId=\"New\"><w:pPr><w:pageBreakBefore/>"
      "</w:pPr></w:style></w:styles>";
  struct Case {
    const char* what;
    std::string body;
    const char* shape;
  };
  // Where a break goes depends on whether the paragraph has text yet: before any text it comes
  // ahead of the paragraph, after text it follows it. A break that ends one paragraph and a
  // pageBreakBefore on the next make one break, not two, and a direct "false" wins over the style.
  for (const Case& c : std::vector<Case>{
           {"direct", a + "<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:t>b</w:t></w:r></w:p>", "PBP"},
           {"from the style", a + "<w:p><w:pPr><w:pStyle w:val=\"New\"/></w:pPr><w:r><w:t>b</w:t></w:r></w:p>", "PBP"},
           {"turned off over the style",
            a + "<w:p><w:pPr><w:pStyle w:val=\"New\"/><w:pageBreakBefore w:val=\"false\"/></w:pPr><w:r><w:t>b</w:t></w:r></w:p>",
            "PP"},
           {"a page break before the text", a + "<w:p><w:r><w:br w:type=\"page\"/><w:t>b</w:t></w:r></w:p>", "PBP"},
           {"before and after the text",
            a + "<w:p><w:r><w:br w:type=\"page\"/></w:r><w:r><w:t>b</w:t></w:r><w:r><w:br w:type=\"page\"/></w:r></w:p>"
                "<w:p><w:r><w:t>c</w:t></w:r></w:p>",
            "PBPBP"},
           {"not twice", "<w:p><w:r><w:t>a</w:t><w:br w:type=\"page\"/></w:r></w:p>"
                         "<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:t>b</w:t></w:r></w:p>", "PBP"},
           {"after a table", "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
                             "<w:p><w:pPr><w:pStyle w:val=\"New\"/></w:pPr><w:r><w:t>b</w:t></w:r></w:p>", "?BP"},
           {"a break before the text of a cell stays after it",
            "<w:tbl><w:tr><w:tc><w:p><w:r><w:br w:type=\"page\"/><w:t>b</w:t></w:r></w:p></w:tc></w:tr></w:tbl>", "?"},
           {"not inside a table cell", "<w:tbl><w:tr><w:tc>" + a +
            "<w:p><w:pPr><w:pageBreakBefore/></w:pPr><w:r><w:t>b</w:t></w:r></w:p></w:tc></w:tr></w:tbl>", "?"}}) {
    auto w = walk(c.body, styles);
    EXPECT_EQ(shape(w), c.shape) << c.what;
    if (const auto* t = std::get_if<Table>(&w.blocks.at(0).v)) {
      // Both cases of shape "?" expect two blocks in the cell. In one they are the paragraph and
      // the break kept after it, in the other two paragraphs, since pageBreakBefore adds no break
      // inside a cell. Comparing with a std::string compares the characters, not the pointers.
      EXPECT_EQ(t->rows.at(0).at(0).blocks.size(), c.shape == std::string("?") ? 2u : 1u) << c.what;
    }
  }
}

TEST(DocxBody, EmptyParagraphKeepsStyleSize) {
  auto w = walk("<w:p><w:pPr><w:pStyle w:val=\"Big\"/></w:pPr></w:p><w:p/>",
                "<w:styles><w:style w:styleId=\"Big\"><w:name w:val=\"Big\"/><w:rPr><w:sz w:val=\"28\"/></w:rPr>"
                "</w:style></w:styles>");
  ASSERT_EQ(shape(w), "PP");
  // A paragraph without text still gets one empty run, which carries the font size that gives the
  // line its height. w:sz counts half points, so 28 is 14 points; without a style the size is 10.
  ASSERT_EQ(para(w, 0).runs.size(), 1u);
  EXPECT_EQ(para(w, 0).runs[0].text, "");
  EXPECT_EQ(para(w, 0).runs[0].size, 14.0f);
  EXPECT_EQ(para(w, 1).runs[0].size, 10.0f);
}

TEST(DocxBody, RunFormatting) {
  // The heading level comes from the style's name, "heading 2", not from its id "H2".
  const std::string styles =
      "<w:styles><w:style w:styleId=\"Strong\"><w:name w:val=\"Strong\"/><w:rPr><w:b/><w:color w:val=\"00FF00\"/>"
      "</w:rPr></w:style><w:style w:styleId=\"H2\"><w:name w:val=\"heading 2\"/><w:rPr><w:i/></w:rPr></w:style>"
      "</w:styles>";
  // The runs try the order of precedence: the paragraph's style, then the run's style, then the
  // run's own properties. The second run turns off the bold of "Strong" but keeps its green; the
  // third keeps the bold, and its colour "auto" clears the green.
  auto w = walk(
      "<w:p><w:pPr><w:pStyle w:val=\"H2\"/><w:rPr><w:b/></w:rPr></w:pPr>"
      "<w:r><w:t>plain</w:t></w:r>"
      "<w:r><w:rPr><w:rStyle w:val=\"Strong\"/><w:b w:val=\"false\"/></w:rPr><w:t>styled</w:t></w:r>"
      "<w:r><w:rPr><w:rStyle w:val=\"Strong\"/><w:color w:val=\"auto\"/><w:u w:val=\"double\"/><w:dstrike/>"
      "<w:vertAlign w:val=\"superscript\"/><w:sz w:val=\"30\"/><w:rFonts w:ascii=\"Courier New\"/></w:rPr>"
      "<w:t>all</w:t></w:r>"
      "<w:r><w:rPr><w:vertAlign w:val=\"subscript\"/></w:rPr><w:t>sub</w:t></w:r>"
      "<w:r><w:rPr><w:b/></w:rPr><w:t></w:t></w:r></w:p>",
      styles);
  ASSERT_EQ(shape(w), "P");
  const Para& p = para(w, 0);
  EXPECT_EQ(p.heading, 2);
  ASSERT_EQ(p.runs.size(), 4u);  // the empty run is dropped
  EXPECT_FALSE(p.runs[0].bold);  // the paragraph mark's bold is not the run's
  EXPECT_TRUE(p.runs[0].italic);
  EXPECT_EQ(p.runs[0].size, 10.0f);
  EXPECT_FALSE(p.runs[0].color);
  EXPECT_FALSE(p.runs[1].bold);
  EXPECT_EQ(p.runs[1].color, (Rgb{0, 255, 0}));
  EXPECT_TRUE(p.runs[2].bold);
  EXPECT_FALSE(p.runs[2].color);
  EXPECT_TRUE(p.runs[2].underline);
  EXPECT_TRUE(p.runs[2].strike);
  // Baseline 1 is superscript and 2 subscript. The size of 15 points is w:sz 30 halved, and is not
  // reduced for the superscript.
  EXPECT_EQ(p.runs[2].baseline, 1);
  EXPECT_EQ(p.runs[2].size, 15.0f);
  EXPECT_EQ(p.runs[2].font, "Courier New");
  EXPECT_EQ(p.runs[3].baseline, 2);
}

TEST(DocxBody, ParagraphPropertiesAndLists) {
  // Number 1 leads to the bullets of abstract list 0, and number 2 to abstract list 1, which
  // defines only level 1, with capital letters.
  const std::string numbering =
      "<w:numbering><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/></w:lvl>"
      "</w:abstractNum><w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"upperLetter\"/>"
      "</w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
      "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num></w:numbering>";
  // Lengths are in twentieths of a point: 720 gives 36 points, and hanging 360 an indent of -18,
  // since it pulls the first line to the left. Line spacing counts 240 as one line, so 480 is 2.0.
  const char* ppr = "<w:ind w:left=\"720\" w:right=\"360\" w:hanging=\"360\"/><w:jc w:val=\"center\"/>"
                    "<w:spacing w:before=\"120\" w:line=\"480\"/><w:shd w:fill=\"EEEEEE\"/>";
  auto p = [&](const std::string& num) {
    return "<w:p><w:pPr>" + num + ppr + "</w:pPr><w:r><w:t>x</w:t></w:r></w:p>";
  };
  auto w = walk(p("") + p("<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>") +
                    p("<w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"2\"/></w:numPr>") +
                    p("<w:numPr><w:numId w:val=\"0\"/></w:numPr>") +
                    p("<w:numPr><w:ilvl w:val=\"zz\"/><w:numId w:val=\"99\"/></w:numPr>"),
                "", numbering);
  ASSERT_EQ(shape(w), "PPPPP");
  struct Want {
    ListKind list;
    uint8_t level;
    bool margins;
  };
  // In the order of the five paragraphs: no list, a bullet, a letter at level 1, number 0, which
  // means no list, and a level that is no number with an unknown list, which falls back to a
  // bullet at level 0. List paragraphs leave the left margin and indent unset; the right margin
  // and the other properties apply to all five.
  std::vector<Want> want = {{ListKind::None, 0, true},
                            {ListKind::Bulleted, 0, false},
                            {ListKind::Numbered, 1, false},
                            {ListKind::None, 0, true},
                            {ListKind::Bulleted, 0, false}};
  for (size_t i = 0; i < want.size(); ++i) {
    const Para& q = para(w, i);
    EXPECT_EQ(q.list, want[i].list) << i;
    EXPECT_EQ(q.level, want[i].level) << i;
    EXPECT_EQ(q.margin_left.has_value(), want[i].margins) << i;
    EXPECT_EQ(q.indent.has_value(), want[i].margins) << i;
    if (want[i].margins) {
      EXPECT_EQ(q.margin_left, 36.0f);
      EXPECT_EQ(q.indent, -18.0f);
    }
    EXPECT_EQ(q.margin_right, 18.0f);
    EXPECT_EQ(q.align, Align::Center);
    EXPECT_EQ(q.space_before, 6.0f);
    EXPECT_EQ(q.space_after, 0.0f);
    EXPECT_EQ(q.line_height, 2.0f);
    EXPECT_EQ(q.shading, (Rgb{0xEE, 0xEE, 0xEE}));
    EXPECT_FALSE(q.heading);
  }
}

TEST(DocxBody, PageFields) {
  // UTF-8 for U+E000 and U+E001, the private-use marks that stand in the text for the page number
  // and the number of pages, whose values depend on the layout.
  const std::string pe = "\xEE\x80\x80", np = "\xEE\x80\x81";
  struct Case {
    std::string body;
    std::string text;
  };
  // The field's name is matched as a whole word and without regard to case: " page ", with its
  // switch in a second instruction run, is a page number, while PAGEREF is another field and keeps
  // its cached "7". DATE keeps its cached result too.
  for (const Case& c : std::vector<Case>{
           // A complex field, its cached result split over two runs.
           {"<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> page </w:instrText></w:r>"
            "<w:r><w:instrText>\\* MERGEFORMAT</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
            "<w:r><w:t>1</w:t></w:r><w:r><w:t>2</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
            "<w:r><w:t> after</w:t></w:r>",
            pe + "|" + pe + "| after|"},
           {"<w:fldSimple w:instr=\" NUMPAGES \\* Arabic\"><w:r><w:t>1</w:t><w:t>2</w:t></w:r></w:fldSimple>"
            "<w:r><w:t>x</w:t></w:r>",
            np + "|x|"},
           {"<w:fldSimple w:instr=\"PAGEREF _Toc1 \\h\"><w:r><w:t>7</w:t></w:r></w:fldSimple>", "7|"},
           {"<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>DATE</w:instrText></w:r>"
            "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1/2/2024</w:t></w:r>"
            "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>",
            "1/2/2024|"},
           // Page of pages: the inner field ends before the outer one.
           {"<w:r><w:t>Page </w:t></w:r><w:fldSimple w:instr=\"PAGE\"><w:r><w:t>3</w:t></w:r></w:fldSimple>"
            "<w:r><w:t> of </w:t></w:r><w:fldSimple w:instr=\"NUMPAGES\"><w:r><w:t>9</w:t></w:r></w:fldSimple>",
            "Page |" + pe + "| of |" + np + "|"}}) {
    auto w = walk("<w:p>" + c.body + "</w:p>");
    ASSERT_EQ(shape(w), "P") << c.body;
    EXPECT_EQ(texts(para(w, 0)), c.text) << c.body;
  }
}

TEST(DocxBody, SymbolFonts) {
  struct Case {
    const char* font;
    std::string text, want;
  };
  // Each face's own glyphs, letters and U+F0xx codes alike, in forms the
  // installed faces draw.
  for (const Case& c : std::vector<Case>{{"Wingdings", "\xEF\x83\xBC", "\xE2\x9C\x93"},
                                         {"Wingdings 2", "A\xEF\x81\x81" "b", "\u261B\u261B\u2619"},
                                         {"SYMBOL", "\xEF\x82\xB7", "\xE2\x80\xA2"},
                                         {"Symbol", "\xEF\x81\xB1q", "\u03B8\u03B8"},
                                         {"Webdings", "\xEF\x81\xAE\xEF\x82\xA7", "\u2B24\U0001F56E"},
                                         {"Arial", "\xEF\x83\xBC", "\xEF\x83\xBC"}}) {
    auto w = walk(std::string("<w:p><w:r><w:rPr><w:rFonts w:ascii=\"") + c.font + "\"/></w:rPr><w:t>" + c.text +
                  "</w:t></w:r></w:p>");
    EXPECT_EQ(texts(para(w, 0)), c.want + "|") << c.font;
  }
  EXPECT_TRUE(is_symbol_font("wingdings 3"));
  EXPECT_FALSE(is_symbol_font("Arial Symbol"));
}

// A run in a face of symbols alternating a character the face maps with one
// it does not: a character no face draws (U+E000) splits nothing; one only
// the face draws (U+F0FF, the Windows logo) gives a piece each, up to the
// document's budget of pieces (the rest of the text whole, in the text's
// face), each paid for: at the text's budget the pieces end, the text
// before the cut kept.
TEST(DocxBody, SymbolFaceRunSplitsWithinBudget) {
  // Builds one Wingdings run that repeats the unit. "J" is the letter this face draws as a smiley,
  // so each unit holds one mapped character and one unmapped.
  auto alternating = [](const std::string& unit, size_t pairs) {
    std::string text;
    for (size_t i = 0; i < pairs; ++i) text += unit;
    return "<w:r><w:rPr><w:rFonts w:ascii=\"Wingdings\"/></w:rPr><w:t>" + text + "</w:t></w:r>";
  };
  auto run_of = [&](const std::string& unit, size_t pairs) { return "<w:p>" + alternating(unit, pairs) + "</w:p>"; };
  const std::string smiley = "\u263A";
  {
    auto w = walk(run_of("J\uE000", 1'000));
    EXPECT_FALSE(w.capped);
    std::string want;
    for (int i = 0; i < 1'000; ++i) want += smiley + "\uE000";
    EXPECT_EQ(texts(para(w, 0)), want + "|");
  }
  {
    auto w = walk(run_of("J\uF0FF", 4));
    EXPECT_FALSE(w.capped);
    EXPECT_EQ(texts(para(w, 0)), smiley + "|\uF0FF|" + smiley + "|\uF0FF|" + smiley + "|\uF0FF|" + smiley + "|\uF0FF|");
    EXPECT_EQ(para(w, 0).runs[1].font, std::optional<std::string>("Wingdings"));
  }
  {
    // Split throughout, this would be 600,000 runs. The budget lies somewhere between the two
    // bounds, so the test does not depend on its exact value.
    auto w = walk(run_of("J\uF0FF", 300'000));
    EXPECT_FALSE(w.capped);
    const auto& runs = para(w, 0).runs;
    ASSERT_GT(runs.size(), 1'000u);
    EXPECT_LT(runs.size(), 20'000u);
    // Leaves out the last run, which holds the rest of the text whole and so does not alternate.
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
      ASSERT_EQ(runs[i].text, i % 2 ? "\uF0FF" : smiley) << i;
      ASSERT_EQ(runs[i].font, i % 2 ? std::optional<std::string>("Wingdings") : std::nullopt) << i;
    }
    EXPECT_EQ(runs.back().font, std::nullopt);
    std::string all;
    for (const auto& r : runs) all += r.text;
    std::string want;
    for (int i = 0; i < 300'000; ++i) want += smiley + "\uF0FF";
    // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both texts of 1.8 MB on a failure.
    EXPECT_TRUE(all == want);
  }
  {
    // Pieces that reach the text's budget end there.
    const size_t before = kMaxFlowText - 100'000;
    auto w = walk("<w:p><w:r><w:t>" + std::string(before, 'a') + "</w:t></w:r>" + alternating("J\uF0FF", 5'000) +
                  "</w:p>");
    EXPECT_TRUE(w.capped);
    const auto& runs = para(w, 0).runs;
    ASSERT_GT(runs.size(), 100u);
    EXPECT_LT(runs.size(), 5'000u);
    EXPECT_EQ(runs[0].text.size(), before);
    // Run 0 is the plain text, so here the smileys have the odd indexes.
    for (size_t i = 1; i < runs.size(); ++i) ASSERT_EQ(runs[i].text, i % 2 ? smiley : "\uF0FF") << i;
  }
}

TEST(DocxBody, SectionEndsBreakUnlessContinuous) {
  const std::string body =
      "<w:p><w:pPr><w:sectPr/></w:pPr><w:r><w:t>one</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>two</w:t></w:r></w:p><w:sectPr/>";
  // The flag decides for the section end inside the first paragraph. With no flag given it adds no
  // break, and neither does the sectPr that closes the body.
  EXPECT_EQ(shape(walk(body, "", "", {false})), "PP");
  EXPECT_EQ(shape(walk(body, "", "", {true})), "PBP");
  EXPECT_EQ(shape(walk(body)), "PP");
}

TEST(DocxBody, NestedParagraphsComeFirst) {
  // The text box comes out as a Frame ahead of the paragraph that holds it. The outer run must go
  // on where it stopped: "outer" and " more" stay one run although a whole paragraph was walked
  // between them.
  auto w = walk("<w:p><w:r><w:t>outer</w:t><w:drawing><wps:txbx><w:txbxContent><w:p><w:r><w:t>inner</w:t></w:r>"
                "</w:p></w:txbxContent></wps:txbx></w:drawing><w:t> more</w:t></w:r></w:p>");
  ASSERT_EQ(w.blocks.size(), 2u);
  const auto& box = std::get<Frame>(w.blocks[0].v);
  ASSERT_EQ(box.blocks.size(), 1u);
  EXPECT_EQ(texts(std::get<Para>(box.blocks[0].v)), "inner|");
  EXPECT_EQ(texts(para(w, 1)), "outer more|");
}

TEST(DocxBody, BlockCap) {
  std::string body;
  for (int i = 0; i < 60'000; ++i) body += "<w:p><w:r><w:t>l</w:t></w:r></w:p>";
  auto w = walk(body);
  EXPECT_TRUE(w.capped);
  EXPECT_EQ(w.blocks.size(), kMaxBlocks);
  // All paragraphs have the same length, so this cuts the body after exactly 50,000 of them.
  // Filling the cap does not count as capped; only a block beyond it does.
  auto exact = walk(body.substr(0, body.size() / 60'000 * 50'000));
  EXPECT_FALSE(exact.capped);
  EXPECT_EQ(exact.blocks.size(), kMaxBlocks);
}

}  // namespace
