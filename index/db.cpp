#include "index/db.hpp"

#include <condition_variable>
#include <thread>

#include "index/rank.hpp"
#include "index/schema.hpp"
#include "index/snippet.hpp"

namespace tavix_index::db {

Res<std::shared_ptr<Db>> Db::open(const std::string& path) {
  auto c = Conn::open(path);
  if (!c) return tavix_core::fail(c.error());
  Conn& conn = **c;
  if (auto r = conn.exec("PRAGMA foreign_keys = 1"); !r) return tavix_core::fail(r.error());
  // Only a new file takes this (WAL fixes the size once written). Storing a
  // read document writes whole pages to the log and copies them back at each
  // checkpoint, a system call a page: with 16 KiB pages storing takes about
  // a third less time than with SQLite's 4 KiB.
  if (auto r = conn.exec("PRAGMA page_size = 16384"); !r) return tavix_core::fail(r.error());
  {
    // The pragma answers with the mode in force: "wal" for a file, "memory"
    // for an in-memory database; both are fine.
    auto st = conn.prepare("PRAGMA journal_mode = WAL");
    if (!st) return tavix_core::fail(st.error());
    if (auto r = st->run(); !r) return tavix_core::fail(r.error());
  }
  if (auto r = schema::migrate(conn); !r) return tavix_core::fail(r.error());
  // A statement inside a transaction keeps the old content of every page it
  // changes in a statement journal, which goes to a temporary file past
  // 64 KiB: a batch's upsert of many files touches a few hundred pages of
  // the hash indexes. The writer keeps them in memory, from here on only:
  // a migration's statements rebuild whole tables, and their journals must
  // be able to go to a file. (A larger spill limit for the whole process
  // made a rebuild of a 700 MB full-text table fail with "database or disk
  // is full" once its journal spilled.)
  if (auto r = conn.exec("PRAGMA temp_store = MEMORY"); !r) return tavix_core::fail(r.error());
  if (auto r = search::register_snippet(conn); !r) return tavix_core::fail(r.error());
  if (auto r = search::register_rank(conn, false); !r) return tavix_core::fail(r.error());
  auto shared = undo::install(conn);
  if (!shared) return tavix_core::fail(shared.error());
  const char* file = sqlite3_db_filename(conn.handle(), "main");
  std::shared_ptr<Db> out(new Db(std::move(*c)));
  out->undo_ = std::move(*shared);
  if (file && *file) out->path_ = file;
  out->watch_commits();
  return out;
}

namespace {
// The writer's checkpoints, as SQLite's own hook makes them (which the
// commit count's hook replaces).
constexpr int kCheckpointFrames = 1000;
}  // namespace

void Db::watch_commits() {
  sqlite3* h = conn_->handle();
  sqlite3_commit_hook(
      h,
      [](void* p) {
        auto& n = static_cast<Db*>(p)->commits_;
        uint64_t v = n.load();
        while (!(v & 1) && !n.compare_exchange_weak(v, v + 1)) {
        }
        return 0;
      },
      this);
  auto end = [](void* p) {
    auto& n = static_cast<Db*>(p)->commits_;
    uint64_t v = n.load();
    while (!n.compare_exchange_weak(v, (v | 1) + 1)) {
    }
  };
  sqlite3_rollback_hook(h, end, this);
  sqlite3_wal_hook(
      h,
      [](void* p, sqlite3* db, const char* name, int frames) {
        auto& n = static_cast<Db*>(p)->commits_;
        uint64_t v = n.load();
        while (!n.compare_exchange_weak(v, (v | 1) + 1)) {
        }
        if (frames >= kCheckpointFrames) (void)sqlite3_wal_checkpoint(db, name);
        return SQLITE_OK;
      },
      this);
}

void Db::settle_commits() {
  uint64_t v = commits_.load();
  if (!(v & 1) || conn_->in_transaction()) return;
  while ((v & 1) && !commits_.compare_exchange_weak(v, v + 1)) {
  }
}

namespace {
thread_local uint64_t t_generation = 0;
// Statements check for a newer generation every this many virtual machine
// steps (well under a millisecond).
constexpr int kCheckEvery = 1000;
// Readers map the file instead of copying each page they read through a
// system call: a search over a big library reads tens of thousands of
// full-text pages, and the copies took about a quarter of its CPU time.
constexpr const char* kReaderMmap = "PRAGMA mmap_size = 2147418112";
}  // namespace

Db::Generation::Generation(Db& db, uint64_t gen) : before_(t_generation) {
  t_generation = gen;
  db.supersede(gen);
}

void Db::supersede(uint64_t gen) {
  if (gen == 0) return;
  uint64_t seen = latest_gen_.load();
  while (seen < gen && !latest_gen_.compare_exchange_weak(seen, gen)) {
  }
  if (seen >= gen) return;
  // Statements busy in a long step (a full-text merge) see no progress
  // call, so they are interrupted as well.
  std::lock_guard<std::mutex> g(pool_mu_);
  for (Lease* l : lent_)
    if (l->gen != 0 && l->gen < gen) sqlite3_interrupt(l->conn->handle());
}

Db::Generation::~Generation() { t_generation = before_; }

int Db::superseded(void* p) {
  const auto* l = static_cast<const Lease*>(p);
  return l->gen < l->db.latest_gen_.load(std::memory_order_relaxed) ? 1 : 0;
}

Db::Lease::Lease(Db& d) : db(d), gen(t_generation) {
  if (db.path_.empty()) return;
  // Nobody waits for a reader (the main thread lists folders too): when all
  // are lent, one more is opened for this read and closed after it.
  std::unique_lock<std::mutex> g(db.pool_mu_);
  if (!db.idle_.empty()) {
    conn = std::move(db.idle_.back());
    db.idle_.pop_back();
  } else {
    ++db.opened_;
    g.unlock();
    conn = db.open_reader();
    g.lock();
    if (!conn) {
      // Reads go through the writer's connection instead.
      --db.opened_;
      return;
    }
  }
  db.lent_.push_back(this);
  if (gen != 0) sqlite3_progress_handler(conn->handle(), kCheckEvery, &Db::superseded, this);
}

std::unique_ptr<Conn> Db::open_reader() {
  auto c = Conn::open(path_);
  if (c && (*c)->exec("PRAGMA query_only = 1") && (*c)->exec(kReaderMmap) && search::register_snippet(**c) &&
      search::register_rank(**c, true))
    return std::move(*c);
  return nullptr;
}

Db::Lease::Lease(Db& d, std::unique_ptr<Conn> c, uint64_t g) : db(d), conn(std::move(c)), gen(g) {
  std::lock_guard<std::mutex> lock(db.pool_mu_);
  db.lent_.push_back(this);
  if (gen != 0) sqlite3_progress_handler(conn->handle(), kCheckEvery, &Db::superseded, this);
}

Res<bool> Db::in_parts(uint64_t mark, size_t most, const Part& part, const std::function<Res<void>(size_t)>& own) {
  if (path_.empty() || (mark & 1) || most < 2) return false;
  std::vector<std::unique_ptr<Lease>> leases;
  {
    std::vector<std::unique_ptr<Conn>> taken;
    {
      std::unique_lock<std::mutex> g(pool_mu_);
      while (taken.size() + 1 < most && !idle_.empty()) {
        taken.push_back(std::move(idle_.back()));
        idle_.pop_back();
      }
      // The pool grows to its size for the parts, once: beyond it, every
      // reader is busy and a part would only wait for a core.
      while (taken.size() + 1 < most && opened_ < kReaders) {
        ++opened_;
        g.unlock();
        auto c = open_reader();
        g.lock();
        if (!c) {
          --opened_;
          break;
        }
        taken.push_back(std::move(c));
      }
    }
    for (auto& c : taken) leases.push_back(std::make_unique<Lease>(*this, std::move(c), t_generation));
  }
  if (leases.empty()) return false;
  const size_t n = leases.size() + 1;

  // Each part's transaction begins (its first read fixes what it sees); the
  // parts go on only if no commit began or ended meanwhile.
  std::mutex mu;
  std::condition_variable cv;
  size_t begun = 0;
  bool failed = false;
  int go = 0;  // 1 go on, -1 give up
  std::vector<Res<void>> done(leases.size());
  std::vector<std::thread> threads;
  threads.reserve(leases.size());
  // The parts end before anything of this call does, whatever happens here.
  struct Joiner {
    std::vector<std::thread>& threads;
    std::mutex& mu;
    std::condition_variable& cv;
    int& go;
    ~Joiner() {
      {
        std::lock_guard<std::mutex> g(mu);
        if (go == 0) go = -1;
        cv.notify_all();
      }
      for (auto& t : threads) t.join();
    }
  } joiner{threads, mu, cv, go};
  for (size_t i = 0; i < leases.size(); ++i) {
    threads.emplace_back([&, i] {
      Conn& c = *leases[i]->conn;
      const bool ok = c.exec("BEGIN") && c.exec("SELECT count(*) FROM sqlite_schema");
      std::unique_lock<std::mutex> g(mu);
      ++begun;
      failed = failed || !ok;
      cv.notify_all();
      cv.wait(g, [&] { return go != 0; });
      const bool run = go > 0;
      g.unlock();
      if (run) {
        try {
          done[i] = part(c, i + 1, n);
        } catch (...) {
          done[i] = tavix_core::fail(db("out of memory"));
        }
      }
      if (c.in_transaction()) (void)c.exec("ROLLBACK");
    });
  }
  {
    std::unique_lock<std::mutex> g(mu);
    cv.wait(g, [&] { return begun == threads.size(); });
    go = !failed && commits_.load() == mark ? 1 : -1;
    cv.notify_all();
  }
  if (go < 0) return false;
  Res<void> mine = own(n);
  for (auto& t : threads) t.join();
  threads.clear();
  if (!mine) return tavix_core::fail(mine.error());
  for (auto& r : done)
    if (!r) return tavix_core::fail(r.error());
  return true;
}

Db::Lease::~Lease() {
  if (!conn) return;
  sqlite3_progress_handler(conn->handle(), 0, nullptr, nullptr);
  std::lock_guard<std::mutex> g(db.pool_mu_);
  std::erase(db.lent_, this);
  // A read that failed half-way may leave its transaction open.
  if (conn->in_transaction()) (void)conn->exec("ROLLBACK");
  if (db.idle_.size() < kReaders) {
    db.idle_.push_back(std::move(conn));
    return;
  }
  --db.opened_;
  conn.reset();
}

Res<std::optional<std::string>> Db::setting(std::string_view key) {
  return with_reader([&](Conn& c) -> Res<std::optional<std::string>> {
    auto st = c.prepare("SELECT value FROM settings WHERE key = ?1");
    if (!st) return tavix_core::fail(st.error());
    if (auto b = st->bind(1, key); !b) return tavix_core::fail(b.error());
    return first_value<std::string>(*st);
  });
}

Res<void> Db::set_setting(std::string_view key, std::string_view value) {
  return with_lock([&](Conn& c) -> Res<void> {
    auto st = c.prepare("INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = ?2");
    if (!st) return tavix_core::fail(st.error());
    if (auto b = st->bind(1, key); !b) return b;
    if (auto b = st->bind(2, value); !b) return b;
    return st->run();
  });
}

}  // namespace tavix_index::db
