// Developer tool: prints the text that search indexes for one document, as
// the program extracts it. Usage: tavix_extract_text FILE > text.txt

#include <cstdio>

#include "extract/extract.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const tavix_extract::Extracted e = tavix_extract::extract(argv[1], tavix_extract::Limits{});
  if (e.outcome != tavix_core::file::ExtractState::Ok) {
    std::fprintf(stderr, "not read: %s\n", e.message.value_or("").c_str());
    return 1;
  }
  std::fwrite(e.text.data(), 1, e.text.size(), stdout);
  return 0;
}
