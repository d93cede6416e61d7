/*
 * Splits a PDF content stream into operators with their operands, even when the data arrives in
 * pieces. StreamParser gathers the pieces in a buffer and runs a Lexer over the unread part;
 * operands pile up in pending_ until a keyword arrives, and the two go to the sink together. The
 * Lexer sets cut_ when a token might go on past the data at hand, and the parser then rewinds to
 * the token's start and waits for more. finish has to follow the last feed, because only then is a
 * token touching the end accepted. parse does all this for data already in memory.
 */
#include "pdf/content.hpp"

#include <charconv>
#include <cmath>

#include <algorithm>

#include "core/deadline_thread.hpp"
#include "pdf/unicode.hpp"

namespace tavix_pdf::content {

bool is_white(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

bool is_delimiter(unsigned char c) {
  switch (c) {
    case '%': case '(': case ')': case '/': case '<': case '>': case '[': case ']': case '{': case '}':
      return true;
    default:
      return is_white(c);
  }
}

namespace {

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Token end_token() { return Token{}; }

Token value_token(Operand v) {
  Token t;
  t.kind = Token::Kind::Value;
  t.value = std::move(v);
  return t;
}

// A decimal number with an optional sign: digits with an optional fraction,
// or a point followed by digits.
bool read_number(std::string_view w, double& out) {
  bool has_digit = false;
  for (char c : w) {
    if (c >= '0' && c <= '9') has_digit = true;
    else if (c != '+' && c != '-' && c != '.') return false;
  }
  if (!has_digit) return false;
  size_t i = 0;
  bool negative = false;
  if (w[0] == '+' || w[0] == '-') {
    negative = w[0] == '-';
    i = 1;
  }
  std::string_view body = w.substr(i);
  size_t digits_before = 0, points = 0, digits_after = 0;
  for (char c : body) {
    if (c == '.') {
      if (++points > 1) return false;
    } else if (c == '+' || c == '-') {
      return false;
    } else if (points == 0) {
      ++digits_before;
    } else {
      ++digits_after;
    }
  }
  if (digits_before + digits_after == 0) return false;
  double v = 0;
  // from_chars needs a digit before the point; "4." and ".5" are both fine here.
  std::string mended;
  std::string_view text = body;
  if (digits_before == 0 || body.back() == '.') {
    if (digits_before == 0) mended = "0";
    mended.append(body);
    if (mended.back() == '.') mended.push_back('0');
    text = mended;
  }
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || p != text.data() + text.size() || !std::isfinite(v)) return false;
  out = negative ? -v : v;
  return true;
}

}  // namespace

// Reaching the end matters only while more data may follow; with complete data the token simply
// ends here.
bool Lexer::at_end() {
  if (pos_ < data_.size()) return false;
  if (!complete_) cut_ = true;
  return true;
}

bool Lexer::skip_space() {
  while (pos_ < data_.size()) {
    auto c = static_cast<unsigned char>(data_[pos_]);
    if (is_white(c)) {
      ++pos_;
    } else if (c == '%') {
      while (pos_ < data_.size() && data_[pos_] != '\r' && data_[pos_] != '\n') ++pos_;
    } else {
      return true;
    }
  }
  at_end();
  return false;
}

Token Lexer::token(int depth) {
  // Nested calls share the flag with the outermost one, so only that one may reset it.
  if (depth == 0) cut_ = false;
  for (;;) {
    if (!skip_space()) return end_token();
    auto c = static_cast<unsigned char>(data_[pos_]);
    switch (c) {
      case ')': case '{': case '}':
        ++pos_;
        continue;
      case '>':
        // A lone ">" at the edge of the data could be the first half of ">>", so the decision
        // waits for the next byte. The same goes for "<" below.
        if (pos_ + 1 == data_.size() && !complete_) {
          cut_ = true;
          return end_token();
        }
        if (pos_ + 1 < data_.size() && data_[pos_ + 1] == '>') {
          pos_ += 2;
          Token t;
          t.kind = Token::Kind::DictEnd;
          return t;
        }
        ++pos_;
        continue;
      case '(':
        ++pos_;
        return literal_string();
      case '<':
        if (pos_ + 1 == data_.size() && !complete_) {
          cut_ = true;
          return end_token();
        }
        if (pos_ + 1 < data_.size() && data_[pos_ + 1] == '<') {
          pos_ += 2;
          // Dictionaries are bounded like arrays so nesting never runs deep.
          if (depth >= kMaxNesting) return end_token();
          return dict(depth);
        }
        ++pos_;
        return hex_string();
      case '/':
        ++pos_;
        return name();
      case '[':
        ++pos_;
        // Too much nesting gives an End token without setting cut_, which is how StreamParser
        // tells it from a token that needs more data.
        if (depth >= kMaxNesting) return end_token();
        return array(depth);
      case ']': {
        ++pos_;
        Token t;
        t.kind = Token::Kind::ArrayEnd;
        return t;
      }
      default:
        return bare_word();
    }
  }
}

bool Lexer::literal_into(std::string& out) {
  // The opening parenthesis is already consumed and counts as one level; balanced inner pairs
  // belong to the text.
  int nest = 1;
  while (pos_ < data_.size()) {
    auto c = static_cast<unsigned char>(data_[pos_++]);
    if (c == '(') {
      ++nest;
      out.push_back('(');
    } else if (c == ')') {
      if (--nest == 0) return true;
      out.push_back(')');
    } else if (c == '\\') {
      if (at_end()) return false;
      auto e = static_cast<unsigned char>(data_[pos_++]);
      switch (e) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case '\n': break;
        case '\r':
          // If the data stops right after the carriage return, the string is still open, so the
          // whole of it is reported as cut and read again later.
          if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
          break;
        default:
          if (e >= '0' && e <= '7') {
            unsigned v = e - '0';
            // Takes up to three octal digits in all: \053 is 5 * 8 + 3 = 43, a plus sign. Values
            // above 255 keep their low eight bits.
            for (int k = 0; k < 2 && pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '7'; ++k)
              v = v * 8 + static_cast<unsigned>(data_[pos_++] - '0');
            out.push_back(static_cast<char>(v & 0xFF));
          } else {
            // An unknown escape loses its backslash, which also covers escaped parentheses and the
            // backslash itself.
            out.push_back(static_cast<char>(e));
          }
      }
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  at_end();
  return false;
}

bool Lexer::hex_into(std::string& out) {
  if (const size_t close = data_.find('>', pos_); close != std::string_view::npos) out.reserve((close - pos_ + 1) / 2);
  int high = -1;
  while (pos_ < data_.size()) {
    auto c = static_cast<unsigned char>(data_[pos_++]);
    if (c == '>') {
      // A missing last digit counts as 0, so <901FA> gives the bytes 90 1F A0.
      if (high >= 0) out.push_back(static_cast<char>(high << 4));
      return true;
    }
    int v = hex_value(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<char>((high << 4) | v));
      high = -1;
    }
  }
  at_end();
  return false;
}

Token Lexer::literal_string() {
  std::string out;
  if (!literal_into(out)) return end_token();
  return value_token(Operand::make_bytes(Operand::Kind::String, std::move(out)));
}

Token Lexer::hex_string() {
  std::string out;
  if (!hex_into(out)) return end_token();
  return value_token(Operand::make_bytes(Operand::Kind::String, std::move(out)));
}

Token Lexer::name() {
  std::string out;
  while (pos_ < data_.size()) {
    auto c = static_cast<unsigned char>(data_[pos_]);
    if (is_delimiter(c)) break;
    // An escape needs two more bytes, and near the edge of the data they may not have arrived yet.
    if (c == '#' && pos_ + 2 >= data_.size() && !complete_) {
      cut_ = true;
      break;
    }
    if (c == '#' && pos_ + 2 < data_.size()) {
      auto a = static_cast<unsigned char>(data_[pos_ + 1]);
      auto b = static_cast<unsigned char>(data_[pos_ + 2]);
      int hi = hex_value(a), lo = hex_value(b);
      // "#41" becomes the letter A, and a "#" that starts no escape is kept as it stands.
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        pos_ += 3;
        continue;
      }
      if (a == '+' && lo >= 0) {
        out.push_back(static_cast<char>(lo));
        pos_ += 3;
        continue;
      }
    }
    out.push_back(static_cast<char>(c));
    ++pos_;
  }
  // A name that touches the edge of unfinished data may have more letters to come, so it is
  // flagged although a token is returned.
  at_end();
  return value_token(Operand::make_bytes(Operand::Kind::Name, std::move(out)));
}

Token Lexer::array(int depth) {
  Operand arr;
  arr.kind = Operand::Kind::Array;
  for (;;) {
    // Strings and numbers, nearly all of a text array, go in as read, with
    // no token around them.
    if (!skip_space()) return end_token();
    const char c = data_[pos_];
    // A "<" that is the last byte fails this test and goes to token, which knows how to wait for
    // the next one.
    if (c == '(' || (c == '<' && pos_ + 1 < data_.size() && data_[pos_ + 1] != '<')) {
      ++pos_;
      Operand& e = arr.items.emplace_back();
      e.kind = Operand::Kind::String;
      if (!(c == '(' ? literal_into(e.bytes) : hex_into(e.bytes))) return end_token();
      continue;
    }
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
      const size_t start = pos_;
      double v;
      // A number cut in two by the edge of the data may be stored wrongly here, but the array then
      // cannot close: skip_space fails next and the whole array is read again.
      if (read_number(word(), v)) {
        arr.items.push_back(Operand::make_number(v));
        continue;
      }
      // The word was no number after all, so token has to see it again from its first byte.
      pos_ = start;
    }
    Token t = token(depth + 1);
    switch (t.kind) {
      case Token::Kind::Value: arr.items.push_back(std::move(t.value)); break;
      case Token::Kind::ArrayEnd: return value_token(std::move(arr));
      case Token::Kind::End: return end_token();
      default: break;  // keywords and stray ">>" inside brackets
    }
  }
}

// Names and values alternate, so in "/Type /Font" the second name is a value because a key is
// pending. In "/Length 5 0 R" the key gets 5, while 0 is dropped as no name and R as a keyword.
// Pairs over the limit are still read, to find the end of the dictionary.
Token Lexer::dict(int depth) {
  Operand d;
  d.kind = Operand::Kind::Dict;
  bool pending = false;
  std::string key;
  for (;;) {
    Token t = token(depth + 1);
    switch (t.kind) {
      case Token::Kind::Value:
        if (pending) {
          if (d.pairs.size() < kMaxDictPairs) d.pairs.push_back(DictPair{std::move(key), std::move(t.value)});
          key.clear();
          pending = false;
        } else if (t.value.kind == Operand::Kind::Name) {
          key = std::move(t.value.bytes);
          pending = true;
        }
        break;
      case Token::Kind::DictEnd: return value_token(std::move(d));
      case Token::Kind::End: return end_token();
      default: break;
    }
  }
}

std::string_view Lexer::word() {
  const size_t start = pos_;
  while (pos_ < data_.size() && !is_delimiter(static_cast<unsigned char>(data_[pos_]))) ++pos_;
  at_end();
  return data_.substr(start, pos_ - start);
}

Token Lexer::bare_word() {
  const std::string_view w = word();
  double v;
  if (read_number(w, v)) return value_token(Operand::make_number(v));
  // These become a default operand rather than being dropped, so the operands after them keep
  // their positions.
  if (w == "null" || w == "true" || w == "false") return value_token(Operand{});
  Token t;
  t.kind = Token::Kind::Keyword;
  t.keyword = unicode::sanitize_utf8(w);
  return t;
}

namespace {

constexpr size_t kPiece = 65536;         // bytes taken in at a time
constexpr uint64_t kStopCheckEvery = 4096;  // tokens between looks at the stop flag

class Collect : public OpSink {
 public:
  explicit Collect(std::vector<Op>& ops) : ops_(ops) {}
  bool op(Op& op) override {
    // Moving the operator out is fine, because StreamParser sets the name and operand list afresh
    // before the next call.
    ops_.push_back(std::move(op));
    return true;
  }

 private:
  std::vector<Op>& ops_;
};

}  // namespace

StreamParser::StreamParser(OpSink& sink, uint64_t max_ops, uint64_t max_held)
    : sink_(sink), max_ops_(max_ops), max_held_(max_held) {
  // The limit is otherwise tested only after an operator has been delivered, so a limit of 0 would
  // let one through.
  if (max_ops_ == 0) ended_ = true;
}

// Copies the bytes, so the caller's piece need not outlive the call. False means that no more data
// is wanted, whether through a limit, a stop, the sink or the content itself.
bool StreamParser::feed(std::string_view piece) {
  while (!piece.empty() && !ended_) {
    size_t n = std::min(piece.size(), kPiece);
    buf_.append(piece.data(), n);
    piece.remove_prefix(n);
    // An earlier run met an unfinished token; parsing again before want_ bytes are there would
    // mostly repeat the same work.
    if (buf_.size() - pos_ < want_) {
      if (buf_.size() - pos_ > max_held_) {
        too_big_ = true;
        ended_ = true;
      }
      continue;
    }
    run(false);
    compact();
  }
  return !ended_;
}

void StreamParser::finish() {
  // An operator whose last letter is the last byte of the stream is delivered only here, since
  // until now it could have been the start of a longer word.
  if (!ended_) run(true);
  ended_ = true;
  // Swapping with an empty string gives the memory back, which clear need not do.
  std::string().swap(buf_);
  pos_ = 0;
}

// Moves the unread bytes only once at least half the buffer is used up, which keeps the copying in
// proportion to the input. With 50000 of 65536 bytes read it drops 49999 and pos_ becomes 1.
void StreamParser::compact() {
  // One byte before the unread part stays: the test around "EI" looks at it.
  if (pos_ < 2 || pos_ < buf_.size() / 2) return;
  size_t drop = pos_ - 1;
  buf_.erase(0, drop);
  pos_ -= drop;
  at_start_ = false;
}

bool StreamParser::run(bool complete) {
  // This view and the lexer point into buf_, so the buffer must not change until run returns; feed
  // compacts it only afterwards.
  const std::string_view data(buf_);
  Lexer lex(data, complete);
  want_ = 0;
  while (!ended_) {
    if (++events_ % kStopCheckEvery == 0 && tavix_core::stop_requested()) {
      stopped_ = ended_ = true;
      break;
    }
    // Being inside a comment is a state of its own, so a comment may span many pieces without its
    // bytes being held.
    if (state_ == State::Comment) {
      while (pos_ < data.size() && data[pos_] != '\r' && data[pos_] != '\n') ++pos_;
      if (pos_ == data.size()) break;
      state_ = State::Operators;
      continue;
    }
    if (state_ == State::ImageData) {
      // The first "EI" with white space (or the data's edge) on both sides.
      size_t i = pos_;
      bool found = false;
      for (; i + 1 < data.size(); ++i) {
        if (data[i] != 'E' || data[i + 1] != 'I') continue;
        bool before = (i == 0 && at_start_) || (i > 0 && is_white(static_cast<unsigned char>(data[i - 1])));
        if (!before) continue;
        // Leaves i on the "E", so the next run starts again at this same candidate with its
        // following byte at hand.
        if (i + 2 == data.size() && !complete) break;  // the next byte is still to come
        if (i + 2 == data.size() || is_white(static_cast<unsigned char>(data[i + 2]))) {
          found = true;
          break;
        }
      }
      if (found) {
        pos_ = i + 2;
        state_ = State::Operators;
        continue;
      }
      // Image data without an end takes up the rest of the stream.
      if (complete) {
        pos_ = data.size();
        break;
      }
      // When the loop runs out, i stands on the last byte, which is kept because it may be the "E"
      // of an "EI" split between two pieces.
      pos_ = i < data.size() ? i : data.size();
      break;
    }
    // White space and comments are consumed for good, never held.
    while (pos_ < data.size() && is_white(static_cast<unsigned char>(data[pos_]))) ++pos_;
    if (pos_ == data.size()) break;
    if (data[pos_] == '%') {
      state_ = State::Comment;
      continue;
    }
    const size_t start = pos_;
    lex.seek(start);
    Token t = lex.token(0);
    if (lex.cut_short()) {
      // Wait until the unread part has doubled, so a long token is read
      // again only a few times.
      pos_ = start;
      size_t held = data.size() - start;
      if (held > max_held_) {
        too_big_ = ended_ = true;
        break;
      }
      // A token of 40000 bytes so far waits for 80000, a short one for a full piece. finish
      // ignores want_, so a short remainder is still read.
      want_ = std::max(held * 2, kPiece);
      break;
    }
    // The size limit also applies to a token that arrived whole and never had to wait.
    if (lex.position() - start > max_held_) {
      too_big_ = ended_ = true;
      break;
    }
    pos_ = lex.position();
    switch (t.kind) {
      case Token::Kind::Value:
        // The parameters of an inline image are read only to get past them. "true" and "false"
        // arrive as values, so they do not end the list the way a keyword does.
        if (state_ == State::ImageParams) break;
        if (pending_.size() >= kMaxOperands) {
          pending_.clear();
        } else {
          pending_.push_back(std::move(t.value));
        }
        break;
      case Token::Kind::Keyword:
        if (state_ == State::ImageParams) {
          // The image's bytes must not go through the lexer, where a stray parenthesis would open
          // a string, so the search for "EI" takes over from here.
          state_ = State::ImageData;
        } else if (t.keyword == "BI") {
          pending_.clear();
          state_ = State::ImageParams;
        } else {
          // The operand lists of this operator and the last one take turns,
          // so their storage is reused rather than made anew for each.
          op_.op = std::move(t.keyword);
          op_.operands.swap(pending_);
          pending_.clear();
          ++ops_;
          if (!sink_.op(op_) || ops_ >= max_ops_) ended_ = true;
        }
        break;
      case Token::Kind::End:
        // Only an unterminated construct or nesting too deep gives End here:
        // either ends the stream.
        ended_ = true;
        break;
      default:
        break;
    }
  }
  if (complete) ended_ = true;
  return !ended_;
}

std::vector<Op> parse(std::string_view data, uint64_t max_ops) {
  std::vector<Op> ops;
  Collect sink(ops);
  // No token can be longer than the input, so with this limit the size check never ends the parse.
  StreamParser parser(sink, max_ops, data.size());
  parser.feed(data);
  parser.finish();
  return ops;
}

}  // namespace tavix_pdf::content
