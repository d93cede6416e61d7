#pragma once
// The PDF text extractor's entry: every page in order within a time budget,
// a failing page costing only its own text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/result.hpp"
#include "pdf/limits.hpp"

namespace tavix_pdf {

struct PdfText {
  std::string text;  // pages joined by one line feed; failed pages are empty
  std::optional<std::string> title;
  uint32_t pages = 0;
  uint32_t failed_pages = 0;
};

struct PdfError {
  enum class Kind : uint8_t { Encrypted, Damaged };
  Kind kind = Kind::Damaged;
  std::string message;
};

inline constexpr const char* kDamaged = "the PDF is damaged and could not be opened";

tavix_core::Result<PdfText, PdfError> extract(std::span<const uint8_t> bytes, const Limits& limits);

// Runs one step, containing any internal fault it raises: the step's value,
// or nothing after a fault. Nothing is printed.
template <class F>
auto guarded(F&& step) noexcept -> std::optional<decltype(step())> {
  try {
    return std::forward<F>(step)();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace tavix_pdf
