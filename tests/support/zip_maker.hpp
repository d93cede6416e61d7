#pragma once
// Builds ZIP archives in memory (with libzip's writer) for reader tests.

#include <zip.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tavix_test {

using Files = std::vector<std::pair<std::string, std::string>>;

inline std::vector<uint8_t> make_zip(const Files& files) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_source_keep(src);
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  for (auto& [name, data] : files) {
    auto* s = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8);
  }
  zip_close(za);
  std::vector<uint8_t> out;
  if (zip_source_open(src) == 0) {
    zip_source_seek(src, 0, SEEK_END);
    auto size = zip_source_tell(src);
    zip_source_seek(src, 0, SEEK_SET);
    out.resize(static_cast<size_t>(size));
    zip_source_read(src, out.data(), out.size());
    zip_source_close(src);
  }
  zip_source_free(src);
  zip_error_fini(&err);
  return out;
}

// An archive with no members: only the end-of-central-directory record.
inline std::vector<uint8_t> empty_zip() {
  std::vector<uint8_t> out = {'P', 'K', 5, 6};
  out.resize(22, 0);
  return out;
}

}  // namespace tavix_test
