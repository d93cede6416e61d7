// Fuzzes the whole PDF reader: qpdf loading, pages, fonts, forms, layout.

#include <cstddef>
#include <cstdint>
#include <span>

#include "pdf/extract.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavix_pdf::Limits limits;
  limits.time_budget = std::chrono::seconds(5);
  limits.max_content = 1 << 20;
  limits.max_ops = 200000;
  auto r = tavix_pdf::extract(std::span<const uint8_t>(data, size), limits);
  (void)r;
  return 0;
}
