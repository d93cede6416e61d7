#pragma once
// zlib streams inflated with a limit on what comes out, for pictures and
// parts whose stored sizes cannot be trusted: a few kilobytes of deflate data
// can claim gigabytes.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tavix_formats {

// The bytes of a zlib stream (two-byte header, deflate data, checksum), or
// nothing when the stream is damaged, ends early or would inflate to more
// than `limit` bytes. Memory grows with the output, never with what the
// stream claims. `spent`, when given, is set to the bytes inflated either
// way (at most limit + 1), for callers that charge the work to a total.
std::optional<std::vector<uint8_t>> inflate_zlib(std::span<const uint8_t> stream, uint64_t limit,
                                                 uint64_t* spent = nullptr);

}  // namespace tavix_formats
