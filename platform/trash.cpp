#include "platform/trash.hpp"

#include <gio/gio.h>

namespace tavix_platform {

tavix_core::Result<void, std::string> move_to_trash(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* err = nullptr;
  gboolean ok = g_file_trash(file, nullptr, &err);
  g_object_unref(file);
  if (ok) return {};
  std::string text = err && err->message ? err->message : "the item could not be moved to the Trash";
  if (err) g_error_free(err);
  return tavix_core::fail(std::move(text));
}

}  // namespace tavix_platform
