#include "formats/rtf_lexer.hpp"

namespace tavix_formats::rtf {

namespace {

bool is_letter(uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
}  // namespace

int hex_value(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Token Lexer::next() {
  while (pos_ < in_.size()) {
    uint8_t c = in_[pos_];
    if (c == '\r' || c == '\n') {
      ++pos_;
      continue;
    }
    if (c == '{') {
      ++pos_;
      return Token::of(Token::Kind::GroupOpen);
    }
    if (c == '}') {
      ++pos_;
      return Token::of(Token::Kind::GroupClose);
    }
    if (c == '\\') {
      if (pos_ + 1 >= in_.size()) {  // a lone backslash at the end ends the input
        pos_ = in_.size();
        break;
      }
      uint8_t d = in_[pos_ + 1];
      if (d == '\'') {
        if (in_.size() - pos_ >= 4) {
          int hi = hex_value(in_[pos_ + 2]), lo = hex_value(in_[pos_ + 3]);
          if (hi >= 0 && lo >= 0) {
            pos_ += 4;
            Token t = Token::of(Token::Kind::Hex);
            t.byte = static_cast<uint8_t>(hi * 16 + lo);
            return t;
          }
        }
        pos_ += 2;  // a bad escape: what follows is read again as ordinary input
        continue;
      }
      return control();
    }
    size_t start = pos_;
    while (pos_ < in_.size()) {
      uint8_t b = in_[pos_];
      if (b == '{' || b == '}' || b == '\\' || b == '\r' || b == '\n') break;
      ++pos_;
    }
    Token t = Token::of(Token::Kind::Text);
    t.bytes = in_.subspan(start, pos_ - start);
    return t;
  }
  return Token::of(Token::Kind::End);
}

Token Lexer::control() {
  // pos_ is at the backslash and a byte follows it.
  uint8_t d = in_[pos_ + 1];
  if (!is_letter(d)) {
    pos_ += 2;
    Token t = Token::of(Token::Kind::Symbol);
    t.byte = d;
    return t;
  }
  size_t start = pos_ + 1, p = start;
  while (p < in_.size() && is_letter(in_[p])) ++p;
  Token t = Token::of(Token::Kind::Word);
  t.name = std::string_view(reinterpret_cast<const char*>(in_.data() + start), p - start);
  bool negative = false;
  if (p < in_.size() && in_[p] == '-') {
    negative = true;
    ++p;
  }
  size_t digits = p;
  bool overflow = false;
  uint64_t magnitude = 0;
  while (p < in_.size() && is_digit(in_[p])) {
    if (magnitude > (UINT64_MAX - 9) / 10) overflow = true;
    if (!overflow) magnitude = magnitude * 10 + (in_[p] - '0');
    ++p;
  }
  if (p > digits && !overflow) {
    if (!negative && magnitude <= static_cast<uint64_t>(INT64_MAX)) {
      t.param = static_cast<int64_t>(magnitude);
    } else if (negative && magnitude <= static_cast<uint64_t>(INT64_MAX) + 1) {
      t.param = magnitude == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
    }
  }
  if (p < in_.size() && in_[p] == ' ') ++p;
  pos_ = p;
  if (t.name == "bin") {
    uint64_t n = t.param && *t.param > 0 ? static_cast<uint64_t>(*t.param) : 0;
    uint64_t left = in_.size() - pos_;
    size_t take = static_cast<size_t>(n < left ? n : left);
    t.kind = Token::Kind::Bin;
    t.bytes = in_.subspan(pos_, take);
    pos_ += take;
  }
  return t;
}

}  // namespace tavix_formats::rtf
