#include "index/scan.hpp"

#include <blake3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "core/file.hpp"
#include "core/owned_fd.hpp"
#include "core/text.hpp"
#include "platform/probes.hpp"

namespace tavix_index::scan {

using db::Change;
using db::Known;
using db::NewFile;
using db::StateChange;
using tavix_core::fail;
using tavix_core::file::DocKind;
using tavix_core::file::FileState;
using tavix_platform::EntryType;

namespace {

std::string hex(const uint8_t* d, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[d[i] >> 4];
    s += kDigits[d[i] & 15];
  }
  return s;
}

std::optional<std::string> hash_with(const std::string& path, std::vector<uint8_t>& buf) {
  int fd = tavix_core::open_regular(path.c_str());
  if (fd < 0) return std::nullopt;
  blake3_hasher h;
  blake3_hasher_init(&h);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    blake3_hasher_update(&h, buf.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  uint8_t out[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&h, out, BLAKE3_OUT_LEN);
  return hex(out, BLAKE3_OUT_LEN);
}

// Path components, as the error-root test compares them.
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  if (!p.empty() && p[0] == '/') out.push_back("/");
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view part = p.substr(i, j - i);
    if (!part.empty() && !(part == "." && !out.empty())) out.push_back(part);
    i = j + 1;
  }
  return out;
}

bool under(const std::vector<std::string_view>& path, const std::vector<std::string_view>& root) {
  if (root.size() > path.size()) return false;
  for (size_t i = 0; i < root.size(); ++i)
    if (path[i] != root[i]) return false;
  return true;
}

// Applies the scan's batches in order, one transaction each, on a thread of
// its own, so that the next files are hashed while a batch is written. At
// most one batch waits besides the one being written.
class Writer {
 public:
  explicit Writer(db::Db& db) : db_(db) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() {
    {
      std::lock_guard<std::mutex> g(mu_);
      closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // Hands a batch over. Gives back the failure of an earlier batch, after
  // which nothing more is written.
  db::Res<void> put(std::vector<Change> batch) {
    std::unique_lock<std::mutex> g(mu_);
    changed_.wait(g, [&] { return !queued_ || failed(); });
    if (failed()) return give_failure();
    queued_ = std::move(batch);
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    changed_.notify_all();
    return {};
  }

  // Waits until every batch handed over is written; the first failure.
  db::Res<void> drain() {
    std::unique_lock<std::mutex> g(mu_);
    changed_.wait(g, [&] { return (!queued_ && !busy_) || failed(); });
    if (failed()) return give_failure();
    return {};
  }

 private:
  bool failed() const { return error_ || thrown_; }

  db::Res<void> give_failure() {
    if (thrown_) std::rethrow_exception(thrown_);
    return fail(*error_);
  }

  void loop() {
    std::unique_lock<std::mutex> g(mu_);
    for (;;) {
      changed_.wait(g, [&] { return queued_ || closing_; });
      if (!queued_) return;
      std::vector<Change> batch = std::move(*queued_);
      queued_.reset();
      busy_ = true;
      changed_.notify_all();
      g.unlock();
      std::optional<tavix_core::Error> error;
      std::exception_ptr thrown;
      try {
        if (auto r = db_.apply(std::move(batch)); !r) error = r.error();
      } catch (...) {
        thrown = std::current_exception();
      }
      g.lock();
      busy_ = false;
      if (error) error_ = std::move(error);
      if (thrown) thrown_ = thrown;
      changed_.notify_all();
      if (failed()) {
        queued_.reset();
        return;
      }
    }
  }

  db::Db& db_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::optional<std::vector<Change>> queued_;
  bool busy_ = false;
  bool closing_ = false;
  std::optional<tavix_core::Error> error_;
  std::exception_ptr thrown_;
  std::thread thread_;  // started by the first batch handed over
};

class Scan {
 public:
  Scan(db::Db& db, int64_t folder_id, bool fetch_cloud) : db_(db), folder_id_(folder_id), fetch_cloud_(fetch_cloud) {}

  db::Res<ScanReport> run(const std::string& root, const std::atomic<bool>& cancel,
                          const tavix_platform::DirOpener& open_dir) {
    auto known = db_.known_files(folder_id_);
    if (!known) return fail(known.error());
    known_ = std::move(*known);
    seen_.reserve(known_.size());

    tavix_platform::Walker walker(root, open_dir);
    tavix_platform::WalkItem item;
    while (walker.next(item)) {
      if (cancel.load(std::memory_order_relaxed)) {
        if (auto r = flush(true); !r) return fail(r.error());
        report_.missing = 0;
        return report_;
      }
      if (batch_.size() >= kBatch)
        if (auto r = flush(); !r) return fail(r.error());
      if (item.is_error) {
        if (!item.path.empty()) error_roots_.push_back(item.path);
        ++report_.unreadable;
        continue;
      }
      if (item.type == EntryType::Directory) {
        if (item.too_deep) {
          // What was recorded below it is kept, as below an unreadable folder.
          error_roots_.push_back(tavix_core::text::lossy_utf8(item.path));
          ++report_.too_deep;
        } else if (tavix_platform::is_trash_folder(item.path)) {
          walker.skip_contents();
        }
        continue;
      }
      if (item.type != EntryType::File) continue;
      if (auto r = file(item); !r) return fail(r.error());
    }

    mark_vanished();
    if (auto r = flush(true); !r) return fail(r.error());
    return report_;
  }

 private:
  db::Res<void> file(const tavix_platform::WalkItem& item) {
    // The stored path keeps the name's bytes as the file system has them: two
    // names that are not valid UTF-8 must stay two rows, and every later call
    // on the file must reach it. Only the display name is made valid text.
    std::string name = tavix_core::text::lossy_utf8(item.name());
    if (tavix_platform::is_lock_or_temp(name)) return {};
    const std::string& path = item.path;
    DocKind kind = tavix_core::file::kind_from_path(std::string_view(tavix_core::text::lossy_utf8(path)));
    if (kind == DocKind::Other) return {};
    auto md = tavix_platform::read_metadata(item.path, false);
    if (!md) {
      ++report_.unreadable;
      return {};
    }
    // Replaced by something else since it was listed: not a document now.
    if (md->type != EntryType::File) return {};
    seen_.insert(path);

    bool may_read = !md->online_only || fetch_cloud_;
    FileState state = may_read ? FileState::Ok : FileState::NotDownloaded;
    NewFile f{folder_id_, path, std::move(name), static_cast<int64_t>(md->size), kind, md->created, md->modified,
              std::nullopt, state};

    auto it = known_.find(path);
    if (it == known_.end()) return write(std::move(f), item.path, may_read, report_.added);
    const Known& k = it->second;
    bool same = k.size == f.size && k.modified == f.modified && k.kind == kind;
    if (!same || (may_read && !k.hash)) return write(std::move(f), item.path, may_read, report_.updated);
    if (k.state != state) batch_.push_back(StateChange{k.id, state});
    return {};
  }

  db::Res<void> write(NewFile f, const std::string& raw_path, bool may_read, uint32_t& counter) {
    if (may_read) {
      if (buf_.empty()) buf_.assign(kHashChunk, 0);
      f.hash = hash_with(raw_path, buf_);
      if (!f.hash) {
        ++report_.unreadable;
        return {};
      }
    }
    batch_.push_back(std::move(f));
    if (batch_.size() >= kBatch)
      if (auto r = flush(); !r) return r;
    ++counter;
    return {};
  }

  void mark_vanished() {
    std::vector<std::vector<std::string_view>> roots;
    roots.reserve(error_roots_.size());
    for (const std::string& r : error_roots_) roots.push_back(components(r));
    for (const auto& [path, k] : known_) {
      if (k.state == FileState::Missing || seen_.count(path)) continue;
      if (!roots.empty()) {
        auto parts = components(path);
        bool kept = false;
        for (const auto& r : roots)
          if (under(parts, r)) {
            kept = true;
            break;
          }
        if (kept) continue;
      }
      batch_.push_back(StateChange{k.id, FileState::Missing});
      ++report_.missing;
    }
  }

  // Hands the batch to the writer; the last one of the scan is written at
  // once (on this thread when it is the only one) and waited for.
  db::Res<void> flush(bool last = false) {
    std::vector<Change> out;
    out.swap(batch_);
    if (last && !started_) {
      if (out.empty()) return {};
      return db_.apply(std::move(out));
    }
    if (!out.empty()) {
      started_ = true;
      if (auto r = writer_.put(std::move(out)); !r) return r;
    }
    if (last) return writer_.drain();
    return {};
  }

  db::Db& db_;
  int64_t folder_id_;
  bool fetch_cloud_;
  std::map<std::string, Known> known_;
  std::unordered_set<std::string> seen_;
  std::vector<std::string> error_roots_;
  std::vector<Change> batch_;
  std::vector<uint8_t> buf_;
  ScanReport report_;
  Writer writer_{db_};
  bool started_ = false;  // a batch went to the writer
};

}  // namespace

std::optional<std::string> content_hash(const std::string& path) {
  std::vector<uint8_t> buf(kHashChunk, 0);
  return hash_with(path, buf);
}

db::Res<ScanReport> scan_folder(db::Db& db, int64_t folder_id, const std::atomic<bool>& cancel,
                                const tavix_platform::DirOpener& open_dir) {
  auto folder = db.folder(folder_id);
  if (!folder) return fail(folder.error());
  const auto& [root, fetch_cloud] = *folder;
  if (!tavix_platform::can_list(root, open_dir)) {
    if (auto r = db.mark_unavailable(folder_id); !r) return fail(r.error());
    return ScanReport{};
  }
  Scan job(db, folder_id, fetch_cloud);
  return job.run(root, cancel, open_dir);
}

db::Res<std::vector<std::pair<int64_t, ScanReport>>> scan_all(db::Db& db, const std::atomic<bool>& cancel) {
  auto folders = db.folders();
  if (!folders) return fail(folders.error());
  std::vector<std::pair<int64_t, ScanReport>> out;
  for (const db::Folder& f : *folders) {
    if (cancel.load(std::memory_order_relaxed)) break;
    auto r = scan_folder(db, f.id, cancel);
    if (!r) return fail(r.error());
    out.emplace_back(f.id, *r);
  }
  return out;
}

}  // namespace tavix_index::scan
