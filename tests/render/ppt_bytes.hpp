#pragma once
// Little-endian byte building for PowerPoint 97-2003 records and their
// formatting exceptions in tests.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace ppt_bytes {

struct B {
  std::vector<uint8_t> v;

  B& u8(uint8_t x) {
    v.push_back(x);
    return *this;
  }
  B& u16(uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
    return *this;
  }
  B& u32(uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    return *this;
  }
  B& i32(int32_t x) { return u32(static_cast<uint32_t>(x)); }
  B& add(const std::vector<uint8_t>& more) {
    v.insert(v.end(), more.begin(), more.end());
    return *this;
  }
  // A record: header (version, instance, type, length) and body.
  B& rec(uint16_t type, const std::vector<uint8_t>& body, uint16_t instance = 0, uint8_t version = 0) {
    u16(static_cast<uint16_t>(version | (instance << 4)));
    u16(type);
    u32(static_cast<uint32_t>(body.size()));
    return add(body);
  }
  B& container(uint16_t type, const std::vector<uint8_t>& body, uint16_t instance = 0) {
    return rec(type, body, instance, 0xF);
  }
  operator std::vector<uint8_t>() const { return v; }
  operator std::span<const uint8_t>() const { return v; }
};

inline std::vector<uint16_t> units(const std::u16string& s) { return {s.begin(), s.end()}; }

}  // namespace ppt_bytes
