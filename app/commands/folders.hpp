#pragma once
// The folders of the library: add, list, remove, fetching of online-only
// files, and the look at folders before they are added.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/standard_folders.hpp"

namespace tavix_app {
class Dispatcher;
}

namespace tavix_app::commands {

void add_folder_commands(Dispatcher& d);

// The most entries one survey walk looks at.
inline constexpr size_t kSurveyCap = 20000;

struct CandidateFolder {
  std::string name;
  std::filesystem::path path;
  bool operator==(const CandidateFolder&) const = default;
};

// The folders worth proposing, in order: documents, desktop, downloads, the
// home's "OneDrive…" entries, the entries of Library/CloudStorage, iCloud
// Drive; only existing directories, a neighbour that repeats the one before
// it left out.
std::vector<CandidateFolder> candidates(const tavix_platform::StandardFolders& dirs);

// The same folder, or one inside the other, letter case ignored.
bool overlaps(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether the path looks like a folder of a cloud-storage service.
bool is_cloud(std::string_view path_text);

}  // namespace tavix_app::commands
