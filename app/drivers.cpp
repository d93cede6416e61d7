#include "app/drivers.hpp"

#include "extract/extract.hpp"

namespace tavix_app {

tavix_index::extract::Outcome extract_one(const std::string& path) {
  tavix_extract::Extracted e = tavix_extract::extract(path, tavix_extract::Limits{});
  return {std::move(e.text), std::move(e.title), e.pages, e.outcome, std::move(e.message)};
}

tavix_core::Result<void, tavix_core::Error> extract_all(const std::shared_ptr<Db>& db, const std::atomic<bool>& cancel,
                                                       const Progress& progress) {
  auto r = tavix_index::extract::extract_pending_with(*db, extract_one, cancel, progress);
  if (!r) return tavix_core::fail(r.error());
  return {};
}

}  // namespace tavix_app
