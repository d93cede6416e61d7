/*
 * Checks both ends of a deadline run: work that answers in time, and work that outlasts its wait
 * and must notice the stop itself.
 */
#include "core/deadline_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using tavix_core::DeadlineEnd;

TEST(DeadlineThread, AnswersInTimeWithoutRaisingTheStop) {
  tavix_core::StopFlag stop;
  // The answer 7 also proves that the work saw no stop while it ran.
  auto run = tavix_core::run_with_deadline("t-answer", 60s, [] { return tavix_core::stop_requested() ? 0 : 7; }, stop);
  EXPECT_EQ(run.end, DeadlineEnd::Answered);
  EXPECT_EQ(run.answer, 7);
  EXPECT_FALSE(stop.stopped());
}

TEST(DeadlineThread, LateWorkSeesTheStopAndEndsSoon) {
  // Shared with the work by value, because that thread may still be running after the call has
  // returned.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto run = tavix_core::run_with_deadline("t-late", 50ms, [ended] {
    while (!tavix_core::stop_requested()) std::this_thread::sleep_for(1ms);
    ended->store(true);
    return 1;
  });
  EXPECT_EQ(run.end, DeadlineEnd::TimedOut);
  // A generous limit, so work that never stops fails the test instead of hanging it.
  auto until = std::chrono::steady_clock::now() + 60s;
  while (!ended->load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(ended->load());
}

TEST(DeadlineThread, NoStopOutsideAWaitedThread) { EXPECT_FALSE(tavix_core::stop_requested()); }

}  // namespace
