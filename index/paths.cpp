#include "index/paths.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/text.hpp"

namespace tavix_index::paths {

std::vector<std::string> components(std::string_view p) {
  std::vector<std::string> out;
  size_t i = 0;
  if (!p.empty() && p[0] == '/') {
    out.emplace_back("/");
    while (i < p.size() && p[i] == '/') ++i;
  }
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view part = p.substr(i, j - i);
    if (!(part == "." && !out.empty())) out.push_back(tavix_core::text::lossy_utf8(part));
    i = j;
    while (i < p.size() && p[i] == '/') ++i;
  }
  return out;
}

std::string fold_case(const std::string& text) {
  std::string out;
  icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

}  // namespace tavix_index::paths
