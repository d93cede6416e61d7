#pragma once

namespace tavix_app {
class Dispatcher;
}

namespace tavix_app::commands {

// Manual tags, and undo and redo of the library's actions.
void add_tag_commands(Dispatcher& d);

}  // namespace tavix_app::commands
