#pragma once
// The one user-facing error of the library and its drivers. Its message() is
// the text the user reads; debug() names the variant and its fields.

#include <cstdint>
#include <ostream>
#include <string>

namespace tavix_core {

class Error {
 public:
  // Declared order is fixed.
  enum class Kind : uint8_t { Io, Database, Unsupported, Corrupt, Refused, Analysis, Cancelled };

  static Error io(std::string path, std::string reason);
  static Error database(std::string text);
  static Error unsupported(std::string text);
  static Error corrupt(std::string path, std::string reason);
  static Error refused(std::string sentence);
  static Error analysis(std::string text);
  static Error cancelled();

  Kind kind() const { return kind_; }
  // The file path of Io and Corrupt, as the raw bytes given; empty otherwise.
  const std::string& path() const { return path_; }
  // The reason of Io and Corrupt, the text of the other variants.
  const std::string& text() const { return text_; }

  std::string message() const;
  std::string debug() const;

  bool operator==(const Error&) const = default;

 private:
  Error(Kind k, std::string path, std::string text)
      : kind_(k), path_(std::move(path)), text_(std::move(text)) {}
  Kind kind_;
  std::string path_;
  std::string text_;
};

std::ostream& operator<<(std::ostream& os, const Error& e);

}  // namespace tavix_core
