#include "app/window_watch.hpp"

#include <memory>

namespace tavix_app {

namespace {

constexpr const char* kMain = "main";
constexpr const char* kViewer = "viewer";

class ShellWindows : public WindowWatch::Windows {
 public:
  explicit ShellWindows(tavix_shell::Shell& shell) : shell_(shell) {}
  bool has(const std::string& label) override { return shell_.has_window(label); }
  void destroy(const std::string& label) override { shell_.destroy_window(label); }
  void emit_to(const std::string& label, std::string event, nlohmann::ordered_json payload) override {
    shell_.emit_to(label, std::move(event), std::move(payload));
  }

 private:
  tavix_shell::Shell& shell_;
};

}  // namespace

void WindowWatch::on_event(Windows& windows, const std::string& label, tavix_shell::WindowEvent event) {
  if (label == kMain) {
    // Asked or not, the main window goes on to close: the viewer goes now,
    // and its end, reported inside `destroy`, finds the main window going.
    if (windows.has(kViewer)) {
      main_going_ = true;
      windows.destroy(kViewer);
      main_going_ = false;
    }
    return;
  }
  if (label == kViewer && event == tavix_shell::WindowEvent::Destroyed && !main_going_ && windows.has(kMain))
    windows.emit_to(kMain, "viewer-closed", nullptr);
}

tavix_shell::WindowEventHandler window_event_handler() {
  auto watch = std::make_shared<WindowWatch>();
  return [watch](tavix_shell::Shell& shell, const std::string& label, tavix_shell::WindowEvent event) {
    ShellWindows windows(shell);
    watch->on_event(windows, label, event);
  };
}

}  // namespace tavix_app
