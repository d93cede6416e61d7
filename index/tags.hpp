#pragma once
// The user's own tags on documents: names, lists and counts.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "core/result.hpp"

namespace tavix_index::tags {

struct TagInfo {
  int64_t id = 0;
  std::string name;
  uint32_t count = 0;
  bool operator==(const TagInfo&) const = default;
};

void to_json(nlohmann::ordered_json& j, const TagInfo& t);

// Trims the name and turns every run of white space inside it into one
// space; a name with nothing else is refused with "A tag needs a name.".
tavix_core::Result<std::string, tavix_core::Error> clean(std::string_view name);

// "1 document" or "{n} documents".
std::string documents_phrase(size_t n);

}  // namespace tavix_index::tags
