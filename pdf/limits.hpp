#pragma once

#include <chrono>
#include <cstdint>

namespace tavix_pdf {

// What one document may cost.
struct Limits {
  std::chrono::nanoseconds time_budget{std::chrono::seconds(25)};  // no page is started after it
  uint64_t max_content = 16777216;  // bytes of content held at once: the longest token of a page or form
  uint64_t max_stream = 268435456;  // bytes of content read for one page, forms included
  uint64_t max_ops = 2000000;       // operators per page, forms included
  uint8_t max_depth = 8;            // form XObjects nested inside a page
};

}  // namespace tavix_pdf
