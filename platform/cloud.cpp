/*
 * Decides whether a file belongs to a cloud service from two independent signs: a provider's name
 * in the path below the home folder, and the online-only flag in the file's metadata. free_space
 * builds on cloud_state and turns each outcome into its own refusal text. The overloads without a
 * home folder take it from GLib.
 */
#include "platform/cloud.hpp"

#include <glib.h>

#include "core/text.hpp"
#include "platform/probes.hpp"

namespace tavix_platform {

namespace fs = std::filesystem;

namespace {

std::string lower_text(const std::string& utf8) {
  gchar* low = g_utf8_strdown(utf8.c_str(), static_cast<gssize>(utf8.size()));
  std::string out = low ? low : "";
  g_free(low);
  return out;
}

// The part of `path` below `home`, component by component; absent when the
// path does not lie below it.
std::optional<fs::path> below(const fs::path& path, const fs::path& home) {
  if (home.empty()) return std::nullopt;
  std::error_code ec;
  // Normalising is purely textual: ".." is folded before the comparison, but links are not
  // resolved.
  fs::path p = fs::absolute(path, ec).lexically_normal();
  if (ec) return std::nullopt;
  fs::path h = fs::absolute(home, ec).lexically_normal();
  if (ec) return std::nullopt;
  auto pi = p.begin();
  for (auto hi = h.begin(); hi != h.end(); ++hi) {
    if (hi->empty()) continue;  // the trailing "" of "/home/a/"
    // Whole components are compared, so /home/anna does not count as below /home/ann.
    if (pi == p.end() || *pi != *hi) return std::nullopt;
    ++pi;
  }
  fs::path rest;
  // For the home folder itself this stays empty, which is still a present result.
  for (; pi != p.end(); ++pi) rest /= *pi;
  return rest;
}

const char* provider_of(const std::string& lower) {
  // Matches anywhere in the lowered path and the first hit wins, so "onedrive/dropbox" is
  // OneDrive.
  auto has = [&](const char* s) { return lower.find(s) != std::string::npos; };
  if (has("mobile documents") || has("icloud")) return "iCloud";
  if (has("onedrive")) return "OneDrive";
  if (has("dropbox")) return "Dropbox";
  if (has("google drive") || has("googledrive")) return "Google Drive";
  return nullptr;
}

}  // namespace

std::optional<CloudState> cloud_state(const fs::path& path, const fs::path& home) {
  bool online_only = false;
  // Unreadable metadata leaves the flag false; the path can still name a provider.
  if (auto md = read_metadata(path.native(), true)) online_only = md->online_only;
  const char* provider = nullptr;
  if (auto rest = below(path, home))
    provider = provider_of(lower_text(tavix_core::text::lossy_utf8(rest->native())));
  if (provider) return CloudState{provider, online_only, false};
  // A placeholder outside the known folders still counts as a cloud file, under a general name.
  if (online_only) return CloudState{"the cloud", true, false};
  return std::nullopt;
}

std::optional<CloudState> cloud_state(const fs::path& path) {
  const char* home = g_get_home_dir();
  // GLib owns the returned string, so it is not freed here.
  return cloud_state(path, home ? fs::path(home) : fs::path());
}

tavix_core::Result<void, std::string> free_space(const fs::path& path, const fs::path& home) {
  auto state = cloud_state(path, home);
  if (!state) return tavix_core::fail(std::string("that file is not in a cloud folder"));
  if (state->online_only) return tavix_core::fail(std::string("that file is already online only"));
  return tavix_core::fail("Tavix cannot free space in " + state->provider +
                          " on this system; use Finder (Remove Download)");
}

tavix_core::Result<void, std::string> free_space(const fs::path& path) {
  const char* home = g_get_home_dir();
  return free_space(path, home ? fs::path(home) : fs::path());
}

}  // namespace tavix_platform
