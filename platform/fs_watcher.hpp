#pragma once
// A recursive folder watcher over inotify: one watch per directory, new
// subdirectories watched as they appear. It says only that something changed;
// callers rescan to learn what.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/result.hpp"

namespace tavix_platform {

class FsWatcher {
 public:
  // Called on the watcher's own thread, once for each batch of events read.
  using Handler = std::function<void()>;

  // Watches `root` (followed if it is a link) and every directory below it
  // (links below it are not followed). The error is a short reason.
  static tavix_core::Result<std::unique_ptr<FsWatcher>, std::string> start(const std::filesystem::path& root,
                                                                          Handler on_change);

  // Stops the watcher without waiting for its thread to finish; once this
  // returns the handler is not called again.
  ~FsWatcher();
  FsWatcher(const FsWatcher&) = delete;
  FsWatcher& operator=(const FsWatcher&) = delete;

  // False once the root itself was removed, moved or unmounted; the watcher
  // then reported one last change and stopped.
  bool alive() const;

  struct Shared;

 private:
  explicit FsWatcher(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace tavix_platform
