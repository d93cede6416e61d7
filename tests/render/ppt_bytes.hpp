#pragma once
// Little-endian bytes of PowerPoint 97-2003 formatting exceptions, rulers and
// style runs, written field by field in tests (whole records and drawings:
// tests/formats/ppt_builder.hpp).

#include <cstdint>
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
  B& add(const std::vector<uint8_t>& more) {
    v.insert(v.end(), more.begin(), more.end());
    return *this;
  }
  operator std::vector<uint8_t>() const { return v; }
  operator std::span<const uint8_t>() const { return v; }
};

inline std::vector<uint16_t> units(const std::u16string& s) { return {s.begin(), s.end()}; }

}  // namespace ppt_bytes
