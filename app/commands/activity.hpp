#pragma once

namespace tavix_app {
class Dispatcher;
}

namespace tavix_app::commands {

// The progress of the background scanning and reading, for a window that
// starts while it is under way.
void add_activity_commands(Dispatcher& d);

}  // namespace tavix_app::commands
