#pragma once
// The library's real drivers bound for the application state.

#include "app/state.hpp"
#include "index/extraction.hpp"

namespace tavix_analysis {
class Analysis;
}

namespace tavix_app {

// Reads one file with the application's limits (200 MiB, 2,000,000
// characters, 30 s) into what the extraction driver stores.
tavix_index::extract::Outcome extract_one(const std::string& path);

// Scanning, reading and analysis as the application runs them.
Drivers real_drivers(std::shared_ptr<tavix_analysis::Analysis> analysis);

// Every pending document, with `extract_one`.
tavix_core::Result<void, tavix_core::Error> extract_all(const std::shared_ptr<Db>& db, const std::atomic<bool>& cancel,
                                                       const Progress& progress);

}  // namespace tavix_app
