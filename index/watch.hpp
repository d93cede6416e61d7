#pragma once
// Following a library folder's changes: a recursive watcher plus a thread
// that lets each burst of events settle for 400 ms, then calls back once.

#include <cstdint>
#include <functional>
#include <memory>

#include "index/db.hpp"
#include "platform/fs_watcher.hpp"

namespace tavix_index::watch {

using tavix_index::db::Db;

// Called on the watch's own thread, never twice at once for one watch.
using Callback = std::function<void(const std::shared_ptr<Db>&, int64_t folder_id)>;

struct Channel;

// The live watch of one folder; dropping it ends the watcher and its thread
// (a burst still settling gets its one last call first).
class Watch {
 public:
  Watch(Watch&&) noexcept;
  Watch& operator=(Watch&&) noexcept;
  ~Watch();

  // False once the folder itself went away (removed, moved, unmounted): the
  // owner should watch it again when it is back.
  bool alive() const;

 private:
  friend tavix_core::Result<Watch, tavix_core::Error> watch_folder_with(std::shared_ptr<Db>, int64_t, Callback,
                                                                        tavix_platform::FsWatcher::Options);
  Watch(std::unique_ptr<tavix_platform::FsWatcher> w, std::shared_ptr<Channel> c);
  void release();
  std::unique_ptr<tavix_platform::FsWatcher> watcher_;
  std::shared_ptr<Channel> channel_;
};

// `options` bound the watcher; its notice hears, once, why part of the folder
// is not watched (out of watches, too deep).
tavix_core::Result<Watch, tavix_core::Error> watch_folder_with(std::shared_ptr<Db> db, int64_t folder_id,
                                                               Callback callback,
                                                               tavix_platform::FsWatcher::Options options = {});

}  // namespace tavix_index::watch
