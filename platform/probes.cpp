#include "platform/probes.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <glib.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>

namespace tavix_platform {

namespace {

EntryType type_of_mode(uint32_t m) {
  if (S_ISREG(m)) return EntryType::File;
  if (S_ISDIR(m)) return EntryType::Directory;
  if (S_ISLNK(m)) return EntryType::Symlink;
  return EntryType::Other;
}

std::mutex probe_mu;
std::shared_ptr<const OnlineOnlyProbe> probe;  // guarded by probe_mu
std::atomic<bool> has_probe{false};

bool same_file(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string parent_of(const std::string& p) {
  size_t end = p.size();
  while (end > 1 && p[end - 1] == '/') --end;
  size_t slash = p.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

std::string_view last_name(const std::string& p) {
  size_t end = p.size();
  while (end > 1 && p[end - 1] == '/') --end;
  size_t slash = p.rfind('/', end - 1);
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  return std::string_view(p).substr(start, end - start);
}

}  // namespace

int64_t whole_seconds(int64_t sec, int64_t nsec) {
  // Normalise first: the seconds of a time before the epoch are the floor
  // only when the nanoseconds are in [0, 1e9).
  constexpr int64_t kBillion = 1'000'000'000;
  int64_t carry = nsec / kBillion;
  if (nsec % kBillion < 0) --carry;
  return sec + carry;
}

tavix_core::Result<Metadata, int> read_metadata(const std::string& path, bool follow_links) {
  struct statx sx;
  int flags = AT_STATX_SYNC_AS_STAT | (follow_links ? 0 : AT_SYMLINK_NOFOLLOW);
  unsigned mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME;
  if (::statx(AT_FDCWD, path.c_str(), flags, mask, &sx) != 0) return tavix_core::fail(errno);
  Metadata m;
  m.type = (sx.stx_mask & STATX_TYPE) ? type_of_mode(sx.stx_mode) : EntryType::Other;
  m.size = (sx.stx_mask & STATX_SIZE) ? sx.stx_size : 0;
  if (sx.stx_mask & STATX_MTIME) m.modified = whole_seconds(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
  if (sx.stx_mask & STATX_BTIME) m.created = whole_seconds(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
  m.online_only = is_online_only(path);
  return m;
}

bool is_lock_or_temp(std::string_view name) {
  if (name.size() >= 2 && name.substr(0, 2) == "~$") return true;
  if (name.size() >= 7 && name.substr(0, 7) == ".~lock.") return true;
  if (name.size() >= 4) {
    std::string_view tail = name.substr(name.size() - 4);
    std::string lower(tail);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == ".tmp") return true;
  }
  return false;
}

void set_online_only_probe(OnlineOnlyProbe p) {
  std::lock_guard<std::mutex> g(probe_mu);
  if (p) {
    probe = std::make_shared<const OnlineOnlyProbe>(std::move(p));
    has_probe.store(true);
  } else {
    probe.reset();
    has_probe.store(false);
  }
}

bool is_online_only(const std::string& path) {
  if (!has_probe.load(std::memory_order_acquire)) return false;
  std::shared_ptr<const OnlineOnlyProbe> p;
  {
    std::lock_guard<std::mutex> g(probe_mu);
    p = probe;
  }
  return p && (*p)(path);
}

bool is_trash_name(std::string_view name) {
  if (name == ".Trash") return true;
  constexpr std::string_view kPrefix = ".Trash-";
  if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) return false;
  for (char c : name.substr(kPrefix.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

bool is_mount_top(const std::string& dir) {
  struct stat here, up;
  if (::stat(dir.c_str(), &here) != 0) return false;
  std::string parent = dir + "/..";
  if (::stat(parent.c_str(), &up) != 0) return false;
  return here.st_dev != up.st_dev || here.st_ino == up.st_ino;
}

bool is_trash_folder(const std::string& dir, const std::string& user_trash) {
  std::string_view name = last_name(dir);
  if (name == "Trash" && !user_trash.empty() && same_file(dir, user_trash)) return true;
  return is_trash_name(name) && is_mount_top(parent_of(dir));
}

bool is_trash_folder(const std::string& dir) {
  static const std::string user_trash = std::string(g_get_user_data_dir()) + "/Trash";
  return is_trash_folder(dir, user_trash);
}

}  // namespace tavix_platform
