#include "platform/fs_watcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tavix_platform {

namespace fs = std::filesystem;

// Only changes: opening or reading files (our own scans) must not wake us.
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                           IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// A watched directory: where it hangs in the tree, by its parent's watch and
// its own name, so no whole path is ever kept.
struct Node {
  int parent = -1;
  std::string name;
  size_t depth = 0;
};

struct FsWatcher::Shared {
  int inotify_fd = -1;
  int stop_fd = -1;
  Handler handler;
  Options options;
  std::string root;
  std::mutex m;  // held while the handler runs, so the destructor can cut it off
  bool stopped = false;
  std::atomic<bool> alive{true};
  std::atomic<size_t> count{0};
  int root_wd = -1;
  std::unordered_map<int, Node> dirs;  // the watch thread's own after start
  std::mutex notice_m;
  bool noticed = false;

  ~Shared() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  void notice(const std::string& reason) {
    {
      std::lock_guard lock(notice_m);
      if (noticed) return;
      noticed = true;
    }
    if (!options.notice) return;
    try {
      options.notice(reason);
    } catch (...) {
      // The listener's failures are its own.
    }
  }
};

namespace {

std::string limit_reason() {
  return "the system's limit on watched folders was reached (raise fs.inotify.max_user_watches)";
}

enum class Added { Watched, Known, OutOfWatches, Failed };

// Watches the directory open as `fd`; `wd` is set when it is watched now. A
// directory met again keeps its place unless it `moved` there.
Added watch_fd(FsWatcher::Shared& s, int fd, int parent, std::string_view name, size_t depth, bool moved, int& wd) {
  if (s.options.max_watches && s.dirs.size() >= s.options.max_watches) return Added::OutOfWatches;
  char handle[40];
  std::snprintf(handle, sizeof handle, "/proc/self/fd/%d", fd);
  wd = ::inotify_add_watch(s.inotify_fd, handle, kMask);
  if (wd < 0) return errno == ENOSPC ? Added::OutOfWatches : Added::Failed;
  auto [it, fresh] = s.dirs.try_emplace(wd, Node{parent, std::string(name), depth});
  if (!fresh) {
    // Met again: moved within the tree, or reached twice (a bind mount,
    // which is not entered again).
    if (moved && wd != s.root_wd) it->second = Node{parent, std::string(name), depth};
    return Added::Known;
  }
  s.count = s.dirs.size();
  return Added::Watched;
}

// Watches every directory below the open directory `top` (taken over), depth
// first and without recursion; at most max_depth + 1 listings are open at
// once. Those at the deepest level are listed only to tell whether anything
// lies beyond.
void add_tree(FsWatcher::Shared& s, int top, int top_wd, size_t top_depth) {
  struct Frame {
    DIR* dir;
    int wd;
    size_t depth;
  };
  std::vector<Frame> stack;
  DIR* d = ::fdopendir(top);
  if (!d) {
    ::close(top);
    return;
  }
  stack.push_back({d, top_wd, top_depth});
  while (!stack.empty()) {
    Frame f = stack.back();
    dirent* e = ::readdir(f.dir);
    if (!e) {
      ::closedir(f.dir);
      stack.pop_back();
      continue;
    }
    if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (f.depth + 1 > s.options.max_depth) {
      s.notice(too_deep_reason(s.options.max_depth));
      continue;
    }
    // Links, vanished and unreadable entries fail here and are passed over.
    int fd = ::openat(::dirfd(f.dir), e->d_name, kDirFlags);
    if (fd < 0) continue;
    int wd = -1;
    Added a = watch_fd(s, fd, f.wd, e->d_name, f.depth + 1, false, wd);
    if (a == Added::OutOfWatches) {
      ::close(fd);
      s.notice(limit_reason());
      break;  // the rest would fail the same way; what is watched stays
    }
    if (a != Added::Watched) {
      ::close(fd);
      continue;
    }
    DIR* sub = ::fdopendir(fd);
    if (!sub) {
      ::close(fd);
      continue;
    }
    stack.push_back({sub, wd, f.depth + 1});
  }
  for (Frame& f : stack) ::closedir(f.dir);
}

// Opens a watched directory by walking its names down from the root: no
// path longer than one name is ever used below the root.
int open_watched(FsWatcher::Shared& s, int wd) {
  std::vector<const std::string*> names;
  for (int at = wd; at != s.root_wd;) {
    auto it = s.dirs.find(at);
    if (it == s.dirs.end() || names.size() > s.options.max_depth) return -1;
    names.push_back(&it->second.name);
    at = it->second.parent;
  }
  int fd = ::open(s.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  for (auto it = names.rbegin(); fd >= 0 && it != names.rend(); ++it) {
    int next = ::openat(fd, (*it)->c_str(), kDirFlags);
    ::close(fd);
    fd = next;
  }
  return fd;
}

// A directory that appeared (created or moved in) under the watched `parent`.
void add_new(FsWatcher::Shared& s, int parent, const char* name) {
  auto p = s.dirs.find(parent);
  if (p == s.dirs.end()) return;
  size_t depth = p->second.depth + 1;
  if (depth > s.options.max_depth) {
    s.notice(too_deep_reason(s.options.max_depth));
    return;
  }
  int pfd = open_watched(s, parent);
  if (pfd < 0) return;
  int fd = ::openat(pfd, name, kDirFlags);
  ::close(pfd);
  if (fd < 0) return;
  int wd = -1;
  Added a = watch_fd(s, fd, parent, name, depth, true, wd);
  if (a == Added::OutOfWatches) s.notice(limit_reason());
  if (a != Added::Watched) {
    ::close(fd);
    return;
  }
  add_tree(s, fd, wd, depth);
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
        s->count = s->dirs.size();
        continue;
      }
      if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && ev->len > 0) add_new(*s, ev->wd, ev->name);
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

std::string too_deep_reason(size_t max_depth) {
  return "some of its folders lie more than " + std::to_string(max_depth) + " levels deep";
}

tavix_core::Result<std::unique_ptr<FsWatcher>, std::string> FsWatcher::start(const fs::path& root,
                                                                            Handler on_change, Options options) {
  auto s = std::make_shared<Shared>();
  s->handler = std::move(on_change);
  s->options = std::move(options);
  s->root = root.native();
  s->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (s->inotify_fd < 0) {
    if (errno == EMFILE) return tavix_core::fail(std::string("the system's limit on watchers was reached (raise fs.inotify.max_user_instances)"));
    return tavix_core::fail(std::string(std::strerror(errno)));
  }
  s->stop_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (s->stop_fd < 0) return tavix_core::fail(std::string(std::strerror(errno)));

  // The root is followed when it is a link; the same directory is then
  // listed through its own descriptor.
  int top = ::open(s->root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (top < 0) {
    if (errno == ENOENT) return tavix_core::fail(std::string("the folder is not there"));
    if (errno == ENOTDIR) return tavix_core::fail(std::string("it is not a folder"));
    return tavix_core::fail(std::string(std::strerror(errno)));
  }
  char handle[40];
  std::snprintf(handle, sizeof handle, "/proc/self/fd/%d", top);
  s->root_wd = ::inotify_add_watch(s->inotify_fd, handle, kMask);
  if (s->root_wd < 0) {
    int err = errno;
    ::close(top);
    if (err == ENOSPC) {
      s->notice(limit_reason());
      return tavix_core::fail(limit_reason());
    }
    return tavix_core::fail(std::string(std::strerror(err)));
  }
  s->dirs[s->root_wd] = Node{-1, {}, 0};
  s->count = 1;
  add_tree(*s, top, s->root_wd, 0);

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

size_t FsWatcher::watched() const { return shared_->count; }

}  // namespace tavix_platform
