/*
 * Runs SQLite calls and turns their result codes into Res values that carry SQLite's own message.
 * Conn compiles SQL into a Stmt, the caller binds, steps and reads columns, and the Stmt's release
 * ends its use. A Stmt from cached is lent out of the connection's StmtCache and goes back there
 * on release, while one from prepare is finalized. Because a cached Stmt keeps a pointer to that
 * cache, it must be gone before its Conn is.
 */
#include "index/sqlite.hpp"

#include <cstring>

namespace tavix_index::db {

// Gives up its own statement first, then empties `o`, so that the destructor of `o` neither
// finalizes nor caches the same handle a second time.
Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    release();
    s_ = std::exchange(o.s_, nullptr);
    db_ = o.db_;
    cache_ = std::exchange(o.cache_, nullptr);
    key_ = std::move(o.key_);
  }
  return *this;
}

void Stmt::release() {
  if (!s_) return;
  if (cache_) {
    // The reset ends any read still open on the statement, and clearing the bindings keeps this
    // use's values from showing up as parameters of the next one.
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
    cache_->put(std::move(key_), s_);
  } else {
    sqlite3_finalize(s_);
  }
  s_ = nullptr;
  cache_ = nullptr;
}

namespace {
// The message is copied at once, since the next call on the connection may replace it.
Res<void> bound(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) return tavix_core::fail(tavix_index::db::db(sqlite3_errmsg(db)));
  return {};
}
}  // namespace

Res<void> Stmt::bind(int i, int64_t v) { return bound(db_, sqlite3_bind_int64(s_, i, v)); }
Res<void> Stmt::bind(int i, double v) { return bound(db_, sqlite3_bind_double(s_, i, v)); }
Res<void> Stmt::bind(int i, std::string_view v) {
  // SQLITE_TRANSIENT has SQLite copy the bytes, so the view need only live until this call
  // returns.
  return bound(db_, sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Res<void> Stmt::bind(int i, std::nullptr_t) { return bound(db_, sqlite3_bind_null(s_, i)); }
Res<void> Stmt::bind_blob(int i, const void* data, size_t n) {
  // SQLite binds NULL for a null pointer, which an empty buffer may well have; the literal's
  // address keeps a blob of zero bytes a blob.
  return bound(db_, sqlite3_bind_blob64(s_, i, n ? data : "", n, SQLITE_TRANSIENT));
}
Res<void> Stmt::bind(int i, const Value& v) {
  return std::visit([&](const auto& x) -> Res<void> {
    using T = std::decay_t<decltype(x)>;
    if constexpr (std::is_same_v<T, std::string>) return bind(i, std::string_view(x));
    else return bind(i, x);
  }, v);
}
// Stops at the first failure, with the values before it already bound.
Res<void> Stmt::bind_all(const Params& ps, int first) {
  for (size_t k = 0; k < ps.size(); ++k)
    if (auto r = bind(first + static_cast<int>(k), ps[k]); !r) return r;
  return {};
}

Res<bool> Stmt::step() {
  int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return tavix_core::fail(db(sqlite3_errmsg(db_)));
}

Res<void> Stmt::run() {
  for (;;) {
    auto r = step();
    if (!r) return tavix_core::fail(r.error());
    if (!*r) return {};
  }
}

bool Stmt::is_null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }

Error Stmt::type_error(int col, const char* want) const {
  // Ordered by SQLite's type codes, 1 for an integer up to 5 for NULL, so the code is the index.
  static const char* names[] = {"?", "Integer", "Real", "Text", "Blob", "Null"};
  int t = sqlite3_column_type(s_, col);
  const char* got = t >= 1 && t <= 5 ? names[t] : "?";
  const char* name = sqlite3_column_name(s_, col);
  return db(std::string("Invalid column type ") + got + " at index: " + std::to_string(col) +
            ", name: " + (name ? name : "") + " (expected " + want + ")");
}

Res<int64_t> Stmt::int64(int col) const {
  // The type is checked before the read because SQLite converts silently: the text '12abc' would
  // come back as 12.
  if (sqlite3_column_type(s_, col) != SQLITE_INTEGER) return tavix_core::fail(type_error(col, "Integer"));
  return static_cast<int64_t>(sqlite3_column_int64(s_, col));
}
Res<std::optional<int64_t>> Stmt::opt_int64(int col) const {
  if (is_null(col)) return std::optional<int64_t>();
  auto v = int64(col);
  if (!v) return tavix_core::fail(v.error());
  return std::optional<int64_t>(*v);
}
Res<double> Stmt::real(int col) const {
  int t = sqlite3_column_type(s_, col);
  // Integers pass too, as a whole number may be stored as one.
  if (t != SQLITE_FLOAT && t != SQLITE_INTEGER) return tavix_core::fail(type_error(col, "Real"));
  return sqlite3_column_double(s_, col);
}
Res<std::string> Stmt::text(int col) const {
  if (sqlite3_column_type(s_, col) != SQLITE_TEXT) return tavix_core::fail(type_error(col, "Text"));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
  // Asked after sqlite3_column_text, so it is the length of the UTF-8 form; using it keeps text
  // after an embedded NUL.
  int n = sqlite3_column_bytes(s_, col);
  return std::string(p ? p : "", static_cast<size_t>(n));
}
Res<std::optional<std::string>> Stmt::opt_text(int col) const {
  if (is_null(col)) return std::optional<std::string>();
  auto v = text(col);
  if (!v) return tavix_core::fail(v.error());
  return std::optional<std::string>(std::move(*v));
}
Res<uint32_t> Stmt::count(int col) const {
  auto n = int64(col);
  if (!n) return tavix_core::fail(n.error());
  // Both ends are checked before the cast, which would wrap: 4294967296 would become 0 and -1
  // would become 4294967295.
  if (*n < 0 || *n > static_cast<int64_t>(UINT32_MAX))
    return tavix_core::fail(db("Integer " + std::to_string(*n) + " out of range at index " + std::to_string(col)));
  return static_cast<uint32_t>(*n);
}
Res<std::vector<uint8_t>> Stmt::blob(int col) const {
  if (sqlite3_column_type(s_, col) != SQLITE_BLOB) return tavix_core::fail(type_error(col, "Blob"));
  // May be null for a blob of zero bytes; n is then 0 and the vector empty.
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s_, col));
  int n = sqlite3_column_bytes(s_, col);
  return std::vector<uint8_t>(p, p + n);
}

// Removes the entry, so a statement has one holder at a time. Asking for the same SQL while it is
// out gives null, and Conn::cached prepares a second copy.
sqlite3_stmt* StmtCache::take(const std::string& sql) {
  auto it = index_.find(sql);
  if (it == index_.end()) return nullptr;
  sqlite3_stmt* s = it->second->second;
  lru_.erase(it->second);
  index_.erase(it);
  return s;
}

void StmtCache::put(std::string sql, sqlite3_stmt* s) {
  if (auto it = index_.find(sql); it != index_.end()) {
    // The same text was prepared twice at once; keep one.
    sqlite3_finalize(s);
    lru_.splice(lru_.begin(), lru_, it->second);
    return;
  }
  lru_.emplace_front(std::move(sql), s);
  // The key is read from the list node because `sql` was moved into it; list iterators stay valid
  // while other nodes come and go.
  index_[lru_.front().first] = lru_.begin();
  while (lru_.size() > kCapacity) {
    auto& last = lru_.back();
    sqlite3_finalize(last.second);
    // Erased from the index before pop_back, which destroys the string `last` refers to.
    index_.erase(last.first);
    lru_.pop_back();
  }
}

void StmtCache::clear() {
  for (auto& e : lru_) sqlite3_finalize(e.second);
  lru_.clear();
  index_.clear();
}

Res<std::unique_ptr<Conn>> Conn::open(const std::string& path) {
  // SQLite's memory statistics take one process-wide lock on every
  // allocation, which the parts of a search (one thread each) would queue
  // for. Nothing reads them. This only holds before SQLite starts.
  static const bool quiet = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)quiet;
  // c_str() would end at the NUL and open a different, shorter path.
  if (path.find('\0') != std::string::npos)
    return tavix_core::fail(Error::io(path, "the path holds a NUL byte"));
  sqlite3* h = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &h, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still leave a handle, which holds the message and must be closed, so the
    // text is copied first.
    std::string msg = h ? sqlite3_errmsg(h) : sqlite3_errstr(rc);
    sqlite3_close(h);
    return tavix_core::fail(db(msg));
  }
  std::unique_ptr<Conn> c(new Conn(h));
  sqlite3_extended_result_codes(h, 1);
  if (sqlite3_busy_timeout(h, 5000) != SQLITE_OK) return tavix_core::fail(c->last_error());
  return c;
}

Conn::~Conn() {
  // Statements are finalized before the close, as an unfinalized one would keep the connection
  // alive inside SQLite.
  cache_.clear();
  sqlite3_close_v2(h_);
}

// Statements before the failing one have already run, and keep their effect unless the caller's
// transaction is rolled back.
Res<void> Conn::exec(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(h_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(h_);
    sqlite3_free(err);
    return tavix_core::fail(db(msg));
  }
  return {};
}

// Compiles only the first statement in `sql`; use exec for several.
Res<Stmt> Conn::prepare(std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(h_, sql.data(), static_cast<int>(sql.size()), &s, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(s);
    return tavix_core::fail(last_error());
  }
  return Stmt(s, h_, nullptr, {});
}

Res<Stmt> Conn::cached(std::string_view sql) {
  std::string key(sql);
  if (sqlite3_stmt* s = cache_.take(key)) return Stmt(s, h_, &cache_, std::move(key));
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v3(h_, key.data(), static_cast<int>(key.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(s);
    return tavix_core::fail(last_error());
  }
  return Stmt(s, h_, &cache_, std::move(key));
}

}  // namespace tavix_index::db
