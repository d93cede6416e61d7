#pragma once
// The CSV that LibreOffice writes of a sheet, as rows of fields.

#include <cstdint>
#include <string>
#include <vector>

namespace render_fixture {

// RFC 4180 fields: quoted fields may hold commas, doubled quotes and breaks.
inline std::vector<std::vector<std::string>> csv(const std::vector<uint8_t>& bytes) {
  std::vector<std::vector<std::string>> out(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = static_cast<char>(bytes[i]);
    if (quoted) {
      if (c == '"' && i + 1 < bytes.size() && bytes[i + 1] == '"') {
        out.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        out.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.back().emplace_back();
    } else if (c == '\n') {
      out.emplace_back(1);
    } else if (c != '\r') {
      out.back().back() += c;
    }
  }
  if (out.back().size() == 1 && out.back()[0].empty()) out.pop_back();
  return out;
}

}  // namespace render_fixture
