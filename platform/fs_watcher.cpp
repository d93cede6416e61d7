#include "platform/fs_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tavix_platform {

namespace fs = std::filesystem;

// Only changes: opening or reading files (our own scans) must not wake us.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                           IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

struct FsWatcher::Shared {
  int inotify_fd = -1;
  int stop_fd = -1;
  Handler handler;
  std::mutex m;  // held while the handler runs, so the destructor can cut it off
  bool stopped = false;
  std::atomic<bool> alive{true};
  int root_wd = -1;
  std::unordered_map<int, fs::path> dirs;  // the watch thread's own after start

  ~Shared() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }
};

namespace {

std::string limit_reason() {
  return "the system's limit on watched folders was reached (raise fs.inotify.max_user_watches)";
}

// Adds one watch; false only when the system ran out of watches.
bool add_one(FsWatcher::Shared& s, const fs::path& dir, bool follow, std::string* error) {
  uint32_t mask = kMask | (follow ? 0 : IN_DONT_FOLLOW);
  int wd = ::inotify_add_watch(s.inotify_fd, dir.c_str(), mask);
  if (wd < 0) {
    if (errno == ENOSPC) {
      if (error) *error = limit_reason();
      return false;
    }
    if (error) *error = std::strerror(errno);
    return true;  // a folder that vanished or cannot be read is passed over
  }
  s.dirs[wd] = dir;
  return true;
}

// Watches every directory below `top`, iteratively; false when out of watches.
bool add_tree(FsWatcher::Shared& s, const fs::path& top, std::string* error) {
  std::error_code ec;
  fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code tec;
    if (it->is_directory(tec) && !it->is_symlink(tec)) {
      if (!add_one(s, it->path(), false, error)) return false;
    }
  }
  return true;
}

void run(std::shared_ptr<FsWatcher::Shared> s) {
  std::vector<char> buf(65536);
  pollfd fds[2] = {{s->inotify_fd, POLLIN, 0}, {s->stop_fd, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    ssize_t n = ::read(s->inotify_fd, buf.data(), buf.size());
    if (n <= 0) {
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return;
    }
    bool root_gone = false;
    for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      auto* ev = reinterpret_cast<inotify_event*>(buf.data() + off);
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) continue;  // a change is reported below anyway
      if (ev->wd == s->root_wd && (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) {
        root_gone = true;
        continue;
      }
      if (ev->mask & IN_IGNORED) {
        s->dirs.erase(ev->wd);
        continue;
      }
      if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && ev->len > 0) {
        auto parent = s->dirs.find(ev->wd);
        if (parent != s->dirs.end()) {
          fs::path sub = parent->second / ev->name;
          if (add_one(*s, sub, false, nullptr)) add_tree(*s, sub, nullptr);
        }
      }
    }
    {
      std::lock_guard lock(s->m);
      if (s->stopped) return;
      if (root_gone) s->alive = false;
      try {
        s->handler();
      } catch (...) {
        // The handler's failures are its own; the watch goes on.
      }
    }
    if (root_gone) return;
  }
}

}  // namespace

tavix_core::Result<std::unique_ptr<FsWatcher>, std::string> FsWatcher::start(const fs::path& root,
                                                                            Handler on_change) {
  auto s = std::make_shared<Shared>();
  s->handler = std::move(on_change);
  s->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (s->inotify_fd < 0) {
    if (errno == EMFILE) return tavix_core::fail(std::string("the system's limit on watchers was reached (raise fs.inotify.max_user_instances)"));
    return tavix_core::fail(std::string(std::strerror(errno)));
  }
  s->stop_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (s->stop_fd < 0) return tavix_core::fail(std::string(std::strerror(errno)));

  s->root_wd = ::inotify_add_watch(s->inotify_fd, root.c_str(), kMask);
  if (s->root_wd < 0) {
    if (errno == ENOSPC) return tavix_core::fail(limit_reason());
    if (errno == ENOENT) return tavix_core::fail(std::string("the folder is not there"));
    if (errno == ENOTDIR) return tavix_core::fail(std::string("it is not a folder"));
    return tavix_core::fail(std::string(std::strerror(errno)));
  }
  s->dirs[s->root_wd] = root;
  std::string error;
  if (!add_tree(*s, root, &error)) return tavix_core::fail(error);

  try {
    std::thread(run, s).detach();
  } catch (const std::system_error&) {
    return tavix_core::fail(std::string("failed to spawn thread"));
  }
  return std::unique_ptr<FsWatcher>(new FsWatcher(std::move(s)));
}

FsWatcher::~FsWatcher() {
  {
    std::lock_guard lock(shared_->m);
    shared_->stopped = true;
  }
  uint64_t one = 1;
  [[maybe_unused]] ssize_t w = ::write(shared_->stop_fd, &one, sizeof one);
}

bool FsWatcher::alive() const { return shared_->alive; }

}  // namespace tavix_platform
