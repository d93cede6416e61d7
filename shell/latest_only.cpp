#include "shell/latest_only.hpp"

namespace tavix_shell {

std::optional<std::string> LatestOnly::offer(const std::string& event, std::string message) {
  Slot& s = slots_[event];
  if (s.running) {
    s.waiting = std::move(message);
    return std::nullopt;
  }
  s.running = true;
  return message;
}

std::optional<std::string> LatestOnly::finished(const std::string& event) {
  auto it = slots_.find(event);
  if (it == slots_.end()) return std::nullopt;
  Slot& s = it->second;
  if (!s.waiting) {
    s.running = false;
    return std::nullopt;
  }
  std::optional<std::string> next = std::move(s.waiting);
  s.waiting.reset();
  return next;  // still running: this one is sent now
}

}  // namespace tavix_shell
