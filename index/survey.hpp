#pragma once
// What a folder holds before it is added: documents, those kept online only
// and their bytes, whether the walk stopped at its cap, and whether the
// folder itself cannot be listed. Reads no file and writes nothing.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/walk.hpp"

namespace tavix_index::survey {

struct Survey {
  uint32_t documents = 0;
  uint32_t online_only = 0;
  uint64_t online_only_bytes = 0;
  bool capped = false;
  bool unreadable = false;
  bool operator==(const Survey&) const = default;
};

// Looks at no more than `cap` entries of the walk (the folder itself is the
// first). Never fails. `open_dir` replaces how directories are opened.
Survey survey_folder(const std::filesystem::path& path, size_t cap, const tavix_platform::DirOpener& open_dir = {});

// Writes the five members into a reply record, after its own members.
void append_members(nlohmann::ordered_json& reply, const Survey& s);

}  // namespace tavix_index::survey
