// Until the desktop program lands: resolve the data folder, create it, open
// (creating and migrating) the library database and say where it is.
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "index/db.hpp"

int main() {
  // The per-application folder is asked for even when TAVIX_DATA_DIR is set.
  const char* user_data = g_get_user_data_dir();
  if (!user_data || !*user_data) {
    std::fprintf(stderr, "Tavix could not find a folder for its data.\n");
    return 1;
  }
  std::string dir;
  if (const char* env = std::getenv("TAVIX_DATA_DIR"); env && *env)
    dir = env;
  else
    dir = std::string(user_data) + "/app.tavix";

  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "Tavix could not create its data folder %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  std::string db_path = dir + "/tavix.db";
  auto db = tavix_index::db::Db::open(db_path);
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().message().c_str());
    return 1;
  }
  std::printf("Tavix library: %s\n", db_path.c_str());
  return 0;
}
