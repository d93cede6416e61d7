#include "app/activity.hpp"

#include "app/app_handle.hpp"

namespace tavix_app {

nlohmann::ordered_json to_json(const ActivityStatus& s) {
  nlohmann::ordered_json j;
  j["scanning"] = s.scanning;
  j["readDone"] = s.read_done;
  j["readTotal"] = s.read_total;
  j["error"] = s.error ? nlohmann::ordered_json(*s.error) : nlohmann::ordered_json(nullptr);
  return j;
}

template <class F>
void Activity::change(AppHandle& app, F&& f) {
  ActivityStatus copy;
  {
    std::lock_guard lock(m_);
    f(value_);
    copy = value_;
  }
  // Emitted after unlocking: the front end may see two threads' reports swapped.
  app.emit("activity-progress", to_json(copy));
}

void Activity::scan_started(AppHandle& app) {
  change(app, [this](ActivityStatus& s) {
    ++s.scanning;
    s.error = notice_;
  });
}

void Activity::scan_ended(AppHandle& app) {
  change(app, [](ActivityStatus& s) {
    if (s.scanning > 0) --s.scanning;
  });
}

void Activity::failed(AppHandle& app, const std::string& message) {
  change(app, [&](ActivityStatus& s) { s.error = message; });
}

void Activity::notice(AppHandle& app, const std::string& message) {
  change(app, [&](ActivityStatus& s) {
    notice_ = message;
    s.error = message;
  });
}

void Activity::reading(AppHandle& app, uint32_t done, uint32_t total) {
  change(app, [&](ActivityStatus& s) {
    if (done < total) {
      s.read_done = done;
      s.read_total = total;
    } else {
      s.read_done = 0;
      s.read_total = 0;
    }
  });
}

ActivityStatus Activity::status() const {
  std::lock_guard lock(m_);
  return value_;
}

}  // namespace tavix_app
