/*
 * Checks how positioned text runs are joined into plain text. Each test passes runs to lay_out and
 * compares the string: runs are grouped into lines from top to bottom, ordered from left to right,
 * and separated by a space, a line break or a blank line according to the gaps between them.
 */
#include "pdf/layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using tavix_pdf::layout::lay_out;
using R = tavix_pdf::page::Run;

// The defaults make gaps easy to work out: a run at x 72 ends at 102.
R run(const char* text, double x, double y, double size = 12, double width = 30) {
  return R{text, x, y, size, width};
}

struct Case {
  const char* what;
  std::vector<R> runs;
  const char* expected;
};

TEST(Layout, BuildsLinesAndParagraphs) {
  // At size 12 a gap of 3 (102 to 105) makes a space and a gap of 1 does not; a drop of 14 starts
  // a line and a drop of 30 a paragraph.
  const Case cases[] = {
      {"nothing", {}, ""},
      {"only empty runs", {run("", 1, 1), run("", 2, 2)}, ""},
      {"gap above the space threshold", {run("Hello", 72, 700), run("World", 105, 700)}, "Hello World"},
      {"gap below it", {run("Hello", 72, 700), run("World", 103, 700)}, "HelloWorld"},
      {"run starting with a space", {run("Hello", 72, 700), run(" World", 105, 700)}, "Hello World"},
      {"text ending with a space", {run("Hello ", 72, 700), run("World", 105, 700)}, "Hello World"},
      {"same line within half the size", {run("b", 100, 695), run("a", 10, 700, 12, 5)}, "a b"},
      {"two lines", {run("low", 10, 693), run("high", 10, 700)}, "high\nlow"},
      {"line spacing", {run("one", 10, 700), run("two", 10, 686)}, "one\ntwo"},
      {"paragraph", {run("one", 10, 700), run("two", 10, 670)}, "one\n\ntwo"},
      {"bold effect", {run("B", 10, 700), run("B", 10, 700)}, "B"},
      {"near duplicate", {run("B", 10.0, 700), run("B", 10.2, 700)}, "B"},
      {"distinct positions", {run("B", 10.2, 700, 12, 0), run("B", 10.3, 700, 12, 0)}, "BB"},
      {"superscript joins its line", {run("x", 10, 700, 12, 5), run("2", 15.5, 704, 7, 3)}, "x2"},
      {"two columns line by line",
       {run("L1", 10, 700), run("L2", 10, 686), run("R1", 300, 700), run("R2", 300, 686)},
       "L1 R1\nL2 R2"},
      {"blank line dropped",
       {run("a", 10, 700), run("  ", 10, 600), run("b", 10, 500)}, "a\n\nb"},
      {"leading space kept, trailing removed", {run("  a  ", 10, 700)}, "  a"},
      {"one place keeps the drawing order", {run("b", 10, 700, 12, 0), run("a", 10, 700, 12, 0)}, "ba"},
      {"one column within a line: the higher first", {run("y", 10, 699), run("x", 10, 700)}, "xy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lay_out(c.runs), c.expected) << c.what;
  }
}

TEST(Layout, NonFiniteValuesAreSafe) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<R> runs;
  for (int i = 0; i < 200; ++i) {
    // NaN compares false with every number, so sorting by a plain "<" would break the strict
    // ordering that std::sort requires.
    double v = i % 3 == 0 ? nan : (i % 3 == 1 ? inf : -inf);
    runs.push_back(R{"t" + std::to_string(i), i % 2 ? v : double(i), i % 5 ? v : double(i), v, v});
  }
  std::string out = lay_out(runs);
  // Only presence is checked, not order: no run may be lost.
  for (int i = 0; i < 200; ++i) EXPECT_NE(out.find("t" + std::to_string(i)), std::string::npos) << i;
}

TEST(Layout, HigherLineNeverGetsAParagraphBreak) {
  // A NaN baseline sorts above every number; the line after it is not
  // measured against it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::string out = lay_out({run("a", 10, 100), run("b", 10, nan)});
  // One line break, not a blank line, stands between the two.
  EXPECT_EQ(out, "b\na");
}

}  // namespace
