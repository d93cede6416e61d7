// Feeds arbitrary bytes to the BIFF layer as a workbook stream: the globals
// and every sheet's cells.

#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/biff.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace biff = tavix_formats::biff;
  std::span<const uint8_t> bytes(data, size);
  auto book = biff::read_globals(bytes);
  if (!book.ok()) return 0;
  size_t cells = 0;
  for (const auto& s : book->sheets)
    biff::walk_sheet(bytes, *book, s.offset, [&](const biff::Cell&) { return ++cells < 1000000; });
  return 0;
}
