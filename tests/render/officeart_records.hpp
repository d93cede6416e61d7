#pragma once
// OfficeArt records built for tests: containers, shapes, property tables,
// picture-store entries and BLIPs, and the smallest EMF and WMF pictures the
// converters draw.

#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "tests/render/metafile_bytes.hpp"

namespace officeart_test {

using Rec = std::vector<uint8_t>;
using metafile_test::put16;
using metafile_test::put32;

inline Rec cat(std::initializer_list<Rec> parts) {
  Rec out;
  for (const Rec& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A record with this content; `length` overrides the stored length.
inline Rec rec(uint16_t type, const Rec& content, uint16_t instance = 0, uint8_t version = 0,
               int64_t length = -1) {
  Rec out;
  put16(out, uint16_t(version | (instance << 4)));
  put16(out, type);
  put32(out, uint32_t(length < 0 ? content.size() : uint64_t(length)));
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

inline Rec box(uint16_t type, std::initializer_list<Rec> children, uint16_t instance = 0) {
  return rec(type, cat(children), instance, 0xF);
}

// `levels` containers around `inner`.
inline Rec nested(Rec inner, size_t levels, uint16_t type = 0xF003) {
  for (size_t i = 0; i < levels; ++i) inner = rec(type, inner, 0, 0xF);
  return inner;
}

inline Rec sp(uint32_t spid) {
  Rec c;
  put32(c, spid);
  put32(c, 0x0A00);
  return rec(0xF00A, c, 0x4B, 2);
}

inline Rec opt(std::initializer_list<std::pair<uint16_t, uint32_t>> props) {
  Rec c;
  for (auto [id, value] : props) {
    put16(c, id);
    put32(c, value);
  }
  return rec(0xF00B, c, uint16_t(props.size()), 3);
}

inline Rec shape(uint32_t spid, std::initializer_list<std::pair<uint16_t, uint32_t>> props) {
  return box(0xF004, {sp(spid), opt(props)});
}

// A bitmap BLIP: identifiers, the tag byte, then the picture's bytes.
inline Rec bitmap_blip(uint16_t type, uint16_t instance, const Rec& data, size_t ids = 1) {
  Rec c(16 * ids, 0x11);
  c.push_back(0xFF);
  c.insert(c.end(), data.begin(), data.end());
  return rec(type, c, instance);
}

inline Rec zlib(const Rec& data) {
  uLongf n = compressBound(uLong(data.size()));
  Rec out(n);
  compress(out.data(), &n, data.data(), uLong(data.size()));
  out.resize(n);
  return out;
}

// A metafile BLIP: identifiers, the 34-byte metafile header, the data
// (compressed with zlib when `compression` is 0). `stored` overrides the
// stored size.
inline Rec metafile_blip(uint16_t type, uint16_t instance, const Rec& metafile, uint8_t compression,
                         size_t ids = 1, int64_t stored = -1) {
  const Rec data = compression == 0 ? zlib(metafile) : metafile;
  Rec c(16 * ids, 0x22);
  put32(c, uint32_t(metafile.size()));
  for (int i = 0; i < 6; ++i) put32(c, 0);  // bounds and size
  put32(c, uint32_t(stored < 0 ? data.size() : uint64_t(stored)));
  c.push_back(compression);
  c.push_back(0xFE);
  c.insert(c.end(), data.begin(), data.end());
  return rec(type, c, instance);
}

// A picture-store entry: the fixed part (delay size at 20, delay offset at
// 28, name length at 33), the name, then an embedded BLIP when given.
inline Rec bse(const Rec& embedded, uint32_t delay_size = 0, uint32_t delay_offset = 0xFFFFFFFF,
               std::string name = "", size_t fixed = 36) {
  Rec c(36, 0);
  for (int i = 0; i < 4; ++i) {
    c[20 + i] = uint8_t(delay_size >> (8 * i));
    c[28 + i] = uint8_t(delay_offset >> (8 * i));
  }
  c[33] = uint8_t(name.size());
  c.resize(fixed);
  c.insert(c.end(), name.begin(), name.end());
  c.insert(c.end(), embedded.begin(), embedded.end());
  return rec(0xF007, c, 0, 2);
}

// The smallest EMF that draws: one rectangle.
inline Rec emf() {
  Rec b;
  auto record = [&](uint32_t type, std::initializer_list<uint32_t> values) {
    put32(b, type);
    put32(b, uint32_t(8 + 4 * values.size()));
    for (uint32_t v : values) put32(b, v);
  };
  record(1, {0, 0, 99, 49, 0, 0, 0, 0, 0x464D4520, 0x10000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  record(43, {10, 10, 60, 40});
  record(14, {0, 16, 20});
  return b;
}

// The smallest WMF that draws: a window and one rectangle.
inline Rec wmf() {
  Rec b;
  for (uint16_t v : {uint16_t(1), uint16_t(9), uint16_t(0x0300)}) put16(b, v);
  put32(b, 0);
  put16(b, 0);
  put32(b, 0);
  put16(b, 0);
  auto record = [&](uint16_t function, std::initializer_list<uint16_t> params) {
    put32(b, uint32_t(3 + params.size()));
    put16(b, function);
    for (uint16_t v : params) put16(b, v);
  };
  record(0x020B, {0, 0});
  record(0x020C, {50, 100});
  record(0x041B, {40, 60, 10, 10});
  record(0x0000, {});
  return b;
}

}  // namespace officeart_test
