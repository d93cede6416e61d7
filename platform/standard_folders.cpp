#include "platform/standard_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace tavix_platform {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

std::string without_trailing_slashes(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// The file grows with the user's editing, not with input from elsewhere;
// still, a huge or binary file must not hold the lookup.
constexpr size_t kMaxLines = 4096;
constexpr size_t kMaxLine = 8192;

}  // namespace

FolderEnv current_folder_env() {
  FolderEnv env;
  env.home = env_value("HOME");
  if (!env.home) {
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
      env.home = std::string(found->pw_dir);
  }
  env.config_home = env_value("XDG_CONFIG_HOME");
  return env;
}

std::optional<std::string> user_dir_value(const std::string& line, const std::string& key, const std::string& home) {
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  };
  skip_blanks();
  if (line.compare(i, key.size(), key) != 0) return std::nullopt;
  i += key.size();
  skip_blanks();
  if (i >= line.size() || line[i] != '=') return std::nullopt;
  ++i;
  skip_blanks();
  if (i >= line.size() || line[i] != '"') return std::nullopt;
  ++i;
  bool relative = false;
  if (line.compare(i, 5, "$HOME") == 0 && (i + 5 == line.size() || line[i + 5] == '/' || line[i + 5] == '"')) {
    relative = true;
    i += 5;
  } else if (i >= line.size() || line[i] != '/') {
    // Only "$HOME/…" and absolute paths are allowed.
    return std::nullopt;
  }
  std::string value;
  bool closed = false;
  for (; i < line.size(); ++i) {
    char ch = line[i];
    if (ch == '"') {
      closed = true;
      break;
    }
    if (ch == '\\' && i + 1 < line.size()) ch = line[++i];
    value.push_back(ch);
  }
  if (!closed) return std::nullopt;
  if (relative) value = (home == "/" ? std::string() : home) + value;
  if (value.empty()) value = "/";
  return without_trailing_slashes(value);
}

StandardFolders standard_folders(const FolderEnv& env) {
  StandardFolders out;
  if (!env.home || env.home->empty()) return out;
  std::string home = without_trailing_slashes(*env.home);
  out.home = fs::path(home);

  struct Entry {
    const char* key;
    const char* fallback;
    std::optional<fs::path>* slot;
    std::optional<std::string> value;
  };
  Entry entries[] = {{"XDG_DOCUMENTS_DIR", "Documents", &out.documents, {}},
                     {"XDG_DESKTOP_DIR", "Desktop", &out.desktop, {}},
                     {"XDG_DOWNLOAD_DIR", "Downloads", &out.downloads, {}}};

  // An XDG_CONFIG_HOME that is not absolute is ignored, as the base-directory
  // rules say.
  fs::path config = env.config_home && !env.config_home->empty() && (*env.config_home)[0] == '/'
                        ? fs::path(*env.config_home)
                        : fs::path(home) / ".config";
  std::ifstream in(config / "user-dirs.dirs", std::ios::binary);
  std::string line;
  size_t lines = 0;
  while (in && lines++ < kMaxLines && std::getline(in, line)) {
    if (line.size() > kMaxLine) continue;
    for (auto& e : entries)
      if (auto v = user_dir_value(line, e.key, home)) e.value = std::move(v);  // the last line wins
  }

  for (auto& e : entries) {
    if (!e.value) {
      *e.slot = fs::path(home) / e.fallback;
    } else if (*e.value != home) {
      *e.slot = fs::path(*e.value);
    }
  }
  return out;
}

}  // namespace tavix_platform
