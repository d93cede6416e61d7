// The extraction entry over a file's bytes: the reader choice by content and
// extension, the chosen reader, and the trim and cut of its result. The
// first byte picks the extension.
#include <cstddef>
#include <cstdint>
#include <span>

#include "extract/extract.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* exts[] = {"txt", "md", "doc", "docx", "xls", "xlsx", "ppt", "pptx",
                               "odt", "ods", "odp", "rtf", "pdf", "bin", ""};
  if (size == 0) return 0;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  const char* ext = exts[data[0] % (sizeof exts / sizeof exts[0])];
  // A small character limit, so the cut at the limit is reached too.
  constexpr size_t kChars = 4096;
  tavix_extract::TextCap cap(kChars);
  (void)tavix_extract::choose_reader(bytes, ext);
  auto got = tavix_extract::finish(tavix_extract::read_document(bytes, ext), kChars);
  (void)got;
  return 0;
}
