#include "app/shell_app.hpp"

#include <chrono>
#include <future>

#include "shell/shell.hpp"

namespace tavix_app {

namespace {

using Outcome = tavix_core::Result<void, std::string>;

// GTK is touched on its main thread only: from elsewhere the work is posted
// there and waited for.
Outcome on_main(const std::function<Outcome()>& work) {
  if (tavix_shell::on_main_thread()) return work();
  auto done = std::make_shared<std::promise<Outcome>>();
  auto answer = done->get_future();
  tavix_shell::post_to_main([done, work] {
    try {
      done->set_value(work());
    } catch (...) {
      done->set_value(tavix_core::fail(std::string("The window system failed.")));
    }
  });
  if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    return tavix_core::fail(std::string("The window system did not answer in time."));
  return answer.get();
}

}  // namespace

void ShellApp::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  // Sent for every document read, hundreds a second, and each payload is the
  // whole status: a page still busy with one gets only the newest after it.
  if (event == "activity-progress") {
    shell_.emit_latest(std::string(event), payload);
    return;
  }
  shell_.emit(std::string(event), payload);
}

Outcome ShellApp::open_viewer_window() {
  return on_main([this]() -> Outcome {
    if (shell_.has_window("viewer")) {
      shell_.present("viewer");
      return {};
    }
    return shell_.create_window(tavix_shell::viewer_window_spec());
  });
}

Outcome ShellApp::copy_file_to_clipboard(const std::filesystem::path& path) {
  return on_main([this, path] { return shell_.copy_file_to_clipboard(path); });
}

Outcome ShellApp::copy_text_to_clipboard(const std::string& text) {
  return on_main([this, text] { return shell_.copy_text_to_clipboard(text); });
}

}  // namespace tavix_app
