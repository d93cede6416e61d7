// Feeds arbitrary bytes to the RTF text reader and to the bare lexer.

#include <cstddef>
#include <cstdint>
#include <span>

#include "extract/rtf.hpp"
#include "formats/rtf_lexer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  (void)tavix_extract::rtf::read(bytes);
  tavix_formats::rtf::Lexer lx(bytes);
  while (lx.next().kind != tavix_formats::rtf::Token::Kind::End) {
  }
  return 0;
}
