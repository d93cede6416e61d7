// The loopback PDF server's request head: the head parser, the document
// path under the token, and the Range parser over the head's Range value
// for a few file sizes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/pdf_server.hpp"
#include "app/preview_range.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace ps = tavix_app::pdf_server;
  static const std::string token = "0123456789abcdef0123456789abcdef";
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const ps::RequestHead head = ps::parse_head(raw);
  (void)ps::document_id(std::string_view(head.target).substr(0, head.target.find('?')), token);
  for (uint64_t file_size : {uint64_t{0}, uint64_t{1}, uint64_t{4096}, UINT64_MAX}) {
    if (head.range) (void)tavix_app::preview::parse_range(*head.range, file_size);
    (void)tavix_app::preview::parse_range(raw, file_size);
  }
  return 0;
}
