#include "app/commands/folders.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "app/app_handle.hpp"
#include "app/commands/common.hpp"
#include "app/dispatcher.hpp"
#include "app/state.hpp"
#include "core/text.hpp"
#include "index/paths.hpp"
#include "index/survey.hpp"

namespace tavix_app::commands {

namespace {

namespace fs = std::filesystem;
using tavix_core::fail;

using tavix_index::paths::components;
using tavix_index::paths::fold_case;

// The last component when it names an entry: nothing for the root, "." or
// "..".
std::optional<std::string> file_name(std::string_view p) {
  auto parts = components(p);
  if (parts.empty()) return std::nullopt;
  const std::string& last = parts.back();
  if (last == "/" || last == "." || last == "..") return std::nullopt;
  return last;
}

std::string text_of(const fs::path& p) { return tavix_core::text::lossy_utf8(p.native()); }

bool is_dir_followed(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Why a path chosen to be added cannot be a library folder, if it cannot: a
// folder that is not there would only ever list nothing.
std::optional<std::string> not_a_folder(const std::string& path) {
  struct stat st {};
  std::string shown = tavix_core::text::lossy_utf8(path);
  if (path.empty()) return "Choose a folder to add.";
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "There is no folder at " + shown + ".";
    return "Tavix could not open the folder " + shown + ": " + std::strerror(errno) + ".";
  }
  if (!S_ISDIR(st.st_mode)) return shown + " is not a folder.";
  return std::nullopt;
}

// The entries of one folder in listing order; a folder that cannot be
// listed gives none, an entry that cannot be read ends the listing.
std::vector<std::string> entries_of(const fs::path& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    out.emplace_back(name);
  }
  ::closedir(d);
  return out;
}

Json suggestion(const std::string& path_text, const std::string& name, const tavix_index::survey::Survey& s) {
  Json j;
  j["path"] = path_text;
  j["name"] = name;
  j["cloud"] = is_cloud(path_text);
  tavix_index::survey::append_members(j, s);
  return j;
}

// The shared handle the background work of a command holds.
CmdResult<std::shared_ptr<AppHandle>> shared_handle(Context& c) {
  auto app = c.app.weak_from_this().lock();
  if (!app) return fail(CallError::plain("the application handle is not available"));
  return app;
}

using Sync = std::function<CmdResult<Json>(Context&, tavix_index::db::Db&)>;

void add_sync(Dispatcher& d, const char* name, Sync run) {
  d.add({name, true, Mode::Sync, [run](Context& c) { return run(c, *c.state->db); }});
}

}  // namespace

bool overlaps(const fs::path& a, const fs::path& b) {
  auto x = components(a.native());
  auto y = components(b.native());
  if (x.size() > y.size()) std::swap(x, y);
  for (size_t i = 0; i < x.size(); ++i)
    if (fold_case(x[i]) != fold_case(y[i])) return false;
  return true;
}

bool is_cloud(std::string_view path_text) {
  std::string text = fold_case(tavix_core::text::lossy_utf8(path_text));
  for (const char* mark : {"onedrive", "cloudstorage", "clouddocs", "dropbox", "google drive"})
    if (text.find(mark) != std::string::npos) return true;
  return false;
}

std::vector<CandidateFolder> candidates(const tavix_platform::StandardFolders& dirs) {
  std::vector<CandidateFolder> list;
  if (dirs.documents) list.push_back({"Documents", *dirs.documents});
  if (dirs.desktop) list.push_back({"Desktop", *dirs.desktop});
  if (dirs.downloads) list.push_back({"Downloads", *dirs.downloads});
  if (dirs.home) {
    const fs::path& home = *dirs.home;
    std::vector<fs::path> more;
    for (const auto& name : entries_of(home))
      if (name.starts_with("OneDrive")) more.push_back(home / name);
    fs::path storage = home / "Library" / "CloudStorage";
    for (const auto& name : entries_of(storage)) more.push_back(storage / name);
    more.push_back(home / "Library" / "Mobile Documents" / "com~apple~CloudDocs");
    for (auto& p : more) {
      auto name = file_name(p.native());
      std::string shown = name && *name == "com~apple~CloudDocs" ? "iCloud Drive" : name.value_or("");
      list.push_back({std::move(shown), std::move(p)});
    }
  }
  std::vector<CandidateFolder> out;
  for (auto& c : list) {
    if (!is_dir_followed(c.path)) continue;
    if (!out.empty() && components(out.back().path.native()) == components(c.path.native())) continue;
    out.push_back(std::move(c));
  }
  return out;
}

void add_folder_commands(Dispatcher& d) {
  add_sync(d, "add_folder", [](Context& c, auto& db) -> CmdResult<Json> {
    auto path = c.args.string("path");
    if (!path) return fail(path.error());
    auto fetch = c.args.boolean("fetchCloud");
    if (!fetch) return fail(fetch.error());
    if (auto no = not_a_folder(*path)) return fail(CallError::message(*no));
    auto app = shared_handle(c);
    if (!app) return fail(app.error());
    auto id = db.add_folder(*path, *fetch);
    if (!id) return fail(library(id.error()));
    c.state->pipeline(*app, *id);
    c.state->watch(*app, *id);
    return Json(*id);
  });

  add_sync(d, "list_folders", [](Context&, auto& db) -> CmdResult<Json> {
    auto stats = db.folder_stats();
    if (!stats) return fail(library(stats.error()));
    auto folders = db.folders();
    if (!folders) return fail(library(folders.error()));
    Json out = Json::array();
    for (const auto& f : *folders) {
      uint32_t files = 0;
      bool unavailable = false;
      for (const auto& s : *stats) {
        if (s.folder_id != f.id) continue;
        files = s.documents;
        unavailable = s.unavailable;
        break;
      }
      Json j;
      j["id"] = f.id;
      j["path"] = tavix_core::text::lossy_utf8(f.path);
      j["fetchCloud"] = f.fetch_cloud;
      j["files"] = files;
      j["unavailable"] = unavailable;
      out.push_back(std::move(j));
    }
    return out;
  });

  add_sync(d, "remove_folder", [](Context& c, auto& db) -> CmdResult<Json> {
    auto id = c.args.i64("id");
    if (!id) return fail(id.error());
    // The watcher goes first, whatever the library answers.
    c.state->unwatch(*id);
    auto r = db.remove_folder(*id);
    if (!r) return fail(library(r.error()));
    return Json(nullptr);
  });

  add_sync(d, "set_fetch_cloud", [](Context& c, auto& db) -> CmdResult<Json> {
    auto id = c.args.i64("id");
    if (!id) return fail(id.error());
    auto fetch = c.args.boolean("fetch");
    if (!fetch) return fail(fetch.error());
    auto app = shared_handle(c);
    if (!app) return fail(app.error());
    auto info = db.folder_info(*id);
    if (!info && info.error().text() == tavix_index::db::kNoRows)
      return fail(CallError::message(std::string(tavix_index::db::kNoFolder)));
    if (!info) return fail(library(info.error()));
    // Adding a folder's own path again only changes its flag.
    auto r = db.add_folder(info->first, *fetch);
    if (!r) return fail(library(r.error()));
    c.state->pipeline(*app, *id);
    c.state->watch(*app, *id);
    return Json(nullptr);
  });

  d.add({"survey", false, Mode::Async, [](Context& c) -> CmdResult<Json> {
           auto path = c.args.string("path");
           if (!path) return fail(path.error());
           return background("Tavix could not look in the folder: ", [&]() -> CmdResult<Json> {
             auto s = tavix_index::survey::survey_folder(fs::path(*path), kSurveyCap);
             std::string name = file_name(*path).value_or(*path);
             return suggestion(*path, name, s);
           });
         }});

  d.add({"suggest_folders", true, Mode::Async, [](Context& c) -> CmdResult<Json> {
           auto folders = c.state->db->folders();
           if (!folders) return fail(library(folders.error()));
           return background("Tavix could not look for folders: ", [&]() -> CmdResult<Json> {
             auto found = candidates(tavix_platform::standard_folders(tavix_platform::current_folder_env()));
             Json out = Json::array();
             for (const auto& cand : found) {
               bool taken = false;
               for (const auto& f : *folders)
                 if (overlaps(cand.path, fs::path(f.path))) taken = true;
               if (taken) continue;
               out.push_back(
                   suggestion(text_of(cand.path), cand.name, tavix_index::survey::survey_folder(cand.path, kSurveyCap)));
             }
             return out;
           });
         }});
}

}  // namespace tavix_app::commands
