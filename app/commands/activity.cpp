#include "app/commands/activity.hpp"

#include "app/activity.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"

namespace tavix_app::commands {

void add_activity_commands(Dispatcher& d) {
  d.add({"activity_status", true, Mode::Sync,
         [](Context& c) -> CmdResult<Json> { return Json(to_json(c.state->activity->status())); }});
}

}  // namespace tavix_app::commands
