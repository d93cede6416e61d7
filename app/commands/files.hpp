#pragma once

namespace tavix_app {
class Dispatcher;
}

namespace tavix_app::commands {

// Acting on single documents outside the library: open, reveal, copy, the
// PDF server's address, cloud facts.
void add_file_commands(Dispatcher& d);

}  // namespace tavix_app::commands
