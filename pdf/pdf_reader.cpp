#include "pdf/pdf_reader.hpp"

#include <chrono>

#include "pdf/extract.hpp"

namespace tavix_extract::pdf {

ReadResult read(std::span<const uint8_t> bytes) {
  tavix_pdf::Limits limits;
  // Ends well before the caller's 30 s wait, so a slow document still gives
  // the text of the pages read in time.
  limits.time_budget = std::chrono::seconds(25);
  limits.max_content = 16777216;
  limits.max_stream = 268435456;
  limits.max_ops = 2000000;
  limits.max_depth = 8;
  auto r = tavix_pdf::extract(bytes, limits);
  if (!r) {
    if (r.error().kind == tavix_pdf::PdfError::Kind::Encrypted) return ReadFailure::encrypted();
    return corrupt(tavix_pdf::kDamaged);
  }
  auto& t = r.value();
  if (t.failed_pages > 0 && t.failed_pages == t.pages) return corrupt(kTextUnreadable);
  return DocText{std::move(t.text), std::move(t.title), t.pages};
}

}  // namespace tavix_extract::pdf
