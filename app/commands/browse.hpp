#pragma once

namespace tavix_app {
class Dispatcher;
}

namespace tavix_app::commands {

// The library query commands of the Browse and Clean up screens.
void add_browse_commands(Dispatcher& d);

}  // namespace tavix_app::commands
