#pragma once

namespace tavix_app {
class Dispatcher;
}

namespace tavix_app::commands {

// Auto tags: the setting, a fresh run, the status, the categories.
void add_analysis_commands(Dispatcher& d);

}  // namespace tavix_app::commands
