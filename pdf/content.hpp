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
  // `complete` says the data ends where it ends; otherwise more may follow,
  // and a token that runs into the end is reported as cut short.
  explicit Lexer(std::string_view data, bool complete = true) : data_(data), complete_(complete) {}
  // The next token; `depth` is the nesting of the value being read.
  Token token(int depth);
  size_t position() const { return pos_; }
  void seek(size_t pos) { pos_ = pos < data_.size() ? pos : data_.size(); }
  // Whether the last token ran into the end of data that is not complete.
  bool cut_short() const { return cut_; }

 private:
  bool skip_space();
  Token literal_string();
  Token hex_string();
  // The string's bytes up to its end; false when the data ends first.
  bool literal_into(std::string& out);
  bool hex_into(std::string& out);
  Token name();
  Token array(int depth);
  Token dict(int depth);
  Token bare_word();
  // The bytes up to the next delimiter, moving past them.
  std::string_view word();

  bool at_end();

  std::string_view data_;
  size_t pos_ = 0;
  bool complete_ = true;
  bool cut_ = false;
};

// Takes the operators of a stream as they are read; returning false stops
// the reading.
class OpSink {
 public:
  virtual bool op(Op& op) = 0;

 protected:
  ~OpSink() = default;
};

// Reads a content stream handed over in pieces and gives each operator to
// the sink as soon as it is complete, so what is held is the operator being
// read, not the stream: a page costs memory in proportion to its largest
// token. One token longer than `max_held` bytes ends the reading.
class StreamParser {
 public:
  StreamParser(OpSink& sink, uint64_t max_ops, uint64_t max_held);
  // False once reading has ended: the sink said so, `max_ops` operators were
  // given, a token was too big, the stream ended early, or the work was told
  // to stop.
  bool feed(std::string_view piece);
  // The data is complete: reads what is left.
  void finish();
  uint64_t ops() const { return ops_; }
  bool too_big() const { return too_big_; }
  bool stopped() const { return stopped_; }

 private:
  enum class State : uint8_t { Operators, ImageParams, ImageData, Comment };
  bool run(bool complete);
  void compact();

  OpSink& sink_;
  uint64_t max_ops_;
  uint64_t max_held_;
  std::string buf_;
  size_t pos_ = 0;        // next unread byte of buf_
  bool at_start_ = true;  // buf_[0] is the stream's first byte
  size_t want_ = 0;       // unread bytes needed before trying again
  std::vector<Operand> pending_;
  Op op_;  // the operator given to the sink
  State state_ = State::Operators;
  uint64_t ops_ = 0;
  uint64_t events_ = 0;
  bool ended_ = false;
  bool too_big_ = false;
  bool stopped_ = false;
};

// The operators of a content stream, at most `max_ops` of them.
std::vector<Op> parse(std::string_view data, uint64_t max_ops);

bool is_white(unsigned char c);
bool is_delimiter(unsigned char c);

}  // namespace tavix_pdf::content
