// Developer tool: prints the text the library keeps of one document, as the
// program extracts it for search. Usage: tavix_extract_text FILE > text.txt
#include <cstdio>

#include "extract/extract.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const auto got = tavix_extract::extract(argv[1], tavix_extract::Limits{});
  if (got.message) std::fprintf(stderr, "%s\n", got.message->c_str());
  std::fwrite(got.text.data(), 1, got.text.size(), stdout);
  return got.outcome == tavix_core::file::ExtractState::Corrupt ? 1 : 0;
}
