#pragma once
// A recursive folder watcher over inotify: one watch per directory, new
// subdirectories watched as they appear. It says only that something changed;
// callers rescan to learn what. Directories are reached by handle (a parent's
// descriptor and a name), never by whole paths, and only so deep.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "platform/walk.hpp"

namespace tavix_platform {

struct FsWatchOptions {
  // Told, at most once per watcher, why part of the tree is not watched (a
  // short reason); changes there are then found only by rescans.
  std::function<void(const std::string& reason)> notice;
  // Levels below the root that are watched, as deep as the scan walks.
  size_t max_depth = Walker::kMaxDepth;
  // Watches this watcher may hold, beside the system's own limit (0: none).
  size_t max_watches = 0;
};

class FsWatcher {
 public:
  // Called on the watcher's own thread, once for each batch of events read.
  using Handler = std::function<void()>;
  using Options = struct FsWatchOptions;

  // Watches `root` (followed if it is a link) and every directory below it
  // (links below it are not followed). The error is a short reason. Running
  // out of watches part-way is no error: what could be watched stays watched.
  static tavix_core::Result<std::unique_ptr<FsWatcher>, std::string> start(const std::filesystem::path& root,
                                                                          Handler on_change, Options options = {});

  // Stops the watcher without waiting for its thread to finish; once this
  // returns the handler is not called again.
  ~FsWatcher();
  FsWatcher(const FsWatcher&) = delete;
  FsWatcher& operator=(const FsWatcher&) = delete;

  // False once the root itself was removed, moved or unmounted; the watcher
  // then reported one last change and stopped.
  bool alive() const;

  // Directories watched right now (for tests of the bounds).
  size_t watched() const;

  struct Shared;

 private:
  explicit FsWatcher(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
  std::shared_ptr<Shared> shared_;
};

// Why a tree deeper than the watcher follows is not watched below that depth.
std::string too_deep_reason(size_t max_depth);

}  // namespace tavix_platform
