#pragma once
// The file chooser of end-to-end runs: under WebDriver no one can click a
// GTK dialog, so its answer is read from a file the test writes.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tavix_shell {

// Names the file; heeded only when the program runs with --automation.
inline constexpr const char* kScriptedChooserVariable = "TAVIX_E2E_CHOOSER";

// The file holds the JSON value the dialog would give: a path, a list of
// paths, or null for a cancel. The answer has the dialog's own shape: a list
// when several may be chosen, else one path (the first) or null.
tavix_core::Result<nlohmann::ordered_json, std::string> scripted_choice(const std::filesystem::path& file,
                                                                        bool multiple);

}  // namespace tavix_shell
