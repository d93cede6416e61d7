#include "app/run.hpp"

#include "app/preview.hpp"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/commands/all.hpp"
#include "app/dispatcher.hpp"
#include "app/managed.hpp"
#include "app/setup.hpp"
#include "app/shell_app.hpp"
#include "app/window_watch.hpp"
#include "app/worker_pool.hpp"
#include "shell/config.hpp"
#include "shell/shell.hpp"

namespace tavix_app_lib {

namespace {

constexpr int kStartFailure = 101;

[[noreturn]] void stop(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::_Exit(kStartFailure);
}

class ReplyResponder : public tavix_app::Responder {
 public:
  explicit ReplyResponder(tavix_shell::ReplyFn reply) : reply_(std::move(reply)) {}
  void resolve(const tavix_app::Json& value) override { reply_(true, value); }
  void reject(const tavix_app::Json& error) override { reply_(false, error); }

 private:
  tavix_shell::ReplyFn reply_;
};

// The shell streams a region from a descriptor of its own: the region's
// copies keep theirs.
std::optional<tavix_shell::SchemeFileBody> file_body(const tavix_app::preview::FileRegion& region) {
  int fd = ::fcntl(region.fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  return tavix_shell::SchemeFileBody(fd, region.offset(), region.length());
}

tavix_shell::SchemeResponse cannot_read() {
  tavix_shell::SchemeResponse out;
  out.status = 503;
  out.content_type = "text/plain; charset=utf-8";
  out.headers.emplace_back("Content-Type", out.content_type);
  out.headers.emplace_back(tavix_app::preview::kNoSniffName, tavix_app::preview::kNoSniffValue);
  out.body = "Tavix could not read this document right now. Try again in a moment.";
  return out;
}

struct ContextJob {
  std::optional<tavix_core::Result<tavix_shell::AppConfig, std::string>> result;
};

// The configuration unpacks and hashes the embedded front end: it is built
// on a thread of its own with a roomy stack.
tavix_shell::AppConfig build_context() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  ContextJob job;
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<ContextJob*>(p);
        try {
          j->result = tavix_shell::build_config(
              std::vector<tavix_shell::EmbeddedFile>(tavix_shell::embedded_files().begin(),
                                                     tavix_shell::embedded_files().end()));
        } catch (const std::exception& e) {
          j->result = tavix_core::fail(std::string(e.what()));
        } catch (...) {
          j->result = tavix_core::fail(std::string("unknown failure"));
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) stop("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result)
    stop("The generated context of Tavix failed during its creation: " +
         (job.result ? job.result->error() : std::string("the thread ended early")));
  return std::move(job.result->value());
}

}  // namespace

int run(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) automation = true;

  // First, so that a start without a desktop ends before any work.
  if (!gtk_init_check(&argc, &argv))
    stop("error while running Tavix: the display cannot be opened (start Tavix from a graphical desktop "
         "session, or where there is none under a virtual display: xvfb-run -a ./run)");

  // What the backend registers in the shell, in this order.
  // Filled once the application handle exists (below); requests before that
  // are answered as the handler answers a missing state.
  std::shared_ptr<tavix_app::AppHandle> handle;
  tavix_shell::SchemeHandler previews = [&handle](tavix_shell::SchemeRequest request) {
    std::optional<std::string> query, range;
    std::string uri = request.uri.substr(0, request.uri.find('#'));
    if (auto q = uri.find('?'); q != std::string::npos) query = uri.substr(q + 1);
    for (const auto& [name, value] : request.headers)
      if (g_ascii_strcasecmp(name.c_str(), "Range") == 0) range = value;
    auto respond = request.respond;
    tavix_app::preview::start_request(handle, request.path, query, range,
                                      [respond](tavix_app::preview::HttpResponse r) {
                                        tavix_shell::SchemeResponse out;
                                        out.status = r.status;
                                        for (auto& [name, value] : r.headers) {
                                          if (name == "Content-Type") out.content_type = value;
                                          out.headers.emplace_back(name, value);
                                        }
                                        if (auto* bytes = std::get_if<std::vector<uint8_t>>(&r.body)) {
                                          out.body.assign(bytes->begin(), bytes->end());
                                        } else if (auto* page = std::get_if<std::string>(&r.body)) {
                                          out.body = std::move(*page);
                                        } else if (auto file =
                                                       file_body(std::get<tavix_app::preview::FileRegion>(r.body))) {
                                          out.file = std::move(*file);
                                        } else {
                                          out = cannot_read();
                                        }
                                        respond(std::move(out));
                                      });
  };
  tavix_shell::WindowEventHandler window_events = tavix_app::window_event_handler();
  tavix_app::Managed managed;
  std::function<tavix_core::Result<void, std::string>(const std::shared_ptr<tavix_app::AppHandle>&)> setup_step =
      [&managed](const std::shared_ptr<tavix_app::AppHandle>& app) {
        return tavix_app::setup(app, managed, tavix_app::current_setup_env());
      };

  tavix_shell::AppConfig config = build_context();
  // The server first: the page's policy lets frames come from its port only.
  tavix_app::start_pdf_server(managed);
  if (auto server = managed.pdf_server()) config.csp = tavix_shell::page_csp(config.script_hashes, server->port);

  tavix_shell::ShellOptions options;
  options.automation = automation;
  if (auto dir = tavix_app::resolve_data_dir(tavix_app::current_setup_env()); dir && !dir->empty())
    options.storage_dir = *dir / "webview";
  std::vector<tavix_shell::WindowSpec> windows = config.windows;
  tavix_shell::Shell shell(std::move(config), options);
  shell.set_scheme_handler(std::move(previews));
  shell.set_window_event_handler(std::move(window_events));

  // Shared: the background threads hold the handle for as long as they run.
  auto app = std::make_shared<tavix_app::ShellApp>(shell, managed);
  handle = app;
  tavix_app::WorkerPool pool(std::max(2u, std::min(8u, std::thread::hardware_concurrency())));
  tavix_app::Dispatcher dispatcher(*app, pool);
  // Queued calls use the dispatcher's commands: the pool stops before they go.
  struct StopPool {
    tavix_app::WorkerPool& pool;
    ~StopPool() { pool.stop(); }
  } stop_pool{pool};
  tavix_app::commands::add_all_commands(dispatcher);
  shell.set_command_handler([&dispatcher](tavix_shell::Invocation& inv) {
    auto responder = std::make_shared<ReplyResponder>(inv.reply);
    std::string name = inv.command;
    if (!dispatcher.dispatch({inv.command, std::move(inv.args), responder}))
      responder->reject(tavix_app::Json(tavix_app::not_found_text(name)));
    return true;
  });

  for (const auto& spec : windows)
    if (auto r = shell.create_window(spec); !r) stop("error while running Tavix: " + r.error());
  if (auto r = setup_step(app); !r) stop("error while running Tavix: " + r.error());

  shell.run();
  return 0;
}

}  // namespace tavix_app_lib
