#include "formats/inflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>

#include "core/deadline_thread.hpp"

namespace tavix_formats {

std::optional<std::vector<uint8_t>> inflate_zlib(std::span<const uint8_t> stream, uint64_t limit,
                                                 uint64_t* spent) {
  if (spent) *spent = 0;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::vector<uint8_t> out;
  // One byte beyond the limit tells a stream that fits from one that does not.
  const uint64_t room = limit == UINT64_MAX ? limit : limit + 1;
  constexpr size_t kChunk = 64 * 1024;
  const uint8_t* next = stream.data();
  uint64_t in_left = stream.size();
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (tavix_core::stop_requested()) break;
    if (z.avail_in == 0 && in_left > 0) {
      const uInt n = static_cast<uInt>(std::min<uint64_t>(in_left, UINT_MAX));
      z.next_in = const_cast<Bytef*>(next);
      z.avail_in = n;
      next += n;
      in_left -= n;
    }
    if (out.size() >= room) break;
    const size_t at = out.size();
    const size_t grow = static_cast<size_t>(std::min<uint64_t>(kChunk, room - at));
    out.resize(at + grow);
    z.next_out = out.data() + at;
    z.avail_out = static_cast<uInt>(grow);
    rc = inflate(&z, Z_NO_FLUSH);
    out.resize(at + grow - z.avail_out);
    // No progress with all input given: the stream is cut short.
    if (rc == Z_BUF_ERROR && z.avail_in == 0 && in_left == 0) break;
    if (rc == Z_BUF_ERROR) rc = Z_OK;
  }
  inflateEnd(&z);
  if (spent) *spent = out.size();
  if (rc != Z_STREAM_END || out.size() > limit) return std::nullopt;
  return out;
}

}  // namespace tavix_formats
