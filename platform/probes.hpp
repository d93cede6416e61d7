#pragma once
// What the scan and the survey ask of one file or folder: its metadata with
// birth time, whether it is an online-only cloud placeholder, whether its
// name is an office lock or temporary file, and whether a folder is a Trash.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/walk.hpp"

namespace tavix_platform {

struct Metadata {
  EntryType type = EntryType::Other;
  uint64_t size = 0;
  int64_t modified = 0;            // whole seconds; 0 when the system gives none
  std::optional<int64_t> created;  // birth time, absent when the file system keeps none
  bool online_only = false;
};

// statx of `path`, following a last link or not. The error is errno.
tavix_core::Result<Metadata, int> read_metadata(const std::string& path, bool follow_links);

// Whole seconds of a time given as seconds and nanoseconds, rounded down
// (so half a second before the epoch is -1, not 0).
int64_t whole_seconds(int64_t sec, int64_t nsec);

// Office lock files ("~$x.docx", ".~lock.x.odt#") and temporary files
// ("*.tmp" in any case): never indexed.
bool is_lock_or_temp(std::string_view name);

// Linux has no mark for a cloud file whose data is not on the disk, so the
// answer is "no" unless a probe was installed (tests mark placeholders so).
using OnlineOnlyProbe = std::function<bool(const std::string& path)>;
void set_online_only_probe(OnlineOnlyProbe probe);  // empty: back to "no"
bool is_online_only(const std::string& path);

// Trash folders of the desktop: the user's own (under the data folder) and
// ".Trash-UID" or ".Trash" at the top of a mounted volume. Documents moved
// there are not the library's.
bool is_trash_folder(const std::string& dir);
// The same with the user's Trash given; for tests.
bool is_trash_folder(const std::string& dir, const std::string& user_trash);
// ".Trash" or ".Trash-" followed by digits.
bool is_trash_name(std::string_view name);
// Whether `dir` is the top of a mounted volume (or "/").
bool is_mount_top(const std::string& dir);

}  // namespace tavix_platform
