#pragma once
// Delivery of the events whose payload is the whole current state (the
// activity status): a newer payload replaces an older one in the page
// anyway, so while one delivery is still running in a window's page the
// newer payloads replace each other and only the newest follows it. The
// page always ends on the newest payload, and a busy page is not sent a
// script call for every change. One per window, used on the GTK thread.

#include <map>
#include <optional>
#include <string>

namespace tavix_shell {

class LatestOnly {
 public:
  // A new payload of `event`: the message to send now, or nothing when a
  // delivery of that event is still running (the message then waits,
  // replacing any that waited before it).
  std::optional<std::string> offer(const std::string& event, std::string message);
  // The running delivery of `event` has ended (run, failed or dropped): the
  // message that waited meanwhile, to send now, or nothing.
  std::optional<std::string> finished(const std::string& event);

 private:
  struct Slot {
    bool running = false;
    std::optional<std::string> waiting;
  };
  std::map<std::string, Slot> slots_;
};

}  // namespace tavix_shell
