#pragma once
// A tiny ZIP writer for tests: deflated entries whose declared size and raw
// data can be set by hand, so damaged and oversized archives are easy to make;
// stored entries for the fuzz targets, whose input must reach a part as it is.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zip_test {

// Data already deflated, for parts too large to hold inflated.
struct Deflated {
  std::string raw;  // the raw deflate stream
  uint32_t crc = 0;
  uint64_t size = 0;  // inflated
};

struct Entry {
  std::string name;  // raw bytes
  std::string data;
  uint64_t declared = UINT64_MAX;  // uncompressed size to write, else data.size()
  bool corrupt = false;            // garbage in place of the deflate stream
  bool stored = false;             // the data as it is (method 0), not deflated
  const Deflated* deflated = nullptr;  // in place of data
};

inline void le(std::string& o, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) o += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline std::string deflate_raw(const std::string& in) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Deflates a part piece by piece, so that a long one is never held whole.
class DeflateStream {
 public:
  explicit DeflateStream(int level) : out_(1 << 20, '\0') {
    deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  }
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
  ~DeflateStream() { deflateEnd(&z_); }

  const Deflated& deflated() const { return d_; }
  void feed(const std::string& in, int flush = Z_NO_FLUSH) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = static_cast<uInt>(in.size());
    do {
      z_.next_out = reinterpret_cast<Bytef*>(out_.data());
      z_.avail_out = static_cast<uInt>(out_.size());
      deflate(&z_, flush);
      d_.raw.append(out_.data(), out_.size() - z_.avail_out);
    } while (z_.avail_out == 0);
    d_.crc = static_cast<uint32_t>(crc32(d_.crc, reinterpret_cast<const Bytef*>(in.data()), static_cast<uInt>(in.size())));
    d_.size += in.size();
  }
  Deflated finish(const std::string& tail) {
    feed(tail, Z_FINISH);
    return std::move(d_);
  }

 private:
  Deflated d_;
  z_stream z_{};
  std::string out_;
};

// `head`, then `filler` repeated until the whole holds at least `size`
// bytes, then `tail`, deflated a piece at a time: never held inflated.
inline Deflated deflate_long(const std::string& head, const std::string& filler, uint64_t size,
                             const std::string& tail) {
  DeflateStream z(1);
  std::string piece;
  while (piece.size() < (1u << 20)) piece += filler;
  z.feed(head);
  while (z.deflated().size + tail.size() < size) z.feed(piece);
  return z.finish(tail);
}

inline std::vector<uint8_t> write(const std::vector<Entry>& entries) {
  std::string out, cd;
  for (const auto& e : entries) {
    std::string comp = e.corrupt    ? std::string("\xff\xff\xff\xff garbage", 12)
                       : e.deflated ? e.deflated->raw
                       : e.stored   ? e.data
                                    : deflate_raw(e.data);
    const uint16_t method = e.stored ? 0 : 8;
    uint32_t crc = e.deflated ? e.deflated->crc
                              : static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                            static_cast<uInt>(e.data.size())));
    const uint64_t real = e.deflated ? e.deflated->size : e.data.size();
    uint64_t size = e.declared == UINT64_MAX ? real : e.declared;
    uint32_t off = static_cast<uint32_t>(out.size());
    le(out, 0x04034b50, 4);
    le(out, 20, 2);
    le(out, 0, 2);
    le(out, method, 2);
    le(out, 0, 4);
    le(out, crc, 4);
    le(out, comp.size(), 4);
    le(out, size, 4);
    le(out, e.name.size(), 2);
    le(out, 0, 2);
    out += e.name;
    out += comp;
    le(cd, 0x02014b50, 4);
    le(cd, 20, 2);
    le(cd, 20, 2);
    le(cd, 0, 2);
    le(cd, method, 2);
    le(cd, 0, 4);
    le(cd, crc, 4);
    le(cd, comp.size(), 4);
    le(cd, size, 4);
    le(cd, e.name.size(), 2);
    le(cd, 0, 2);
    le(cd, 0, 2);
    le(cd, 0, 2);
    le(cd, 0, 2);
    le(cd, 0, 4);
    le(cd, off, 4);
    cd += e.name;
  }
  uint32_t cd_off = static_cast<uint32_t>(out.size());
  out += cd;
  le(out, 0x06054b50, 4);
  le(out, 0, 2);
  le(out, 0, 2);
  le(out, entries.size(), 2);
  le(out, entries.size(), 2);
  le(out, cd.size(), 4);
  le(out, cd_off, 4);
  le(out, 0, 2);
  return {out.begin(), out.end()};
}

}  // namespace zip_test
