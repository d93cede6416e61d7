#pragma once

namespace tavix_app_lib {

// Builds the shell with everything the backend registers, builds the
// built-in configuration and runs the event loop until the last window
// closes. Start-up failures end the process with status 101.
int run(int argc, char** argv);

}  // namespace tavix_app_lib
