#pragma once
// Builds BIFF5/BIFF8 workbook streams record by record for tests.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace biff_test {

using Bytes = std::vector<uint8_t>;

inline void add16(Bytes& b, uint16_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}
inline void add32(Bytes& b, uint32_t v) {
  add16(b, v & 0xFFFF);
  add16(b, v >> 16);
}
inline void add_f64(Bytes& b, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void add(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

inline Bytes rec(uint16_t id, const Bytes& data) {
  Bytes b;
  add16(b, id);
  add16(b, static_cast<uint16_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
inline Bytes bof(uint16_t version, uint16_t kind = 0x0005) {
  Bytes d;
  add16(d, version);
  add16(d, kind);
  d.resize(version >= 0x0600 ? 16 : 8, 0);
  return rec(0x0809, d);
}
inline Bytes eof() { return rec(0x000A, {}); }

// Cell records: row, column, XF 15.
inline Bytes cell_head(uint16_t r, uint16_t c) {
  Bytes d;
  add16(d, r);
  add16(d, c);
  add16(d, 15);
  return d;
}
// A cell record of any kind with the given XF in place of 15.
inline Bytes with_xf(Bytes record, uint16_t xf) {
  record[8] = xf & 0xFF;
  record[9] = xf >> 8;
  return record;
}
inline Bytes number(uint16_t r, uint16_t c, double v) {
  Bytes d = cell_head(r, c);
  add_f64(d, v);
  return rec(0x0203, d);
}
inline Bytes rk(uint16_t r, uint16_t c, uint32_t v) {
  Bytes d = cell_head(r, c);
  add32(d, v);
  return rec(0x027E, d);
}
inline Bytes labelsst(uint16_t r, uint16_t c, uint32_t i) {
  Bytes d = cell_head(r, c);
  add32(d, i);
  return rec(0x00FD, d);
}
inline Bytes boolerr(uint16_t r, uint16_t c, uint8_t v, bool error) {
  Bytes d = cell_head(r, c);
  d.push_back(v);
  d.push_back(error ? 1 : 0);
  return rec(0x0205, d);
}
inline Bytes blank(uint16_t r, uint16_t c) { return rec(0x0201, cell_head(r, c)); }
// A BIFF8 LABEL with 8-bit characters, or a BIFF5 LABEL (raw bytes).
inline Bytes label8(uint16_t r, uint16_t c, const std::string& s) {
  Bytes d = cell_head(r, c);
  add16(d, static_cast<uint16_t>(s.size()));
  d.push_back(0);
  add(d, s);
  return rec(0x0204, d);
}
inline Bytes label5(uint16_t r, uint16_t c, const std::string& s) {
  Bytes d = cell_head(r, c);
  add16(d, static_cast<uint16_t>(s.size()));
  add(d, s);
  return rec(0x0204, d);
}
// FORMULA with a special result (kind 0 string, 1 boolean, 2 error) or a number.
inline Bytes formula_special(uint16_t r, uint16_t c, uint8_t kind, uint8_t value) {
  Bytes d = cell_head(r, c);
  d.push_back(kind);
  d.push_back(0);
  d.push_back(value);
  d.push_back(0);
  d.push_back(0);
  d.push_back(0);
  add16(d, 0xFFFF);
  add16(d, 0);  // flags
  add32(d, 0);
  add16(d, 0);  // no tokens
  return rec(0x0006, d);
}
inline Bytes formula_number(uint16_t r, uint16_t c, double v) {
  Bytes d = cell_head(r, c);
  add_f64(d, v);
  add16(d, 0);
  add32(d, 0);
  add16(d, 0);
  return rec(0x0006, d);
}
inline Bytes string8(const std::string& s) {  // BIFF8 STRING with 8-bit characters
  Bytes d;
  add16(d, static_cast<uint16_t>(s.size()));
  d.push_back(0);
  add(d, s);
  return rec(0x0207, d);
}

// An SST of these strings, each in one-byte characters.
inline Bytes sst(const std::vector<std::string>& strings) {
  Bytes d;
  add32(d, static_cast<uint32_t>(strings.size()));
  add32(d, static_cast<uint32_t>(strings.size()));
  for (const auto& s : strings) {
    add16(d, static_cast<uint16_t>(s.size()));
    d.push_back(0);
    add(d, s);
  }
  return rec(0x00FC, d);
}

// A BOUNDSHEET naming the sheet whose BOF is at `offset`.
inline Bytes boundsheet(bool biff8, uint32_t offset, const std::string& name, uint8_t hidden = 0, uint8_t kind = 0) {
  Bytes d;
  add32(d, offset);
  d.push_back(hidden);
  d.push_back(kind);
  d.push_back(static_cast<uint8_t>(name.size()));
  if (biff8) d.push_back(0);
  add(d, name);
  return rec(0x0085, d);
}

struct Sheet {
  std::string name;  // written as 8-bit characters
  std::vector<Bytes> records;  // between the sheet's BOF and EOF
  uint8_t hidden = 0, kind = 0;
};

// A workbook stream: BOF, `globals`, one BOUNDSHEET per sheet, EOF, then
// each sheet's substream.
inline Bytes workbook(bool biff8, const std::vector<Bytes>& globals, const std::vector<Sheet>& sheets) {
  uint16_t version = biff8 ? 0x0600 : 0x0500;
  auto entry = [&](const Sheet& s, uint32_t offset) { return boundsheet(biff8, offset, s.name, s.hidden, s.kind); };
  size_t head = bof(version).size();
  for (const auto& g : globals) head += g.size();
  for (const auto& s : sheets) head += entry(s, 0).size();
  head += eof().size();
  Bytes out = bof(version);
  for (const auto& g : globals) out.insert(out.end(), g.begin(), g.end());
  size_t at = head;
  std::vector<Bytes> bodies;
  for (const auto& s : sheets) {
    Bytes body = bof(version, 0x0010);
    for (const auto& r : s.records) body.insert(body.end(), r.begin(), r.end());
    Bytes e = eof();
    body.insert(body.end(), e.begin(), e.end());
    Bytes bs = entry(s, static_cast<uint32_t>(at));
    out.insert(out.end(), bs.begin(), bs.end());
    at += body.size();
    bodies.push_back(body);
  }
  Bytes e = eof();
  out.insert(out.end(), e.begin(), e.end());
  for (const auto& b : bodies) out.insert(out.end(), b.begin(), b.end());
  return out;
}

}  // namespace biff_test
