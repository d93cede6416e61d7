#pragma once
// Full-text and name search over the library.

#include <string>

#include <nlohmann/json.hpp>

#include "core/file.hpp"

namespace tavix_index::search {

// One result: the document and a snippet of its best matching column with
// matches between U+0001 and U+0002; empty for a match by file name only.
struct Hit {
  tavix_core::file::FileRecord file;
  std::string snippet;
  bool operator==(const Hit&) const = default;
};

void to_json(nlohmann::ordered_json& j, const Hit& h);

}  // namespace tavix_index::search
