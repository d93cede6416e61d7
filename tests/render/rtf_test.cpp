/*
 * Feeds RTF source, mostly short literals and some fixture files, to the reader and compares the
 * resulting Document with expected text. read_ok turns a string into a Document, flow_of takes its
 * body, and summary flattens that body to one line per block, so most tests are a table of inputs
 * and expected summaries run in one loop. Fixture tests go through parse with a type name instead,
 * and some tests also search the HTML written from the Document. What a summary leaves out, such
 * as column widths, spans, borders and page size, is asserted on the structures themselves. The
 * tests share no changing state and need no particular order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/html.hpp"
#include "render/readers.hpp"
#include "render/render.hpp"
#include "tests/render/fixture_file.hpp"
#include "tests/render/golden_lines.hpp"
#include "tests/render/late_read.hpp"
#include "tests/render/metafile_bytes.hpp"

namespace {

using namespace tavix_render;
using render_fixture::text_of;

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// A failed read is recorded with ADD_FAILURE, since the ASSERT macros return without a value and
// cannot stand in a function that returns a Document. The test then goes on with a default
// Document, so further failures may follow the real one; the first message is the one to read.
Document read_ok(const std::string& rtf, const Limits& limits = {}) {
  auto r = rtf::read(bytes_of(rtf), limits);
  if (!r) {
    ADD_FAILURE() << r.error().to_string();
    return {};
  }
  return *r;
}

// The result refers into the Document passed in, which must outlive it. std::get throws when the
// content is another alternative than Flow, which ends the test as a failure.
const Flow& flow_of(const Document& d) { return std::get<Flow>(d.content); }

// Channels are written in decimal: the colour that CSS calls #1f3864 is "#31,56,100" here.
std::string rgb(const Rgb& c) {
  return "#" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

// A table's cells, "|" around each, its blocks' texts ";" after each; a
// table in a cell in brackets; a cell's ground after "#".
std::string cells_of(const Table& t) {
  // A row starts with a space and a bar and each cell closes with a bar, so two rows of a, b and
  // c, d give " |a;|b;| |c;|d;|". A cell without blocks leaves two bars side by side.
  std::string out;
  for (const auto& row : t.rows) {
    out += " |";
    for (const auto& c : row) {
      for (const auto& x : c.blocks) {
        // A nested table is written in brackets and then still goes through text_of like any other
        // block. The expected strings count on that adding nothing for a table, so it ends as
        // "];".
        if (const auto* inner = std::get_if<Table>(&x.v)) out += "[T" + cells_of(*inner) + "]";
        out += text_of(x) + ";";
      }
      // The ground follows the last block's ";" directly, as in "|a;#0,0,0|", so a shaded empty
      // cell still shows its colour.
      if (c.shading) out += rgb(*c.shading);
      out += "|";
    }
  }
  return out;
}

// Each block on a line: "P", its shading after "!", and the runs as [text]
// with b, i, u, s, ^ raised, _ lowered, a size, a colour and a ground after
// "~"; "T" and the cells; "I" and the picture; "--" a break.
std::string summary(const Flow& flow) {
  // Parts with their default value are left out, so an expected string holds just what a case
  // changes, and an attribute set by mistake shows up as extra text.
  std::string out;
  for (const auto& b : flow) {
    if (const auto* p = std::get_if<Para>(&b.v)) {
      out += "P";
      // The number is the enumerator's own value: the cases below expect 1 for centred, 2 for
      // right and 3 for justified. Reordering Align would change these strings.
      if (p->align != Align::Left) out += "@" + std::to_string(static_cast<int>(p->align));
      if (p->shading) out += "!" + rgb(*p->shading);
      for (const auto& r : p->runs) {
        out += " [" + r.text + "]";
        if (r.bold) out += "b";
        if (r.italic) out += "i";
        if (r.underline) out += "u";
        if (r.strike) out += "s";
        if (r.baseline == 1) out += "^";
        if (r.baseline == 2) out += "_";
        // std::to_string writes six decimals and the cut keeps four characters: 12.5 gives "12.5",
        // 10 gives "10.0" and 8 gives "8.00". Expected strings must follow this uneven precision.
        if (r.size) out += std::to_string(*r.size).substr(0, 4);
        if (r.color) out += rgb(*r.color);
        if (r.background) out += "~" + rgb(*r.background);
      }
    } else if (const auto* t = std::get_if<Table>(&b.v)) {
      out += "T" + cells_of(*t);
    } else if (const auto* i = std::get_if<Image>(&b.v)) {
      out += std::string("I ") + i->mime + " " + std::to_string(i->data.size());
      // The width loses its fraction here: a goal of 9475 twips is 473.75 points and shows as
      // w473.
      if (i->width) out += " w" + std::to_string(static_cast<int>(*i->width));
    } else if (std::holds_alternative<PageBreak>(b.v)) {
      out += "--";
    }
    // The newline is added for a block of any kind, so one that no branch above knows still shows,
    // as an empty line.
    out += "\n";
  }
  return out;
}

// The Document is a temporary that lives to the end of this full expression, long enough for the
// reference from flow_of. Splitting the line so that the reference is kept in a variable would
// leave it dangling.
std::string summary(const std::string& rtf) { return summary(flow_of(read_ok(rtf))); }

// Neighbouring text of equal format joins into one run, as \cf9 x\cf0 y giving [xy] shows, but a
// group boundary starts a new run even where the format is the same: a}}}b gives [a] [b].
// Paragraph settings are taken at \par, so with \qr\qj the last one counts.
TEST(Rtf, ReadsControlWordsIntoRuns) {
  // \fs counts half points, so 25 is 12.5, while zero and negative values mean no size. The colour
  // table opens with a bare ";", which makes entry 0 the automatic colour. Its empty second entry
  // and the unknown index 9 also give no colour, and channels are clamped: 300 becomes 255 and -3
  // becomes 0.
  struct Case {
    const char* name;
    // \bin3 passes over exactly three bytes, here "{}}", so those braces must not change the group
    // depth. A bad escape such as \'zz loses its backslash and quote, and its two letters stay as
    // text.
    std::string in, out;
  } cases[] = {
      {"one word", "{\\rtf1 hello}", "P [hello]\n"},
      {"bold toggles", "{\\rtf1 \\b bold\\b0  plain}", "P [bold]b [ plain]\n"},
      {"sizes", "{\\rtf1 \\fs0 a\\fs25 b\\fs-4 c}", "P [a] [b]12.5 [c]\n"},
      {"underline kinds and none", "{\\rtf1 \\ulw a\\ulnone b\\uldb c\\ul0 d}", "P [a]u [b] [c]u [d]\n"},
      {"strike, italic, plain", "{\\rtf1 \\strike\\i x\\plain y}", "P [x]is [y]\n"},
      {"groups restore the format", "{\\rtf1 a{\\b b}c}", "P [a] [b]b [c]\n"},
      {"colours", "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;;\\blue300\\red-3;}\\cf1 r\\cf2 n\\cf3 b\\cf9 x\\cf0 y}",
       "P [r]#255,0,0 [n] [b]#0,0,255 [xy]\n"},
      {"two par give two empty paragraphs", "{\\rtf1 \\par\\par}", "P\nP\n"},
      {"page after an empty paragraph", "{\\rtf1 a\\par\\page b}", "P [a]\n--\nP [b]\n"},
      {"page ends a paragraph with runs", "{\\rtf1 a\\page b\\sect}", "P [a]\n--\nP [b]\n"},
      {"alignment is the paragraph's at its end", "{\\rtf1 \\qc a\\par b\\pard\\par\\qr\\qj c}", "P@1 [a]\nP [b]\nP@3 [c]\n"},
      {"specials", "{\\rtf1 a\\tab b\\line c\\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\emspace|}",
       "P [a\tb\nc\xE2\x80\x94\xE2\x80\x93\xE2\x80\xA2\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D |]\n"},
      {"symbols", "{\\rtf1 \\\\\\{\\}\\~\\_\\-\\|x\\\nz}", "P [\\{} -x\nz]\n"},
      {"hex escapes in the code page", "{\\rtf1\\ansi\\ansicpg1251 \\'e4\\'e0 \\'zz}", "P [\xD0\xB4\xD0\xB0 zz]\n"},
      {"line ends are ignored", "{\\rtf1 a\r\nb}", "P [ab]\n"},
      {"skipped destinations", "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\*\\unknown text}{\\stylesheet x}a{\\*\\fldinst HYPERLINK}b}",
       "P [a] [b]\n"},
      {"bin data is passed over", "{\\rtf1 a\\bin3 {}}b\\bin-5 c}", "P [abc]\n"},
      {"negative bin counts as none", "{\\rtf1 x\\bin-1 {\\b y}}", "P [x] [y]b\n"},
      {"unmatched close braces", "{\\rtf1 a}}}b", "P [a] [b]\n"},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the name tells
  // which one failed.
  for (const auto& c : cases) EXPECT_EQ(summary(c.in), c.out) << c.name;
}

TEST(Rtf, UnicodeFallbacksAreSkipped) {
  struct Case {
    const char* name;
    // Some expected strings are split right after a hex escape, because such an escape takes in
    // every hex digit that follows: "\x9C" directly followed by c would be read as one larger
    // number.
    std::string in, out;
  } cases[] = {
      {"escape fallback", "{\\rtf1 \\u8212\\'97}", "P [\xE2\x80\x94]\n"},
      {"letter fallback", "{\\rtf1 \\u8212 ?x}", "P [\xE2\x80\x94x]\n"},
      {"uc2 skips two letters", "{\\rtf1 \\uc2\\u8220 ab}", "P [\xE2\x80\x9C]\n"},
      {"uc2 skips two escapes", "{\\rtf1 \\uc2\\u8220\\'93\\'94c}", "P [\xE2\x80\x9C" "c]\n"},
      {"uc0 skips nothing", "{\\rtf1 \\uc0\\u233 e}", "P [\xC3\xA9" "e]\n"},
      {"negative values wrap", "{\\rtf1 \\u-3913 ?}", "P [\xEF\x82\xB7]\n"},
      {"surrogates and beyond", "{\\rtf1 \\u55357?\\u1114112?}", "P [\xEF\xBF\xBD\xEF\xBF\xBD]\n"},
      {"the uc count is the group's", "{\\rtf1 {\\uc3 x}\\u65 bcd}", "P [x] [Acd]\n"},
      {"a brace ends the skipping", "{\\rtf1 \\uc4\\u66{}xy}", "P [B] [xy]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.in), c.out) << c.name;
}

// 8-bit text is in the code page of the font it is set in.
TEST(Rtf, FontCodePages) {
  const std::string fonts =
      "{\\fonttbl{\\f0\\froman\\fcharset238 Times New Roman;}{\\f1\\fswiss\\fcharset204 Arial;}"
      "{\\f2\\fnil\\fcharset128 MS Mincho{\\*\\falt Mincho};}{\\f3\\froman\\fcharset2 Symbol;}"
      "{\\f4\\fnil\\fcharset2 Wingdings;}{\\f5\\fcharset0\\cpg1253 Greek;}{\\f6\\fcharset134 SimSun;}"
      "{\\f7\\fcharset0 Plain;}{\\f8\\fcharset1 Default;}}";
  // The two bytes of a double-byte character arrive as separate escapes, so a lead byte has to be
  // held until its trail byte comes: 93 then fa is one character. In symbol fonts a Unicode word
  // counts from U+F000: -3999 + 65536 is U+F061, byte 61, the same alpha that the letter a gives.
  struct Case {
    const char* name;
    std::string body, out;
  } cases[] = {
      {"Central European", "\\f0 \\'c8l\\'e1nek mo\\'f8e", "P [\xC4\x8Cl\xC3\xA1nek mo\xC5\x99" "e]\n"},
      {"the default font", "\\'c8", "P [\xC4\x8C]\n"},
      {"plain returns to the default font", "\\f1 \\'c4{\\f0 \\'c8}\\plain\\'c8", "P [\xD0\x94] [\xC4\x8C] [\xC4\x8C]\n"},
      {"Cyrillic", "\\f1 \\'cf\\'f0", "P [\xD0\x9F\xD1\x80]\n"},
      {"a group keeps its font", "\\f1 {\\f7 \\'e9}\\'e9", "P [\xC3\xA9] [\xD0\xB9]\n"},
      {"Shift-JIS lead and trail bytes", "\\f2 \\'93\\'fa\\'96\\'7b", "P [\xE6\x97\xA5\xE6\x9C\xAC]\n"},
      {"GBK", "\\f6 \\'d6\\'d0\\'ce\\'c4", "P [\xE4\xB8\xAD\xE6\x96\x87]\n"},
      {"the Symbol face's letters", "\\f3 a b\\'b7\\u-3999 ?", "P [\xCE\xB1 \xCE\xB2\xE2\x80\xA2\xCE\xB1]\n"},
      {"Wingdings draws its own glyphs", "\\f4 \\'a7\\u-3844 ?", "P [\xE2\x96\xAA\xE2\x9C\x93]\n"},
      {"cpg wins", "\\f5 \\'e1", "P [\xCE\xB1]\n"},
      {"no charset of its own: the document's", "\\ansicpg1251\\f7 \\'e4\\f8 \\'e4\\f9 \\'e4",
       "P [\xD0\xB4\xD0\xB4\xD0\xB4]\n"},
      {"Unicode words are not code page bytes", "\\f0 \\u268\\'c8x", "P [\xC4\x8Cx]\n"},
  };
  // \deff0 stands before the font table that defines f0, so the default font can only be looked up
  // once the table has been read, not at the word itself.
  for (const auto& c : cases) EXPECT_EQ(summary("{\\rtf1\\ansi\\deff0" + fonts + c.body + "}"), c.out) << c.name;
  // Entries that end without their ";".
  EXPECT_EQ(summary("{\\rtf1{\\fonttbl{\\f0\\fcharset238 A}{\\f1\\fcharset204 B}}\\f0 \\'c8\\f1 \\'c8}"),
            "P [\xC4\x8C\xD0\x98]\n");
}

// Word writes characters beyond the BMP as two \u words.
TEST(Rtf, SurrogatePairs) {
  // A high half is held back until the next text is known. -10179 and -8694 are D83D and DE0A,
  // which join to 10000 + (3D << 10) + 20A = 1F60A in hex; the fallback between them is skipped
  // and does not part them. A letter, a paragraph end, the end of the file or another high half
  // turns the held one into U+FFFD.
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"a pair", "{\\rtf1 \\u-10179\\'3f\\u-8694\\'3f!}", "P [\xF0\x9F\x98\x8A!]\n"},
      {"a pair with \\uc0", "{\\rtf1 \\uc0\\u55296\\u57138 x}", "P [\xF0\x90\x8C\xB2x]\n"},
      {"a high half alone", "{\\rtf1 \\u-10179?x}", "P [\xEF\xBF\xBDx]\n"},
      {"a low half alone", "{\\rtf1 a\\u-8694?}", "P [a\xEF\xBF\xBD]\n"},
      {"a high half before a paragraph end", "{\\rtf1 \\u-10179?\\par b}", "P [\xEF\xBF\xBD]\nP [b]\n"},
      {"a high half at the end", "{\\rtf1 a\\u-10179?}", "P [a\xEF\xBF\xBD]\n"},
      {"two high halves", "{\\rtf1 \\u-10179?\\u-10179?\\u-8694?}", "P [\xEF\xBF\xBD\xF0\x9F\x98\x8A]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.in), c.out) << c.name;
}

// A list label's symbol-face bullet shows as the bullet; other text keeps
// its private-use codes.
TEST(Rtf, ListBullets) {
  // f5 and f6 are symbol fonts that claim the double-byte sets 128 and 136. Byte 96 is in the
  // lead-byte range of both code pages, so ordinary decoding would wait for a second byte that
  // never comes.
  const std::string head =
      "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f3\\fcharset2 Symbol;}{\\f4\\fcharset2 Wingdings;}"
      "{\\f5\\fnil\\fprq0\\fcharset128 OpenSymbol{\\*\\falt Arial Unicode MS};}{\\f6\\fcharset136 StarSymbol;}}";
  struct Case {
    const char* name;
    std::string body, out;
  } cases[] = {
      {"LibreOffice's bullet", "{\\listtext\\pard\\plain  \\u61589\\'3f\\tab}One\\par",
       "P [ \xE2\x80\xA2\t] [One]\n"},
      {"Word's Symbol bullet", "{\\listtext\\f3 \\'b7\\tab}One\\par", "P [\xE2\x80\xA2\t] [One]\n"},
      {"Symbol's code in Unicode", "{\\listtext \\u-3913 ?\\tab}One\\par", "P [\xE2\x80\xA2\t] [One]\n"},
      {"a Wingdings bullet: its small square", "{\\pntext\\f4 \\'a7\\tab}One\\par", "P [\xE2\x96\xAA\t] [One]\n"},
      {"a number stays", "{\\listtext 1.\\tab}One\\par", "P [1.\t] [One]\n"},
      // LibreOffice gives its OpenSymbol dash a double-byte character set:
      // a symbol face's bytes are read one by one all the same.
      {"LibreOffice's OpenSymbol dash", "{\\listtext\\pard\\plain \\hich\\af5\\dbch\\af5\\loch\\f5 \\'96\\tab}One\\par",
       "P [\xE2\x80\x93\t] [One]\n"},
      {"a StarSymbol dash in Big5", "{\\listtext\\f6 \\'96\\tab}One\\par", "P [\xE2\x80\x93\t] [One]\n"},
      {"in a Japanese document", "\\ansicpg932{\\listtext\\f0 \\'81\\'a1\\tab}{\\f6 \\'96}\\par",
       "P [\xE2\x96\xA0\t] [\xE2\x80\x93]\n"},
      {"body text keeps its code", "{\\listtext \\u61589 ?\\tab}\\u61589 ?\\par",
       "P [\xE2\x80\xA2\t] [\xEF\x82\x95]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(head + c.body + "}"), c.out) << c.name;
}

// Raised and lowered text, in Word's words and in half-point shifts.
TEST(Rtf, SuperscriptAndSubscript) {
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"super, sub and back", "{\\rtf1 m{\\super 2} H\\sub 2\\nosupersub O}", "P [m] [2]^ [ H] [2]_ [O]\n"},
      {"shifts", "{\\rtf1 a\\up6 b\\up0 c\\dn4 d\\dn0 e\\up f}", "P [a] [b]^ [c] [d]_ [e] [f]^\n"},
      {"plain ends it", "{\\rtf1 \\super\\fs20 x\\plain y}", "P [x]^10.0 [y]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.in), c.out) << c.name;
  // The base size is \fs24, 12 points, and the raised digit is written at 7.8 points, 0.65 of it.
  // The run itself keeps 12, so the shrinking happens in the HTML writer.
  const std::string page = html::html(read_ok("{\\rtf1 \\fs24 E = mc{\\super 2}}"), {});
  EXPECT_NE(page.find("vertical-align:super;line-height:0;font-size:7.8pt;\">2<"), std::string::npos) << page;
}

// The grounds of paragraphs and runs: a background colour, a pattern colour
// laid over it at a strength, a highlight.
TEST(Rtf, ParagraphAndRunGrounds) {
  // The colour table's entries are 1 black, 2 white, 3 navy and 4 yellow; entry 0 is the automatic
  // colour.
  const std::string head =
      "{\\rtf1{\\colortbl;\\red0\\green0\\blue0;\\red255\\green255\\blue255;\\red31\\green56\\blue100;"
      "\\red255\\green255\\blue0;}";
  // A pattern's strength is in hundredths of a percent. Black at 2500 over white is 255 x 0.75 =
  // 191.25, shown as 191; at 5000 it is 127.5, shown as 128. \pard clears the paragraph's ground
  // but not the text colour, so "After" is still white, and \plain does the opposite for runs. A
  // \pard inside a header or label group must not reach the paragraph around it.
  struct Case {
    const char* name;
    std::string body, out;
  } cases[] = {
      {"a dark paragraph", "\\pard\\cbpat3\\cf2 Head\\par Next\\par\\pard After\\par",
       "P!#31,56,100 [Head]#255,255,255\nP!#31,56,100 [Next]#255,255,255\nP [After]#255,255,255\n"},
      {"a solid pattern wins", "\\pard\\shading10000\\cfpat1\\cbpat4 x\\par", "P!#0,0,0 [x]\n"},
      {"a pattern at a strength", "\\pard\\shading2500\\cfpat1\\cbpat2 x\\par", "P!#191,191,191 [x]\n"},
      {"the auto colour is none", "\\pard\\cbpat0 x\\par", "P [x]\n"},
      {"a header leaves the paragraph's ground", "\\pard\\cbpat3 a{\\header\\pard h\\par}b\\par", "P!#31,56,100 [a] [b]\n"},
      {"a list label's own pard", "\\pard\\cbpat3{\\listtext\\pard\\plain 1.\\tab}x\\par", "P!#31,56,100 [1.\t] [x]\n"},
      {"run shading", "a{\\chcbpat1\\cf2 white on black}b\\par", "P [a] [white on black]#255,255,255~#0,0,0 [b]\n"},
      {"run shading at a strength", "{\\chshdng5000\\chcfpat1\\chcbpat2 x}\\par", "P [x]~#128,128,128\n"},
      {"a highlight", "a\\highlight4 b\\highlight0 c\\par", "P [a] [b]~#255,255,0 [c]\n"},
      {"plain ends a run's ground", "\\chcbpat4 a\\plain b\\par", "P [a]~#255,255,0 [b]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(head + c.body + "}"), c.out) << c.name;
  // The paragraph's ground is written as background and the run's as background-color; #1f3864 is
  // the navy entry 31, 56, 100 in hex.
  const std::string page = html::html(read_ok(head + "\\pard\\cbpat3\\cf2 Head\\par{\\highlight4 mark}}"), {});
  EXPECT_NE(page.find("background:#1f3864;"), std::string::npos) << page;
  EXPECT_NE(page.find("background-color:#ffff00;\">mark<"), std::string::npos) << page;
}

// A note's mark stays in the sentence, raised; its text comes after a line
// at the end of its page (footnotes) or of the flow (endnotes).
TEST(Rtf, Notes) {
  // Twelve box-drawing dashes. The separator is an ordinary small grey paragraph in the flow, so
  // it appears in summaries like any other.
  const std::string line = "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"
                           "\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80";
  const std::string sep = "P [" + line + "]8.00#136,136,136\n";
  // A mark \chftn comes before the group that tells its kind: in the endnote case \ftnalt is read
  // after the mark, which must still come out as i and not 1. Footnotes and endnotes count
  // separately, footnotes are placed first even when an endnote came earlier, and footnote numbers
  // run on over a page break, so b gets 2. A note made inside a cell waits until the table is
  // finished, since a block put in at once would split it.
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"Word's footnote",
       "{\\rtf1 The pier{\\cs17\\super \\chftn}{\\footnote \\pard\\plain\\fs20 {\\super \\chftn} Built of "
       "oak.}  is old.\\par}",
       "P [The pier] [1]^ [  is old.]\n" + sep + "P [1]^10.0 [ Built of oak.]10.0\n"},
      {"LibreOffice's, after \\*",
       "{\\rtf1 A{\\super \\chftn{\\*\\footnote \\chftn\\pard\\plain{\\tab One.}}} b{\\super "
       "\\chftn{\\*\\footnote \\chftn\\pard\\plain{\\tab Two.}}} c\\par}",
       "P [A] [1]^ [ b] [2]^ [ c]\n" + sep + "P [1]^ [ One.]\nP [2]^ [ Two.]\n"},
      {"an endnote is numbered with endnotes",
       "{\\rtf1 a{\\super\\chftn}{\\footnote\\ftnalt \\chftn x} b{\\super\\chftn}{\\footnote \\chftn y}\\par}",
       "P [a] [i]^ [ b] [1]^\n" + sep + "P [1]^ [y]\nP [i]^ [x]\n"},
      {"arabic endnotes", "{\\rtf1\\aftnnar a{\\super\\chftn}{\\footnote\\ftnalt \\chftn x}\\par}",
       "P [a] [1]^\n" + sep + "P [1]^ [x]\n"},
      {"footnotes end their page, endnotes the flow",
       "{\\rtf1 a{\\super\\chftn}{\\footnote \\chftn x}{\\super\\chftn}{\\footnote\\ftnalt \\chftn z}\\par"
       "\\page b{\\super\\chftn}{\\footnote \\chftn y}\\par}",
       "P [a] [1]^ [i]^\n" + sep + "P [1]^ [x]\n--\nP [b] [2]^\n" + sep + "P [2]^ [y]\nP [i]^ [z]\n"},
      {"a note in a cell leaves the table whole",
       "{\\rtf1 \\trowd\\cellx100\\cellx200\\intbl a{\\super\\chftn}{\\footnote\\pard\\plain \\chftn x\\par}\\cell "
       "b\\cell\\row\\pard after\\par}",
       "T |a1;|b;|\nP [after]\n" + sep + "P [1]^ [x]\n"},
      {"a note's paragraphs", "{\\rtf1 a{\\footnote one\\par two\\par}\\par}", "P [a]\n" + sep + "P [one]\nP [two]\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.in), c.out) << c.name;
}

// Headers and footers go to the page decoration, their page fields as the
// writer's marks, never into the body.
TEST(Rtf, HeadersAndFooters) {
  // Each block adds a ";", so ";" alone means one empty paragraph and an empty string means no
  // blocks. That tells a first-page footer that is present but blank from one that is absent.
  auto texts = [](const std::vector<Block>& blocks) {
    std::string out;
    for (const auto& b : blocks) out += text_of(b) + ";";
    return out;
  };
  // One document holds the traps together: a header inside the skipped page style table, left-page
  // headers and footers, a PAGE field with formatting and a switch inside its instruction, a DATE
  // field, and a second section with its own header. The measures are twips, twenty to the point.
  const auto d = read_ok(
      "{\\rtf1{\\*\\pgdsctbl{\\pgdsc0{\\header Style header\\par}}}\\paperw11906\\paperh16838\\margl1417\\margr1417"
      "\\margt1134\\margb1134\\sectd\\titlepg\\marglsxn1000\\margtsxn1693\\headery1134\\footery567"
      "{\\header\\pard\\qc Top {\\b bold}\\par}"
      "{\\footer\\pard Page {\\field{\\*\\fldinst {\\b0  PAGE  \\\\* MERGEFORMAT }}{\\fldrslt 2}} of "
      "{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt 9}} {\\field{\\*\\fldinst DATE}{\\fldrslt today}}\\par}"
      "{\\headerf First\\par}{\\footerf\\par}{\\headerl Left\\par}{\\footerl Left foot\\par}"
      "\\pard Body {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}\\par\\sect\\sectd{\\header Second\\par}Next\\par}");
  // In the body a PAGE field keeps its stored result, 1. The lone P comes from \sect, which
  // directly after \par ends one more, empty paragraph.
  EXPECT_EQ(summary(flow_of(d)), "P [Body ] [1]\nP\nP [Next]\n");
  // The second section's header makes no second entry; the values below are those of the first.
  // ASSERT guards the index that follows.
  ASSERT_EQ(d.decor.sections.size(), 1u);
  const SectionDecor& s = d.decor.sections[0];
  EXPECT_EQ(texts(s.header), "Top bold;");
  EXPECT_EQ(std::get<Para>(s.header.at(0).v).align, Align::Center);
  // U+E000 marks the page number and U+E001 the page count. A DATE field has no mark and shows its
  // stored text.
  EXPECT_EQ(texts(s.footer), "Page \xEE\x80\x80 of \xEE\x80\x81 today;");
  EXPECT_EQ(texts(s.first_header), "First;");
  EXPECT_EQ(texts(s.first_footer), ";");
  EXPECT_TRUE(s.title_page);
  // \headery1134 is 1134 / 20 = 56.7 points and \footery567 is 28.35.
  EXPECT_FLOAT_EQ(s.header_space, 56.7f);
  EXPECT_FLOAT_EQ(s.footer_space, 28.35f);
  ASSERT_TRUE(d.page);
  // Sizes come from 11906 and 16838 twips. The section's left and top margins, 1000 and 1693, win
  // over the document's 1417 and 1134; right and bottom, which the section does not set, fall back
  // to the document's.
  EXPECT_FLOAT_EQ(d.page->width, 595.3f);
  EXPECT_FLOAT_EQ(d.page->height, 841.9f);
  EXPECT_FLOAT_EQ(d.page->margin_left, 50);  // the section's
  EXPECT_FLOAT_EQ(d.page->margin_right, 70.85f);
  EXPECT_FLOAT_EQ(d.page->margin_top, 84.65f);
  EXPECT_FLOAT_EQ(d.page->margin_bottom, 56.7f);

  // A header between two paragraphs' runs leaves the body paragraph whole.
  EXPECT_EQ(summary("{\\rtf1 \\qr a{\\header\\pard\\qc h\\par}b\\par}"), "P@2 [a] [b]\n");
  // Without page words: Letter.
  const auto plain = read_ok("{\\rtf1 x}");
  // Letter is 8.5 inches, 612 points, and the default side margin is 1800 twips, or 90 points.
  ASSERT_TRUE(plain.page);
  EXPECT_FLOAT_EQ(plain.page->width, 612);
  EXPECT_FLOAT_EQ(plain.page->margin_left, 90);
  // A section entry is expected even in a document without headers; at() would throw if there were
  // none.
  EXPECT_TRUE(plain.decor.sections.at(0).header.empty());
}

// \cell closes a cell and \row closes the row, along with a cell still open in it. At the end of
// the file a row whose cells were closed is kept without its \row, while text in a cell that was
// never closed is dropped.
TEST(Rtf, Tables) {
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"two rows", "{\\rtf1 \\trowd\\cellx100\\cellx200\\intbl a\\cell b\\cell\\row\\trowd\\intbl c\\cell\\cell\\row after\\par}",
       "T |a;|b;| |c;||\nP [after]\n"},
      {"paragraphs in a cell", "{\\rtf1 \\trowd\\intbl one\\par two\\cell\\row}", "T |one;two;|\n"},
      {"row ends the open cell", "{\\rtf1 \\trowd\\intbl a\\cell b\\row}", "T |a;|b;|\n"},
      {"pard leaves the table", "{\\rtf1 \\trowd\\intbl a\\cell\\row\\pard x\\par}", "T |a;|\nP [x]\n"},
      {"a table at the end", "{\\rtf1 x\\par\\trowd\\intbl a\\cell}", "P [x]\nT |a;|\n"},
      {"an unended cell is dropped", "{\\rtf1 \\trowd\\intbl a\\cell\\row\\trowd\\intbl b}", "T |a;|\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.in), c.out) << c.name;
  const auto d = read_ok("{\\rtf1 \\trowd\\intbl a\\cell\\row}");
  // The input says nothing about borders, so drawing them is the default. Without any \cellx there
  // are no edges to measure, and the widths stay empty.
  EXPECT_TRUE(std::get<Table>(flow_of(d)[0].v).borders);
  EXPECT_TRUE(std::get<Table>(flow_of(d)[0].v).widths.empty());
}

// Columns come from the cell edges of all rows taken together. \cellx gives a right edge in twips:
// rows with edges 2880, 5760 and 1440, 2880, 4320, 5760 make four columns of 1440 twips, 72 points
// each, and h, which reaches to 2880, spans two of them.
TEST(Rtf, TablesStandOnTheCellEdgesOfEveryRow) {
  // want holds text:columns:rows for each cell. A cell that continues a vertical merge disappears
  // from its row and a gets two rows. A row that starts at \trleft1440 gets a filler "-" for the
  // first column, so that c lies under the right ones. A row without its own \trowd uses the
  // previous definition.
  struct Case {
    const char* name;
    std::string rows;
    std::vector<float> widths;
    const char* want;
  } cases[] = {
      {"a later row with more cells under a merged header",
       "\\trowd\\cellx2880\\cellx5760\\intbl h\\cell i\\cell\\row"
       "\\trowd\\cellx1440\\cellx2880\\cellx4320\\cellx5760\\intbl a\\cell b\\cell c\\cell d\\cell\\row",
       {72, 72, 72, 72}, "h:2:1 i:2:1|a:1:1 b:1:1 c:1:1 d:1:1"},
      {"vertical merges, first and continuing",
       "\\trowd\\clvmgf\\cellx1440\\cellx2880\\intbl a\\cell b\\cell\\row"
       "\\trowd\\clvmrg\\cellx1440\\cellx2880\\intbl\\cell c\\cell\\row",
       {72, 72}, "a:1:2 b:1:1|c:1:1"},
      {"a horizontal merge and a row that starts further right",
       "\\trowd\\clmgf\\cellx1440\\clmrg\\cellx2880\\cellx4320\\intbl a\\cell\\cell b\\cell\\row"
       "\\trowd\\trleft1440\\cellx4320\\intbl c\\cell\\row",
       {72, 72, 72}, "a:2:1 b:1:1|-:1:1 c:2:1"},
      {"the row definition holds for the rows after it",
       "\\trowd\\cellx1440\\cellx4320\\intbl a\\cell b\\cell\\row\\intbl c\\cell d\\cell\\row",
       {72, 144}, "a:1:1 b:1:1|c:1:1 d:1:1"},
  };
  for (const auto& c : cases) {
    const auto d = read_ok("{\\rtf1 " + c.rows + "}");
    // ASSERT because the next line indexes without a check. It leaves the whole test, so the cases
    // after a failing one do not run.
    ASSERT_EQ(flow_of(d).size(), 1u) << c.name;
    const auto& t = std::get<Table>(flow_of(d)[0].v);
    // The vectors are compared exactly. That holds because 72 and 144 have exact float values.
    EXPECT_EQ(t.widths, c.widths) << c.name;
    EXPECT_EQ(render_fixture::table_shape(t), c.want) << c.name;
  }
}

// \clmgf starts a merge and each \clmrg joins it, yet every definition still has its own \cell in
// the text. The three texts therefore become three blocks of one cell, and the fourth cell has to
// keep its place after them.
TEST(Rtf, CellsMergedAcrossKeepTheirText) {
  // Word keeps the text of the cells a merged cell takes in.
  EXPECT_EQ(summary("{\\rtf1 \\trowd\\clmgf\\cellx1440\\clmrg\\cellx2880\\clmrg\\cellx4320\\cellx5760"
                    "\\intbl Watch\\cell the\\cell harbour\\cell end\\cell\\row}"),
            "T |Watch;the;harbour;|end;|\n");
  // The shape names the merged cell by its first text alone; that later texts are kept is seen in
  // the summary above.
  const auto d = read_ok("{\\rtf1 \\trowd\\clmgf\\cellx1440\\clmrg\\cellx2880\\intbl a\\cell b\\cell\\row}");
  EXPECT_EQ(render_fixture::table_shape(std::get<Table>(flow_of(d)[0].v)), "a:2:1");
}

TEST(Rtf, CellGrounds) {
  // Colour table: 1 black, 2 white, 3 blue, 4 yellow, 0 the automatic colour.
  const std::string head =
      "{\\rtf1{\\colortbl;\\red0\\green0\\blue0;\\red255\\green255\\blue255;\\red0\\green0\\blue200;"
      "\\red255\\green255\\blue0;}\\trowd";
  // Without a background the pattern is laid over white: a fifth of black gives 255 x 0.8 = 204.
  // Half of blue over yellow gives 128, 128, 100, and a quarter of blue over white 191, 191, 241.
  // A strength over 10000 counts as 10000. The automatic colour is no ground as a background but
  // black as a pattern.
  struct Case {
    const char* what;
    std::string words, want;
  } cases[] = {
      {"a background colour", "\\clcbpat1", "|a;#0,0,0|b;|"},
      {"the automatic background", "\\clcbpat0", "|a;|b;|"},
      {"a background beyond the colour table", "\\clcbpat9", "|a;|b;|"},
      {"a fifth of the automatic black over no background", "\\clshdng2000", "|a;#204,204,204|b;|"},
      {"half the pattern colour over the background", "\\clcfpat3\\clcbpat4\\clshdng5000",
       "|a;#128,128,100|b;|"},
      {"all of the pattern colour", "\\clcbpat4\\clcfpat3\\clshdng10000", "|a;#0,0,200|b;|"},
      {"no shading over a background", "\\clcfpat3\\clcbpat4\\clshdng0", "|a;#255,255,0|b;|"},
      {"the newer words", "\\clcfpatraw3\\clcbpatraw2\\clshdngraw2500", "|a;#191,191,241|b;|"},
      {"shading taken back", "\\clcbpat1\\clshdrawnil", "|a;|b;|"},
      {"a strength past the whole", "\\clcbpat4\\clshdng20000", "|a;#0,0,0|b;|"},
  };
  for (const auto& c : cases) {
    // The shading words stand before the first \cellx and belong to that cell alone, so b must
    // stay without a ground in every case.
    const std::string rtf = head + c.words + "\\cellx1440\\cellx2880\\intbl a\\cell b\\cell\\row}";
    EXPECT_EQ(summary(rtf), "T " + c.want + "\n") << c.what;
  }
  // A new row definition starts without the grounds of the last.
  EXPECT_EQ(summary(head + "\\clcbpat3\\cellx1440\\intbl a\\cell\\row\\trowd\\cellx1440\\intbl b\\cell\\row}"),
            "T |a;#0,0,200| |b;|\n");
  // White text on its black cell is written on that ground.
  const auto d = read_ok(head + "\\clcbpat1\\cellx1440\\intbl{\\cf2 White}\\cell\\row}");
  // The search string runs from the cell's tag to the run's colour without a gap, so ground and
  // text colour are shown to belong to the same cell.
  const std::string page = html::html(d, {});
  EXPECT_NE(page.find("<td style=\"background:#000000\"><p style=\"\"><span style=\"color:#ffffff"), std::string::npos)
      << page;
}

// \itap gives the nesting depth, 1 being the outer table, and \nestcell and \nestrow end cells and
// rows at that depth. The nested row's definition, its cell edges and shading, arrives in
// \nesttableprops after the cells themselves, so they have to be held until \nestrow.
TEST(Rtf, NestedTables) {
  // At depth 3 the finished row of x becomes the first block of the cell at depth 2 that also
  // takes y, giving [T |[T |x;|];y;|]. The fallback in \nonesttables must be dropped whole, since
  // its \tab or \par would add to a cell. Inside an unknown starred group the row words must do
  // nothing: a \trowd there would replace the outer row's edges.
  struct Case {
    const char* what;
    std::string body, want;
  } cases[] = {
      {"a row defined after its cells, as LibreOffice writes it",
       "\\trowd\\cellx4000\\cellx8000\\pard\\intbl Outer\\par"
       "\\pard\\intbl\\itap2 Deep A\\nestcell\\pard\\intbl\\itap2 Deep B\\nestcell"
       "{\\*\\nesttableprops\\trowd\\cellx1000\\cellx2000\\nestrow}{\\nonesttables\\par}"
       "\\pard\\intbl\\itap2 Deep C\\nestcell\\pard\\intbl\\itap2 Deep D\\nestcell"
       "{\\*\\nesttableprops\\trowd\\cellx1000\\cellx2000\\nestrow}{\\nonesttables\\par}"
       "\\pard\\intbl After\\cell\\trowd\\cellx4000\\cellx8000\\pard\\intbl Right\\cell\\cell\\row"
       "\\pard Out\\par",
       "T |Outer;[T |Deep A;|Deep B;| |Deep C;|Deep D;|];After;|Right;|\nP [Out]\n"},
      {"Word's way: the fallback between cells, the outer row defined at its end",
       "\\pard\\intbl 1\\par\\pard\\intbl\\itap2 {2\\nestcell{\\nonesttables\\tab}3\\nestcell{\\nonesttables\\tab}}"
       "\\pard\\intbl\\itap2 {{\\*\\nesttableprops\\trowd\\cellx1546\\cellx3200\\nestrow}{\\nonesttables\\par}}"
       "\\pard\\intbl {\\cell}\\pard\\intbl {4\\cell}\\pard\\intbl {\\trowd\\cellx4428\\cellx8856\\row}",
       "T |1;[T |2;|3;|];|4;|\n"},
      {"a table in a cell of a table in a cell",
       "\\trowd\\cellx9000\\pard\\intbl\\itap3 x\\nestcell{\\*\\nesttableprops\\trowd\\cellx2000\\nestrow}"
       "\\pard\\intbl\\itap2 y\\nestcell{\\*\\nesttableprops\\trowd\\cellx5000\\cellx6000\\nestrow}"
       "\\pard\\intbl\\cell\\row",
       "T |[T |[T |x;|];y;|];|\n"},
      {"a nested table's cells keep their grounds",
       "\\trowd\\cellx9000\\pard\\intbl\\itap2 x\\nestcell{\\*\\nesttableprops\\trowd\\clshdng10000\\cellx2000"
       "\\nestrow}\\pard\\intbl\\cell\\row",
       "T |[T |x;#0,0,0|];|\n"},
      {"the fallback's own text is never shown", "{\\nonesttables Fallback\\par}Body\\par", "P [Body]\n"},
      {"nested cell and row words outside a table", "a\\nestcell b\\nestrow c\\par", "P [abc]\n"},
      {"row words in a skipped group leave the table alone",
       "\\trowd\\cellx1000\\cellx2000{\\*\\other\\nesttableprops\\trowd\\cellx5\\nestrow}\\intbl a\\cell b\\cell\\row",
       "T |a;|b;|\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary("{\\rtf1 " + c.body + "}"), c.want) << c.what;

  // Tables nested deeper than the reader keeps still show every cell's text.
  std::string deep = "{\\rtf1 \\trowd\\cellx9000\\pard\\intbl\\itap100 ";
  // \itap100 is given once and holds for all forty rounds, because no \pard comes before the end.
  // Each round is a row of one cell with its own word.
  for (int i = 0; i < 40; ++i)
    deep += "w" + std::to_string(i) + "\\nestcell{\\*\\nesttableprops\\trowd\\cellx100\\nestrow}";
  deep += "\\pard\\intbl\\cell\\row}";
  const auto d = read_ok(deep);
  // The words are looked for in the visible text of the page, so the test does not fix which cell
  // or level they end up in.
  const std::string page = render_fixture::visible_text(html::html(d, {}));
  for (int i = 0; i < 40; ++i) EXPECT_NE(page.find("w" + std::to_string(i)), std::string::npos) << i;
}

// The break is a block of its own before the paragraph. In the first case \pagebb still holds
// after \par, so b gets one; a does not, being first. \pard clears it for c, \pagebb0 turns it
// off, and e gets a single break because \page has just made one.
TEST(Rtf, PageBreakBeforeAParagraph) {
  // Not before the first block, kept until \\pard, not twice after a \\page.
  EXPECT_EQ(summary("{\\rtf1 \\pagebb a\\par b\\par\\pard c\\par\\pagebb0 d\\par\\page\\pagebb e\\par}"),
            "P [a]\n--\nP [b]\nP [c]\nP [d]\n--\nP [e]\n");
  // After a table; inside its cells nothing breaks.
  EXPECT_EQ(summary("{\\rtf1 \\trowd\\cellx100\\pard\\intbl\\pagebb x\\cell\\row\\pard\\pagebb y\\par}"),
            "T |x;|\n--\nP [y]\n");
  // A list label's own \\pard is the label's: the heading it numbers keeps
  // its break (as LibreOffice writes a heading that starts a page).
  EXPECT_EQ(summary("{\\rtf1 a\\par\\pard\\pagebb{\\listtext\\pard\\plain \\tab}\\qc Chart\\par}"),
            "P [a]\n--\nP@1 [\t] [Chart]\n");
  // A header's paragraphs start no page, and leave the body's as they were.
  const auto d = read_ok("{\\rtf1 x\\par{\\header\\pard\\pagebb h\\par}y\\par\\pagebb z\\par}");
  // The header group sets \pagebb for its own paragraph. Had it leaked out, y would start a page
  // too.
  EXPECT_EQ(summary(flow_of(d)), "P [x]\nP [y]\n--\nP [z]\n");
  ASSERT_EQ(d.decor.sections.at(0).header.size(), 1u);
  EXPECT_EQ(text_of(d.decor.sections[0].header[0]), "h");
}

// Two lower-case digits for each byte, high half first, as picture data is written in RTF: 0x89
// gives "89".
std::string hex(const std::vector<uint8_t>& b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

TEST(Rtf, Pictures) {
  // Seven bytes that start like a PNG but are no complete image. They are expected back as
  // image/png all the same, so the reader passes such data on without decoding it.
  const std::string png = hex({0x89, 'P', 'N', 'G', 1, 2, 3});
  // \picwgoal1440 is 72 points. Five hex digits make two bytes and the last digit is dropped. The
  // placeholder's text has its own brackets, so it shows as [[picture]] in the summary. In a table
  // cell the picture adds no text and leaves just its ";".
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"png with a goal width", "{\\rtf1 a{\\pict\\pngblip\\picwgoal1440\\pichgoal720 " + png + "}b}",
       "P [a]\nI image/png 7 w72\nP [b]\n"},
      {"jpeg, odd digit dropped", "{\\rtf1 {\\pict\\jpegblip ffd8f}}", "I image/jpeg 2\n"},
      {"a wmf that does not draw is a placeholder", "{\\rtf1 {\\pict\\wmetafile8\\picw10 0100090000}}", "P [[picture]]i\n"},
      {"no data", "{\\rtf1 {\\pict\\pngblip}}", "P [[picture]]i\n"},
      {"an emf that does not draw", "{\\rtf1 {\\pict\\emfblip 0102}}", "P [[picture]]i\n"},
      {"nested groups keep collecting", "{\\rtf1 {\\pict{\\*\\blipuid 99}\\pngblip " + png + "}}", "I image/png 7\n"},
      {"the fallback copy is not shown", "{\\rtf1 {\\*\\shppict{\\pict\\pngblip " + png + "}}{\\nonshppict{\\pict\\wmetafile8 01}}}",
       "I image/png 7\n"},
      {"a shape shows its pib only",
       "{\\rtf1 {\\shp{\\*\\shpinst{\\sp{\\sn pib}{\\sv {\\pict\\pngblip " + png +
           "}}}{\\sp{\\sn fillBlip}{\\sv {\\pict\\pngblip 0102}}}}}}",
       "I image/png 7\n"},
      {"in a table cell", "{\\rtf1 \\trowd\\intbl {\\pict\\pngblip " + png + "}\\cell\\row}", "T |;|\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.in), c.out) << c.name;

  // Hex digits past twice the picture limit.
  Limits small;
  // Four bytes are eight digits. Ten digits are refused with a placeholder, and exactly eight
  // still pass, so the limit itself is allowed.
  small.max_picture = 4;
  EXPECT_EQ(summary(flow_of(read_ok("{\\rtf1 {\\pict\\pngblip 0011223344}}", small))),
            "P [[picture too large to show]]i\n");
  EXPECT_EQ(summary(flow_of(read_ok("{\\rtf1 {\\pict\\pngblip 00112233}}", small))), "I image/png 4\n");

  // An EMF of the converter's seed corpus.
  std::ifstream in(std::string(TAVIX_FIXTURES) + "/../../fuzz/corpus/emf_svg/shapes.emf", std::ios::binary);
  const std::vector<uint8_t> emf{std::istreambuf_iterator<char>(in), {}};
  // A file that cannot be opened also gives an empty vector. Stopping here names that cause,
  // instead of a puzzling failure in the picture checks.
  ASSERT_FALSE(emf.empty());
  auto d = read_ok("{\\rtf1 {\\pict\\emfblip " + hex(emf) + "}}");
  // img refers into d, which is why the Document is kept in a variable.
  const auto& img = std::get<Image>(flow_of(d).at(0).v);
  EXPECT_STREQ(img.mime, "image/svg+xml");
  // The data starts with the svg element itself, with no XML declaration before it.
  EXPECT_EQ(std::string(img.data.begin(), img.data.begin() + 4), "<svg");
}

// An embedded object is shown by its result: here a picture of the linked
// document, as Word writes it, an EMF with a WMF for older readers.
TEST(Rtf, ObjectsShowTheirResult) {
  const std::string emf_bytes = metafile_test::small_emf(), wmf_bytes = metafile_test::small_wmf();
  const std::string emf = hex(std::vector<uint8_t>(emf_bytes.begin(), emf_bytes.end()));
  const std::string wmf = hex(std::vector<uint8_t>(wmf_bytes.begin(), wmf_bytes.end()));
  // Wraps a result in a complete object between two paragraphs. The class name and the hex of
  // \objdata stand in starred groups and must not appear as text.
  auto object = [](const std::string& result) {
    return "{\\rtf1 a\\par{\\object\\objautlink\\rsltpict\\objw9476\\objh12867{\\*\\objclass Word.Document.8}"
           "{\\*\\objdata 0105000001000000100000576f72642e446f63756d656e742e3800}{\\result " +
           result + "}}\\par b}";
  };
  // The picture stands as a block of its own, so the \par after the object ends an empty
  // paragraph, the lone P. The width is the picture's own goal: 1440 twips give w72 although \objw
  // says 9476. Without a result the object leaves nothing, but its group still parts the runs a
  // and b.
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"an emf and its wmf copy",
       object("{\\*\\shppict{\\pict\\picwgoal9475\\pichgoal12866\\emfblip " + emf +
              "}}{\\nonshppict{\\pict\\wmetafile8\\picwgoal9475 " + wmf + "}}"),
       "P [a]\nI image/svg+xml 0 w473\nP\nP [b]\n"},
      {"a wmf alone", object("{\\pict\\wmetafile8\\picwgoal1440 " + wmf + "}"), "P [a]\nI image/svg+xml 0 w72\nP\nP [b]\n"},
      {"text", object("{\\b shown}"), "P [a]\nP [shown]b\nP [b]\n"},
      {"no result", "{\\rtf1 a{\\object{\\*\\objdata 0105}}b}", "P [a] [b]\n"},
      {"an object in a skipped group", "{\\rtf1 a{\\*\\shpinst{\\object{\\result{\\pict\\emfblip " + emf + "}}}}b}",
       "P [a] [b]\n"},
  };
  for (const auto& c : cases) {
    std::string got = summary(c.in);
    // The SVG's length is the converter's.
    for (size_t at = got.find("svg+xml "); at != std::string::npos; at = got.find("svg+xml ", at + 1)) {
      // Eight is the length of "svg+xml ". The digits after it are replaced by a single 0, so that
      // a change in the drawing's size does not break the case. The search goes on from at + 1,
      // which stays valid because the text before it is untouched.
      const size_t from = at + 8, to = got.find_first_not_of("0123456789", from);
      if (to > from) got.replace(from, to - from, "0");
    }
    EXPECT_EQ(got, c.out) << c.name;
  }
}

// \title counts only inside \info; elsewhere it is an unknown word and its group is body text.
// Escapes in the title are decoded, spaces at both ends are trimmed, and a title of nothing but
// spaces is no title.
TEST(Rtf, Title) {
  EXPECT_EQ(read_ok("{\\rtf1{\\info{\\title  Harbour \\u8212?log }{\\author x}}a}").title,
            "Harbour \xE2\x80\x94log");
  EXPECT_EQ(read_ok("{\\rtf1{\\title Not a title}a}").title, std::nullopt);
  EXPECT_EQ(summary("{\\rtf1{\\title Not a title}a}"), "P [Not a title] [a]\n");
  EXPECT_EQ(read_ok("{\\rtf1{\\info{\\title   }}a}").title, std::nullopt);
}

// The outer {\rtf1 group is the first, so both loops start at 1 and nested(200) opens exactly 200
// groups.
std::string nested(size_t groups) {
  std::string s = "{\\rtf1 ";
  for (size_t i = 1; i < groups; ++i) s += "{";
  s += "deep";
  for (size_t i = 1; i < groups; ++i) s += "}";
  return s + "}";
}

// The depth limit is tested on both sides: 201 groups fail and 200 are read in full. The opening
// brace and the \rtf word must come first with nothing between them, so even one space makes the
// input no RTF.
TEST(Rtf, Failures) {
  struct Case {
    const char* name;
    std::string in;
    const char* reason;
  } cases[] = {
      {"not rtf", "{ \\rtf1 hello}", "this is not an RTF document"},
      {"too short", "{\\rtf", "this is not an RTF document"},
      {"201 groups", nested(201), "the groups are nested too deeply"},
  };
  for (const auto& c : cases) {
    // Calls the reader directly, since read_ok would report the expected error as a failure.
    auto r = rtf::read(bytes_of(c.in), Limits{});
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), RenderError::unreadable(c.reason)) << c.name;
  }
  EXPECT_EQ(summary(nested(200)), "P [deep]\n");
  // A document without text or \par has no blocks at all, not one empty paragraph.
  EXPECT_EQ(summary("{\\rtf1}"), "");
}

// A crafted file: twenty million empty paragraphs and long text stay within
// the flow's cap, with the long-document notice.
TEST(Rtf, LongFilesAreCut) {
  // Four million \par words would give as many empty blocks. The flow must stay below 200,000, and
  // the cut must be told once, not once for each dropped paragraph.
  std::string pars = "{\\rtf1 ";
  for (int i = 0; i < 4'000'000; ++i) pars += "\\par ";
  auto d = read_ok(pars + "}");
  EXPECT_LT(flow_of(d).size(), 200'000u);
  ASSERT_EQ(d.notices.size(), 1u);
  EXPECT_EQ(d.notices[0], "This document is long, so only the first part is shown.");

  // One unbroken run that is a hundred bytes over the limit, so the text itself has to be cut and
  // not just the number of blocks.
  auto text = read_ok("{\\rtf1 " + std::string(kMaxFlowText + 100, 'a') + "}");
  ASSERT_EQ(text.notices.size(), 1u);
  size_t kept = 0;
  for (const auto& b : flow_of(text)) kept += text_of(b).size();
  // The lower bound makes sure that the cut trims the run instead of dropping it whole.
  EXPECT_LE(kept, kMaxFlowText);
  EXPECT_GT(kept, kMaxFlowText / 2);
}

// Control words that no cap counts, then one word: only the stop flag ends
// the reading before it.
TEST(Rtf, EndsSoonAfterTheDeadline) {
  // Unknown words produce neither text nor blocks, so no size limit can end this input. Had the
  // reading gone to its end, the word "end" would have given one block; zero blocks shows that it
  // stopped before.
  std::string words = "{\\rtf1 ";
  for (int i = 0; i < 4'000'000; ++i) words += "\\xx ";
  EXPECT_EQ(late_read::blocks(bytes_of(words + "end}"), rtf::read), 0u);
}

// Made by LibreOffice ("Rich Text Format") from a flat OpenDocument source
// (make-rtf-fixtures.sh).
TEST(RtfFixture, HarbourLog) {
  auto bytes = render_fixture::bytes("harbour.rtf");
  ASSERT_FALSE(bytes.empty());
  // parse takes the type name and chooses the reader, so the fixture tests cover that choice as
  // well as the reading.
  auto r = parse(bytes, "rtf", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const Document& d = *r;
  EXPECT_EQ(d.title, "Harbour log");
  EXPECT_TRUE(d.notices.empty());
  std::string page = html::html(d, {});
  // Six is the length of "<body>". Only what lies between the body tags is compared, so changes to
  // the head or the styles do not touch the golden text.
  size_t b = page.find("<body>"), e = page.rfind("</body>");
  golden_lines::check("rtf_harbour", page.substr(b + 6, e - b - 6), {"<p", "<h", "<tr", "<table", "<div", "<img"});
  // These are fragments looked for anywhere in the summary, so neither their order nor the text
  // between them is fixed. The golden comparison above covers the whole page.
  const std::string got = summary(flow_of(d));
  for (const char* want : {"[three ships]b12.0", "[one storm warning]12.0#192,0,0", "[a calm evening]i12.0#31,78,156",
                           "[underlined]u12.0", "[struck out]s12.0", "[large green]16.0#46,125,50",
                           "P@1 [A centred line.]", "P@2 [A line set right.]",
                           "T |Berth;|Ship;|Tons;| |North;|Aurora;|1200;| |South;|Borealis;|860;|",
                           "I image/png", "P [The end.]"})
    EXPECT_NE(got.find(want), std::string::npos) << want << "\n" << got;
  EXPECT_NE(got.find("\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC, "
                     "\xD1\x80\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"),
            std::string::npos);
  EXPECT_NE(got.find("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"), std::string::npos);
  EXPECT_NE(got.find("caf\xC3\xA9 \xE2\x80\x94 \xE2\x80\x9Cquoted\xE2\x80\x9D \xE2\x82\xAC" "5 \xE2\x80\xA2 \xE2\x9C\x93"),
            std::string::npos);
}

// LibreOffice's: a header, a footer with page fields, a bulleted list
// (make-rtf-text-fixtures.sh).
TEST(RtfFixture, HeaderFooterAndBullets) {
  auto r = parse(render_fixture::bytes("rtf-pages.rtf"), "rtf", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const std::string body = summary(flow_of(*r));
  // A fragment may run over the border of two runs: the one with the bullet shows that the label
  // and the item's text stand side by side in one paragraph.
  for (const char* want : {"[\xC4\x8Cl\xC3\xA1nek o mo\xC5\x99i]", " \xE2\x80\xA2\t] [Prvn\xC3\xAD lo\xC4\x8F p\xC5\x99iplula",
                           "[Druh\xC3\xA1 strana: konec zpr\xC3\xA1vy.]"})
    EXPECT_NE(body.find(want), std::string::npos) << want << "\n" << body;
  // Words of the header and the footer. Finding them here would mean that those groups had leaked
  // into the body.
  EXPECT_EQ(body.find("Zpravodaj"), std::string::npos) << body;
  EXPECT_EQ(body.find("Strana"), std::string::npos) << body;
  const SectionDecor& s = r->decor.sections.at(0);
  ASSERT_EQ(s.header.size(), 1u);
  EXPECT_EQ(text_of(s.header[0]), "Zpravodaj p\xC5\x99\xC3\xADstavu \xE2\x80\x94 jaro");
  ASSERT_EQ(s.footer.size(), 1u);
  EXPECT_EQ(text_of(s.footer[0]), "Strana \xEE\x80\x80 z \xEE\x80\x81");
  EXPECT_FLOAT_EQ(s.header_space, 56.7f);
  const std::string page = html::html(*r, {});
  EXPECT_NE(page.find("class=\"hdr\""), std::string::npos);
  // The mark in the footer has become the number 1 in the visible text. The page count after it is
  // left open.
  EXPECT_NE(render_fixture::visible_text(page).find("Strana 1 z "), std::string::npos);
  // Both field marks begin with the bytes EE 80, so this one search finds either if it was left
  // unreplaced.
  EXPECT_EQ(page.find("\xEE\x80"), std::string::npos);
}

// Word's way, by hand: 8-bit text in each font's code page, Symbol letters
// and list labels, characters beyond the BMP.
TEST(RtfFixture, WordCodePages) {
  auto r = parse(render_fixture::bytes("rtf-charsets.rtf"), "rtf", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  // The title's accented letters have to be decoded as well, not just those of the body.
  EXPECT_EQ(r->title, "K\xC3\xB3" "dov\xC3\xA9 str\xC3\xA1nky");
  const std::string body = summary(flow_of(*r));
  for (const char* want : {"[\xC4\x8Cl\xC3\xA1nek o k\xC3\xB3" "dov\xC3\xBD" "ch str\xC3\xA1nk\xC3\xA1" "ch]b18.0",
                           "[P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88 "
                           "\xC3\xBAp\xC4\x9Bl \xC4\x8F\xC3\xA1" "belsk\xC3\xA9 \xC3\xB3" "dy. Mo\xC5\x99" "e je \xC5\xA1" "ed\xC3\xA9.]",
                           "[\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9 \xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82.]",
                           "[\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC.]",
                           "[\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E (Shift-JIS)]", "[\xCE\xB1]", "[\xE2\x89\xA5]", "[\xCE\xB3]", "[\xE2\x88\x9E]",
                           "[\xE2\x89\xA0]", "[Beyond the BMP: \xF0\x9D\x90\x80 and \xF0\x9F\x98\x80.]"})
    EXPECT_NE(body.find(want), std::string::npos) << want << "\n" << body;
  // Both list items are checked, so a label that is right for the first and lost for the second
  // would be noticed.
  EXPECT_NE(body.find("P [\xE2\x80\xA2\t]12.0 [Prvn\xC3\xAD polo\xC5\xBEka]"), std::string::npos) << body;
  EXPECT_NE(body.find("P [\xE2\x80\xA2\t]12.0 [Druh\xC3\xA1 polo\xC5\xBEka]"), std::string::npos) << body;
}

// LibreOffice's: dark heading cells with white text, a pale cell, a table
// in a cell (make-rtf-table-fixtures.sh).
TEST(RtfFixture, CellGroundsAndATableInACell) {
  auto r = parse(render_fixture::bytes("rtf-tables.rtf"), "rtf", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const Flow& flow = flow_of(*r);
  // The whole body is compared here, not fragments. The cell with the nested table has three
  // blocks in order: a line of text, the table and another line.
  EXPECT_EQ(summary(flow), "P [Tide tables of the harbour.]12.0\n"
                           "T |High water;#0,0,0|Low water;#0,0,0| |Morning;#255,230,153|Evening;|"
                           " |Berths by quay:;[T |Deep A;|Deep B;| |Shallow C;|Shallow D;|];Pilots on call.;"
                           "|Harbour master;|\n"
                           "P [End of the tables.]12.0\n");
  // A summary gives cells no text colours or widths, so those are read from the structure. at()
  // throws on a missing row, cell or block and does not read past the end.
  const auto& outer = std::get<Table>(flow.at(1).v);
  EXPECT_EQ(outer.widths.size(), 2u);
  const auto& heading = std::get<Para>(outer.rows.at(0).at(0).blocks.at(0).v).runs.at(0);
  EXPECT_EQ(heading.color, (Rgb{255, 255, 255}));
  const auto& inner = std::get<Table>(outer.rows.at(2).at(0).blocks.at(1).v);
  // 85.05 points are 1701 twips. The comparison is exact, so the width has to come out as the
  // nearest float.
  EXPECT_EQ(inner.widths, (std::vector<float>{85.05f, 85.05f}));
  // The inner table is written inside its cell.
  const std::string page = html::html(*r, {});
  // The paragraph's end is followed at once by the table's tag, which shows that the table was
  // neither moved out of the cell nor wrapped in that paragraph.
  EXPECT_NE(page.find("Berths by quay:</span></p><table class=\"t\""), std::string::npos) << page;
}

// Word's way, by hand: a heading merged across three cells that keep their
// text, cells shaded by a percentage and by a colour.
TEST(RtfFixture, MergedAndShadedCells) {
  auto r = parse(render_fixture::bytes("rtf-merged.rtf"), "rtf", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const Flow& flow = flow_of(*r);
  EXPECT_EQ(summary(flow), "P [Crew rota.]12.0\n"
                           "T |Watch;the;harbour;| |Grey fifth;#204,204,204|White on black;#0,0,0|Yellow;#255,255,0|\n"
                           "P [End of the rota.]12.0\n");
  // The heading takes up all three columns of the row under it. Its text shows as Watch, the first
  // of the three that it keeps.
  EXPECT_EQ(render_fixture::table_shape(std::get<Table>(flow.at(1).v)),
            "Watch:3:1|Grey fifth:1:1 White on black:1:1 Yellow:1:1");
}

// LibreOffice's: white text on a navy paragraph, raised and lowered digits,
// a footnote and an endnote, a highlight, white words on black, dash bullets
// (make-rtf-marks-fixtures.sh).
TEST(RtfFixture, GroundsMarksAndNotes) {
  auto r = parse(render_fixture::bytes("rtf-marks.rtf"), "rtf", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const std::string body = summary(flow_of(*r));
  // The fragment that ends in a dash character pins the separator directly after the last list
  // item, and the last one sets the footnote before the endnote. Marks keep the 12 points of the
  // sentence around them, while the note texts have 10.
  for (const char* want : {"P!#31,56,100 [Harbour notice in white on navy]b14.0#255,255,255",
                           "[Water is H]12.0 [2]_12.0 [O and the area is 5 m]12.0 [2]^12.0 [ today.]12.0",
                           "[The pier]12.0 [1]^12.0 [ is old and the lighthouse]12.0 [i]^12.0 [ stands.]12.0",
                           "[this marked]12.0~#255,255,0", "[white on black]12.0#255,255,255~#0,0,0",
                           "P [ \xE2\x80\x93\t] [First dashed item]12.0", "P [ \xE2\x80\x93\t] [Second dashed item]12.0",
                           "[Second dashed item]12.0\nP [\xE2\x94\x80", "P [1]^12.0 [ Built in 1887 of oak.]10.0\n"
                           "P [i]^12.0 [ Rebuilt after the storm.]10.0\n"})
    EXPECT_NE(body.find(want), std::string::npos) << want << "\n" << body;
  // U+FFFD would mean a byte that could not be decoded or half of a surrogate pair left alone.
  EXPECT_EQ(body.find("\xEF\xBF\xBD"), std::string::npos) << body;
}

// Word's way, by hand: a highlight, a shaded heading, \up and \dn, a
// footnote group without \*.
TEST(RtfFixture, WordGroundsMarksAndNotes) {
  auto r = parse(render_fixture::bytes("rtf-word-marks.rtf"), "rtf", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const std::string body = summary(flow_of(*r));
  // The fragment that ends with "P [" shows that the sentence goes on after the mark and that a
  // new paragraph follows it.
  for (const char* want : {"P!#128,0,0 [White heading on maroon]b14.0#255,255,255", "[highlighted phrase]12.0~#255,255,0",
                           "[ and x]12.0 [2]^12.0 [ + y]12.0 [0]_12.0", "[The quay]12.0 [1]^12.0 [ was widened.]12.0\nP [",
                           "P [1]^10.0 [ Paved in 1902.]10.0\n"})
    EXPECT_NE(body.find(want), std::string::npos) << want << "\n" << body;
  // If the footnote group were read as body text, its words would run straight into the rest of
  // the sentence, giving just this string.
  EXPECT_EQ(body.find("Paved in 1902. was"), std::string::npos) << body;
}

// LibreOffice's OpenSymbol dash labels in a font of the Japanese character
// set, each the byte alone under \hich, \dbch and \loch switches to that
// font (make-inherited-look-fixtures.sh), and the report file that showed
// them as U+FFFD.
TEST(RtfFixture, OpenSymbolDashesInAJapaneseCharacterSet) {
  // Numbered labels are looked for beside the dashes, so that reading symbol bytes singly does not
  // harm ordinary label text.
  const struct {
    const char* name;
    std::vector<std::string> want;
  } cases[] = {
      {"rtf-opensymbol.rtf",
       {"P [ 1.\t] [check the gauge]", "P [\xE2\x80\x93\t] [mooring lines]", "P [\xE2\x80\x93\t] [fenders]",
        "P [\xE2\x80\x93\t] [boat hooks]"}},
      {"../reports/testRTFListLibreOffice.rtf",
       {"P [ 3.\t] [three]", "P [\xE2\x80\x93\t] [first]", "P [\xE2\x80\x93\t] [third]"}},
  };
  for (const auto& c : cases) {
    auto r = parse(render_fixture::bytes(c.name), "rtf", Limits{});
    ASSERT_TRUE(r) << c.name;
    const std::string body = summary(flow_of(*r));
    for (const auto& want : c.want) EXPECT_NE(body.find(want), std::string::npos) << want << "\n" << body;
    // A dash byte taken as the first half of a pair that has no second half would show up as this
    // character.
    EXPECT_EQ(body.find("\xEF\xBF\xBD"), std::string::npos) << body;
  }
}

// A file without its \rtf word is read as RTF when it names itself RTF; a
// text file that begins the same way stays text.
TEST(RtfFixture, WithoutTheRtfWord) {
  // The same bytes are read twice under different type names, and the name decides: as "rtf" they
  // give paragraphs and a table.
  const auto bytes = render_fixture::bytes("rtf-bare.rtf");
  auto r = parse(bytes, "rtf", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(summary(flow_of(*r)), "P [Hol\xC3\xA1 zpr\xC3\xA1va]\nT |Bu\xC5\x88ka;|Dal\xC5\xA1\xC3\xAD;|\nP [Konec]\n");
  // As "txt" the control words must come through as plain text, and \pard is one that has to be
  // visible.
  auto text = parse(bytes, "txt", Limits{});
  ASSERT_TRUE(text);
  EXPECT_NE(summary(flow_of(*text)).find("\\pard"), std::string::npos);
}

}  // namespace
