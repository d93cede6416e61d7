#pragma once
// Little-endian integer reads over byte spans. Every read is bounds-checked
// in 64-bit arithmetic; the *_at forms say whether the value was there.

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace tavix_formats::le {

using Bytes = std::span<const uint8_t>;

inline bool fits(Bytes b, uint64_t pos, uint64_t len) {
  return pos <= b.size() && len <= b.size() - pos;
}

inline std::optional<uint8_t> u8_at(Bytes b, uint64_t pos) {
  if (!fits(b, pos, 1)) return std::nullopt;
  return b[pos];
}
inline std::optional<uint16_t> u16_at(Bytes b, uint64_t pos) {
  if (!fits(b, pos, 2)) return std::nullopt;
  return static_cast<uint16_t>(b[pos] | (b[pos + 1] << 8));
}
inline std::optional<uint32_t> u32_at(Bytes b, uint64_t pos) {
  if (!fits(b, pos, 4)) return std::nullopt;
  return static_cast<uint32_t>(b[pos]) | (static_cast<uint32_t>(b[pos + 1]) << 8) |
         (static_cast<uint32_t>(b[pos + 2]) << 16) | (static_cast<uint32_t>(b[pos + 3]) << 24);
}
inline std::optional<double> f64_at(Bytes b, uint64_t pos) {
  if (!fits(b, pos, 8)) return std::nullopt;
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[pos + i];
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

// Reads that give 0 where the bytes run out.
inline uint8_t u8(Bytes b, uint64_t pos) { return u8_at(b, pos).value_or(0); }
inline uint16_t u16(Bytes b, uint64_t pos) { return u16_at(b, pos).value_or(0); }
inline uint32_t u32(Bytes b, uint64_t pos) { return u32_at(b, pos).value_or(0); }

// The bytes [pos, pos+len), or nothing when they are not all there.
inline std::optional<Bytes> slice(Bytes b, uint64_t pos, uint64_t len) {
  if (!fits(b, pos, len)) return std::nullopt;
  return b.subspan(static_cast<size_t>(pos), static_cast<size_t>(len));
}

}  // namespace tavix_formats::le
