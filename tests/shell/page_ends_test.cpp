#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "shell/page_ends.hpp"

namespace {

using tavix_shell::PageEnd;
using tavix_shell::PageEnds;
using std::chrono::seconds;
using Answer = PageEnds::Answer;

struct End {
  int at_s;  // seconds after the start
  PageEnd how;
  Answer answer;
};

TEST(PageEnds, TheThirdFaultWithinAMinuteStopsTheReloads) {
  const auto R = Answer::Reload, G = Answer::GiveUp, N = Answer::Nothing;
  const auto C = PageEnd::Crashed, M = PageEnd::OverMemoryLimit, A = PageEnd::Asked;
  struct Case {
    const char* name;
    std::vector<End> ends;
  };
  const std::vector<Case> cases = {
      {"three crashes in a row", {{0, C, R}, {1, C, R}, {2, C, G}}},
      {"memory and crashes count alike", {{0, M, R}, {30, C, R}, {59, M, G}}},
      {"spread over more than a minute", {{0, C, R}, {30, C, R}, {60, C, R}, {89, C, G}}},
      {"one a minute goes on for ever", {{0, C, R}, {60, C, R}, {120, C, R}, {180, C, R}, {240, C, R}}},
      {"ends the program asked for are no fault", {{0, A, N}, {1, C, R}, {2, A, N}, {3, C, R}, {4, A, N}}},
      {"a long quiet time forgets the old ends", {{0, C, R}, {1, C, R}, {600, C, R}, {601, C, R}, {602, C, G}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageEnds ends;
    const auto start = PageEnds::Clock::time_point{} + std::chrono::hours(1);
    for (const End& e : c.ends) {
      SCOPED_TRACE(e.at_s);
      EXPECT_EQ(ends.ended(e.how, start + seconds(e.at_s)), e.answer);
    }
  }
}

TEST(PageEnds, AskingAgainAfterGivingUpStartsAfresh) {
  PageEnds ends;
  const auto t = PageEnds::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_EQ(ends.ended(PageEnd::Crashed, t), Answer::Reload);
  EXPECT_EQ(ends.ended(PageEnd::Crashed, t + seconds(1)), Answer::Reload);
  EXPECT_EQ(ends.ended(PageEnd::Crashed, t + seconds(2)), Answer::GiveUp);
  ends.retry();
  EXPECT_EQ(ends.ended(PageEnd::Crashed, t + seconds(3)), Answer::Reload);
  EXPECT_EQ(ends.ended(PageEnd::Crashed, t + seconds(4)), Answer::Reload);
  EXPECT_EQ(ends.ended(PageEnd::Crashed, t + seconds(5)), Answer::GiveUp);
}

TEST(PageEnds, TheReloadedPageKeepsItsOwnQuery) {
  EXPECT_EQ(tavix_shell::reloaded_page("index.html"), "index.html?reloaded=1");
  EXPECT_EQ(tavix_shell::reloaded_page("index.html?viewer=1"), "index.html?viewer=1&reloaded=1");
}

}  // namespace
