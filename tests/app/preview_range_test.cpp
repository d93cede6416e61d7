/*
 * Checks how a Range header value and a file size become one inclusive pair of first and last
 * byte, or nothing when no byte can be served.
 */
#include "app/preview_range.hpp"

#include <gtest/gtest.h>

namespace {

using tavix_app::preview::parse_range;
using Range = std::optional<std::pair<uint64_t, uint64_t>>;

// An end past the file is clamped, a start past it is refused. With size 1000, "bytes=-100" starts
// at 1000 - 100 = 900 and ends at 999, while "bytes=1000-" has no byte left. The unit is
// case-sensitive, one plus sign before a number is accepted, and a later range is ignored.
TEST(ParseRange, Forms) {
  struct Case {
    const char* value;
    uint64_t size;
    Range want;
  } cases[] = {
      {"bytes=0-99", 1000, std::pair<uint64_t, uint64_t>{0, 99}},
      {"bytes=900-5000", 1000, std::pair<uint64_t, uint64_t>{900, 999}},
      {"bytes=-100", 1000, std::pair<uint64_t, uint64_t>{900, 999}},
      {"bytes=-5000", 1000, std::pair<uint64_t, uint64_t>{0, 999}},
      {"bytes=10-", 1000, std::pair<uint64_t, uint64_t>{10, 999}},
      {"bytes=0-1,5-6", 1000, std::pair<uint64_t, uint64_t>{0, 1}},
      {"bytes= 3-4 ,9-9", 1000, std::pair<uint64_t, uint64_t>{3, 4}},
      {"bytes=+3-+4", 1000, std::pair<uint64_t, uint64_t>{3, 4}},
      {"bytes=999-999", 1000, std::pair<uint64_t, uint64_t>{999, 999}},
      {"bytes=5-3", 1000, std::nullopt},
      {"bytes=1000-", 1000, std::nullopt},
      {"items=0-1", 1000, std::nullopt},
      {"Bytes=0-1", 1000, std::nullopt},
      {"bytes=0-1", 0, std::nullopt},
      {"bytes=-0", 1000, std::nullopt},
      {"bytes=-", 1000, std::nullopt},
      {"bytes=5", 1000, std::nullopt},
      {"bytes=++1-2", 1000, std::nullopt},
      {"bytes=-1-2", 1000, std::nullopt},
      {"bytes=1-x", 1000, std::nullopt},
      {"bytes=99999999999999999999-", 1000, std::nullopt},
      // Ends and suffixes past 64 bits clamp to the file.
      {"bytes=0-99999999999999999999", 1000, std::pair<uint64_t, uint64_t>{0, 999}},
      {"bytes=-99999999999999999999", 1000, std::pair<uint64_t, uint64_t>{0, 999}},
      {"bytes=0-9x9999999999999999999", 1000, std::nullopt},
  };
  // The value is printed on failure, which tells the rows of the table apart.
  for (auto& c : cases) EXPECT_EQ(parse_range(c.value, c.size), c.want) << c.value;
}

}  // namespace
