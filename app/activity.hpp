#pragma once
// Progress of the background scanning and reading, pushed to the front end
// as "activity-progress" on every change.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tavix_app {

class AppHandle;

struct ActivityStatus {
  uint32_t scanning = 0;
  uint32_t read_done = 0;
  uint32_t read_total = 0;
  std::optional<std::string> error;

  bool operator==(const ActivityStatus&) const = default;
};

nlohmann::ordered_json to_json(const ActivityStatus& s);

class Activity {
 public:
  void scan_started(AppHandle& app);
  void scan_ended(AppHandle& app);
  void failed(AppHandle& app, const std::string& message);
  // A lasting condition (part of a folder unwatched): shown as the error,
  // and shown again after the next scans clear theirs.
  void notice(AppHandle& app, const std::string& message);
  void reading(AppHandle& app, uint32_t done, uint32_t total);
  ActivityStatus status() const;

 private:
  template <class F>
  void change(AppHandle& app, F&& f);
  mutable std::mutex m_;
  ActivityStatus value_;
  std::optional<std::string> notice_;
};

}  // namespace tavix_app
