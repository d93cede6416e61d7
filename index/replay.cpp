#include <algorithm>

#include "index/db.hpp"
#include "index/undo.hpp"

namespace tavix_index::undo {

using tavix_core::fail;

namespace {

std::string dq(std::string_view name) { return "\"" + std::string(name) + "\""; }

std::string where_on(const std::vector<std::string>& keys, int param) {
  std::string out;
  for (const auto& k : keys) {
    if (!out.empty()) out += " AND ";
    out += dq(k) + " = json_extract(?" + std::to_string(param) + ", '$." + k + "')";
  }
  return out;
}

}  // namespace

std::string where_key(const std::vector<std::string>& keys) { return where_on(keys, 1); }

Res<std::optional<std::string>> current(Conn& c, const TableMeta& t, const std::string& key) {
  auto st = c.cached("SELECT " + json_of(t.cols, "") + " FROM " + dq(t.name) + " WHERE " + where_key(t.keys));
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, key); !b) return fail(b.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::string>();
  auto img = st->text(0);
  if (!img) return fail(img.error());
  return std::optional<std::string>(std::move(*img));
}

Res<void> insert_row(Conn& c, const TableMeta& t, const std::string& image) {
  std::string cols, vals;
  for (const auto& col : t.cols) {
    if (!cols.empty()) cols += ", ", vals += ", ";
    cols += dq(col);
    vals += "json_extract(?1, '$." + col + "')";
  }
  for (const auto& [col, expr] : t.fixed) {
    if (!cols.empty()) cols += ", ", vals += ", ";
    cols += dq(col);
    vals += expr;
  }
  auto st = c.cached("INSERT INTO " + dq(t.name) + " (" + cols + ") VALUES (" + vals + ")");
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, image); !b) return b;
  return st->run();
}

Res<void> update_row(Conn& c, const TableMeta& t, const std::string& image, const std::string& key) {
  std::string sets;
  for (const auto& col : t.cols) {
    if (!sets.empty()) sets += ", ";
    sets += dq(col) + " = json_extract(?1, '$." + col + "')";
  }
  auto st = c.cached("UPDATE " + dq(t.name) + " SET " + sets + " WHERE " + where_on(t.keys, 2));
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, image); !b) return b;
  if (auto b = st->bind(2, key); !b) return b;
  return st->run();
}

Res<void> delete_row(Conn& c, const TableMeta& t, const std::string& key) {
  auto st = c.cached("DELETE FROM " + dq(t.name) + " WHERE " + where_key(t.keys));
  if (!st) return fail(st.error());
  if (auto b = st->bind(1, key); !b) return b;
  return st->run();
}

tavix_core::Error changed(Direction d) {
  return tavix_core::Error::refused(std::string("Can't ") + (d == Direction::Undo ? "undo" : "redo") +
                                    ": that has changed since.");
}

}  // namespace tavix_index::undo

namespace tavix_index::db {

using tavix_core::fail;
using undo::Direction;

Res<Db::Replayed> Db::replay(Conn& c, int64_t id, Direction d) {
  struct Row {
    std::string tbl;
    std::optional<std::string> okey, nkey, before, after;
  };
  std::vector<Row> rows;
  {
    auto st = c.prepare(std::string("SELECT tbl, okey, nkey, before, after FROM temp.undo_journal WHERE action = ?1 "
                                    "ORDER BY seq ") +
                        (d == Direction::Undo ? "DESC" : "ASC"));
    if (!st) return fail(st.error());
    if (auto b = st->bind(1, id); !b) return fail(b.error());
    using Opt = std::optional<std::string>;
    auto read = collect<std::string, Opt, Opt, Opt, Opt>(*st, [](std::string tbl, Opt okey, Opt nkey, Opt before,
                                                                  Opt after) {
      return Row{std::move(tbl), std::move(okey), std::move(nkey), std::move(before), std::move(after)};
    });
    if (!read) return fail(read.error());
    rows = std::move(*read);
  }

  const auto& tables = undo_->tables;
  Replayed out;
  out.changes.resize(tables.size());
  for (const Row& r : rows) {
    auto it = std::find_if(tables.begin(), tables.end(), [&](const undo::TableMeta& t) { return t.name == r.tbl; });
    if (it == tables.end()) return fail(db("undo: " + r.tbl + " is not registered"));
    const undo::TableMeta& t = *it;
    size_t index = static_cast<size_t>(it - tables.begin());
    out.changes[index].push_back({r.before, r.after});

    bool back = d == Direction::Undo;
    const auto& ckey = back ? r.nkey : r.okey;
    const auto& cimg = back ? r.after : r.before;
    const auto& tkey = back ? r.okey : r.nkey;
    const auto& timg = back ? r.before : r.after;

    if (ckey && cimg) {
      auto now = undo::current(c, t, *ckey);
      if (!now) return fail(now.error());
      if (!*now || **now != *cimg) return fail(undo::changed(d));
    }
    if (tkey && timg && (!ckey || *ckey != *tkey)) {
      auto there = undo::current(c, t, *tkey);
      if (!there) return fail(there.error());
      if (*there) return fail(undo::changed(d));
    }
    if (timg && t.clash) {
      auto clash = t.clash(c, *timg);
      if (!clash) return fail(clash.error());
      if (*clash) return fail(undo::changed(d));
    }

    if (tkey && timg && ckey && *ckey == *tkey) {
      if (auto w = undo::update_row(c, t, *timg, *tkey); !w) return fail(w.error());
    } else {
      if (ckey)
        if (auto w = undo::delete_row(c, t, *ckey); !w) return fail(w.error());
      if (timg)
        if (auto w = undo::insert_row(c, t, *timg); !w) return fail(w.error());
    }
    if (std::find(out.touched.begin(), out.touched.end(), index) == out.touched.end()) out.touched.push_back(index);
  }
  return out;
}

Res<std::optional<undo::UndoEvent>> Db::step(Direction d) {
  using Out = std::optional<undo::UndoEvent>;
  const bool back = d == Direction::Undo;
  undo::Action action;
  {
    std::lock_guard<std::mutex> g(undo_->stack_mu);
    auto& list = back ? undo_->stack.undo : undo_->stack.redo;
    if (list.empty()) return Out();
    action = std::move(list.back());
    list.pop_back();
  }

  std::vector<std::string> names;
  auto done = with_lock([&](Conn& c) -> Res<void> {
    return c.transaction([&]() -> Res<void> {
      auto r = replay(c, action.id, d);
      if (!r) return fail(r.error());
      for (size_t i : r->touched) {
        const undo::TableMeta& t = undo_->tables[i];
        if (t.after_hook)
          if (auto h = t.after_hook(c, r->changes[i]); !h) return h;
        names.push_back(t.name);
      }
      return {};
    });
  });

  if (!done) {
    (void)forget_rows({action.id});
    undo::UndoEvent ev{"failed", action.label, false, {}, undo_state()};
    announce(ev);
    return fail(done.error());
  }
  undo::UndoState state;
  {
    std::lock_guard<std::mutex> g(undo_->stack_mu);
    (back ? undo_->stack.redo : undo_->stack.undo).push_back(action);
    state = undo::state_of(undo_->stack);
  }
  undo::UndoEvent ev{back ? "undone" : "redone", action.label, true, std::move(names), std::move(state)};
  announce(ev);
  return Out(std::move(ev));
}

Res<std::optional<undo::UndoEvent>> Db::undo() { return step(Direction::Undo); }
Res<std::optional<undo::UndoEvent>> Db::redo() { return step(Direction::Redo); }

}  // namespace tavix_index::db
