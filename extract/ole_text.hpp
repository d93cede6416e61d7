#pragma once
// Text helpers of the OLE2 reader that the Word, PowerPoint and RTF readers
// share: UTF-16 code units, Windows code pages and property sets.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formats/codepage.hpp"

namespace tavix_extract::ole {

// Bytes as little-endian UTF-16 code units; an odd last byte is ignored and
// unpaired surrogates become U+FFFD.
std::string utf16(std::span<const uint8_t> bytes);

// The encoding of a Windows code page number (windows-1252 for unknown ones).
tavix_formats::Encoding encoding(uint16_t code_page);

// One property of a property-set section.
struct Int {
  int32_t value;
};
struct Str8 {
  std::vector<uint8_t> bytes;  // raw VT_LPSTR bytes, terminating zero included
};
struct Text {
  std::string text;  // VT_LPWSTR, decoded
};
using Value = std::variant<Int, Str8, Text>;
struct Prop {
  uint32_t id;
  Value value;
};

// The properties of the first section of a property-set stream, in table
// order. Never fails: what cannot be read is left out.
std::vector<Prop> properties(std::span<const uint8_t> stream);

// The trimmed document title of SummaryInformation properties, if any.
std::optional<std::string> title(const std::vector<Prop>& props);

// The first integer property with this id whose value is above 0.
std::optional<uint32_t> positive_int(const std::vector<Prop>& props, uint32_t id);

}  // namespace tavix_extract::ole
