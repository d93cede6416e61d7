#pragma once
// What a window does when its page's process ends. A crash or a process
// that went past its memory limit is a fault: the page is loaded again, and
// the front end builds itself up anew from the backend. A page that ends
// again and again would loop, so after a few ends close together the
// window stops loading it and says so. An end the program asked for is no
// fault. One per window, used on the GTK thread; time is given, so it needs
// no display to be tried.

#include <chrono>
#include <deque>
#include <string>

namespace tavix_shell {

enum class PageEnd { Crashed, OverMemoryLimit, Asked };

class PageEnds {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxEnds = 3;
  static constexpr Clock::duration kSpan = std::chrono::minutes(1);

  enum class Answer { Reload, GiveUp, Nothing };

  // The page's process ended at `now` this way.
  Answer ended(PageEnd how, Clock::time_point now);
  // The user asked for the page again after the window gave up: the ends
  // before count no more.
  void retry() { faults_.clear(); }

 private:
  std::deque<Clock::time_point> faults_;  // within kSpan of the newest
};

// The window's page loaded again: the query tells the front end so, once.
std::string reloaded_page(const std::string& page);

// What a window shows instead of its page when it gave up on it.
inline constexpr const char* kGaveUpText =
    "This window stopped working three times within a minute, so Tavix no longer reloads it by itself. "
    "Your library and the work in the background go on.";

}  // namespace tavix_shell
