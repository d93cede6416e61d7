/*
 * Checks the parser's promises, which are key order kept, repeated keys refused and nesting
 * limited, and the phrases used to describe a value in messages.
 */
#include "core/json.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ParseJson, KeepsOrderAndRefusesRepeatedKeys) {
  // The key x appears twice here but in two separate objects, which is allowed; a repeat counts
  // only within one object, at any depth.
  auto ok = tavix_core::parse_json(R"({"b":1,"a":[{"x":null},{"x":2}],"c":{"d":"é"}})");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(tavix_core::dump_json(*ok), R"({"b":1,"a":[{"x":null},{"x":2}],"c":{"d":"é"}})");

  struct Case {
    const char* text;
    const char* error;  // nullptr: any error text
  };
  const Case bad[] = {
      {R"({"a":1,"a":2})", "duplicate field `a`"},
      {R"([{"k":1},{"k":1,"k":2}])", "duplicate field `k`"},
      {R"({"o":{"p":[],"p":[]}})", "duplicate field `p`"},
      {R"({"a":1)", nullptr},
      {"", nullptr},
      {"[1] 2", nullptr},
  };
  for (const auto& c : bad) {
    auto r = tavix_core::parse_json(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    if (c.error) {
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
  // The nesting limit lies somewhere between these two: 300 arrays deep is refused and 200 is
  // accepted.
  EXPECT_FALSE(tavix_core::parse_json(std::string(300, '[') + std::string(300, ']')).ok());
  EXPECT_TRUE(tavix_core::parse_json(std::string(200, '[') + std::string(200, ']')).ok());
}

TEST(ParseJson, DescribesValuesForReaderMessages) {
  struct Case {
    const char* text;
    const char* want;
  };
  // 18446744073709551615 is above the signed 64-bit range but must still be described as an
  // integer, not as floating point.
  const Case cases[] = {{"null", "null"},         {"true", "boolean `true`"}, {"-3", "integer `-3`"},
                        {"18446744073709551615", "integer `18446744073709551615`"},
                        {"1.5", "floating point `1.5`"}, {R"("x")", "string \"x\""},
                        {"[]", "sequence"},       {"{}", "map"}};
  for (const auto& c : cases) EXPECT_EQ(tavix_core::describe_json(*tavix_core::parse_json(c.text)), c.want);
}

}  // namespace
