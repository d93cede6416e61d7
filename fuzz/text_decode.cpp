// The text decoding of extraction: the plain-text reader (byte-order mark,
// UTF-8, else windows-1252) and the decoders under it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "extract/readers.hpp"
#include "formats/text_codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  (void)tavix_extract::text::read(bytes);
  (void)tavix_formats::is_valid_utf8(bytes);
  (void)tavix_formats::decode_utf8(bytes);
  (void)tavix_formats::decode_utf16(bytes, true);
  (void)tavix_formats::decode_utf16(bytes, false);
  (void)tavix_formats::decode_windows1252(bytes);
  return 0;
}
