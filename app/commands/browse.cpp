#include "app/commands/browse.hpp"

#include "app/commands/common.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "index/query.hpp"
#include "index/search.hpp"

namespace tavix_app::commands {

namespace {

using tavix_core::fail;
using tavix_index::query::Query;

constexpr const char* kFailed = "Tavix could not finish the search: ";

CmdResult<Query> query_arg(const Context& c) {
  auto v = c.args.value("q");
  if (!v) return fail(v.error());
  auto q = Query::from_command(*v);
  if (!q) return fail(c.args.invalid("q", q.error()));
  return std::move(*q);
}

// The browse list's generation ("gen", optional): 0 when not given.
CmdResult<uint64_t> generation_arg(const Context& c) {
  if (!c.args.value("gen")) return uint64_t{0};
  auto g = c.args.i64("gen");
  if (!g) return fail(g.error());
  if (*g < 0) return fail(c.args.invalid("gen", "a generation is never negative"));
  return static_cast<uint64_t>(*g);
}

template <class K>
Json pairs(const std::vector<std::pair<K, uint32_t>>& counts) {
  Json out = Json::array();
  for (const auto& [key, n] : counts) {
    Json k;
    if constexpr (std::is_same_v<K, tavix_core::file::DocKind>) {
      k = std::string(tavix_core::file::json_name(key));
    } else {
      k = key;
    }
    out.push_back(Json::array({k, n}));
  }
  return out;
}

// A library answer as JSON, or its error as the CmdError the user reads.
template <class R, class F>
CmdResult<Json> answer(R&& r, F&& convert) {
  if (!r) return fail(library(r.error()));
  return convert(*r);
}

// A browse request's generation is made the newest as the call is queued:
// when the worker pool is busy, the requests it supersedes are still waiting
// and must stop once they start, not run first.
void announce_generation(Context& c) {
  if (auto gen = generation_arg(c)) c.state->db->supersede(*gen);
}

// A request whose generation was superseded while it waited in the queue
// is not run: it answers as a stopped read does, and the front end drops it.
CmdResult<Json> superseded() { return fail(library(tavix_core::Error::database("interrupted"))); }

// The query commands: read "q", then run one library operation off the
// event loop (the dispatcher runs these on the worker pool).
void add_query(Dispatcher& d, const char* name,
               std::function<CmdResult<Json>(tavix_index::db::Db&, const Query&)> op) {
  d.add({name, true, Mode::Async,
         [op](Context& c) -> CmdResult<Json> {
           auto q = query_arg(c);
           if (!q) return fail(q.error());
           auto gen = generation_arg(c);
           if (!gen) return fail(gen.error());
           auto db = c.state->db;
           if (*gen != 0 && *gen < db->generation()) return superseded();
           return background(kFailed, [&]() {
             tavix_index::db::Db::Generation reading(*db, *gen);
             return op(*db, *q);
           });
         }},
        announce_generation);
}

}  // namespace

void add_browse_commands(Dispatcher& d) {
  add_query(d, "list_files", [](auto& db, const Query& q) {
    return answer(db.files(q), [](auto& v) { return json_list(v); });
  });
  d.add({"search_files", true, Mode::Async, [](Context& c) -> CmdResult<Json> {
           auto q = query_arg(c);
           if (!q) return fail(q.error());
           auto limit = c.args.u32("limit");
           if (!limit) return fail(limit.error());
           auto gen = generation_arg(c);
           if (!gen) return fail(gen.error());
           auto db = c.state->db;
           if (*gen != 0 && *gen < db->generation()) return superseded();
           return background(kFailed, [&]() {
             tavix_index::db::Db::Generation reading(*db, *gen);
             return answer(db->search(*q, *limit), [](auto& v) { return json_list(v); });
           });
         }},
        announce_generation);
  add_query(d, "folder_tree", [](auto& db, const Query& q) {
    return answer(db.folder_tree(q), [](auto& v) { return json_list(v); });
  });
  add_query(d, "date_tree", [](auto& db, const Query& q) {
    return answer(db.date_tree(q), [](auto& v) { return json_list(v); });
  });
  add_query(d, "type_counts", [](auto& db, const Query& q) {
    return answer(db.type_counts(q), [](auto& v) { return pairs(v); });
  });
  add_query(d, "tag_counts", [](auto& db, const Query& q) {
    return answer(db.tag_counts(q), [](auto& v) { return pairs(v); });
  });
  add_query(d, "auto_counts", [](auto& db, const Query& q) {
    return answer(db.auto_counts(q), [](auto& v) { return pairs(v); });
  });
  d.add({"duplicate_groups", true, Mode::Async, [](Context& c) -> CmdResult<Json> {
           auto db = c.state->db;
           return background(kFailed, [&]() {
             return answer(db->duplicate_groups(), [](auto& v) { return json_list(v); });
           });
         }});
  d.add({"remove_duplicates", true, Mode::Async, [](Context& c) -> CmdResult<Json> {
           auto ids = c.args.i64_list("ids");
           if (!ids) return fail(ids.error());
           auto db = c.state->db;
           return background(kFailed, [&]() {
             auto r = db->remove_to_trash(*ids);
             if (!r) return CmdResult<Json>(fail(library(r.error())));
             return CmdResult<Json>(Json(nullptr));
           });
         }});
  d.add({"file_copies", true, Mode::Sync, [](Context& c) -> CmdResult<Json> {
           auto id = c.args.i64("id");
           if (!id) return fail(id.error());
           return answer(c.state->db->copies_of(*id), [](auto& v) { return json_list(v); });
         }});
}

}  // namespace tavix_app::commands
