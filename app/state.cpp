#include "app/state.hpp"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "app/app_handle.hpp"

namespace tavix_app {

namespace {

const nlohmann::ordered_json kNull = nullptr;

void changed(AppHandle& app) { app.emit("library-changed", kNull); }

}  // namespace

bool can_list(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return false;
  ::closedir(d);
  return true;
}

AppState::AppState(std::shared_ptr<Db> db_, std::filesystem::path dir, Drivers d)
    : data_dir(std::move(dir)), db(std::move(db_)), drivers(std::move(d)) {}

void AppState::start_up(const std::shared_ptr<AppHandle>& app) {
  if (auto folders = db->folders()) {
    for (const auto& f : *folders) watch(app, f.id);
  }
  pipeline(app, std::nullopt);
  reconnect_check(app);
}

void AppState::watch(const std::shared_ptr<AppHandle>& app, int64_t folder_id) {
  uint64_t epoch;
  {
    std::lock_guard lock(watchers_m_);
    epoch = epochs_[folder_id];
  }
  // A watcher rescans its folder after each settled burst of changes.
  auto drivers_copy = drivers;
  auto cancel_copy = cancel;
  std::weak_ptr<AppHandle> weak = app;
  // Told once when part of the folder cannot be watched.
  tavix_platform::FsWatcher::Options options;
  if (auto folder = db->folder(folder_id)) {
    options.notice = [weak, activity = activity, path = folder->first](const std::string& reason) {
      if (auto app = weak.lock())
        activity->notice(*app, "Tavix will see changes in " + path + " only when it scans the folder again: " +
                                   reason + ".");
    };
  }
  auto w = tavix_index::watch::watch_folder_with(
      db, folder_id, [drivers_copy, cancel_copy, weak](const std::shared_ptr<Db>& db, int64_t id) {
        static const std::atomic<bool> never{false};
        if (!drivers_copy.scan(db, id, never)) return;
        (void)drivers_copy.extract(db, never, [](uint32_t, uint32_t) {});
        if (auto app = weak.lock()) {
          changed(*app);
          drivers_copy.analyse(db, cancel_copy, app);
        }
      },
      std::move(options));
  if (!w) return;
  std::lock_guard lock(watchers_m_);
  // Unwatched while it started (the folder is being removed): it must not
  // outlive the folder.
  if (epochs_[folder_id] != epoch) return;
  watchers_.insert_or_assign(folder_id, std::move(*w));
}

void AppState::unwatch(int64_t folder_id) {
  std::lock_guard lock(watchers_m_);
  ++epochs_[folder_id];
  watchers_.erase(folder_id);
}

bool AppState::watched(int64_t folder_id) {
  std::lock_guard lock(watchers_m_);
  auto it = watchers_.find(folder_id);
  return it != watchers_.end() && it->second.alive();
}

void AppState::pipeline(const std::shared_ptr<AppHandle>& app, std::optional<int64_t> folder_id) {
  activity->scan_started(*app);
  auto run = [db = db, cancel = cancel, app, activity = activity, drivers = drivers, folder_id] {
    auto scanned = drivers.scan(db, folder_id, *cancel);
    if (!scanned) activity->failed(*app, "Tavix could not scan the folder: " + scanned.error().message());
    activity->scan_ended(*app);
    changed(*app);
    auto read = drivers.extract(db, *cancel, [&](uint32_t done, uint32_t total) {
      activity->reading(*app, done, total);
      if (done != 0 && done % 100 == 0) changed(*app);
    });
    if (!read) activity->failed(*app, "Tavix could not read the documents: " + read.error().message());
    activity->reading(*app, 0, 0);
    changed(*app);
    drivers.analyse(db, cancel, app);
  };
  try {
    std::thread([run = std::move(run)] {
      try {
        run();
      } catch (...) {
        // A run that fails part-way leaves what it committed; nothing else to undo.
      }
    }).detach();
  } catch (const std::system_error&) {
    activity->scan_ended(*app);
  }
}

std::vector<int64_t> AppState::lost() {
  auto folders = db->folders();
  if (!folders) return {};
  auto stats = db->folder_stats();
  std::vector<tavix_index::db::FolderStat> s = stats ? *stats : std::vector<tavix_index::db::FolderStat>{};
  std::vector<int64_t> out;
  for (const auto& f : *folders) {
    auto st = std::find_if(s.begin(), s.end(), [&](auto& x) { return x.folder_id == f.id; });
    if (st != s.end() && st->documents > 0 && !st->unavailable && !can_list(f.path)) out.push_back(f.id);
  }
  return out;
}

std::vector<int64_t> AppState::reconnected() {
  auto folders = db->folders();
  if (!folders) return {};
  auto stats = db->folder_stats();
  std::vector<tavix_index::db::FolderStat> s = stats ? *stats : std::vector<tavix_index::db::FolderStat>{};
  std::lock_guard lock(watchers_m_);
  std::vector<int64_t> out;
  for (const auto& f : *folders) {
    auto st = std::find_if(s.begin(), s.end(), [&](auto& x) { return x.folder_id == f.id; });
    bool unavailable = st != s.end() && st->unavailable;
    // A watch whose folder went away counts as no watch at all.
    auto w = watchers_.find(f.id);
    bool no_watcher = w == watchers_.end() || !w->second.alive();
    if ((unavailable || no_watcher) && can_list(f.path)) out.push_back(f.id);
  }
  return out;
}

void reconnect_pass(const std::shared_ptr<AppHandle>& app, std::vector<int64_t>& seen) {
  auto state = app->state();
  if (!state) return;  // set-up has not stored it yet: try again next pass
  auto lost = state->lost();
  for (int64_t id : lost) (void)state->drivers.scan(state->db, id, *state->cancel);
  if (!lost.empty()) changed(*app);
  auto back = state->reconnected();
  std::erase_if(seen, [&](int64_t id) { return std::find(back.begin(), back.end(), id) == back.end(); });
  for (int64_t id : back) {
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
    seen.push_back(id);
    state->pipeline(app, id);
    state->watch(app, id);
  }
}

void reconnect_check(const std::shared_ptr<AppHandle>& app) {
  std::weak_ptr<AppHandle> weak = app;
  try {
    std::thread([weak] {
      std::vector<int64_t> seen;
      for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        auto app = weak.lock();
        if (!app) return;
        try {
          reconnect_pass(app, seen);
        } catch (...) {
          // One failed pass; the next one tries again.
        }
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without the thread, folders that come back wait for the next start.
  }
}

}  // namespace tavix_app
