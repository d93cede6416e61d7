#pragma once

namespace tavix_app {
class Dispatcher;
}

namespace tavix_app::commands {

// Every command the front end may call.
void add_all_commands(Dispatcher& d);

}  // namespace tavix_app::commands
