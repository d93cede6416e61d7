#pragma once
// Groups of files with equal content, and the removal of extra copies.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/file.hpp"
#include "core/result.hpp"

namespace tavix_index::dups {

struct DupGroup {
  std::string hash;
  std::vector<tavix_core::file::FileRecord> files;
  int64_t suggested_keeper = 0;
  bool operator==(const DupGroup&) const = default;
};

void to_json(nlohmann::ordered_json& j, const DupGroup& g);

// Takes a file away from its place; the error is a short text for the user.
using Remover = std::function<tavix_core::Result<void, std::string>(const std::string& path)>;

}  // namespace tavix_index::dups
