#pragma once
// Cloud-storage folders: which provider keeps a file, whether it is an
// online-only placeholder, and the request to free a file's local copy,
// which no provider here lets us make.

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace tavix_platform {

struct CloudState {
  std::string provider;  // "iCloud", "OneDrive", "Dropbox", "Google Drive" or "the cloud"
  bool online_only = false;
  bool can_free = false;  // never true on this system
  bool operator==(const CloudState&) const = default;
};

// Absent when the path is no cloud file. Providers are recognised by their
// folder names below the user's home folder.
std::optional<CloudState> cloud_state(const std::filesystem::path& path);
// The same with the home folder given; for tests.
std::optional<CloudState> cloud_state(const std::filesystem::path& path, const std::filesystem::path& home);

// Never succeeds here; the reason is what the user reads. The texts keep
// "not in a cloud folder" and "already online only", which callers treat as
// expected skips.
tavix_core::Result<void, std::string> free_space(const std::filesystem::path& path);
tavix_core::Result<void, std::string> free_space(const std::filesystem::path& path,
                                                 const std::filesystem::path& home);

}  // namespace tavix_platform
