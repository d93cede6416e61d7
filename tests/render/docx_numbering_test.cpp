// Word lists counted as the document numbers them: levels, starts, restarts,
// overrides, instances of one definition, interruptions and numbering that
// paragraph styles give.
#include <gtest/gtest.h>

#include <string>

#include "render/docx/reader.hpp"
#include "render/numfmt.hpp"
#include "render/readers.hpp"
#include "render/render.hpp"
#include "tests/render/fixture_file.hpp"

namespace {

using namespace tavix_render;
using namespace tavix_render::docx;

// Runs the body walker on XML fragments alone, with no package around them. The numbering is read
// first and handed to the walker, which counts while it walks. finish() is called on the moved
// walker, so it has to be the last call.
std::vector<Block> walk(const std::string& body, const std::string& numbering, const std::string& styles = "") {
  static const Limits limits;
  auto st = docstyles::read(styles, std::nullopt);
  auto num = read_numbering("<w:numbering>" + numbering + "</w:numbering>");
  Walker w(nullptr, limits, st, {}, num, {});
  w.walk("<w:document xmlns:w=\"w\"><w:body>" + body + "</w:body></w:document>");
  return std::move(w).finish();
}

std::string text(const Para& p) {
  std::string s;
  for (const auto& r : p.runs) s += r.text;
  return s;
}

// What a reader sees in front of the paragraph: the marker the page draws
// ("3.", "c.", "VII."), "-" for a bullet, nothing for an item without one;
// a label in the text stays in the text.
std::string shown(const Para& p) {
  std::string marker;
  if (p.list == ListKind::Bulleted && !p.unlabelled) marker = "- ";
  // A numbered item without a number shows as "?. ", so a lost number fails the comparison instead
  // of passing as an unlabelled item.
  if (p.list == ListKind::Numbered && !p.unlabelled)
    marker = p.number ? numfmt::page_number(*p.number, p.number_style) + ". " : "?. ";
  return marker + text(p);
}

// Only top-level paragraphs are listed; a table and the text in its cells leave no entry.
std::vector<std::string> shown(const std::vector<Block>& blocks) {
  std::vector<std::string> out;
  for (const auto& b : blocks)
    if (const auto* p = std::get_if<Para>(&b.v)) out.push_back(shown(*p));
  return out;
}

// Levels are counted from 0 in ilvl but from 1 in the label text: level 1 with "%2." shows its own
// number, and "%1.%2" puts the number of level 0 before it. extra is raw XML that goes between the
// format and the label text.
std::string lvl(int ilvl, const char* fmt, const char* text, int start = 1, const std::string& extra = "") {
  return "<w:lvl w:ilvl=\"" + std::to_string(ilvl) + "\"><w:start w:val=\"" + std::to_string(start) +
         "\"/><w:numFmt w:val=\"" + fmt + "\"/>" + extra + "<w:lvlText w:val=\"" + text + "\"/></w:lvl>";
}

std::string item(const char* text, int num, int level = 0) {
  return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" +
         std::to_string(num) + "\"/></w:numPr></w:pPr><w:r><w:t>" + text + "</w:t></w:r></w:p>";
}

std::string plain(const char* text) { return std::string("<w:p><w:r><w:t>") + text + "</w:t></w:r></w:p>"; }

// Decimal, letters, roman: Word's default outline of three levels.
const std::string kOutline = "<w:abstractNum w:abstractNumId=\"0\">" + lvl(0, "decimal", "%1.") +
                             lvl(1, "lowerLetter", "%2.") + lvl(2, "lowerRoman", "%3.") + "</w:abstractNum>";

TEST(DocxNumbering, CountsLevelsAcrossInterruptionsAndInstances) {
  // Instances 1, 2 and 4 share definition 0, and 2 also overrides the start of its first level
  // with 1. Instance 3 starts at 10; instance 5 starts at 7 in roman numerals and has bullets on
  // its second level.
  const std::string numbering =
      kOutline + "<w:abstractNum w:abstractNumId=\"1\">" + lvl(0, "decimal", "%1.", 10) + "</w:abstractNum>" +
      "<w:abstractNum w:abstractNumId=\"2\">" + lvl(0, "upperRoman", "%1.", 7) + lvl(1, "bullet", "o") +
      "</w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
      "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"1\"/>"
      "</w:lvlOverride></w:num>"
      "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"1\"/></w:num>"
      "<w:num w:numId=\"4\"><w:abstractNumId w:val=\"0\"/></w:num>"
      "<w:num w:numId=\"5\"><w:abstractNumId w:val=\"2\"/></w:num>";
  const std::string table = "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
  // The count of a level survives deeper items, plain text and a table: "two c" follows "two b i"
  // as c, and "four" follows the table as 4. An item of a higher level starts the lower one again,
  // so "three a" is a, not d. Instance 2 restarts at 1 on its first use only; afterwards instances
  // 4, 1 and 2 go on as 3, 4 and 5.
  auto got = shown(walk(item("one", 1) + item("two", 1) + item("two a", 1, 1) + item("two b", 1, 1) +
                            item("two b i", 1, 2) + item("two c", 1, 1) + item("three", 1) + item("three a", 1, 1) +
                            plain("between") + table + item("four", 1) +
                            // An instance that overrides the start starts the level again.
                            item("one again", 2) + item("two again", 2) +
                            // Another definition, its own start.
                            item("ten", 3) + plain("between") + item("eleven", 3) +
                            // The instances of one definition count on together.
                            item("three again", 4) + item("four again", 1) + item("five again", 2) +
                            item("seven", 5) + item("bullet", 5, 1) + item("eight", 5),
                        numbering));
  std::vector<std::string> want = {"1. one",      "2. two",         "a. two a",   "b. two b", "i. two b i",
                                   "c. two c",    "3. three",       "a. three a", "between",  "4. four",
                                   "1. one again", "2. two again", "10. ten",    "between",  "11. eleven",
                                   "3. three again", "4. four again", "5. five again",         "VII. seven", "- bullet", "VIII. eight"};
  EXPECT_EQ(got, want);
}

TEST(DocxNumbering, LabelsTheListCannotDraw) {
  struct Case {
    const char* name;
    std::string levels;  // of abstract 0
    std::string overrides;
    std::vector<std::string> want;  // of items at levels 0, 1, 1, 0
  };
  // With isLgl the numbers turn decimal, so the level below "I." reads "1.1.". Without it each
  // level keeps its own format: "%1-%2" gives A-i, and the suffix "nothing" sets the text right
  // behind it, A-ib. decimalZero pads to two digits, 09 and then 10. In the last case the
  // instance's own level replaces start, format and label of level 1 only: start 4 in capital
  // letters gives D and E, while level 0 stays decimal.
  const std::vector<Case> cases = {
      {"legal numbers of the levels above",
       lvl(0, "upperRoman", "%1.") + lvl(1, "lowerLetter", "%1.%2.", 1, "<w:isLgl/>"),
       "",
       {"I. a", "1.1. b", "1.2. c", "II. d"}},
      {"the levels' own formats, a suffix and no gap",
       lvl(0, "upperLetter", "(%1)") + lvl(1, "lowerRoman", "%1-%2", 1, "<w:suff w:val=\"nothing\"/>"),
       "",
       {"(A) a", "A-ib", "A-iic", "(B) d"}},
      {"ordinals and two digits",
       lvl(0, "ordinal", "%1") + lvl(1, "decimalZero", "%2.", 9),
       "",
       {"1st a", "09. b", "10. c", "2nd d"}},
      {"a format the page does not know is written in decimal",
       lvl(0, "chineseCounting", "%1.", 3) + lvl(1, "none", ""),
       "",
       {"3. a", "b", "c", "4. d"}},
      {"no restart of a level after the levels above",
       lvl(0, "decimal", "%1.") + lvl(1, "decimal", "%2.", 1, "<w:lvlRestart w:val=\"0\"/>"),
       "",
       {"1. a", "1. b", "2. c", "2. d"}},
      {"an instance's own level and start",
       lvl(0, "decimal", "%1.") + lvl(1, "decimal", "%2."),
       "<w:lvlOverride w:ilvl=\"1\"><w:lvl w:ilvl=\"1\"><w:start w:val=\"4\"/><w:numFmt w:val=\"upperLetter\"/>"
       "<w:lvlText w:val=\"%2)\"/></w:lvl></w:lvlOverride>",
       {"1. a", "D) b", "E) c", "2. d"}},
  };
  for (const Case& c : cases) {
    const std::string numbering = "<w:abstractNum w:abstractNumId=\"0\">" + c.levels + "</w:abstractNum>" +
                                  "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/>" + c.overrides + "</w:num>";
    // The four items are the same in each case, so only the definitions decide the labels. shown
    // gives the same string whether a number is drawn as a marker or written into the runs, so a
    // case fixes what is read and not which way was taken.
    EXPECT_EQ(shown(walk(item("a", 1) + item("b", 1, 1) + item("c", 1, 1) + item("d", 1), numbering)), c.want)
        << c.name;
  }
  // Letters past z repeat, as Word writes them; the page's own would not.
  std::string many;
  // These are 27 items on level 1 with no level 0 item before them. The one at index 25 is the
  // 26th and gets z; the next goes on to aa.
  for (int i = 0; i < 27; ++i) many += item("x", 1, 1);
  auto last = walk(many, kOutline + "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>");
  EXPECT_EQ(shown(std::get<Para>(last.at(25).v)), "z. x");
  EXPECT_EQ(shown(std::get<Para>(last.at(26).v)), "aa. x");
}

TEST(DocxNumbering, StylesGiveNumbersAndHeadingsKeepTheirLook) {
  // Heading2 names only a level and takes the list from Heading1, which it is based on. NotListed
  // is based on ListNumber, and its list id 0 takes the inherited numbering away again.
  const std::string styles =
      "<w:styles><w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:pPr>"
      "<w:numPr><w:numId w:val=\"2\"/></w:numPr></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/>"
      "<w:basedOn w:val=\"Heading1\"/><w:pPr><w:numPr><w:ilvl w:val=\"1\"/></w:numPr></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"ListNumber\"><w:name w:val=\"List Number\"/><w:pPr><w:numPr>"
      "<w:numId w:val=\"1\"/></w:numPr></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"NotListed\"><w:basedOn w:val=\"ListNumber\"/><w:pPr><w:numPr>"
      "<w:numId w:val=\"0\"/></w:numPr></w:pPr></w:style>"
      "<w:style w:type=\"numbering\" w:styleId=\"Outline\"><w:name w:val=\"Outline\"/><w:pPr><w:numPr>"
      "<w:numId w:val=\"3\"/></w:numPr></w:pPr></w:style></w:styles>";
  // Instance 2 reaches its levels by a detour: definition 6 has none and names the numbering style
  // Outline, that style names instance 3, and instance 3 uses definition 5, where the levels are.
  const std::string numbering =
      kOutline +
      "<w:abstractNum w:abstractNumId=\"5\"><w:styleLink w:val=\"Outline\"/>" + lvl(0, "decimal", "%1") +
      lvl(1, "decimal", "%1.%2", 1, "<w:suff w:val=\"space\"/>") + "</w:abstractNum>" +
      "<w:abstractNum w:abstractNumId=\"6\"><w:numStyleLink w:val=\"Outline\"/></w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
      "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"6\"/></w:num>"
      "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"5\"/></w:num>";
  auto styled = [](const char* style, const char* text) {
    return std::string("<w:p><w:pPr><w:pStyle w:val=\"") + style + "\"/></w:pPr><w:r><w:t>" + text +
           "</w:t></w:r></w:p>";
  };
  // The paragraphs carry only a style name, so their numbers can only come from the styles. The
  // two definitions count apart: "tides" is 3 although the heading "1.1 Berths" came between, and
  // "Quay" is 2 after three list items.
  auto blocks = walk(styled("Heading1", "Harbour") + styled("ListNumber", "moorings") +
                         styled("ListNumber", "cranes") + styled("Heading2", "Berths") +
                         styled("NotListed", "plain") + styled("ListNumber", "tides") + styled("Heading1", "Quay"),
                     numbering, styles);
  std::vector<std::string> want = {"1 Harbour", "1. moorings", "2. cranes", "1.1 Berths", "plain",
                                   "3. tides",  "2 Quay"};
  EXPECT_EQ(shown(blocks), want);
  const Para& heading = std::get<Para>(blocks.at(3).v);
  // The heading is not a list item, so shown adds no marker to it; the "1.1 " compared above is
  // part of its runs.
  EXPECT_EQ(heading.heading, 2);
  EXPECT_EQ(heading.list, ListKind::None);
  EXPECT_EQ(std::get<Para>(blocks.at(1).v).list, ListKind::Numbered);
}

TEST(DocxNumbering, ReadsDefinitionsAndKeepsWhatItCanUse) {
  // Bad values are cut or dropped one by one while the rest is kept: the start of 4000000000
  // becomes 32767, the 500 percent signs are cut to 64, and a restart of "zz" counts as not given.
  // The override for level "x" is dropped and the one for level 0 stays.
  auto n = read_numbering(
      "<w:numbering><w:abstractNum w:abstractNumId=\"1\">"
      "<w:lvl w:ilvl=\"0\"><w:start w:val=\"4000000000\"/><w:numFmt w:val=\"decimal\"/>"
      "<w:lvlText w:val=\"" + std::string(500, '%') + "\"/><w:lvlRestart w:val=\"zz\"/></w:lvl>"
      "<w:lvl w:ilvl=\"1\"><w:start w:val=\"-3\"/><w:lvlText w:val=\"%2.\"/></w:lvl>"
      "</w:abstractNum>"
      "<w:num w:numId=\"7\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"0\">"
      "<w:startOverride w:val=\"3\"/></w:lvlOverride><w:lvlOverride w:ilvl=\"x\"><w:startOverride w:val=\"4\"/>"
      "</w:lvlOverride></w:num></w:numbering>");
  ASSERT_EQ(n.levels.size(), 1u);  // a level without a format is no list level
  // Levels are keyed by definition id and level, overrides by instance id and level; the ids stay
  // text.
  const NumLevel& l = n.levels.at({"1", 0});
  EXPECT_EQ(l.start, 32767u);
  EXPECT_EQ(l.text->size(), 64u);
  EXPECT_FALSE(l.restart);
  ASSERT_EQ(n.overrides.size(), 1u);
  EXPECT_EQ(n.overrides.at({"7", 0}).start, 3u);
}

// The fixture written as Word writes its lists (make-word-cover-lists.py).
TEST(DocxNumbering, WordFixture) {
  // Goes through the whole reader, so the numbering and styles come from the file's own parts and
  // not from strings built here.
  auto r = tavix_render::parse(render_fixture::bytes("word-lists.docx"), "docx", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  std::vector<std::string> got;
  for (const auto& b : std::get<Flow>(r->content))
    if (const auto* p = std::get_if<Para>(&b.v)) got.push_back(shown(*p));
  // The note in the middle does not break the count, which goes from 3 to 4, and "1.1." repeats
  // the number of the level above.
  std::vector<std::string> want = {"1 Duties of the week",
                                   "1. Check the moorings",
                                   "2. Inspect the cranes",
                                   "a. North crane",
                                   "b. South crane",
                                   "3. Log the tides",
                                   "A note between the items of the first list.",
                                   "4. Paint the bollards",
                                   "1. A list that starts again",
                                   "2. Second of the new start",
                                   "3. Counted on in the shared definition",
                                   "VII. Seventh in roman numerals",
                                   "VIII. Eighth in roman numerals",
                                   "2 Rules of the quay",
                                   "1. Rule of the berth",
                                   "1.1. A sub-rule",
                                   "1.2. Another sub-rule",
                                   "2. Rule of the gate",
                                   "The styled list takes its numbers from its paragraph style.",
                                   "1) Styled item one",
                                   "2) Styled item two",
                                   "The end."};
  EXPECT_EQ(got, want);
}

}  // namespace
