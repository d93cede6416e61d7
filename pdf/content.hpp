#pragma once
// Content-stream lexer and operator parser: a tolerant single pass that never
// reports an error. Used for page and form content and for CMap programs.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavix_pdf::content {

struct DictPair;

struct Operand {
  enum class Kind : uint8_t { Number, Name, String, Array, Dict, Null };
  Kind kind = Kind::Null;
  double number = 0;             // Number
  std::string bytes;             // Name (no slash, escapes resolved) or String
  std::vector<Operand> items;    // Array
  std::vector<DictPair> pairs;   // Dict, in the order read

  static Operand make_number(double v);
  static Operand make_bytes(Kind k, std::string b);
  bool is(Kind k) const { return kind == k; }
};

struct DictPair {
  std::string key;
  Operand value;
};

inline Operand Operand::make_number(double v) {
  Operand o;
  o.kind = Kind::Number;
  o.number = v;
  return o;
}

inline Operand Operand::make_bytes(Kind k, std::string b) {
  Operand o;
  o.kind = k;
  o.bytes = std::move(b);
  return o;
}

struct Token {
  enum class Kind : uint8_t { Value, Keyword, ArrayEnd, DictEnd, End };
  Kind kind = Kind::End;
  Operand value;        // Value
  std::string keyword;  // Keyword, valid UTF-8
};

struct Op {
  std::string op;  // the operator keyword
  std::vector<Operand> operands;
};

// Arrays and dictionaries nested deeper than this end the stream.
inline constexpr int kMaxNesting = 16;
inline constexpr size_t kMaxOperands = 100000;
inline constexpr size_t kMaxDictPairs = 1000;

class Lexer {
 public:
  explicit Lexer(std::string_view data) : data_(data) {}
  // The next token; `depth` is the nesting of the value being read.
  Token token(int depth);
  size_t position() const { return pos_; }
  void seek(size_t pos) { pos_ = pos < data_.size() ? pos : data_.size(); }

 private:
  bool skip_space();
  Token literal_string();
  Token hex_string();
  Token name();
  Token array(int depth);
  Token dict(int depth);
  Token bare_word();

  std::string_view data_;
  size_t pos_ = 0;
};

// The operators of a content stream, at most `max_ops` of them.
std::vector<Op> parse(std::string_view data, uint64_t max_ops);

bool is_white(unsigned char c);
bool is_delimiter(unsigned char c);

}  // namespace tavix_pdf::content
