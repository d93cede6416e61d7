#pragma once
// The backend's view of the GTK shell: events, the managed values, the viewer
// window and the clipboard, usable from any thread.

#include "app/app_handle.hpp"
#include "app/managed.hpp"

namespace tavix_shell {
class Shell;
}

namespace tavix_app {

class ShellApp : public AppHandle {
 public:
  ShellApp(tavix_shell::Shell& shell, Managed& managed) : shell_(shell), managed_(managed) {}

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  std::shared_ptr<AppState> state() const override { return managed_.state(); }
  std::optional<pdf_server::PdfServer> pdf_server() const override { return managed_.pdf_server(); }
  tavix_core::Result<void, std::string> open_viewer_window() override;
  tavix_core::Result<void, std::string> copy_file_to_clipboard(const std::filesystem::path& path) override;
  tavix_core::Result<void, std::string> copy_text_to_clipboard(const std::string& text) override;

 private:
  tavix_shell::Shell& shell_;
  Managed& managed_;
};

}  // namespace tavix_app
