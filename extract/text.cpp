#include <algorithm>

#include "core/deadline_thread.hpp"
#include "formats/text_codec.hpp"
#include "extract/readers.hpp"

namespace tavix_extract::text {

ReadResult read(std::span<const uint8_t> bytes) {
  using namespace tavix_formats;
  DocText doc;
  if (tavix_core::stop_requested()) return doc;
  // Only what the text cap keeps is decoded (a UTF-16 or windows-1252 byte
  // never gives more than three bytes of UTF-8, cut again when appended).
  auto head = [&](size_t from) { return bytes.subspan(from, std::min(bytes.size() - from, text_cap())); };
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    append_text(doc.text, decode_utf8(head(3)));
  } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    append_text(doc.text, decode_utf16(head(2), true));
  } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    append_text(doc.text, decode_utf16(head(2), false));
  } else if (is_valid_utf8(bytes)) {
    append_text(doc.text, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } else {
    append_text(doc.text, decode_windows1252(head(0)));
  }
  return doc;
}

}  // namespace tavix_extract::text
