/*
 * Journals row changes of the tracked tables per action and keeps the undo and redo stacks in step
 * with the journal. install() registers undo_actor() and creates the temporary table and triggers.
 * An action then runs in a fixed order: take an id from next_action_id(), make the edits while an
 * ActorGuard marks the thread, and call finish_action(), which finds the rows by that id, pushes
 * the action and tells the listener. stack_mu guards the stack and listener_mu the listener, while
 * the journal is read and trimmed through with_lock.
 */
#include "index/undo.hpp"

#include <algorithm>
#include <cstdio>
#include <tuple>

#include "index/db.hpp"
#include "index/schema.hpp"

namespace tavix_index::undo {

using tavix_core::fail;

namespace {

// Kept per thread because SQLite calls undo_actor() on the thread that runs the statement; edits
// by other threads at the same time are not taken for this action.
thread_local std::optional<int64_t> ACTOR;

void actor_fn(sqlite3_context* ctx, int, sqlite3_value**) {
  if (ACTOR)
    sqlite3_result_int64(ctx, *ACTOR);
  else
    sqlite3_result_null(ctx);
}

// The name goes in as it is, so it must not contain a double quote.
std::string dq(std::string_view name) { return "\"" + std::string(name) + "\""; }

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

struct Column {
  std::string name;
  std::string type;
  int64_t pk = 0;
  bool not_null = false;
  bool has_default = false;
};

Res<std::vector<Column>> columns_of(Conn& c, const std::string& table) {
  auto st = c.prepare("PRAGMA table_info(" + dq(table) + ")");
  if (!st) return fail(st.error());
  return db::collect(*st, [](const db::Stmt& row) -> Res<Column> {
    // table_info gives cid, name, type, notnull, dflt_value and pk, counted from 0. pk is the
    // column's place in the primary key starting at 1, or 0 for a column outside it.
    auto head = row.columns<std::string, std::optional<std::string>, int64_t>(1);
    if (!head) return fail(head.error());
    auto pk = row.int64(5);
    if (!pk) return fail(pk.error());
    auto& [name, type, nn] = *head;
    return Column{std::move(name), std::move(type).value_or(""), *pk, nn != 0, !row.is_null(4)};
  });
}

std::string upper_ascii(std::string s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return s;
}

// okey is NULL for an insert and nkey for a delete; an update fills both. Being temporary, the
// journal belongs to one connection and goes when it closes. AUTOINCREMENT keeps seq rising even
// after rows are deleted, so seq gives the order of the changes.
constexpr const char* kJournal =
    "CREATE TEMP TABLE IF NOT EXISTS undo_journal (\n"
    "  seq INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  action INTEGER NOT NULL,\n"
    "  tbl TEXT NOT NULL,\n"
    "  okey TEXT,\n"
    "  nkey TEXT,\n"
    "  before TEXT,\n"
    "  after TEXT\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS temp.undo_journal_action ON undo_journal(action);";

// Ends inside an open SQL string: the trigger text must go on with the table name and the closing
// quote.
constexpr const char* kJournalInsert =
    "INSERT INTO undo_journal(action, tbl, okey, nkey, before, after) VALUES (undo_actor(), '";

Res<TableMeta> install_table(Conn& c, const Tracked& e) {
  const std::string& t = e.name;
  auto cols = columns_of(c, t);
  if (!cols) return fail(cols.error());
  // table_info returns no rows for an unknown table rather than an error, so the empty list is the
  // only sign.
  if (cols->empty()) return fail(db::db("undo: there is no table " + t));
  auto has = [&](const std::string& n) {
    return std::any_of(cols->begin(), cols->end(), [&](const Column& col) { return col.name == n; });
  };
  // Without this check a misspelt name would simply match no column in the loop below, and its
  // changes would go unrecorded without notice.
  for (const auto& n : e.track)
    if (!has(n)) return fail(db::db("undo: " + t + " has no column " + n));
  for (const auto& f : e.fixed)
    if (!has(f.first)) return fail(db::db("undo: " + t + " has no column " + f.first));

  TableMeta m;
  m.name = t;
  m.fixed = e.fixed;
  m.after_hook = e.after_hook;
  m.clash = e.clash;
  bool recreatable = true;
  std::vector<std::pair<int64_t, std::string>> keyed;
  for (const Column& col : *cols) {
    // Key columns are recorded even when `track` leaves them out, since a row image without its
    // key could not be tied to a row.
    bool recorded = e.track.empty() || contains(e.track, col.name) || col.pk >= 1;
    if (recorded) {
      // SQLite's json_object() raises an error on a blob value, and inside a trigger that would
      // make the edit itself fail. Refusing the column at install time brings the problem out
      // early.
      if (upper_ascii(col.type).find("BLOB") != std::string::npos)
        return fail(db::db("undo: " + t + "." + col.name +
                           " is a blob, which undo cannot record (leave it out of `track`)"));
      m.cols.push_back(col.name);
    } else {
      bool fixed = std::any_of(e.fixed.begin(), e.fixed.end(), [&](const auto& f) { return f.first == col.name; });
      // A deleted row could not be put back if an unrecorded column demands a value and neither a
      // default nor a fixed expression supplies one. Such a table gets no insert and delete
      // triggers, only the one for updates.
      if (col.not_null && !col.has_default && !fixed) recreatable = false;
    }
    if (col.pk >= 1) keyed.emplace_back(col.pk, col.name);
  }
  // Sorts by place in the primary key, which may differ from column order: (2, "a") and (1, "b")
  // give the keys b, a.
  std::sort(keyed.begin(), keyed.end());
  for (auto& k : keyed) m.keys.push_back(std::move(k.second));
  if (m.keys.empty()) return fail(db::db("undo: " + t + " has no primary key"));

  std::string nkey = json_of(m.keys, "NEW."), okey = json_of(m.keys, "OLD.");
  std::string after = json_of(m.cols, "NEW."), before = json_of(m.cols, "OLD.");
  std::string cond;
  // IS NOT treats NULL as a value, so a change to or from NULL counts, which `<>` would miss. An
  // update that touches only unrecorded columns leaves no journal row.
  for (const auto& col : m.cols) {
    if (!cond.empty()) cond += " OR ";
    cond += "OLD." + dq(col) + " IS NOT NEW." + dq(col);
  }
  const std::string on = " ON main." + dq(t) + " WHEN undo_actor() IS NOT NULL";
  if (recreatable) {
    std::string batch = "CREATE TEMP TRIGGER IF NOT EXISTS undo_" + t + "_ins AFTER INSERT" + on + " BEGIN\n  " +
                        kJournalInsert + t + "', NULL, " + nkey + ", NULL, " + after + ");\nEND;\n" +
                        "CREATE TEMP TRIGGER IF NOT EXISTS undo_" + t + "_del AFTER DELETE" + on + " BEGIN\n  " +
                        kJournalInsert + t + "', " + okey + ", NULL, " + before + ", NULL);\nEND;";
    if (auto r = c.exec(batch); !r) return fail(r.error());
  }
  // Holds the old and the new key, because an update may change the key itself. IF NOT EXISTS
  // leaves a trigger already on the connection as it is, so a changed column list takes effect
  // only on a new connection.
  std::string upd = "CREATE TEMP TRIGGER IF NOT EXISTS undo_" + t + "_upd AFTER UPDATE" + on + " AND (" + cond +
                    ") BEGIN\n  " + kJournalInsert + t + "', " + okey + ", " + nkey + ", " + before + ", " + after +
                    ");\nEND;";
  if (auto r = c.exec(upd); !r) return fail(r.error());
  return m;
}

}  // namespace

const std::vector<Tracked>& tracked() {
  static const std::vector<Tracked> kTracked{
      {"tags", {"id", "name", "auto"}, {}, &tags_after, &tag_name_taken},
      {"file_tags", {}, {}, &tags_after, nullptr},
  };
  return kTracked;
}

std::string json_of(const std::vector<std::string>& cols, std::string_view prefix) {
  std::string pairs;
  for (const auto& col : cols) {
    if (!pairs.empty()) pairs += ", ";
    pairs += "'" + col + "', " + std::string(prefix) + dq(col);
  }
  return "json_object(" + pairs + ")";
}

Res<std::shared_ptr<UndoShared>> install(Conn& c) { return install(c, tracked()); }

Res<std::shared_ptr<UndoShared>> install(Conn& c, const std::vector<Tracked>& tables) {
  // Registered before the triggers that call it. It is not flagged as deterministic, because its
  // result changes with the calling thread's mark.
  int rc = sqlite3_create_function_v2(c.handle(), "undo_actor", 0, SQLITE_UTF8, nullptr, &actor_fn, nullptr, nullptr,
                                      nullptr);
  if (rc != SQLITE_OK) return fail(c.last_error());
  if (auto r = c.exec(kJournal); !r) return fail(r.error());
  auto shared = std::make_shared<UndoShared>();
  for (const Tracked& e : tables) {
    auto m = install_table(c, e);
    if (!m) return fail(m.error());
    shared->tables.push_back(std::move(*m));
  }
  return shared;
}

// The last entry of each stack is the next to be undone or redone; an empty stack leaves its label
// unset, which becomes null in JSON.
UndoState state_of(const Stack& s) {
  UndoState out;
  if (!s.undo.empty()) out.undo = s.undo.back().label;
  if (!s.redo.empty()) out.redo = s.redo.back().label;
  return out;
}

Res<void> tags_after(Conn& c, const std::vector<Change>&) { return schema::refresh_tag_words(c); }

Res<bool> tag_name_taken(Conn& c, const std::string& image) {
  // With a manual tag 4 named "Bills", an image with id 7, auto 0 and name "bills" clashes, while
  // an image of tag 4 itself does not. An image of a tag with auto 1 finds no row, whatever its
  // name.
  auto st = c.cached(
      "SELECT 1 FROM tags WHERE json_extract(?1, '$.auto') = 0 AND auto = 0 AND id IS NOT json_extract(?1, '$.id') "
      "AND name = json_extract(?1, '$.name') COLLATE NOCASE");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, image); !b) return fail(b.error());
  return st->step();
}

std::optional<int64_t> actor() { return ACTOR; }

ActorGuard ActorGuard::set(int64_t id) {
  ACTOR = id;
  return ActorGuard();
}

// A moved-from guard is inactive, so one guard alone clears the mark. It clears the mark of the
// thread it is destroyed on, so it must be dropped on the thread that set it.
ActorGuard::~ActorGuard() {
  if (active_) ACTOR.reset();
}

void to_json(nlohmann::ordered_json& j, const UndoState& s) {
  j = nlohmann::ordered_json::object();
  j["undo"] = s.undo ? nlohmann::ordered_json(*s.undo) : nlohmann::ordered_json(nullptr);
  j["redo"] = s.redo ? nlohmann::ordered_json(*s.redo) : nlohmann::ordered_json(nullptr);
}

void to_json(nlohmann::ordered_json& j, const UndoEvent& e) {
  j = nlohmann::ordered_json::object();
  j["what"] = e.what;
  j["label"] = e.label;
  j["note"] = e.note;
  j["tables"] = e.tables;
  j["state"] = e.state;
}

}  // namespace tavix_index::undo

namespace tavix_index::db {

using tavix_core::fail;

int64_t Db::next_action_id() {
  std::lock_guard<std::mutex> g(undo_->stack_mu);
  return ++undo_->stack.last_id;
}

// A failure here is only printed: the edits themselves are left alone, and the caller is not told
// that the action cannot be undone.
void Db::finish_action(int64_t id, const std::string& label, bool quiet) {
  if (auto r = keep_action(id, label, quiet); !r)
    std::fprintf(stderr, "[undo] could not keep \"%s\": %s\n", label.c_str(), r.error().message().c_str());
}

Res<void> Db::keep_action(int64_t id, const std::string& label, bool quiet) {
  struct Seen {
    int64_t n = 0;
    std::vector<std::string> tables;
  };
  auto seen = with_lock([&](Conn& c) -> Res<Seen> {
    Seen s;
    {
      auto st = c.prepare("SELECT COUNT(*) FROM temp.undo_journal WHERE action = ?1");
      if (!st) return fail(st.error());
      if (auto b = st->bind(1, id); !b) return fail(b.error());
      auto n = one_value<int64_t>(*st);
      if (!n) return fail(n.error());
      s.n = *n;
    }
    auto st = c.prepare("SELECT DISTINCT tbl FROM temp.undo_journal WHERE action = ?1 ORDER BY tbl");
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, id); !b) return fail(b.error());
    auto tables = collect<std::string>(*st, [](std::string t) { return t; });
    if (!tables) return fail(tables.error());
    s.tables = std::move(*tables);
    return s;
  });
  if (!seen) return fail(seen.error());
  // An action that changed nothing recorded gets no stack entry and no event, and leaves the redo
  // stack alone.
  if (seen->n == 0) return {};
  if (static_cast<uint64_t>(seen->n) > undo_->max_rows) return forget_rows({id});

  std::vector<int64_t> forget;
  undo::UndoState state;
  {
    std::lock_guard<std::mutex> g(undo_->stack_mu);
    undo::Stack& s = undo_->stack;
    // A new action ends the chance to redo the undone ones, so their ids are gathered to delete
    // their journal rows too.
    for (const auto& a : s.redo) forget.push_back(a.id);
    s.redo.clear();
    s.undo.push_back({label, id});
    // One action was pushed, so removing one is enough: the 51st push drops the oldest and leaves
    // 50.
    if (s.undo.size() > undo::kMaxActions) {
      forget.push_back(s.undo.front().id);
      s.undo.erase(s.undo.begin());
    }
    state = undo::state_of(s);
  }
  undo::UndoEvent ev{"done", label, !quiet, std::move(seen->tables), std::move(state)};
  // Runs after stack_mu is released, so the database lock and stack_mu are not held together here.
  // The event already carries the state taken under stack_mu.
  if (auto r = forget_rows(forget); !r) return r;
  announce(ev);
  return {};
}

Res<void> Db::forget_rows(const std::vector<int64_t>& ids) {
  if (ids.empty()) return {};
  return with_lock([&](Conn& c) -> Res<void> {
    for (int64_t id : ids) {
      auto st = c.cached("DELETE FROM temp.undo_journal WHERE action = ?1");
      if (!st) return fail(st.error());
      if (auto b = st->bind(1, id); !b) return b;
      if (auto r = st->run(); !r) return r;
    }
    return {};
  });
}

// The listener runs with listener_mu held, so events reach it one at a time and
// set_undo_listener() waits for a running call. The listener must therefore not call
// set_undo_listener() or set off another event on the same thread, as std::mutex is not recursive;
// undo_state() is free to use.
void Db::announce(const undo::UndoEvent& ev) {
  std::lock_guard<std::mutex> g(undo_->listener_mu);
  if (!undo_->listener) return;
  try {
    undo_->listener(ev);
  } catch (...) {
    // A listener that throws loses its own event; the operation stands.
  }
}

void Db::set_undo_listener(undo::Listener listener) {
  undo::Listener old;
  {
    std::lock_guard<std::mutex> g(undo_->listener_mu);
    old = std::exchange(undo_->listener, std::move(listener));
  }
  // The old one is dropped here, outside the lock, in case its captures
  // reach back into this Db when they go.
}

undo::UndoState Db::undo_state() {
  std::lock_guard<std::mutex> g(undo_->stack_mu);
  return undo::state_of(undo_->stack);
}

}  // namespace tavix_index::db
