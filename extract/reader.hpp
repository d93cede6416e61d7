#pragma once
// What every text reader gives back: the document's text or why it has none.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tavix_extract {

// All text read, untrimmed, in reading order (UTF-8).
struct DocText {
  std::string text;
  std::optional<std::string> title;
  std::optional<uint32_t> pages;
};

struct ReadFailure {
  enum class Kind : uint8_t { Encrypted, Corrupt, Unsupported };
  Kind kind = Kind::Corrupt;
  std::string message;  // only for Corrupt: a short lower-case reason

  static ReadFailure encrypted() { return {Kind::Encrypted, {}}; }
  static ReadFailure unsupported() { return {Kind::Unsupported, {}}; }
};

// A Corrupt failure with one of the readers' fixed damage messages.
inline ReadFailure corrupt(std::string_view message) { return {ReadFailure::Kind::Corrupt, std::string(message)}; }

using ReadResult = std::variant<DocText, ReadFailure>;

}  // namespace tavix_extract
