// Our BLAKE3 build (official C sources with SIMD dispatch) must agree with b3sum.
#include <blake3.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Writes two lowercase digits a byte, high half first, so 0x0A becomes "0a", the form b3sum
// prints.
std::string hex(const uint8_t* d, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

std::string ours(const std::vector<uint8_t>& data) {
  blake3_hasher h;
  blake3_hasher_init(&h);
  // Feed in uneven chunks so the incremental path is exercised too.
  size_t off = 0, step = 1;
  // The steps run 1, 10, 37, 118 and so on, with the last cut to what is left. Empty data skips
  // the loop and gives the hash of no input.
  while (off < data.size()) {
    size_t n = std::min(step, data.size() - off);
    blake3_hasher_update(&h, data.data() + off, n);
    off += n;
    step = step * 3 + 7;
  }
  uint8_t out[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&h, out, BLAKE3_OUT_LEN);
  return hex(out, BLAKE3_OUT_LEN);
}

// Gives an empty string if the command cannot be started or prints nothing, which can never equal
// a real hash, so the comparison fails.
std::string b3sum(const std::filesystem::path& p) {
  std::string cmd = "b3sum --no-names '" + p.string() + "'";
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return {};
  char buf[128] = {};
  std::string out = fgets(buf, sizeof buf, f) ? buf : "";
  pclose(f);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST(Blake3, MatchesB3sum) {
  auto dir = std::filesystem::temp_directory_path() / ("tavix-b3-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (size_t size : {size_t{0}, size_t{1}, size_t{1024 * 1024 + 1}, size_t{64} * 1024 * 1024}) {
    std::vector<uint8_t> data(size);
    // A repeatable pattern: byte 0 is 0 and byte 1 is 187.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    auto p = dir / ("in-" + std::to_string(size));
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before b3sum reads it.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                              static_cast<std::streamsize>(data.size()));
    EXPECT_EQ(ours(data), b3sum(p)) << "size " << size;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
