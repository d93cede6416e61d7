#pragma once
// The desktop shell over GTK 3 and WebKitGTK: windows by label sharing one
// web context, the app's own origin and the preview scheme, the bridge that
// carries the pages' calls and the events, native menus, the folder chooser
// and the clipboard. Every method runs on the GTK main thread unless it says
// otherwise.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "shell/config.hpp"
#include "shell/file_body.hpp"

namespace tavix_shell {

using Json = nlohmann::ordered_json;

// Answers one call: true with the value, false with the error value. May be
// called from any thread, once; later calls are ignored.
using ReplyFn = std::function<void(bool ok, const Json& value)>;

struct Invocation {
  std::string window;  // the calling window's label
  std::string command;
  Json args;
  ReplyFn reply;
};

// The application's commands; false when the name is none of them.
using CommandHandler = std::function<bool(Invocation&)>;

struct SchemeResponse {
  int status = 200;
  std::string content_type = "text/plain";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When present, the body is this part of a file instead, streamed to the
  // page; `body` is then not sent.
  std::optional<SchemeFileBody> file;
};

struct SchemeRequest {
  std::string uri;
  std::string path;  // as it arrives, still percent-encoded
  std::string method;
  std::vector<std::pair<std::string, std::string>> headers;
  // Callable from any thread, once.
  std::function<void(SchemeResponse)> respond;
};

// Requests of the `tavix` scheme; answered later from any thread.
using SchemeHandler = std::function<void(SchemeRequest)>;

enum class WindowEvent { CloseRequested, Destroyed };

class Shell;
using WindowEventHandler = std::function<void(Shell&, const std::string& label, WindowEvent)>;

struct ShellOptions {
  bool automation = false;                  // WebDriver may drive the windows
  std::filesystem::path storage_dir;        // the web view's local storage and caches
};

// Runs `f` on the GTK main thread, after what is queued (any thread).
void post_to_main(std::function<void()> f);
// Whether the caller is the thread that built the shell (GTK's thread).
bool on_main_thread();

class Shell {
 public:
  // gtk_init must have succeeded.
  Shell(AppConfig config, ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  void set_scheme_handler(SchemeHandler h) { scheme_handler_ = std::move(h); }
  void set_window_event_handler(WindowEventHandler h) { window_event_handler_ = std::move(h); }
  void set_command_handler(CommandHandler h) { command_handler_ = std::move(h); }

  const AppConfig& config() const { return config_; }

  // Builds a window on the app's own page; an error when the label is taken.
  tavix_core::Result<void, std::string> create_window(const WindowSpec& spec);
  bool has_window(const std::string& label) const;
  // Shows the window and gives it the keyboard focus.
  void present(const std::string& label);
  // Closes at once, without asking the window.
  void destroy_window(const std::string& label);
  // Closes as the user would (the window-event handler hears it).
  void request_close(const std::string& label);

  // To every window (any thread); the payload travels as data.
  void emit(std::string event, Json payload);
  // Like emit, for an event whose payload is the whole current state: a
  // window whose page has not yet run the last one gets only the newest
  // payload once it has (LatestOnly).
  void emit_latest(std::string event, Json payload);
  void emit_to(const std::string& label, std::string event, Json payload);

  tavix_core::Result<void, std::string> copy_file_to_clipboard(const std::filesystem::path& path);
  tavix_core::Result<void, std::string> copy_text_to_clipboard(const std::string& text);

  // The event loop; returns when the last window has gone.
  void run();

  struct Window;
  struct MenuResource;

 private:
  friend struct ShellAccess;
  void on_call(Window& w, const std::string& text, ReplyFn reply);
  void shell_operation(Window& w, const std::string& op, const Json& args, const ReplyFn& reply);
  void deliver(Window& w, const std::string& message);
  void send_latest(Window& w, const std::string& event, std::optional<std::string> message);

  AppConfig config_;
  ShellOptions options_;
  std::string key_;
  std::string page_script_, isolated_script_;
  void* context_ = nullptr;  // WebKitWebContext*
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::unique_ptr<MenuResource>> menus_;
  long long next_rid_ = 1;
  unsigned long long next_window_ = 1;
  bool updating_menu_ = false;
  SchemeHandler scheme_handler_;
  WindowEventHandler window_event_handler_;
  CommandHandler command_handler_;
};

}  // namespace tavix_shell
