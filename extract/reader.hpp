#pragma once
// What every text reader gives back: the document's text or why it has none.

#include <cstddef>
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
  // TooLarge: a part of the file would unpack to more than a reader holds.
  enum class Kind : uint8_t { Encrypted, Corrupt, Unsupported, TooLarge };
  Kind kind = Kind::Corrupt;
  std::string message;  // only for Corrupt: a short lower-case reason

  static ReadFailure encrypted() { return {Kind::Encrypted, {}}; }
  static ReadFailure unsupported() { return {Kind::Unsupported, {}}; }
  static ReadFailure too_large() { return {Kind::TooLarge, {}}; }
};

// A Corrupt failure with one of the readers' fixed damage messages.
inline ReadFailure corrupt(std::string_view message) { return {ReadFailure::Kind::Corrupt, std::string(message)}; }

using ReadResult = std::variant<DocText, ReadFailure>;

// The most bytes of text a reader collects on this thread. The reading step
// sets it from the character limit (four bytes a character, plus room for
// white space that the trim removes), so a file that repeats one long text
// costs no more memory than the text that is kept. Outside a reading step it
// follows the application's limit.
size_t text_cap();

// The same cap in characters, for readers that count what they will write
// (the spreadsheet cells): the character limit plus room for the white space
// the trim removes at either end.
size_t char_cap();

// Sets text_cap() and char_cap() for the current thread while it lives.
class TextCap {
 public:
  explicit TextCap(size_t max_chars);
  ~TextCap();
  TextCap(const TextCap&) = delete;
  TextCap& operator=(const TextCap&) = delete;

 private:
  size_t saved_;
  size_t saved_chars_;
};

// Whether `out` holds all the text a reader may collect.
inline bool text_full(const std::string& out) { return out.size() >= text_cap(); }

// Appends what fits of `s` under text_cap() (cut before a UTF-8 lead byte);
// false once `out` is full.
bool append_text(std::string& out, std::string_view s);

}  // namespace tavix_extract
