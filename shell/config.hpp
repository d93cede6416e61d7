#pragma once
// The built-in application configuration: product facts, the configured
// window, the front end's content security policy, the operations the pages
// may call on the shell, and the embedded front end with its script hashes.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "shell/assets.hpp"

namespace tavix_shell {

inline constexpr std::string_view kProductName = "Tavix";
inline constexpr std::string_view kVersion = "0.1.1";
// Stays the same from release to release: the data folder is named after it.
inline constexpr std::string_view kIdentifier = "app.tavix";
// The app's own origin and the preview scheme.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kPreviewScheme = "tavix";
// Where platforms that map custom schemes to http would serve `tavix`.
inline constexpr std::string_view kPreviewHttpOrigin = "http://tavix.localhost";

struct WindowSpec {
  std::string label;
  std::string page;  // below the app's origin: "index.html"
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool drag_drop = true;  // files dragged from the desktop accepted
};

WindowSpec main_window_spec();
WindowSpec viewer_window_spec();

// The policy without a script directive; frames may come from the PDF
// server's port when there is one.
std::string base_csp(std::optional<uint16_t> pdf_port = std::nullopt);
// What an HTML page of the app's origin carries: the policy plus a script
// directive with 'self' and the given hashes.
std::string page_csp(const std::vector<std::string>& script_hashes, std::optional<uint16_t> pdf_port = std::nullopt);

// The shell operations ("plugin:P|C") the pages may call.
const std::set<std::string, std::less<>>& permitted_operations();
// Whether the window `label` may call the shell operation `op`.
bool permitted(std::string_view op, std::string_view label);

struct AppConfig {
  std::vector<WindowSpec> windows;  // created at start
  AssetSet assets;
  std::vector<std::string> script_hashes;
  std::string csp;  // for HTML answers (made again once the PDF server's port is known)
};

// Unpacks the scripts to hash them; an error when a stored file is damaged.
tavix_core::Result<AppConfig, std::string> build_config(std::vector<EmbeddedFile> files);

}  // namespace tavix_shell
