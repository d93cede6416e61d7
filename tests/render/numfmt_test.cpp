#include "render/numfmt.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace tavix_render::numfmt;

TEST(NumberFormat, Codes) {
  struct Case {
    const char* code;
    double value;
    const char* want;
    bool date1904 = false;
  };
  const double sec = 1.0 / 86400;
  std::vector<Case> cases = {
      {"0.00", 3.14159, "3.14"},
      {"0.00", -0.001, "0.00"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"#,##0", 1234567.891, "1,234,568"},
      {"#,##0.00;(#,##0.00)", -1234.5, "(1,234.50)"},
      {"00000", 42, "00042"},
      {"#,##0", 0, "0"},
      {"#,###", 0, ""},
      {"0,000", 5, "0,005"},
      {"0%", 0.256, "26%"},
      {"0.00%", -0.5, "-50.00%"},
      {"0.0,,", 1234567, "1.2"},
      {"#.##", 0.5, ".5"},
      {"0.#", 5, "5"},
      {"0.0#", 1.25, "1.25"},
      {"0.??", 1.5, "1.5 "},
      {"0.?", 1, "1"},
      {"000-00-0000", 123456789, "123-45-6789"},
      {"??0", 5, "  5"},
      {"#0", 12345, "12345"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E+00", 0.00012, "1.20E-04"},
      {"0.00E+00", 0, "0.00E+00"},
      {"0.00E+00", -12345, "-1.23E+04"},
      {"0.0E0", 12345, "1.2E4"},
      {"##0.0E+0", 12345, "1.2E+4"},
      {"0.0E+0", 9.96, "1.0E+1"},
      {"0 E", 5, "5 E"},
      {"0;-0;\"-\"", 0, "-"},
      {"0;-0;\"-\"", -3, "-3"},
      {"0;;0", -3, "-3"},
      {"[Red]0.00", 1, "1.00"},
      {"[>100]0", 5, "5"},
      {"[$\xE2\x82\xAC-407]#,##0.00", 1234.5, "\xE2\x82\xAC" "1,234.50"},
      {"[$-409]0", 7, "7"},
      {"# ?/?", 0.5, "0.5"},
      {"\"Total: \"0", 5, "Total: 5"},
      {"General\" kg\"", 5, "General kg"},
      {" general ", 1.5, "1.5"},
      {"", 7, "7"},
      {"@", 12.5, "12.5"},
      {"0_);(0)", 4, "4 "},
      {"\\$0*x", 4, "$4"},
      {"0.00", 1e17, "1.00000E+17"},
      {"0", std::numeric_limits<double>::quiet_NaN(), "#NUM!"},
      // Percent signs that scale a large value past the doubles.
      {"0.0E+00%%%%%%%%%%%%", 1e300, "1.00000E+300"},
      {"0.00%%%%%%%%%%%%", 1e300, "1.00000E+300"},
      // Dates and times.
      {"d-mmm-yy", 45000, "15-Mar-23"},
      {"dddd, mmmm d, yyyy", 45000, "Wednesday, March 15, 2023"},
      {"dddd, mmmm d, yyyy", 45000, "Tuesday, March 16, 2027", true},
      {"m/d/yyyy", 0, "1/0/1900"},
      {"m/d/yyyy", 60, "2/29/1900"},
      {"m/d/yyyy", 61, "3/1/1900"},
      {"m/d/yyyy", 1, "1/1/1900"},
      {"m/d/yyyy", 59, "2/28/1900"},
      {"m/d/yyyy", 0, "1/1/1904", true},
      {"ddd", 0, "Sun"},
      {"ddd", 60, "Wed"},
      {"ddd", 61, "Thu"},
      {"m/d/yyyy", -1, "-1"},
      {"h:mm AM/PM", 0.75, "6:00 PM"},
      {"h:mm AM/PM", 0, "12:00 AM"},
      {"h:mm a/p", 0.5, "12:00 PM"},
      {"h:mm:ss", 0.99999999, "0:00:00"},
      {"d h:mm:ss", 0.99999999, "1 0:00:00"},
      {"mm:ss", 90 * sec, "01:30"},
      {"mm", 90 * sec, "01"},
      {"mm:ss.0", 1.5 * sec, "00:01.5"},
      {"mm:ss.0", 59.96 * sec, "01:00.0"},
      {"hh:mm:ss.000", 0.5 + 0.25 * sec, "12:00:00.250"},
      {"yy mmmmm", 45000, "23 M"},
      {"\"day\" d", 45000, "day 15"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_number(c.code, c.date1904, c.value), c.want) << c.code << " with " << c.value;
}

// Elapsed-time brackets count the whole span; conditions pick the section,
// and a negative value keeps its minus sign unless only negative values can
// reach the section it lands in.
TEST(NumberFormat, ElapsedTimeAndConditions) {
  struct Case {
    const char* code;
    double value;
    const char* want;
  };
  const double sec = 1.0 / 86400;
  const char* scaled = "[>=1000000]0.0,,\"M\";[>=1000]0.0,\"K\";0";
  const char* words = "[<0]\"below\";[>100]\"above\";\"within\"";
  const Case cases[] = {
      {"[h]:mm:ss", 36.25 / 24, "36:15:00"},
      {"[h]:mm", 1.5, "36:00"},
      {"[hh]:mm", 0.25, "06:00"},
      {"[m]:ss", 3723 * sec, "62:03"},
      {"[mm]:ss", 63 * sec, "01:03"},
      {"[s]", 1.5, "129600"},
      {"[ss].00", 1.25 * sec, "01.25"},
      {"d [h]", 2.5, "2 60"},
      {scaled, 1234.5, "1.2K"},
      {scaled, 2500000, "2.5M"},
      {scaled, 999, "999"},
      {scaled, -5, "-5"},
      {words, 150, "above"},
      {words, -3, "below"},
      {words, 50, "within"},
      {"[<=-25]0;[>=25]0;0", -30, "30"},
      {"[<=0]0;0", -30, "-30"},
      {"[>=-1]0;0", -2, "2"},
      {"[>=1]0;0", -2, "-2"},
      {"[>-10]0\" x\"", -5, "-5 x"},
      {"[<-10]0\" x\"", -20, "20 x"},
      {"[=0]\"none\";#,##0.00", -12.3, "-12.30"},
      {"[Red][<=100]0;[Blue][>100]0.0", 150, "150.0"},
      {"[>100]0;[<-100]0", 5, "5"},
      {"\"[>5]\"0", 1, "[>5]1"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_number(c.code, false, c.value), c.want) << c.code << " with " << c.value;
  ASSERT_TRUE(builtin_format(46));
  EXPECT_EQ(format_number(*builtin_format(46), false, 36.25 / 24), "36:15:00");
}

TEST(NumberFormat, General) {
  struct Case {
    double value;
    const char* want;
  };
  for (Case c : {Case{0.1 + 0.2, "0.3"}, Case{1e20, "1.00000E+20"}, Case{123456789012.0, "123456789012"},
                 Case{1234567890123.5, "1.23457E+12"}, Case{-2.5e-10, "-2.50000E-10"}, Case{0, "0"},
                 Case{-0.0, "0"}, Case{1234.5678, "1234.5678"}, Case{-7, "-7"}, Case{1.0 / 3, "0.3333333333"},
                 Case{std::numeric_limits<double>::infinity(), "#NUM!"}, Case{9.99999999e-10, "1.00000E-09"},
                 Case{5e-324, "4.94066E-324"}})
    EXPECT_EQ(general(c.value), c.want) << c.value;
}

TEST(NumberFormat, BuiltinsAndPageNumbers) {
  EXPECT_EQ(builtin_format(14), "m/d/yyyy");
  EXPECT_EQ(builtin_format(41), "#,##0;(#,##0);\"-\"");
  EXPECT_EQ(builtin_format(5), std::nullopt);
  EXPECT_EQ(builtin_format(50), std::nullopt);
  struct Case {
    uint32_t n;
    uint8_t style;
    const char* want;
  };
  for (Case c : {Case{1994, 1, "MCMXCIV"}, Case{1994, 2, "mcmxciv"}, Case{4, 1, "IV"}, Case{0, 1, ""},
                 Case{28, 3, "BB"}, Case{0, 3, "A"}, Case{1, 4, "a"}, Case{26 * 20, 3, "ZZZZZZZZZZ"},
                 Case{22, 5, "22nd"}, Case{112, 5, "112th"}, Case{11, 5, "11th"}, Case{101, 5, "101st"},
                 Case{7, 22, "07"}, Case{12, 22, "12"}, Case{7, 9, "7"}})
    EXPECT_EQ(page_number(c.n, c.style), c.want) << c.n << "/" << int(c.style);
  // Roman numerals stop growing past 39 characters.
  std::string big = page_number(4000000000u, 1);
  EXPECT_LE(big.size(), 41u);
  EXPECT_GT(big.size(), 39u);
}

}  // namespace
