// Writes the slide of one text box holding a long line without a space, its
// text not wrapped or wrapped, for unwrapped_box_load.py to time in WebKit.
// Usage: tavix_unwrapped_ppt OUT.ppt LETTERS none|wrapped
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tests/render/crafted_ppt.hpp"

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[3], "none") != 0 && std::strcmp(argv[3], "wrapped") != 0)) {
    std::fprintf(stderr, "usage: %s OUT.ppt LETTERS none|wrapped\n", argv[0]);
    return 2;
  }
  const auto bytes =
      crafted_ppt::unwrapped_box(std::strtoull(argv[2], nullptr, 10), std::strcmp(argv[3], "wrapped") == 0);
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 1;
}
