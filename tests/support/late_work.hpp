#pragma once
// Work run as a preview or an extraction runs a read that overruns its
// deadline, on a machine of any speed: the work starts only once the waiter
// has given up and raised the stop, so the deadline has always passed first
// and the read can only meet the stop. What it kept then shows whether it
// checks the stop in its loops; how soon it ended is no test of that, as a
// fast machine may read the whole input before any deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>

#include "core/deadline_thread.hpp"

namespace late_work {

// Answers what `work` returned, waiting for it however long it takes: a
// read that ignored the stop still ends, with all of its input.
template <class F>
std::invoke_result_t<F&> after_the_deadline(const char* name, F work) {
  using T = std::invoke_result_t<F&>;
  auto done = std::make_shared<std::promise<T>>();
  auto answer = done->get_future();
  // The wait looks at the waiter's flag itself, the read only through
  // stop_requested(): a reader blind to the stop still starts, and reads on.
  tavix_core::StopFlag stop;
  auto run = tavix_core::run_with_deadline(
      name, std::chrono::milliseconds(1),
      [work, done, stop]() mutable {
        while (!stop.stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        done->set_value(work());
        return 0;
      },
      stop);
  EXPECT_EQ(run.end, tavix_core::DeadlineEnd::TimedOut);
  return answer.get();
}

}  // namespace late_work
