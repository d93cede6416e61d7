#pragma once
// The extraction driver: reads every pending library file, one after
// another on a reading thread, while the caller's thread stores the outcomes
// in batches. Extraction itself
// is reached through a function the caller hands in (the extract module
// lies after index), which binds the limits.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/file.hpp"
#include "index/db.hpp"

namespace tavix_index::extract {

using tavix_core::file::ExtractState;

// What reading one file gave: the finished text, title, page count and the
// outcome (with a message for Corrupt, which is not stored).
struct Outcome {
  std::string text;
  std::optional<std::string> title;
  std::optional<uint32_t> pages;
  ExtractState state = ExtractState::Ok;
  std::optional<std::string> message;
  // The file could not be opened (its folder away, say): nothing is stored
  // and it stays pending for the next run.
  bool not_reached = false;
};

// Reads one file within the caller's limits; never fails.
using Extractor = std::function<Outcome(const std::string& path)>;
using Progress = std::function<void(uint32_t done, uint32_t total)>;

// Gives the number of files read and stored, or the first database error.
db::Res<uint32_t> extract_pending_with(db::Db& db, const Extractor& extract, const std::atomic<bool>& cancel,
                                       const Progress& progress);
db::Res<uint32_t> extract_pending(db::Db& db, const Extractor& extract, const std::atomic<bool>& cancel);

}  // namespace tavix_index::extract
