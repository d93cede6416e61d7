#pragma once
// What the backend needs of the desktop shell, so that everything behind it
// runs and is tested without a display. The GTK shell implements it; tests
// use a recording fake.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/pdf_server.hpp"
#include "core/result.hpp"

namespace tavix_app {

struct AppState;

// Shared: commands that start background work hand it a std::shared_ptr
// of the handle (weak_from_this).
class AppHandle : public std::enable_shared_from_this<AppHandle> {
 public:
  virtual ~AppHandle() = default;

  // Sends an event with its JSON payload to every window; failures are ignored.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;

  // The managed application state; null until set-up has stored it.
  virtual std::shared_ptr<AppState> state() const = 0;

  // The loopback PDF server, when it runs.
  virtual std::optional<pdf_server::PdfServer> pdf_server() const = 0;

  // Shows the viewer window, building it when needed; the error is the
  // shell's own text.
  virtual tavix_core::Result<void, std::string> open_viewer_window() = 0;

  // The clipboard: a file reference, or plain text.
  virtual tavix_core::Result<void, std::string> copy_file_to_clipboard(const std::filesystem::path& path) = 0;
  virtual tavix_core::Result<void, std::string> copy_text_to_clipboard(const std::string& text) = 0;
};

}  // namespace tavix_app
