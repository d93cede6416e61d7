#pragma once
// What the app does when one of the shell's windows is closed or has gone.

#include <string>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"

namespace tavix_app {

class WindowWatch {
 public:
  // The shell as the watch sees it. Destroying a window reports its end
  // before `destroy` returns, as GTK does.
  class Windows {
   public:
    virtual ~Windows() = default;
    virtual bool has(const std::string& label) = 0;
    virtual void destroy(const std::string& label) = 0;
    virtual void emit_to(const std::string& label, std::string event, nlohmann::ordered_json payload) = 0;
  };

  // Closing the main window closes the viewer without asking it. A viewer
  // that has gone is reported to the main window as "viewer-closed": its
  // page may have gone without a word (a window manager's kill, a crash).
  // The page may have said so already, which the main window takes twice
  // without harm. Nothing is sent to a main window that is going itself.
  void on_event(Windows& windows, const std::string& label, tavix_shell::WindowEvent event);

 private:
  bool main_going_ = false;
};

// The watch over the real shell, as its window-event handler.
tavix_shell::WindowEventHandler window_event_handler();

}  // namespace tavix_app
