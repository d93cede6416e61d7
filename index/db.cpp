#include "index/db.hpp"

#include "index/schema.hpp"

namespace tavix_index::db {

Res<std::shared_ptr<Db>> Db::open(const std::string& path) {
  auto c = Conn::open(path);
  if (!c) return tavix_core::fail(c.error());
  Conn& conn = **c;
  if (auto r = conn.exec("PRAGMA foreign_keys = 1"); !r) return tavix_core::fail(r.error());
  {
    // The pragma answers with the mode in force: "wal" for a file, "memory"
    // for an in-memory database; both are fine.
    auto st = conn.prepare("PRAGMA journal_mode = WAL");
    if (!st) return tavix_core::fail(st.error());
    if (auto r = st->run(); !r) return tavix_core::fail(r.error());
  }
  if (auto r = schema::migrate(conn); !r) return tavix_core::fail(r.error());
  auto shared = undo::install(conn);
  if (!shared) return tavix_core::fail(shared.error());
  std::shared_ptr<Db> out(new Db(std::move(*c)));
  out->undo_ = std::move(*shared);
  return out;
}

Res<std::optional<std::string>> Db::setting(std::string_view key) {
  return with_lock([&](Conn& c) -> Res<std::optional<std::string>> {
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
