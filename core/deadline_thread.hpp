#pragma once
// Work on a thread of its own, waited for up to a deadline. The thread is
// detached: work that overruns is told to stop through its StopFlag, which it
// checks in its loops, and its late answer is dropped.

#include <pthread.h>

#include <algorithm>
#include <atomic>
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

// Shared between a waiter and the work it started; copies share one flag. A
// default flag is never raised until raise() is called on it or a copy.
class StopFlag {
 public:
  StopFlag() : raised_(std::make_shared<std::atomic<bool>>(false)) {}
  bool stopped() const { return raised_->load(std::memory_order_relaxed); }
  void raise() const { raised_->store(true, std::memory_order_relaxed); }

 private:
  std::shared_ptr<std::atomic<bool>> raised_;
};

namespace detail {
inline thread_local const StopFlag* current_stop = nullptr;
}

// True once the wait for the work running on this thread has ended: readers
// check it in their loops and return early, so late work ends soon instead of
// running on. Always false outside run_with_deadline (tests, fuzz targets).
inline bool stop_requested() { return detail::current_stop && detail::current_stop->stopped(); }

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
// waits up to `timeout` for it; `stop` is raised when the wait ends without
// an answer. Nothing the work throws leaves its thread.
template <class F>
DeadlineRun<std::invoke_result_t<F&>> run_with_deadline(const char* name, std::chrono::nanoseconds timeout,
                                                         F work, StopFlag stop = StopFlag()) {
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
    std::thread t([ch, name, stop, work = std::move(work)]() mutable {
      pthread_setname_np(pthread_self(), name);
      detail::current_stop = &stop;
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
    stop.raise();
    return out;
  }
  // A wait beyond a century is a wait without end; it also keeps the
  // deadline from overflowing.
  timeout = std::min<std::chrono::nanoseconds>(timeout, std::chrono::hours(24 * 365 * 100));
  std::unique_lock<std::mutex> lock(ch->m);
  if (!ch->cv.wait_for(lock, timeout, [&] { return ch->closed; })) {
    ch->abandoned = true;
    stop.raise();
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
