#include "app/commands/files.hpp"

#include "app/app_handle.hpp"
#include "app/commands/common.hpp"
#include "app/state.hpp"
#include "platform/cloud.hpp"
#include "platform/launcher.hpp"

namespace tavix_app::commands {

namespace {

using tavix_core::fail;

using Action = std::function<tavix_core::Result<void, std::string>(AppHandle&, const std::string& path)>;

// open_file / show_in_folder: the document's path, one action, its failure
// in the command's sentence.
void add_path_action(Dispatcher& d, const char* name, Mode mode, const char* sentence, const char* task_sentence,
                     Action act) {
  d.add({name, true, mode, [sentence, task_sentence, act](Context& c) -> CmdResult<Json> {
           auto id = c.args.i64("id");
           if (!id) return fail(id.error());
           auto rec = c.state->db->file(*id);
           if (!rec) return fail(library(rec.error()));
           auto run = [&]() -> CmdResult<Json> {
             auto r = act(c.app, rec->path);
             if (!r) return fail(CallError::message(std::string(sentence) + rec->path + ": " + r.error()));
             return Json(nullptr);
           };
           if (!task_sentence) return run();
           return background(task_sentence, run);
         }});
}

}  // namespace

void add_file_commands(Dispatcher& d) {
  add_path_action(d, "open_file", Mode::Sync, "Could not open ", nullptr,
                  [](AppHandle&, const std::string& p) { return tavix_platform::open_in_place(p); });
  add_path_action(d, "show_in_folder", Mode::Sync, "Could not show ", nullptr,
                  [](AppHandle&, const std::string& p) { return tavix_platform::show_in_folder(p); });
  add_path_action(d, "copy_file", Mode::Async, "Could not copy ", "Could not copy the file: ",
                  [](AppHandle& app, const std::string& p) { return app.copy_file_to_clipboard(p); });
  add_path_action(d, "copy_path", Mode::Async, "Could not copy the path of ", "Could not copy the path: ",
                  [](AppHandle& app, const std::string& p) { return app.copy_text_to_clipboard(p); });

  // The address is formed for any id: the server itself refuses what is not
  // a present PDF of the library.
  d.add({"pdf_url", false, Mode::Sync, [](Context& c) -> CmdResult<Json> {
           auto id = c.args.i64("id");
           if (!id) return fail(id.error());
           auto server = c.app.pdf_server();
           if (!server) return Json(nullptr);
           return Json(pdf_server::url(*server, *id));
         }});

  d.add({"cloud_status", true, Mode::Async, [](Context& c) -> CmdResult<Json> {
           auto ids = c.args.i64_list("ids");
           if (!ids) return fail(ids.error());
           auto paths = c.state->db->paths_of(*ids);
           if (!paths) return fail(library(paths.error()));
           return background("Could not look at the files: ", [&]() -> CmdResult<Json> {
             Json out = Json::array();
             for (const auto& [id, path] : *paths) {
               auto st = tavix_platform::cloud_state(path);
               if (!st) continue;
               Json j;
               j["id"] = id;
               j["provider"] = st->provider;
               j["onlineOnly"] = st->online_only;
               j["canFree"] = st->can_free;
               out.push_back(std::move(j));
             }
             return out;
           });
         }});

  d.add({"free_space", true, Mode::Async, [](Context& c) -> CmdResult<Json> {
           auto ids = c.args.i64_list("ids");
           if (!ids) return fail(ids.error());
           auto paths = c.state->db->paths_of(*ids);
           if (!paths) return fail(library(paths.error()));
           return background("Could not free the space: ", [&]() -> CmdResult<Json> {
             uint32_t freed = 0, skipped = 0;
             Json problem = nullptr;
             for (const auto& [id, path] : *paths) {
               auto r = tavix_platform::free_space(path);
               if (r) {
                 ++freed;
                 continue;
               }
               ++skipped;
               const std::string& why = r.error();
               if (problem.is_null() && why.find("already online only") == std::string::npos &&
                   why.find("not in a cloud folder") == std::string::npos)
                 problem = why;
             }
             Json j;
             j["freed"] = freed;
             j["skipped"] = skipped;
             j["problem"] = problem;
             return j;
           });
         }});
}

}  // namespace tavix_app::commands
