// Feeds arbitrary bytes to the PowerPoint record walk and record lists.

#include <cstddef>
#include <cstdint>
#include <span>

#include "extract/ppt.hpp"
#include "formats/ppt_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  (void)tavix_extract::legacy_ppt::stream_text(bytes);
  for (const auto& r : tavix_formats::ppt::records(bytes, 0, size))
    if (r.header.container()) (void)tavix_formats::ppt::records(bytes, r.begin, r.end);
  return 0;
}
