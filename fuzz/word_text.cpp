// Feeds arbitrary bytes to the Word readers: as a Word 1.x/2.0 file, as a
// Word 6/95 "/WordDocument" stream, to the FIB and piece-table layer, and as
// a whole compound file.

#include <cstddef>
#include <cstdint>
#include <span>

#include "extract/doc.hpp"
#include "extract/ole.hpp"
#include "extract/word2.hpp"
#include "formats/word_fib.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace word = tavix_formats::word;
  std::span<const uint8_t> bytes(data, size);
  (void)tavix_extract::word2::read(bytes);
  if (auto head = word::fib_head(bytes); head.ok()) {
    (void)tavix_extract::legacy_doc::word6(bytes, head->flags);
    if (auto f = word::fib97(bytes); f.ok()) (void)word::fc_lcb(bytes, *f, 33);
  }
  (void)word::piece_table(bytes);
  (void)word::plc_positions(bytes, 22);
  if (auto f2 = word::fib2(bytes); f2.ok()) (void)word::pieces2(bytes, *f2);
  (void)tavix_extract::ole::read(bytes);
  return 0;
}
