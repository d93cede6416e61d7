#pragma once
// The handle of the library database: one writing SQLite connection behind one
// non-recursive lock, shared by std::shared_ptr. Every method takes the lock
// for its own run and releases it when it returns; the methods are spread
// over several files by topic (db.cpp, folders.cpp, files.cpp, browse.cpp,
// search.cpp, extraction.cpp). The browse, search and count reads run on a
// small pool of read connections instead (the database is in WAL mode), so
// they never queue behind the writer.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/file.hpp"
#include "index/sqlite.hpp"
#include "index/dups.hpp"
#include "index/tags.hpp"
#include "index/trees.hpp"
#include "index/undo.hpp"

namespace tavix_index::query {
struct Query;
}
namespace tavix_index::search {
struct Hit;
}
namespace tavix_index::extract {
struct Outcome;
}

namespace tavix_index::db {

using tavix_core::file::DocKind;
using tavix_core::file::FileRecord;
using tavix_core::file::FileState;

// One file as the scanner found it.
struct NewFile {
  int64_t folder_id = 0;
  std::string path;
  std::string name;
  int64_t size = 0;
  DocKind kind = DocKind::Other;
  std::optional<int64_t> created;
  int64_t modified = 0;
  std::optional<std::string> hash;
  FileState state = FileState::Ok;
};

// One change to the file rows: a new state for a row, or an upsert by path.
struct StateChange {
  int64_t id = 0;
  FileState state = FileState::Ok;
};
using Change = std::variant<StateChange, NewFile>;

// The refusal for a folder id that has no row.
inline constexpr std::string_view kNoFolder = "That folder is no longer in the library.";

// What the database holds for one recorded path of a folder.
struct Known {
  int64_t id = 0;
  int64_t size = 0;
  int64_t modified = 0;
  std::optional<std::string> hash;
  FileState state = FileState::Ok;
  DocKind kind = DocKind::Other;
  bool operator==(const Known&) const = default;
};

struct FolderStat {
  int64_t folder_id = 0;
  uint32_t documents = 0;
  bool unavailable = false;
  bool operator==(const FolderStat&) const = default;
};

// A library folder: id, stored path, fetch_cloud.
struct Folder {
  int64_t id = 0;
  std::string path;
  bool fetch_cloud = true;
  bool operator==(const Folder&) const = default;
};

// A file waiting for extraction, as the row stood when the list was read.
struct Pending {
  int64_t id = 0;
  std::string path;
  int64_t size = 0;
  int64_t modified = 0;
  bool operator==(const Pending&) const = default;
};

class Db {
 public:
  // Opens (creating and migrating) the database file.
  static Res<std::shared_ptr<Db>> open(const std::string& path);

  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Runs f(conn) with the lock held, for the operations of other index files.
  // The lock is not re-entrant: never call a Db method from inside f.
  template <class F>
  auto with_lock(F&& f) -> decltype(f(std::declval<Conn&>())) {
    std::lock_guard<std::mutex> g(mu_);
    struct Settle {
      Db& db;
      ~Settle() { db.settle_commits(); }
    } settle{*this};
    return f(*conn_);
  }

  // Runs f(conn) on a read connection of the pool: it sees the last
  // committed library and waits neither for the writer nor for other
  // readers. A database in memory has no pool, so f runs under the lock.
  // The lock rules of with_lock hold here too.
  template <class F>
  auto with_reader(F&& f) -> decltype(f(std::declval<Conn&>())) {
    Lease lease(*this);
    if (!lease.conn) return with_lock(std::forward<F>(f));
    return f(*lease.conn);
  }

  // While one lives, the reads of this thread belong to one request of
  // the given generation of the browse list. A newer generation stops the
  // statements of older ones (they fail as interrupted); 0 is never stopped.
  class Generation {
   public:
    Generation(Db& db, uint64_t gen);
    ~Generation();
    Generation(const Generation&) = delete;
    Generation& operator=(const Generation&) = delete;

   private:
    uint64_t before_;
  };
  // The newest generation seen.
  uint64_t generation() const { return latest_gen_.load(); }

  // The writer's commits, counted: odd while one is under way. Read
  // transactions begun while it keeps one even value all see one library.
  uint64_t commit_mark() const { return commits_.load(); }

  // Runs a read of the caller's transaction in n parts at once: part(c, i, n)
  // for i from 1 on an idle read connection and thread each, in a read
  // transaction that sees what the caller's sees, and own(n) (the first) in the
  // caller's thread meanwhile. The caller's transaction must have begun
  // after `mark` was read. False, having run nothing, when that cannot be
  // had: no idle reader, or a commit since `mark`. A part's failure is the
  // whole read's, after every part has ended.
  using Part = std::function<Res<void>(Conn&, size_t, size_t)>;
  Res<bool> in_parts(uint64_t mark, size_t most, const Part& part, const std::function<Res<void>(size_t)>& own);
  // Libraries with at least this many documents rank a phrase in parts.
  // Tests lower it to see the parts on a small library, and may have every
  // search ranked so.
  int64_t split_from() const { return split_from_.load(); }
  bool split_every_search() const { return split_every_.load(); }
  void split_searches_from(int64_t rows, bool every_search = false) {
    split_from_.store(rows);
    split_every_.store(every_search);
  }
  // Makes gen the newest generation when it is newer, stopping the running
  // reads of older ones, without reading anything: a request announces its
  // generation when it is queued, so that the older requests queued before
  // it stop as soon as they start rather than run to the end.
  void supersede(uint64_t gen);

  // Settings.
  Res<std::optional<std::string>> setting(std::string_view key);
  Res<void> set_setting(std::string_view key, std::string_view value);

  // Folders and file rows (folders.cpp, files.cpp).
  Res<int64_t> add_folder(const std::string& path, bool fetch_cloud);
  Res<std::pair<std::string, bool>> folder(int64_t id);
  Res<std::pair<std::string, bool>> folder_info(int64_t id) { return folder(id); }
  Res<std::vector<Folder>> folders();
  Res<std::vector<FolderStat>> folder_stats();
  Res<void> remove_folder(int64_t id);
  Res<void> mark_unavailable(int64_t folder_id);
  Res<std::map<std::string, Known>> known_files(int64_t folder_id);
  Res<void> apply(std::vector<Change> changes);
  Res<FileRecord> file(int64_t id);
  Res<std::vector<std::pair<int64_t, std::string>>> paths_of(const std::vector<int64_t>& ids);
  Res<std::optional<std::string>> content_text(int64_t id);

  // Browse (browse.cpp).
  Res<std::vector<FileRecord>> files(const query::Query& q);
  Res<void> fill_copies(std::vector<FileRecord>& records);

  // Search (search.cpp).
  Res<std::vector<search::Hit>> search(const query::Query& q, uint32_t limit);

  // Extraction (extraction.cpp). The pending list also carries the size and
  // modification time the row had, and an outcome is stored only while the
  // row still has them: a file rewritten by a scan during a read keeps no
  // stale text.
  Res<std::vector<Pending>> pending_extraction();
  Res<void> store_extraction(const Pending& file, const extract::Outcome& outcome);
  // Stores reads[from...] in one transaction until all are stored or the
  // budget of writing time, its commit included, has passed (at least one is
  // tried). Gives how many were committed and the failure that stopped it,
  // if any: the reads before a failing one stay stored.
  struct Stored {
    size_t count = 0;
    std::optional<Error> error;
  };
  Stored store_extractions(const std::vector<std::pair<Pending, extract::Outcome>>& reads, size_t from,
                           int64_t budget_us);

  // Tags, undo, counts, trees and duplicates.
  // (tags.cpp, undo.cpp, replay.cpp, facets.cpp, trees.cpp, duplicates.cpp)

  // Runs the body as one undo action named by the label; inside another
  // action it joins that one. Returns the body's result unchanged.
  template <class F>
  auto undoable(const std::string& label, bool quiet, F&& body) -> decltype(body()) {
    if (undo::actor()) return body();
    const int64_t id = next_action_id();
    std::optional<decltype(body())> out;
    {
      auto guard = undo::ActorGuard::set(id);
      out.emplace(body());
    }
    finish_action(id, label, quiet);
    return std::move(*out);
  }
  Res<void> keep_action(int64_t id, const std::string& label, bool quiet);
  Res<void> forget_rows(const std::vector<int64_t>& ids);
  void announce(const undo::UndoEvent& ev);
  void set_undo_listener(undo::Listener listener);
  undo::UndoState undo_state();
  Res<std::optional<undo::UndoEvent>> undo();
  Res<std::optional<undo::UndoEvent>> redo();
  Res<std::optional<undo::UndoEvent>> step(undo::Direction d);
  struct Replayed {
    std::vector<size_t> touched;                    // indexes into the tracked tables
    std::vector<std::vector<undo::Change>> changes;  // per tracked table
  };
  // Replays one action's rows on the open transaction of c.
  Res<Replayed> replay(Conn& c, int64_t id, undo::Direction d);
  // The undo state, for tests and tools that change its limits.
  undo::UndoShared& undo_shared() { return *undo_; }

  Res<std::optional<int64_t>> tag_named(const std::string& name);
  Res<std::string> tag_name(int64_t id);
  Res<int64_t> create_tag(std::string_view name);
  Res<void> rename_tag(int64_t id, std::string_view name);
  Res<void> delete_tag(int64_t id);
  Res<void> tag_files(const std::vector<int64_t>& ids, int64_t tag);
  Res<void> untag_files(const std::vector<int64_t>& ids, int64_t tag);
  Res<std::vector<tags::TagInfo>> tags_of(int64_t id);
  Res<std::vector<tags::TagInfo>> list_tags();

  Res<std::vector<std::pair<DocKind, uint32_t>>> type_counts(const query::Query& q);
  Res<std::vector<std::pair<int64_t, uint32_t>>> tag_counts(const query::Query& q);
  Res<std::vector<std::pair<std::string, uint32_t>>> auto_counts(const query::Query& q);
  Res<std::vector<foldertree::FolderNode>> folder_tree(const query::Query& q);
  Res<std::vector<query::YearNode>> date_tree(const query::Query& q);

  Res<std::vector<dups::DupGroup>> duplicate_groups();
  Res<std::vector<FileRecord>> copies_of(int64_t id);
  Res<void> remove_with(const std::vector<int64_t>& ids, const dups::Remover& remover);
  Res<void> remove_to_trash(const std::vector<int64_t>& ids);

  // Automatic categories (auto_tags.cpp). A file waits for analysis while it
  // is unmarked, read, and ok; has_text is whether its reading gave text.
  struct PendingAnalysis {
    int64_t id = 0;
    std::optional<std::string> hash;
    bool has_text = false;
    bool operator==(const PendingAnalysis&) const = default;
  };
  Res<std::vector<PendingAnalysis>> pending_analysis();
  Res<uint32_t> analysis_pending();
  // The vector cached for (content hash, model id), if any.
  Res<std::optional<std::vector<float>>> cached_vector(std::string_view hash, std::string_view model);
  // Replaces the file's categories and marks it analysed.
  Res<void> set_auto_tags(int64_t id, const std::vector<std::pair<std::string, float>>& categories);
  // Best first.
  Res<std::vector<std::pair<std::string, float>>> auto_tags_of(int64_t id);
  // Files per category, in no particular order.
  Res<std::vector<std::pair<std::string, uint32_t>>> auto_tag_counts();
  // Drops every category and makes every file pending again; the vector
  // cache stays.
  Res<void> clear_auto_tags();

  // Read connections kept open at most; more readers at once open one
  // each for the read.
  static constexpr size_t kReaders = 4;

 private:
  explicit Db(std::unique_ptr<Conn> c) : conn_(std::move(c)) {}
  std::mutex mu_;
  std::unique_ptr<Conn> conn_;

  // One read connection lent to a thread, with the generation it reads for.
  struct Lease {
    explicit Lease(Db& db);
    ~Lease();
    // An idle connection taken already (for a part of a read).
    Lease(Db& db, std::unique_ptr<Conn> c, uint64_t gen);
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Db& db;
    std::unique_ptr<Conn> conn;
    uint64_t gen = 0;
  };
  static int superseded(void* lease);
  // A new read connection, set up as the pool's are; null when it fails.
  std::unique_ptr<Conn> open_reader();
  std::string path_;  // empty for a database in memory: no readers
  std::mutex pool_mu_;
  std::vector<std::unique_ptr<Conn>> idle_;
  std::vector<Lease*> lent_;
  size_t opened_ = 0;
  std::atomic<uint64_t> latest_gen_{0};
  std::atomic<uint64_t> commits_{0};
  std::atomic<int64_t> split_from_{20000};
  std::atomic<bool> split_every_{false};
  // The last batches' commit time per unit of statement time (the full-text
  // table writes its pending terms at the commit); under the writer's lock.
  double commit_share_ = 1.0;
  void watch_commits();
  // Ends a commit the hooks saw begin but not end (one that failed, or had
  // nothing to write), once the writer is out of its transaction.
  void settle_commits();
  std::shared_ptr<undo::UndoShared> undo_;
  int64_t next_action_id();
  // Records a file afresh from the disk (a changed copy met by the removal).
  Res<void> reread(const FileRecord& f);
  void finish_action(int64_t id, const std::string& label, bool quiet);
};

}  // namespace tavix_index::db
