#pragma once
// The limits of one render and why a preview cannot be shown: shared by the
// render entry, the containers and every format reader.

#include <chrono>
#include <cstdint>
#include <string>

#include "core/result.hpp"

namespace tavix_render {

struct Limits {
  uint64_t max_file = 209'715'200;     // a larger file is not read at all
  uint64_t max_part = 268'435'456;     // largest declared ZIP entry; read cap of whole parts
  uint64_t max_picture = 8'388'608;    // larger pictures become "[picture too large to show]"
  size_t budget = 100'000;             // cell budget of the spreadsheet readers
  std::chrono::nanoseconds timeout = std::chrono::seconds(20);
};

struct RenderError {
  enum class Kind : uint8_t { Encrypted, Unreadable, Unsupported, TooLarge };
  Kind kind = Kind::Unsupported;
  std::string reason;  // Unreadable only: a short lower-case phrase without a full stop

  static RenderError encrypted() { return {Kind::Encrypted, {}}; }
  static RenderError unreadable(std::string reason) { return {Kind::Unreadable, std::move(reason)}; }
  static RenderError unsupported() { return {Kind::Unsupported, {}}; }
  static RenderError too_large() { return {Kind::TooLarge, {}}; }

  // The sentence the user reads.
  std::string to_string() const;
  bool operator==(const RenderError&) const = default;
};

template <class T>
using RenderResult = tavix_core::Result<T, RenderError>;

}  // namespace tavix_render
