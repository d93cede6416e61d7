// Feeds arbitrary bytes to the Office and OpenDocument text readers: as one
// XML part to each part reader, and as a whole package.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "extract/odf.hpp"
#include "extract/ooxml.hpp"
#include "extract/readers.hpp"
#include "extract/sheet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  std::string out;
  tavix_extract::ooxml::runs(xml, out);
  out.clear();
  (void)tavix_extract::odf::paragraphs(xml, out);
  (void)tavix_extract::ooxml::element_text(xml, "title");
  std::span<const uint8_t> bytes(data, size);
  (void)tavix_extract::ooxml::read(bytes);
  (void)tavix_extract::sheet::xlsx(bytes);
  return 0;
}
