/*
 * Turns PDF bytes into plain text plus an optional title. Opening the document and listing its
 * pages must succeed or the whole call fails; after that each page is read into runs and laid out
 * on its own, so a fault there costs one page and raises the failed count. The steps run inside
 * guarded, which turns a throw into an empty optional.
 */
#include "pdf/extract.hpp"

#include <chrono>
#include <memory>
#include <vector>

#include "core/deadline_thread.hpp"
#include "pdf/document.hpp"
#include "pdf/layout.hpp"
#include "pdf/page.hpp"
#include "pdf/unicode.hpp"

namespace tavix_pdf {

namespace {

std::optional<std::string> read_title(Document& doc) {
  auto info = doc.trailer().getKey("/Info");
  if (!info.isIndirect() || !info.isDictionary()) return std::nullopt;
  auto title = info.getKey("/Title");
  if (!title.isString()) return std::nullopt;
  auto text = unicode::trim(page::text_string(title.getStringValue()));
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

tavix_core::Result<PdfText, PdfError> extract(std::span<const uint8_t> bytes, const Limits& limits) {
  // Taken before opening, so time spent opening counts against the budget that the page loop
  // checks.
  const auto start = std::chrono::steady_clock::now();
  using Opened = tavix_core::Result<std::unique_ptr<Document>, Document::OpenError>;
  auto opened = guarded([&]() -> Opened { return Document::open(bytes); });
  // Empty here means open itself threw; an error it returned is in the inner result, tested next.
  if (!opened) return tavix_core::fail(PdfError{PdfError::Kind::Damaged, kDamaged});
  if (!*opened) {
    if (opened->error() == Document::OpenError::Encrypted) return tavix_core::fail(PdfError{PdfError::Kind::Encrypted, {}});
    return tavix_core::fail(PdfError{PdfError::Kind::Damaged, kDamaged});
  }
  auto doc = std::move(opened->value());
  auto pages = guarded([&] { return doc->pages(); });
  if (!pages) return tavix_core::fail(PdfError{PdfError::Kind::Damaged, kDamaged});

  PdfText out;
  out.pages = static_cast<uint32_t>(pages->size());
  for (size_t i = 0; i < pages->size(); ++i) {
    // Added before the page is tried, so a failed page keeps its place: if the second of three
    // fails, the text is "a\n\nc".
    if (i > 0) out.text.push_back('\n');
    // Work whose waiter has gone is dropped: the remaining pages are not read.
    if (tavix_core::stop_requested() || std::chrono::steady_clock::now() - start >= limits.time_budget) {
      ++out.failed_pages;
      continue;
    }
    auto runs = guarded([&] { return page::page_runs(*doc, (*pages)[i], limits); });
    if (!runs || !*runs) {
      ++out.failed_pages;
      continue;
    }
    auto text = guarded([&] { return layout::lay_out(std::move(runs->value())); });
    if (!text) {
      // Only running out of memory lands here; the page counts as failed.
      ++out.failed_pages;
      continue;
    }
    out.text += *text;
  }
  auto title = guarded([&] { return read_title(*doc); });
  if (title) out.title = std::move(*title);
  return out;
}

}  // namespace tavix_pdf
