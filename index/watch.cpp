/*
 * Watches a library folder and calls back once its changes have settled. The watcher sends empty
 * messages into a Channel, and a detached thread waits on that channel, gathers bursts and runs
 * the callback. Watch owns the watcher and closes the channel when released, which is what ends
 * the thread.
 */
#include "index/watch.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/fs_watcher.hpp"

namespace tavix_index::watch {

using tavix_core::Error;
using tavix_core::fail;

// Empty messages from the watcher to the watch thread; only their arrival counts.
struct Channel {
  std::mutex m;
  std::condition_variable cv;
  uint64_t pending = 0;
  bool sender_gone = false;

  void send() {
    {
      std::lock_guard lock(m);
      ++pending;
    }
    cv.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(m);
      sender_gone = true;
    }
    cv.notify_one();
  }
};

namespace {

constexpr auto kQuiet = std::chrono::milliseconds(400);

// Messages at 0, 300 and 600 ms lead to one callback at about 1000 ms. If the channel closes
// during the quiet period, the callback still runs once, without further waiting, and the next
// round returns.
void run(std::shared_ptr<Channel> ch, std::shared_ptr<Db> db, int64_t id, Callback callback) {
  for (;;) {
    {
      std::unique_lock lock(ch->m);
      ch->cv.wait(lock, [&] { return ch->pending > 0 || ch->sender_gone; });
      if (ch->pending == 0) return;  // the sender is gone and nothing is left
      ch->pending = 0;
      // Settle: every message restarts the quiet period.
      for (;;) {
        auto deadline = std::chrono::steady_clock::now() + kQuiet;
        bool more = ch->cv.wait_until(lock, deadline, [&] { return ch->pending > 0 || ch->sender_gone; });
        if (!more || ch->sender_gone) break;
        ch->pending = 0;
      }
      ch->pending = 0;
    }
    // Called without the channel's lock, so the watcher can go on sending; messages that arrive
    // meanwhile start another round.
    try {
      callback(db, id);
    } catch (...) {
      // The callback's failures are its own; the watch goes on.
    }
  }
}

}  // namespace

Watch::Watch(std::unique_ptr<tavix_platform::FsWatcher> w, std::shared_ptr<Channel> c)
    : watcher_(std::move(w)), channel_(std::move(c)) {}

Watch::Watch(Watch&&) noexcept = default;

Watch& Watch::operator=(Watch&& other) noexcept {
  if (this != &other) {
    // The old watch must be closed before its pointers are overwritten, or its thread would wait
    // for ever.
    release();
    watcher_ = std::move(other.watcher_);
    channel_ = std::move(other.channel_);
  }
  return *this;
}

Watch::~Watch() { release(); }

void Watch::release() {
  // The watcher first, so that nothing sends once the channel is closed.
  watcher_.reset();
  if (channel_) {
    channel_->close();
    channel_.reset();
  }
}

bool Watch::alive() const { return watcher_ && watcher_->alive(); }

tavix_core::Result<Watch, Error> watch_folder_with(std::shared_ptr<Db> db, int64_t folder_id, Callback callback,
                                                   tavix_platform::FsWatcher::Options options) {
  auto folder = db->folder(folder_id);
  if (!folder) return fail(folder.error());
  const std::string& path = folder->first;
  auto ch = std::make_shared<Channel>();
  auto watcher = tavix_platform::FsWatcher::start(path, [ch] { ch->send(); }, std::move(options));
  if (!watcher) return fail(Error::io(path, watcher.error()));
  try {
    // The thread is not joined and holds its own references to the channel and the Db. A callback
    // may therefore still run after the Watch is gone, so whatever it captures must live long
    // enough.
    std::thread(run, ch, std::move(db), folder_id, std::move(callback)).detach();
  } catch (const std::system_error&) {
    return fail(Error::io(path, "failed to spawn thread"));
  }
  return Watch(std::move(*watcher), std::move(ch));
}

}  // namespace tavix_index::watch
