#pragma once
// Starting other programs for the user: open a document with its default
// application, reveal it in the file manager. Paths always travel as their
// own argument; no shell and no command text is ever built from them.

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace tavix_platform {

// Runs argv[0] (looked up on PATH when it has no slash) with the given
// arguments, standard streams on /dev/null and no inherited descriptors.
// With `wait`, waits for it and fails on a status other than 0 with
// "Launcher {command line} failed with {status}"; without, the child is
// reaped in the background so it never lingers as a zombie.
tavix_core::Result<void, std::string> launch(const std::vector<std::string>& argv, bool wait);

// `gio open -- PATH`, waited for. (Never a program named `open`: on Debian
// that is openvt.)
tavix_core::Result<void, std::string> open_in_place(const std::filesystem::path& path);

// Asks the file manager to show the item (org.freedesktop.FileManager1
// ShowItems on the session bus); without one, opens the parent folder.
tavix_core::Result<void, std::string> show_in_folder(const std::filesystem::path& path);

// The command line as the error texts show it: each argument in quotes.
std::string command_line(const std::vector<std::string>& argv);

}  // namespace tavix_platform
