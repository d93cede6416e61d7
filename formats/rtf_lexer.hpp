#pragma once
// A single-pass tokenizer for RTF: groups, control words with their
// parameter, control symbols, \'hh escapes, \bin data and runs of plain
// bytes. It never fails and never looks back; meaning is the caller's.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tavix_formats::rtf {

struct Token {
  enum class Kind : uint8_t {
    GroupOpen,   // "{"
    GroupClose,  // "}"
    Text,        // a run of plain bytes (raw CR and LF are left out)
    Word,        // \name with an optional signed parameter
    Symbol,      // \ and one non-letter byte (in `byte`): \\ \{ \} \~ \_ \* \- \| \<CR> \<LF> ...
    Hex,         // \'hh: the byte in `byte`
    Bin,         // \binN: `bytes` holds the skipped binary data
    End,
  };
  Kind kind = Kind::End;
  std::span<const uint8_t> bytes;  // Text, Bin
  std::string_view name;           // Word
  std::optional<int64_t> param;    // Word
  uint8_t byte = 0;                // Symbol, Hex

  static Token of(Kind k) {
    Token t;
    t.kind = k;
    return t;
  }
};

// The value of a hexadecimal digit, -1 for any other byte.
int hex_value(uint8_t c);

class Lexer {
 public:
  explicit Lexer(std::span<const uint8_t> input) : in_(input) {}
  // The next token; End once the input is used up (and for ever after).
  Token next();
  size_t position() const { return pos_; }

 private:
  Token control();
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
};

// The fallback characters to drop after \uN: set from the \uc count, used up
// by plain bytes and \'hh escapes, cleared at group boundaries.
class UnicodeSkip {
 public:
  void start(uint64_t uc_count) { left_ = uc_count; }
  void reset() { left_ = 0; }
  uint64_t left() const { return left_; }
  // Drops up to `n` leading bytes of a run; gives how many were dropped.
  size_t take(size_t n) {
    size_t k = left_ < n ? static_cast<size_t>(left_) : n;
    left_ -= k;
    return k;
  }

 private:
  uint64_t left_ = 0;
};

// The saved states of the open groups. Explicit, so nesting depth costs heap
// rather than stack; a caller may cap it with depth().
template <class State>
class GroupStack {
 public:
  void push(const State& s) { stack_.push_back(s); }
  // The state saved by the matching "{", or nothing for an unmatched "}".
  std::optional<State> pop() {
    if (stack_.empty()) return std::nullopt;
    State s = stack_.back();
    stack_.pop_back();
    return s;
  }
  size_t depth() const { return stack_.size(); }

 private:
  std::vector<State> stack_;
};

}  // namespace tavix_formats::rtf
