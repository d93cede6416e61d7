// The folder watcher and the scan's walker over one chain of nested folders
// (one-letter names, so 10,000 levels are 20 KB of names): the time to start
// watching, the time to walk, and the peak memory of each run, measured in a
// child process of its own.
//
//   tavix_watch_bench [DEPTH…]      (default: 256 10000)
//
// Goal: time and memory that grow with the folders followed (at most 256
// levels), not with the square of the depth.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs_watcher.hpp"
#include "platform/walk.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Made level by level through descriptors: the whole path is far longer
// than the system takes.
bool make_chain(const fs::path& root, size_t depth) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (size_t i = 0; fd >= 0 && i < depth; ++i) {
    if (::mkdirat(fd, "d", 0700) != 0) break;
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
  }
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Taken apart the same way: the second level moves up beside the first,
// which then goes.
void remove_chain(const fs::path& root) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (;;) {
    int top = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    if (top < 0) break;
    bool deeper = ::renameat(top, "d", fd, "hold") == 0;
    ::close(top);
    ::unlinkat(fd, "d", AT_REMOVEDIR);
    if (!deeper) break;
    ::renameat(fd, "hold", fd, "d");
  }
  ::close(fd);
  ::rmdir(root.c_str());
}

struct Run {
  double watch_ms = 0, walk_ms = 0;
  size_t watched = 0, walked = 0;
  long peak_kb = 0;
  bool ok = false;
};

// What to run in the child: 0 nothing (the baseline), 1 the watcher, 2 the walk.
Run in_child(const fs::path& root, int what) {
  int pipefd[2];
  Run r;
  if (::pipe(pipefd) != 0) return r;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    Run c;
    if (what == 1) {
      auto t = Clock::now();
      auto w = tavix_platform::FsWatcher::start(root, [] {});
      c.watch_ms = ms_since(t);
      c.watched = w ? (*w)->watched() : 0;
    } else if (what == 2) {
      auto t = Clock::now();
      tavix_platform::Walker walker(root.string());
      tavix_platform::WalkItem item;
      while (walker.next(item)) ++c.walked;
      c.walk_ms = ms_since(t);
    }
    c.ok = true;
    [[maybe_unused]] ssize_t n = ::write(pipefd[1], &c, sizeof c);
    ::_exit(0);
  }
  ::close(pipefd[1]);
  if (pid < 0 || ::read(pipefd[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) r.ok = false;
  ::close(pipefd[0]);
  int status = 0;
  rusage ru{};
  if (pid > 0) ::wait4(pid, &status, 0, &ru);
  r.peak_kb = ru.ru_maxrss;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> depths;
  for (int i = 1; i < argc; ++i) depths.push_back(std::strtoul(argv[i], nullptr, 10));
  if (depths.empty()) depths = {256, 10000};
  std::printf("%8s %12s %9s %12s %9s %14s %14s\n", "depth", "watch ms", "watched", "walk ms", "walked",
              "watch peak MB", "walk peak MB");
  for (size_t depth : depths) {
    fs::path root = fs::temp_directory_path() / ("tavix-watch-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);
    if (!make_chain(root, depth)) {
      std::fprintf(stderr, "could not make %zu levels\n", depth);
      remove_chain(root);
      return 1;
    }
    Run base = in_child(root, 0), watch = in_child(root, 1), walk = in_child(root, 2);
    std::printf("%8zu %12.1f %9zu %12.1f %9zu %14.1f %14.1f\n", depth, watch.watch_ms, watch.watched, walk.walk_ms,
                walk.walked, (watch.peak_kb - base.peak_kb) / 1024.0, (walk.peak_kb - base.peak_kb) / 1024.0);
    remove_chain(root);
  }
  return 0;
}
