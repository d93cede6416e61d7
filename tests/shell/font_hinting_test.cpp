#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "shell/font_hinting.hpp"

namespace {

using tavix_shell::hint_style_for_layout;

TEST(FontHinting, AsksForSlightHintingOnlyWhereTheDesktopWouldRoundWidths) {
  struct Case {
    std::optional<std::string_view> style;
    int hinting;
    std::optional<std::string_view> want;
  } cases[] = {
      {"hintfull", 1, "hintslight"},
      {"hintmedium", 1, "hintslight"},
      // Nothing set reads as medium; an unknown word as well.
      {std::nullopt, -1, "hintslight"},
      {std::nullopt, 1, "hintslight"},
      {"hintheavy", 1, "hintslight"},
      {"hintfull", -1, "hintslight"},
      // These keep the fonts' widths already.
      {"hintslight", 1, std::nullopt},
      {"hintnone", 1, std::nullopt},
      {"hintfull", 0, std::nullopt},
      {std::nullopt, 0, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hint_style_for_layout(c.style, c.hinting), c.want)
        << (c.style ? *c.style : "unset") << " with hinting " << c.hinting;
}

}  // namespace
