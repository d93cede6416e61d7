#include "platform/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

namespace tavix_platform {

namespace {

EntryType type_of_mode(mode_t m) {
  if (S_ISREG(m)) return EntryType::File;
  if (S_ISDIR(m)) return EntryType::Directory;
  if (S_ISLNK(m)) return EntryType::Symlink;
  return EntryType::Other;
}

std::optional<EntryType> type_of_dirent(unsigned char t) {
  switch (t) {
    case DT_REG: return EntryType::File;
    case DT_DIR: return EntryType::Directory;
    case DT_LNK: return EntryType::Symlink;
    case DT_UNKNOWN: return std::nullopt;
    default: return EntryType::Other;
  }
}

std::string join(const std::string& dir, const char* name) {
  std::string p;
  size_t n = std::strlen(name);
  p.reserve(dir.size() + 1 + n);
  p = dir;
  if (p.empty() || p.back() != '/') p += '/';
  p.append(name, n);
  return p;
}

size_t last_name_pos(const std::string& p) {
  size_t end = p.size();
  while (end > 1 && p[end - 1] == '/') --end;
  size_t slash = p.rfind('/', end == 0 ? 0 : end - 1);
  return slash == std::string::npos ? 0 : slash + 1;
}

// One entry read ahead from a listing that had to be closed.
struct Buffered {
  bool error = false;
  int code = 0;
  std::string name;
  unsigned char d_type = DT_UNKNOWN;
};

struct Frame {
  DIR* dir = nullptr;
  std::deque<Buffered> ahead;  // used once `dir` was closed
  std::string path;
  size_t depth = 0;
  bool done = false;
};

}  // namespace

int open_directory(const DirOpen& d) {
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (d.root ? 0 : O_NOFOLLOW);
  int fd = d.parent_fd >= 0 ? ::openat(d.parent_fd, d.name, flags) : ::open(d.path.c_str(), flags);
  return fd >= 0 ? fd : -errno;
}

bool can_list(const std::string& path, const DirOpener& opener) {
  DirOpen d{-1, path.c_str(), path, true};
  int fd = opener ? opener(d) : open_directory(d);
  if (fd < 0) return false;
  // The listing must start too, not just the open.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  ::closedir(dir);
  return true;
}

struct Walker::State {
  std::string root;
  DirOpener opener;
  bool root_pending = true;
  // The directory yielded last, entered on the next call unless skipped.
  bool descend = false;
  std::string descend_path;
  size_t descend_name_pos = 0;
  size_t descend_depth = 0;
  std::vector<Frame> stack;
  size_t open = 0;

  int open_dir(int parent_fd, const char* name, const std::string& path, bool is_root) {
    DirOpen d{parent_fd, name, path, is_root};
    return opener ? opener(d) : open_directory(d);
  }

  void close_frame(Frame& f) {
    if (f.dir) {
      ::closedir(f.dir);
      f.dir = nullptr;
      --open;
    }
  }

  // Reads the rest of the oldest open listing into memory and closes it.
  void spill_oldest() {
    for (Frame& f : stack) {
      if (!f.dir) continue;
      for (;;) {
        errno = 0;
        dirent* e = ::readdir(f.dir);
        if (!e) {
          if (errno != 0) f.ahead.push_back({true, errno, {}, DT_UNKNOWN});
          break;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        f.ahead.push_back({false, 0, e->d_name, e->d_type});
      }
      close_frame(f);
      return;
    }
  }

  // Enters the pending directory; false with `out` set to an error item.
  bool enter(WalkItem& out) {
    descend = false;
    bool is_root = descend_depth == 0;
    if (open >= kMaxOpen) spill_oldest();
    int parent_fd = -1;
    if (!is_root && !stack.empty() && stack.back().dir) parent_fd = ::dirfd(stack.back().dir);
    const char* name = parent_fd >= 0 ? descend_path.c_str() + descend_name_pos : descend_path.c_str();
    int fd = open_dir(parent_fd, name, descend_path, is_root);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
      int code = fd >= 0 ? errno : -fd;
      if (fd >= 0) ::close(fd);
      out = WalkItem{};
      out.is_error = true;
      out.path = std::move(descend_path);
      out.name_pos = descend_name_pos;
      out.depth = descend_depth;
      out.error_code = code;
      return false;
    }
    ++open;
    Frame f;
    f.dir = dir;
    f.path = std::move(descend_path);
    f.depth = descend_depth;
    stack.push_back(std::move(f));
    return true;
  }

  // The next raw entry of the top listing; false when it is exhausted.
  bool read_top(Buffered& b) {
    Frame& f = stack.back();
    if (f.done) return false;
    if (f.dir) {
      for (;;) {
        errno = 0;
        dirent* e = ::readdir(f.dir);
        if (!e) {
          if (errno == 0) return false;
          b = {true, errno, {}, DT_UNKNOWN};
          return true;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        b = {false, 0, e->d_name, e->d_type};
        return true;
      }
    }
    if (f.ahead.empty()) return false;
    b = std::move(f.ahead.front());
    f.ahead.pop_front();
    return true;
  }
};

Walker::Walker(std::string root, DirOpener opener) : s_(std::make_unique<State>()) {
  s_->root = std::move(root);
  s_->opener = std::move(opener);
}

Walker::~Walker() {
  for (Frame& f : s_->stack) s_->close_frame(f);
}

size_t Walker::open_listings() const { return s_->open; }

void Walker::skip_contents() { s_->descend = false; }

bool Walker::next(WalkItem& out) {
  State& s = *s_;
  if (s.root_pending) {
    s.root_pending = false;
    out = WalkItem{};
    out.path = s.root;
    out.name_pos = last_name_pos(s.root);
    struct stat st;
    if (::stat(s.root.c_str(), &st) != 0) {
      out.is_error = true;
      out.error_code = errno;
      return true;
    }
    out.type = type_of_mode(st.st_mode);
    if (out.type == EntryType::Directory) {
      s.descend = true;
      s.descend_path = s.root;
      s.descend_name_pos = out.name_pos;
      s.descend_depth = 0;
    }
    return true;
  }
  if (s.descend && !s.enter(out)) return true;
  while (!s.stack.empty()) {
    Buffered b;
    if (!s.read_top(b)) {
      s.close_frame(s.stack.back());
      s.stack.pop_back();
      continue;
    }
    Frame& f = s.stack.back();
    out = WalkItem{};
    if (b.error) {
      // A listing that fails part-way is given up; the directory is the
      // error's path, so what lies below it is known to be uncertain.
      s.close_frame(f);
      f.done = true;
      f.ahead.clear();
      out.is_error = true;
      out.path = f.path;
      out.name_pos = last_name_pos(f.path);
      out.depth = f.depth;
      out.error_code = b.code;
      return true;
    }
    out.path = join(f.path, b.name.c_str());
    out.name_pos = out.path.size() - b.name.size();
    out.depth = f.depth + 1;
    auto t = type_of_dirent(b.d_type);
    if (!t) {
      struct stat st;
      int r = f.dir ? ::fstatat(::dirfd(f.dir), b.name.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                    : ::lstat(out.path.c_str(), &st);
      if (r != 0) {
        out.is_error = true;
        out.error_code = errno;
        return true;
      }
      t = type_of_mode(st.st_mode);
    }
    out.type = *t;
    if (out.type == EntryType::Directory && out.depth > kMaxDepth) {
      out.too_deep = true;
    } else if (out.type == EntryType::Directory) {
      s.descend = true;
      s.descend_path = out.path;
      s.descend_name_pos = out.name_pos;
      s.descend_depth = out.depth;
    }
    return true;
  }
  return false;
}

}  // namespace tavix_platform
