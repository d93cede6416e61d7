#pragma once
// The backend's one managed value: the library handle and the background
// work that keeps the library current (watchers, pipeline runs, the
// reconnect check).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/activity.hpp"
#include "core/error.hpp"
#include "index/db.hpp"
#include "index/watch.hpp"

namespace tavix_app {

class AppHandle;
using tavix_index::db::Db;
}  // namespace tavix_app

namespace tavix_analysis {
class Analysis;
}

namespace tavix_app {
using Cancel = std::shared_ptr<std::atomic<bool>>;
using Progress = std::function<void(uint32_t done, uint32_t total)>;

// The library's drivers as the pipeline calls them; set-up binds the real
// ones, tests bind fakes.
struct Drivers {
  // One folder, or every folder when none is given.
  std::function<tavix_core::Result<void, tavix_core::Error>(const std::shared_ptr<Db>&, std::optional<int64_t>,
                                                            const std::atomic<bool>&)>
      scan;
  // Reads every pending document within the application's limits.
  std::function<tavix_core::Result<void, tavix_core::Error>(const std::shared_ptr<Db>&, const std::atomic<bool>&,
                                                            const Progress&)>
      extract;
  // Starts an analysis run when analysis is on and none is running.
  std::function<void(const std::shared_ptr<Db>&, const Cancel&, const std::shared_ptr<AppHandle>&)> analyse;
};

struct AppState {
  AppState(std::shared_ptr<Db> db, std::filesystem::path data_dir, Drivers drivers);

  std::filesystem::path data_dir;
  std::shared_ptr<Db> db;
  std::shared_ptr<tavix_analysis::Analysis> analysis;  // the controller for the model folder
  std::shared_ptr<Activity> activity = std::make_shared<Activity>();
  Cancel cancel = std::make_shared<std::atomic<bool>>(false);
  Drivers drivers;

  // Watches every folder, starts one pipeline run over all of them and the
  // reconnect thread. Called once by set-up.
  void start_up(const std::shared_ptr<AppHandle>& app);
  // Starts (or restarts) the watcher of one folder; a watcher that cannot
  // start is left to the reconnect check.
  void watch(const std::shared_ptr<AppHandle>& app, int64_t folder_id);
  void unwatch(int64_t folder_id);
  bool watched(int64_t folder_id);
  // Scan, read, analyse on a thread of its own; returns at once.
  void pipeline(const std::shared_ptr<AppHandle>& app, std::optional<int64_t> folder_id);

  // Folders that were reachable and are not any more.
  std::vector<int64_t> lost();
  // Folders that are back, or that have no watcher, and can be listed now.
  std::vector<int64_t> reconnected();

 private:
  std::mutex watchers_m_;
  std::map<int64_t, tavix_index::watch::Watch> watchers_;
  std::map<int64_t, uint64_t> epochs_;  // bumped by unwatch
};

// One pass of the reconnect check (the thread runs one every 5 s); `seen`
// holds the folders whose return was already acted on.
void reconnect_pass(const std::shared_ptr<AppHandle>& app, std::vector<int64_t>& seen);
void reconnect_check(const std::shared_ptr<AppHandle>& app);

// Whether a folder's directory can be listed now.
bool can_list(const std::string& path);

}  // namespace tavix_app
