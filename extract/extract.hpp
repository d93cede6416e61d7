#pragma once
// Turns one document file into its text, title and page count within limits
// of size, length and time. Never fails: every problem becomes an outcome.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/file.hpp"
#include "extract/reader.hpp"

namespace tavix_extract {

struct Limits {
  uint64_t max_bytes = 209'715'200;          // larger files are TooLarge without being opened
  size_t max_chars = 2'000'000;              // Unicode scalar values of text kept
  std::chrono::nanoseconds timeout = std::chrono::seconds(30);  // the caller's wait for the reading thread
};

struct Extracted {
  std::string text;                  // empty unless the outcome is Ok
  std::optional<std::string> title;  // trimmed; absent when empty
  std::optional<uint32_t> pages;
  tavix_core::file::ExtractState outcome = tavix_core::file::ExtractState::Corrupt;
  std::optional<std::string> message;  // exactly when the outcome is Corrupt
  // The file could not be opened (gone for now, or not a regular file): no
  // outcome to keep; it waits to be read again.
  bool not_reached = false;
};

// Reads the file on its own "tavix-extract" thread and waits for it at most
// limits.timeout; a late result is dropped and the file counts as TooLarge.
Extracted extract(const std::filesystem::path& path, const Limits& limits);

// What the reading thread runs on the file's bytes: given the bytes and the
// lower-case extension, a reader's result. The default chooses the reader.
using Reading = std::function<ReadResult(std::span<const uint8_t> bytes, std::string_view extension)>;

// extract with another reading step (tests stand in slow or failing readers).
Extracted extract(const std::filesystem::path& path, const Limits& limits, Reading reading);

// Which reader a file's bytes go to: by content first, then by extension.
enum class Choice : uint8_t {
  Word2,
  Ole,
  Ooxml,
  Rtf,
  Pdf,
  Text,
  Empty,       // no reader, and the file is empty
  Mismatch,    // no reader, and the extension names an office or PDF type
  Unsupported, // no reader at all
};
Choice choose_reader(std::span<const uint8_t> bytes, std::string_view extension);

// The default reading step: choose_reader, then that reader.
ReadResult read_document(std::span<const uint8_t> bytes, std::string_view extension);

// The extension of a path's last component as the reader choice takes it:
// after the last ".", lower-cased A-Z; empty when there is none, when the only
// "." starts the name, or when it is not valid UTF-8.
std::string extension_of(const std::filesystem::path& path);

// A reader's result made final: text and title trimmed of White_Space, the
// text cut after max_chars characters, and no letter or digit means NoText.
Extracted finish(ReadResult result, size_t max_chars);

}  // namespace tavix_extract
