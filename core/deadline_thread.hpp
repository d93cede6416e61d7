#pragma once
// Work on a thread of its own, waited for up to a deadline. The thread is
// detached: work that overruns cannot be stopped, so it is left to finish on
// its own and its late answer is dropped.

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace tavix_core {

enum class DeadlineEnd : uint8_t {
  Answered,    // the work gave its answer in time
  TimedOut,    // the deadline came first
  Stopped,     // the work ended without an answer (it threw)
  NotStarted,  // no thread could be started
};

template <class T>
struct DeadlineRun {
  DeadlineEnd end = DeadlineEnd::NotStarted;
  std::optional<T> answer;  // only when Answered
};

// Runs work() on a detached thread named `name` (at most 15 characters) and
// waits up to `timeout` for it. Nothing the work throws leaves its thread.
template <class F>
DeadlineRun<std::invoke_result_t<F&>> run_with_deadline(const char* name, std::chrono::nanoseconds timeout,
                                                         F work) {
  using T = std::invoke_result_t<F&>;
  struct Channel {
    std::mutex m;
    std::condition_variable cv;
    std::optional<T> answer;
    bool closed = false;     // the thread is done with it
    bool abandoned = false;  // the waiter is gone
  };
  DeadlineRun<T> out;
  std::shared_ptr<Channel> ch;
  try {
    ch = std::make_shared<Channel>();
    std::thread t([ch, name, work = std::move(work)]() mutable {
      pthread_setname_np(pthread_self(), name);
      std::optional<T> answer;
      try {
        answer.emplace(work());
      } catch (...) {
        // Ends without an answer: the waiter reports an unexpected stop.
      }
      std::lock_guard<std::mutex> lock(ch->m);
      if (answer && !ch->abandoned) ch->answer.emplace(std::move(*answer));
      ch->closed = true;
      ch->cv.notify_all();
    });
    t.detach();
  } catch (...) {
    return out;
  }
  // A wait beyond a century is a wait without end; it also keeps the
  // deadline from overflowing.
  timeout = std::min<std::chrono::nanoseconds>(timeout, std::chrono::hours(24 * 365 * 100));
  std::unique_lock<std::mutex> lock(ch->m);
  if (!ch->cv.wait_for(lock, timeout, [&] { return ch->closed; })) {
    ch->abandoned = true;
    out.end = DeadlineEnd::TimedOut;
    return out;
  }
  if (!ch->answer) {
    out.end = DeadlineEnd::Stopped;
    return out;
  }
  out.end = DeadlineEnd::Answered;
  out.answer.emplace(std::move(*ch->answer));
  return out;
}

}  // namespace tavix_core
