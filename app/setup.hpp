#pragma once
// The one-time set-up after the windows exist: the data folder, the library
// database, the application state and the loopback PDF server.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace tavix_app {

class AppHandle;
class Managed;

struct SetupEnv {
  std::optional<std::string> data_dir_var;   // TAVIX_DATA_DIR; set even when empty
  std::optional<std::string> user_data_dir;  // the user's data folder, when one is known
};

// From the process environment and GLib.
SetupEnv current_setup_env();

// The variable's value when set (unchanged, even empty), else the
// per-application folder; an error when no user data folder is known, even
// with the variable set.
tavix_core::Result<std::filesystem::path, std::string> resolve_data_dir(const SetupEnv& env);

// Starts the PDF server unless it runs already; the app goes on without one
// that cannot start.
void start_pdf_server(Managed& managed);

// Runs on the main thread, once. The first failing step ends it with its text.
tavix_core::Result<void, std::string> setup(const std::shared_ptr<AppHandle>& app, Managed& managed,
                                            const SetupEnv& env);

}  // namespace tavix_app
