#include "app/drivers.hpp"

#include "analysis/controller.hpp"
#include "app/app_handle.hpp"
#include "extract/extract.hpp"
#include "index/scan.hpp"

namespace tavix_app {

tavix_index::extract::Outcome extract_one(const std::string& path) {
  tavix_extract::Extracted e = tavix_extract::extract(path, tavix_extract::Limits{});
  return {std::move(e.text), std::move(e.title), e.pages, e.outcome, std::move(e.message), e.not_reached};
}

tavix_core::Result<void, tavix_core::Error> extract_all(const std::shared_ptr<Db>& db, const std::atomic<bool>& cancel,
                                                       const Progress& progress) {
  auto r = tavix_index::extract::extract_pending_with(*db, extract_one, cancel, progress);
  if (!r) return tavix_core::fail(r.error());
  return {};
}

Drivers real_drivers(std::shared_ptr<tavix_analysis::Analysis> analysis) {
  Drivers d;
  d.scan = [](const std::shared_ptr<Db>& db, std::optional<int64_t> folder,
              const std::atomic<bool>& cancel) -> tavix_core::Result<void, tavix_core::Error> {
    if (folder) {
      auto r = tavix_index::scan::scan_folder(*db, *folder, cancel);
      if (!r) return tavix_core::fail(r.error());
    } else {
      auto r = tavix_index::scan::scan_all(*db, cancel);
      if (!r) return tavix_core::fail(r.error());
    }
    return {};
  };
  d.extract = extract_all;
  d.analyse = [analysis](const std::shared_ptr<Db>& db, const Cancel& cancel, const std::shared_ptr<AppHandle>& app) {
    if (!analysis) return;
    std::weak_ptr<AppHandle> weak = app;
    analysis->start(db, cancel, [weak](std::string_view event, const nlohmann::ordered_json& payload) {
      if (auto a = weak.lock()) a->emit(event, payload);
    });
  };
  return d;
}

}  // namespace tavix_app
