#pragma once

namespace tavix_app {
class Dispatcher;
}

namespace tavix_app::commands {

// activity_status, which reads the tracker of the background work.
void add_activity_commands(Dispatcher& d);

// Every command the front end may call.
void add_all_commands(Dispatcher& d);

}  // namespace tavix_app::commands
