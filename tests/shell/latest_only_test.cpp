#include <gtest/gtest.h>

#include "shell/latest_only.hpp"

namespace {

using tavix_shell::LatestOnly;

TEST(LatestOnly, WhileOneRunsOnlyTheNewestFollows) {
  LatestOnly l;
  EXPECT_EQ(l.offer("p", "1"), "1");
  EXPECT_EQ(l.offer("p", "2"), std::nullopt);
  EXPECT_EQ(l.offer("p", "3"), std::nullopt);
  EXPECT_EQ(l.finished("p"), "3");
  // the newest is running now: nothing waits after it
  EXPECT_EQ(l.finished("p"), std::nullopt);
  // idle again: the next goes at once
  EXPECT_EQ(l.offer("p", "4"), "4");
  EXPECT_EQ(l.finished("p"), std::nullopt);
}

TEST(LatestOnly, EventsWaitApart) {
  LatestOnly l;
  EXPECT_EQ(l.offer("a", "a1"), "a1");
  EXPECT_EQ(l.offer("b", "b1"), "b1");
  EXPECT_EQ(l.offer("a", "a2"), std::nullopt);
  EXPECT_EQ(l.finished("b"), std::nullopt);
  EXPECT_EQ(l.offer("b", "b2"), "b2");
  EXPECT_EQ(l.finished("a"), "a2");
  EXPECT_EQ(l.finished("a"), std::nullopt);
  // an event never offered has nothing to finish
  EXPECT_EQ(l.finished("c"), std::nullopt);
}

}  // namespace
