#include "app/commands/tags.hpp"

#include "app/commands/common.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "formats/unicode.hpp"

namespace tavix_app::commands {

namespace {

using tavix_core::fail;

Json event_json(const std::optional<tavix_index::undo::UndoEvent>& ev) {
  if (!ev) return nullptr;
  Json j;
  to_json(j, *ev);
  return j;
}

using Sync = std::function<CmdResult<Json>(Context&, tavix_index::db::Db&)>;

void add_sync(Dispatcher& d, const char* name, Sync run) {
  d.add({name, true, Mode::Sync, [run](Context& c) { return run(c, *c.state->db); }});
}

}  // namespace

void add_tag_commands(Dispatcher& d) {
  add_sync(d, "list_tags", [](Context&, auto& db) -> CmdResult<Json> {
    auto r = db.list_tags();
    if (!r) return fail(library(r.error()));
    return json_list(*r);
  });
  add_sync(d, "tags_of", [](Context& c, auto& db) -> CmdResult<Json> {
    auto id = c.args.i64("id");
    if (!id) return fail(id.error());
    auto r = db.tags_of(*id);
    if (!r) return fail(library(r.error()));
    return json_list(*r);
  });
  add_sync(d, "create_tag", [](Context& c, auto& db) -> CmdResult<Json> {
    auto name = c.args.string("name");
    if (!name) return fail(name.error());
    auto r = db.create_tag(*name);
    if (!r) return fail(library(r.error()));
    return Json(*r);
  });
  add_sync(d, "rename_tag", [](Context& c, auto& db) -> CmdResult<Json> {
    auto id = c.args.i64("id");
    if (!id) return fail(id.error());
    auto name = c.args.string("name");
    if (!name) return fail(name.error());
    auto r = db.rename_tag(*id, *name);
    if (!r) return fail(library(r.error()));
    return Json(nullptr);
  });
  add_sync(d, "delete_tag", [](Context& c, auto& db) -> CmdResult<Json> {
    auto id = c.args.i64("id");
    if (!id) return fail(id.error());
    auto r = db.delete_tag(*id);
    if (!r) return fail(library(r.error()));
    return Json(nullptr);
  });
  add_sync(d, "tag_files_as", [](Context& c, auto& db) -> CmdResult<Json> {
    auto ids = c.args.i64_list("ids");
    if (!ids) return fail(ids.error());
    auto name = c.args.string("name");
    if (!name) return fail(name.error());
    // One action: making the tag (when it is new) and tagging the documents.
    std::string label = "Tagged " + tavix_index::tags::documents_phrase(ids->size()) + " as " +
                        std::string(tavix_formats::trim_white_space(*name));
    auto r = db.undoable(label, false, [&]() -> tavix_index::db::Res<int64_t> {
      auto tag = db.create_tag(*name);
      if (!tag) return tavix_core::fail(tag.error());
      if (auto t = db.tag_files(*ids, *tag); !t) return tavix_core::fail(t.error());
      return *tag;
    });
    if (!r) return fail(library(r.error()));
    return Json(*r);
  });
  add_sync(d, "untag_files", [](Context& c, auto& db) -> CmdResult<Json> {
    auto ids = c.args.i64_list("ids");
    if (!ids) return fail(ids.error());
    auto tag = c.args.i64("tag");
    if (!tag) return fail(tag.error());
    auto r = db.untag_files(*ids, *tag);
    if (!r) return fail(library(r.error()));
    return Json(nullptr);
  });
  add_sync(d, "undo", [](Context&, auto& db) -> CmdResult<Json> {
    auto r = db.undo();
    if (!r) return fail(library(r.error()));
    return event_json(*r);
  });
  add_sync(d, "redo", [](Context&, auto& db) -> CmdResult<Json> {
    auto r = db.redo();
    if (!r) return fail(library(r.error()));
    return event_json(*r);
  });
  add_sync(d, "undo_state", [](Context&, auto& db) -> CmdResult<Json> {
    Json j;
    to_json(j, db.undo_state());
    return j;
  });
}

}  // namespace tavix_app::commands
