#include "formats/text_codec.hpp"
#include "extract/readers.hpp"

namespace tavix_extract::text {

ReadResult read(std::span<const uint8_t> bytes) {
  using namespace tavix_formats;
  DocText doc;
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    doc.text = decode_utf8(bytes.subspan(3));
  } else if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    doc.text = decode_utf16(bytes.subspan(2), true);
  } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    doc.text = decode_utf16(bytes.subspan(2), false);
  } else if (is_valid_utf8(bytes)) {
    doc.text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } else {
    doc.text = decode_windows1252(bytes);
  }
  return doc;
}

}  // namespace tavix_extract::text
