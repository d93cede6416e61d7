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
#include <tuple>
#include <type_traits>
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
  // An integer that must fit a uint32_t count.
  Res<uint32_t> count(int col) const;

  // The checked read for a type: int64_t, uint32_t (a count), double,
  // std::string, std::vector<uint8_t>, or std::optional of int64_t or
  // std::string (NULL allowed).
  template <class T>
  Res<T> get(int col) const {
    if constexpr (std::is_same_v<T, int64_t>) return int64(col);
    else if constexpr (std::is_same_v<T, std::optional<int64_t>>) return opt_int64(col);
    else if constexpr (std::is_same_v<T, uint32_t>) return count(col);
    else if constexpr (std::is_same_v<T, double>) return real(col);
    else if constexpr (std::is_same_v<T, std::string>) return text(col);
    else if constexpr (std::is_same_v<T, std::optional<std::string>>) return opt_text(col);
    else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) return blob(col);
    else static_assert(!sizeof(T), "no checked read for this type");
  }

  // Consecutive columns from `first`, read in order; the first failing read
  // fails the whole.
  template <class... Cols>
  Res<std::tuple<Cols...>> columns(int first = 0) const {
    std::tuple<Cols...> out;
    std::optional<Error> err;
    auto read = [&]<size_t I>() {
      if (err) return;
      auto v = get<std::tuple_element_t<I, std::tuple<Cols...>>>(first + static_cast<int>(I));
      if (v)
        std::get<I>(out) = std::move(*v);
      else
        err = std::move(v).error();
    };
    [&]<size_t... I>(std::index_sequence<I...>) { (read.template operator()<I>(), ...); }(
        std::index_sequence_for<Cols...>{});
    if (err) return tavix_core::fail(std::move(*err));
    return out;
  }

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

namespace row_detail {

template <class R>
struct Unwrap {
  using type = R;
};
template <class T>
struct Unwrap<Res<T>> {
  using type = T;
};

// What a row function is called with: the statement when no column types
// are named, else the values of columns 0, 1, ... read as those types.
template <class F, class... Cols>
struct Called {
  using type = std::invoke_result_t<F&, Cols&&...>;
};
template <class F>
struct Called<F> {
  using type = std::invoke_result_t<F&, const Stmt&>;
};

template <class F, class... Cols>
using Row = typename Unwrap<typename Called<F, Cols...>::type>::type;

// f on the current row, its answer as a Res whether f gives void, a value
// or a Res.
template <class... Cols, class F>
Res<Row<F, Cols...>> call(const Stmt& st, F& f) {
  auto invoke = [&](auto&&... args) -> Res<Row<F, Cols...>> {
    if constexpr (std::is_void_v<typename Called<F, Cols...>::type>) {
      f(std::forward<decltype(args)>(args)...);
      return {};
    } else {
      return f(std::forward<decltype(args)>(args)...);
    }
  };
  if constexpr (sizeof...(Cols) == 0) {
    return invoke(st);
  } else {
    auto vals = st.columns<Cols...>();
    if (!vals) return tavix_core::fail(std::move(vals).error());
    return std::apply(invoke, std::move(*vals));
  }
}

}  // namespace row_detail

// Steps the statement to its end and hands every row to f (the statement,
// or with column types named, the values of columns 0, 1, ...), stopping at
// the first failure. f gives void or a Res<void>.
template <class... Cols, class F>
Res<void> each_row(Stmt& st, F&& f) {
  static_assert(std::is_void_v<row_detail::Row<F, Cols...>>, "each_row keeps nothing: use collect");
  for (;;) {
    auto more = st.step();
    if (!more) return tavix_core::fail(std::move(more).error());
    if (!*more) return {};
    if (auto r = row_detail::call<Cols...>(st, f); !r) return r;
  }
}

// Steps the statement to its end and maps every row through make (called as
// in each_row), which gives a value or a Res of one: the values in row order,
// or the first failure.
template <class... Cols, class F>
Res<std::vector<row_detail::Row<F, Cols...>>> collect(Stmt& st, F&& make) {
  std::vector<row_detail::Row<F, Cols...>> out;
  auto done = each_row(st, [&](const Stmt& row) -> Res<void> {
    auto r = row_detail::call<Cols...>(row, make);
    if (!r) return tavix_core::fail(std::move(r).error());
    out.push_back(std::move(*r));
    return {};
  });
  if (!done) return tavix_core::fail(std::move(done).error());
  return out;
}

// The statement's first row, mapped as in collect: nothing when it gives no
// row.
template <class... Cols, class F>
Res<std::optional<row_detail::Row<F, Cols...>>> first_row(Stmt& st, F&& make) {
  using R = row_detail::Row<F, Cols...>;
  auto more = st.step();
  if (!more) return tavix_core::fail(std::move(more).error());
  if (!*more) return std::optional<R>();
  auto r = row_detail::call<Cols...>(st, make);
  if (!r) return tavix_core::fail(std::move(r).error());
  return std::optional<R>(std::move(*r));
}

// The same where the row must be there: kNoRows when it is not.
template <class... Cols, class F>
Res<row_detail::Row<F, Cols...>> one_row(Stmt& st, F&& make) {
  auto r = first_row<Cols...>(st, std::forward<F>(make));
  if (!r) return tavix_core::fail(std::move(r).error());
  if (!*r) return tavix_core::fail(db(kNoRows));
  return std::move(**r);
}

// The first column of the first row, read as T.
template <class T>
Res<std::optional<T>> first_value(Stmt& st) {
  return first_row<T>(st, [](T v) { return v; });
}
template <class T>
Res<T> one_value(Stmt& st) {
  return one_row<T>(st, [](T v) { return v; });
}

}  // namespace tavix_index::db
