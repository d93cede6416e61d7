#pragma once
// A thin layer over one SQLite connection: statements with checked column
// reads, a least-recently-used cache of prepared statements, batches and the
// deferred transaction pattern. Nothing here locks: the Db's lock guards it.

#include <sqlite3.h>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/result.hpp"

namespace tavix_index::db {

using tavix_core::Error;
template <class T>
using Res = tavix_core::Result<T, Error>;

// The text a statement gives when it must give one row and gives none.
inline constexpr std::string_view kNoRows = "Query returned no rows";

// The Database error carrying a failure's own text.
inline Error db(std::string_view text) { return Error::database(std::string(text)); }

// A parameter value: NULL, integer, real or text.
using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;
using Params = std::vector<Value>;

class StmtCache;
class Conn;

class Stmt {
 public:
  Stmt() = default;
  Stmt(Stmt&& o) noexcept { *this = std::move(o); }
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() { release(); }

  // Parameters count from 1.
  Res<void> bind(int i, int64_t v);
  Res<void> bind(int i, double v);
  Res<void> bind(int i, std::string_view v);
  Res<void> bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Res<void> bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Res<void> bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
  Res<void> bind(int i, std::nullptr_t);
  Res<void> bind(int i, const Value& v);
  Res<void> bind_blob(int i, const void* data, size_t n);
  template <class T>
  Res<void> bind(int i, const std::optional<T>& v) {
    if (v) return bind(i, *v);
    return bind(i, nullptr);
  }
  // Binds every value in order, the first at index `first`.
  Res<void> bind_all(const Params& ps, int first = 1);

  // One step: true when a row is ready, false when the statement is done.
  Res<bool> step();
  // Steps until done.
  Res<void> run();

  bool is_null(int col) const;
  // Checked reads: a NULL or a value of another type fails the row.
  Res<int64_t> int64(int col) const;
  Res<std::optional<int64_t>> opt_int64(int col) const;
  Res<double> real(int col) const;
  Res<std::string> text(int col) const;
  Res<std::optional<std::string>> opt_text(int col) const;
  Res<std::vector<uint8_t>> blob(int col) const;

  sqlite3_stmt* raw() const { return s_; }

 private:
  friend class Conn;
  Stmt(sqlite3_stmt* s, sqlite3* db, StmtCache* cache, std::string key)
      : s_(s), db_(db), cache_(cache), key_(std::move(key)) {}
  void release();
  Error type_error(int col, const char* want) const;

  sqlite3_stmt* s_ = nullptr;
  sqlite3* db_ = nullptr;
  StmtCache* cache_ = nullptr;  // where the statement goes back after use
  std::string key_;
};

// Prepared statements keyed by their SQL text; least recently used dropped.
class StmtCache {
 public:
  static constexpr size_t kCapacity = 16;
  ~StmtCache() { clear(); }
  sqlite3_stmt* take(const std::string& sql);
  void put(std::string sql, sqlite3_stmt* s);
  void clear();
  size_t size() const { return lru_.size(); }
  bool holds(const std::string& sql) const { return index_.count(sql) != 0; }

 private:
  std::list<std::pair<std::string, sqlite3_stmt*>> lru_;  // most recent first
  std::unordered_map<std::string, std::list<std::pair<std::string, sqlite3_stmt*>>::iterator> index_;
};

class Conn {
 public:
  // Opens read-write, creating the file, URI names allowed, no SQLite mutex,
  // extended result codes, 5000 ms busy wait.
  static Res<std::unique_ptr<Conn>> open(const std::string& path);
  ~Conn();
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  sqlite3* handle() const { return h_; }
  Error last_error() const { return db(sqlite3_errmsg(h_)); }

  // Runs a batch of statements.
  Res<void> exec(const std::string& sql);
  Res<Stmt> prepare(std::string_view sql);
  // From the statement cache (prepared on first use).
  Res<Stmt> cached(std::string_view sql);
  int64_t changes() const { return sqlite3_changes64(h_); }
  int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(h_); }
  bool in_transaction() const { return sqlite3_get_autocommit(h_) == 0; }

  const StmtCache& cache() const { return cache_; }

  // BEGIN DEFERRED, the body, COMMIT; ROLLBACK when a transaction is still
  // open after a failure. The body returns a Res; its failure is given back.
  template <class F>
  auto transaction(F&& body) -> decltype(body()) {
    if (auto r = exec("BEGIN DEFERRED"); !r) return tavix_core::fail(r.error());
    auto abandon = [&] {
      if (in_transaction()) (void)exec("ROLLBACK");
    };
    try {
      auto out = body();
      if (!out) {
        abandon();
        return out;
      }
      if (auto c = exec("COMMIT"); !c) {
        abandon();
        return tavix_core::fail(c.error());
      }
      return out;
    } catch (...) {
      abandon();
      throw;
    }
  }

 private:
  explicit Conn(sqlite3* h) : h_(h) {}
  sqlite3* h_;
  StmtCache cache_;
};

}  // namespace tavix_index::db
