#pragma once

namespace tavix_app {
class Dispatcher;
}

namespace tavix_app::commands {

// open_viewer_window, build_info, is_debug_build and the three developer
// commands, which refuse in this build.
void add_build_commands(Dispatcher& d);

}  // namespace tavix_app::commands
