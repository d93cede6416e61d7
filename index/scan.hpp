#pragma once
// Bringing one library folder's file records up to date with the disk: new,
// changed, reappeared, online-only and vanished documents, content hashes of
// what is new or changed, changes written in batches.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "index/db.hpp"
#include "platform/walk.hpp"

namespace tavix_index::scan {

struct ScanReport {
  uint32_t added = 0;       // files written as new records
  uint32_t updated = 0;     // known files written again
  uint32_t missing = 0;     // records newly marked missing (0 when cancelled)
  uint32_t unreadable = 0;  // walk errors, unreadable metadata, failed hashing
  uint32_t too_deep = 0;    // folders below the walker's depth limit, not entered
  bool operator==(const ScanReport&) const = default;
};

// Changes are applied whenever this many have gathered.
inline constexpr size_t kBatch = 200;
// The most read from a file at once while hashing.
inline constexpr size_t kHashChunk = 262'144;

// The BLAKE3 digest of the file's whole content as 64 lower-case hex
// characters; absent when it is not a regular file or cannot be read.
std::optional<std::string> content_hash(const std::string& path);

// The cancel flag is read between entries; a cancelled scan keeps what it
// applied and marks nothing missing. `open_dir` replaces how directories are
// opened (tests inject unreadable folders through it).
db::Res<ScanReport> scan_folder(db::Db& db, int64_t folder_id, const std::atomic<bool>& cancel,
                                const tavix_platform::DirOpener& open_dir = {});

// Every folder in the order of Db::folders, until the cancel flag is set.
db::Res<std::vector<std::pair<int64_t, ScanReport>>> scan_all(db::Db& db, const std::atomic<bool>& cancel);

}  // namespace tavix_index::scan
