#pragma once
// The user's home and the standard folders (documents, desktop, downloads)
// as the XDG user-dirs file names them, read afresh on each call so that a
// change of the file, or of HOME and XDG_CONFIG_HOME, shows at once.

#include <filesystem>
#include <optional>
#include <string>

namespace tavix_platform {

// Where the lookup starts; either may be unknown.
struct FolderEnv {
  std::optional<std::string> home;         // HOME
  std::optional<std::string> config_home;  // XDG_CONFIG_HOME
};

struct StandardFolders {
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> documents;
  std::optional<std::filesystem::path> desktop;
  std::optional<std::filesystem::path> downloads;
};

// HOME (else the account's home from the password database) and
// XDG_CONFIG_HOME from this process.
FolderEnv current_folder_env();

// A folder the file does not name is the home's "Documents", "Desktop" or
// "Downloads"; a folder set to the home itself is switched off and left out.
// Nothing but the home is known without a home.
StandardFolders standard_folders(const FolderEnv& env);

// The value of one line of a user-dirs file, with "$HOME" put in: nothing
// for a line that does not set `key` or sets it to a form the file does not
// allow.
std::optional<std::string> user_dir_value(const std::string& line, const std::string& key, const std::string& home);

}  // namespace tavix_platform
