#pragma once
// How library folders' paths are compared for overlap: by components, with
// letter case folded, so that the library and the suggestions agree.

#include <string>
#include <string_view>
#include <vector>

namespace tavix_index::paths {

// A path's components as text (invalid UTF-8 replaced): the root is "/",
// repeated and trailing separators count for nothing, "." after the first
// component is dropped (a/./b is a/b); ".." stays.
std::vector<std::string> components(std::string_view p);

// Unicode lower case in the root locale.
std::string fold_case(const std::string& text);

}  // namespace tavix_index::paths
