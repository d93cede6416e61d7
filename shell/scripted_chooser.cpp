/*
 * Turns the answer file into the value a chooser would return: a single string becomes a list of
 * one, a list may hold nothing but strings, and `multiple` then decides between the whole list and
 * its first path.
 */
#include "shell/scripted_chooser.hpp"

#include <fstream>
#include <iterator>

namespace tavix_shell {

tavix_core::Result<nlohmann::ordered_json, std::string> scripted_choice(const std::filesystem::path& file,
                                                                        bool multiple) {
  using Json = nlohmann::ordered_json;
  std::ifstream in(file, std::ios::binary);
  if (!in) return tavix_core::fail("The chooser's answer file " + file.string() + " cannot be read.");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With exceptions switched off, broken JSON or an empty file gives a discarded value, which ends
  // in the shape message below.
  Json value = Json::parse(text, nullptr, false);
  const std::string shape = "The chooser's answer file " + file.string() +
                            " does not hold a path, a list of paths or null.";
  if (value.is_discarded()) return tavix_core::fail(shape);
  if (value.is_null()) return Json(nullptr);
  Json paths = Json::array();
  if (value.is_string()) {
    paths.push_back(value);
  } else if (value.is_array()) {
    for (const Json& p : value) {
      if (!p.is_string()) return tavix_core::fail(shape);
      paths.push_back(p);
    }
  } else {
    return tavix_core::fail(shape);
  }
  if (multiple) return paths;
  if (paths.empty()) return Json(nullptr);
  return paths[0];
}

}  // namespace tavix_shell
