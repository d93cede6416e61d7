#include "shell/page_ends.hpp"

namespace tavix_shell {

PageEnds::Answer PageEnds::ended(PageEnd how, Clock::time_point now) {
  if (how == PageEnd::Asked) return Answer::Nothing;
  while (!faults_.empty() && now - faults_.front() >= kSpan) faults_.pop_front();
  faults_.push_back(now);
  return faults_.size() >= static_cast<size_t>(kMaxEnds) ? Answer::GiveUp : Answer::Reload;
}

std::string reloaded_page(const std::string& page) {
  return page + (page.find('?') == std::string::npos ? "?" : "&") + "reloaded=1";
}

}  // namespace tavix_shell
