#pragma once
// The application state that set-up stores with the shell: the data folder
// and the shared library database. The background pipeline adds its parts.

#include <filesystem>
#include <memory>

#include "index/db.hpp"

namespace tavix_app {

struct AppState {
  std::filesystem::path data_dir;
  std::shared_ptr<tavix_index::db::Db> db;
};

}  // namespace tavix_app
