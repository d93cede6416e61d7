#pragma once
// Undo and redo of tag edits. Temporary triggers journal the row changes of
// the tracked tables into a temporary table, but only while the thread that
// runs the statement is marked as acting for an action; replay walks one
// action's rows back or forth after checking the rows are still as recorded.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "index/sqlite.hpp"

namespace tavix_index::undo {

using db::Conn;
using db::Res;

// One replayed journal row, as stored, whatever the direction.
struct Change {
  std::optional<std::string> before;
  std::optional<std::string> after;
};

// Run after a replay changed the table.
using AfterHook = Res<void> (*)(Conn&, const std::vector<Change>&);
// True when writing the recorded image would break a rule of the table that
// its own constraints do not enforce; the replay then refuses.
using ClashCheck = Res<bool> (*)(Conn&, const std::string& image);

struct Tracked {
  std::string name;
  std::vector<std::string> track;                           // empty: every column
  std::vector<std::pair<std::string, std::string>> fixed;  // column, SQL expression
  AfterHook after_hook = nullptr;
  ClashCheck clash = nullptr;
};

// The tables whose changes are journaled.
const std::vector<Tracked>& tracked();

struct TableMeta {
  std::string name;
  std::vector<std::string> cols;
  std::vector<std::string> keys;
  std::vector<std::pair<std::string, std::string>> fixed;
  AfterHook after_hook = nullptr;
  ClashCheck clash = nullptr;
};

struct Action {
  std::string label;
  int64_t id = 0;
  bool operator==(const Action&) const = default;
};

inline constexpr size_t kMaxActions = 50;

struct Stack {
  std::vector<Action> undo;  // oldest first
  std::vector<Action> redo;  // oldest first
  int64_t last_id = 0;
};

struct UndoState {
  std::optional<std::string> undo;
  std::optional<std::string> redo;
  bool operator==(const UndoState&) const = default;
};

struct UndoEvent {
  std::string what;  // "done", "undone", "redone" or "failed"
  std::string label;
  bool note = false;
  std::vector<std::string> tables;
  UndoState state;
  bool operator==(const UndoEvent&) const = default;
};

void to_json(nlohmann::ordered_json& j, const UndoState& s);
void to_json(nlohmann::ordered_json& j, const UndoEvent& e);

using Listener = std::function<void(const UndoEvent&)>;

struct UndoShared {
  std::vector<TableMeta> tables;
  std::mutex stack_mu;
  Stack stack;
  std::mutex listener_mu;
  Listener listener;
  size_t max_rows = 10000;
};

// Registers undo_actor(), makes the journal and the triggers of the tracked
// tables. Safe to run again on the same connection.
Res<std::shared_ptr<UndoShared>> install(Conn& c);
Res<std::shared_ptr<UndoShared>> install(Conn& c, const std::vector<Tracked>& tables);

// "json_object('c', {prefix}"c", ...)" over the columns.
std::string json_of(const std::vector<std::string>& cols, std::string_view prefix);

UndoState state_of(const Stack& s);

// Recomputes the tag words of the full-text index.
Res<void> tags_after(Conn& c, const std::vector<Change>& changes);
// A manual tag other than the image's own already has its name (NOCASE).
Res<bool> tag_name_taken(Conn& c, const std::string& image);

// The calling thread's action, if it is acting for one.
std::optional<int64_t> actor();

// Marks the calling thread as acting for an action until dropped; dropping
// clears the mark (it does not restore an earlier one).
class ActorGuard {
 public:
  [[nodiscard]] static ActorGuard set(int64_t id);
  ActorGuard(ActorGuard&& o) noexcept : active_(std::exchange(o.active_, false)) {}
  ActorGuard& operator=(ActorGuard&&) = delete;
  ActorGuard(const ActorGuard&) = delete;
  ~ActorGuard();

 private:
  ActorGuard() = default;
  bool active_ = true;
};

enum class Direction : uint8_t { Undo, Redo };

// Single-row operations of replay, keyed by key images.
std::string where_key(const std::vector<std::string>& keys);
Res<std::optional<std::string>> current(Conn& c, const TableMeta& t, const std::string& key);
Res<void> insert_row(Conn& c, const TableMeta& t, const std::string& image);
Res<void> update_row(Conn& c, const TableMeta& t, const std::string& image, const std::string& key);
Res<void> delete_row(Conn& c, const TableMeta& t, const std::string& key);
// "Can't undo: that has changed since."
tavix_core::Error changed(Direction d);

}  // namespace tavix_index::undo
