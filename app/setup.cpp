#include "app/setup.hpp"

#include <glib.h>

#include <cstdlib>
#include <system_error>

#include "analysis/controller.hpp"
#include "app/app_handle.hpp"
#include "app/drivers.hpp"
#include "app/managed.hpp"
#include "app/state.hpp"
#include "core/file.hpp"
#include "shell/config.hpp"

namespace tavix_app {

SetupEnv current_setup_env() {
  SetupEnv env;
  if (const char* v = std::getenv("TAVIX_DATA_DIR")) env.data_dir_var = v;
  if (const char* d = g_get_user_data_dir(); d && *d) env.user_data_dir = d;
  return env;
}

tavix_core::Result<std::filesystem::path, std::string> resolve_data_dir(const SetupEnv& env) {
  // The per-application folder is asked for even when the variable is set.
  if (!env.user_data_dir || env.user_data_dir->empty())
    return tavix_core::fail(std::string("Tavix could not find a folder for its data."));
  if (env.data_dir_var) return std::filesystem::path(*env.data_dir_var);
  return std::filesystem::path(*env.user_data_dir) / std::string(tavix_shell::kIdentifier);
}

void start_pdf_server(Managed& managed) {
  if (managed.pdf_server()) return;
  // Serves only present PDFs of the library, looked up afresh on each request.
  auto lookup = std::make_shared<const pdf_server::FileLookup>(
      [&managed](int64_t id) -> std::optional<std::filesystem::path> {
        auto st = managed.state();
        if (!st || !st->db) return std::nullopt;
        auto rec = st->db->file(id);
        if (!rec) return std::nullopt;
        if (rec->state != tavix_core::file::FileState::Ok || rec->kind != tavix_core::file::DocKind::Pdf) return std::nullopt;
        return std::filesystem::path(rec->path);
      });
  if (auto server = pdf_server::start(lookup)) managed.set_pdf_server(*server);
}

tavix_core::Result<void, std::string> setup(const std::shared_ptr<AppHandle>& app, Managed& managed,
                                            const SetupEnv& env) {
  auto dir = resolve_data_dir(env);
  if (!dir) return tavix_core::fail(dir.error());
  std::error_code ec;
  // An empty value names the working folder, which exists.
  if (!dir->empty()) std::filesystem::create_directories(*dir, ec);
  if (ec) return tavix_core::fail("Tavix could not create its data folder " + dir->string() + ": " + ec.message());
  auto db = tavix_index::db::Db::open((*dir / "tavix.db").string());
  if (!db) return tavix_core::fail(db.error().message());

  auto analysis = tavix_analysis::Analysis::create(tavix_analysis::Analysis::model_dir_in(*dir));
  auto state = std::make_shared<AppState>(*db, *dir, real_drivers(analysis));
  state->analysis = analysis;

  // Every undoable action the library announces goes to every window.
  std::weak_ptr<AppHandle> weak = app;
  (*db)->set_undo_listener([weak](const tavix_index::undo::UndoEvent& ev) {
    nlohmann::ordered_json j;
    to_json(j, ev);
    if (auto a = weak.lock()) a->emit("undo-event", j);
  });

  // The background work starts before the state is registered; the
  // reconnect thread first looks it up five seconds later.
  state->start_up(app);
  managed.set_state(state);

  start_pdf_server(managed);
  return {};
}

}  // namespace tavix_app
