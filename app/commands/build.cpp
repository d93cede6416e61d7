#include "app/commands/build.hpp"

#include "app/app_handle.hpp"
#include "app/dispatcher.hpp"

#ifndef TAVIX_COMMIT
#define TAVIX_COMMIT ""
#endif
#ifndef TAVIX_MODIFIED
#define TAVIX_MODIFIED 0
#endif

namespace tavix_app::commands {

namespace {

CmdResult<Json> refuse(Context&) {
  return tavix_core::fail(CallError::message("This is only available in debug builds."));
}

}  // namespace

void add_build_commands(Dispatcher& d) {
  d.add({"open_viewer_window", false, Mode::Async, [](Context& c) -> CmdResult<Json> {
           auto r = c.app.open_viewer_window();
           if (!r) return tavix_core::fail(CallError::plain(r.error()));
           return Json(nullptr);
         }});
  d.add({"build_info", false, Mode::Sync, [](Context&) -> CmdResult<Json> {
           Json j;
           j["commit"] = TAVIX_COMMIT;
           j["modified"] = TAVIX_MODIFIED != 0;
           return j;
         }});
  d.add({"is_debug_build", false, Mode::Sync, [](Context&) -> CmdResult<Json> { return Json(false); }});
  d.add({"open_data_folder", true, Mode::Sync, refuse});
  d.add({"data_folder_path", true, Mode::Sync, refuse});
  d.add({"reset_library", true, Mode::Async, refuse});
}

}  // namespace tavix_app::commands
