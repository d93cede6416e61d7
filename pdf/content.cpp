#include "pdf/content.hpp"

#include <charconv>
#include <cmath>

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
  std::string text;
  if (digits_before == 0) text = "0";
  text.append(body);
  if (!text.empty() && text.back() == '.') text.push_back('0');
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || p != text.data() + text.size() || !std::isfinite(v)) return false;
  out = negative ? -v : v;
  return true;
}

}  // namespace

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
  return false;
}

Token Lexer::token(int depth) {
  for (;;) {
    if (!skip_space()) return end_token();
    auto c = static_cast<unsigned char>(data_[pos_]);
    switch (c) {
      case ')': case '{': case '}':
        ++pos_;
        continue;
      case '>':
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

Token Lexer::literal_string() {
  std::string out;
  int nest = 1;
  while (pos_ < data_.size()) {
    auto c = static_cast<unsigned char>(data_[pos_++]);
    if (c == '(') {
      ++nest;
      out.push_back('(');
    } else if (c == ')') {
      if (--nest == 0) return value_token(Operand::make_bytes(Operand::Kind::String, std::move(out)));
      out.push_back(')');
    } else if (c == '\\') {
      if (pos_ >= data_.size()) return end_token();
      auto e = static_cast<unsigned char>(data_[pos_++]);
      switch (e) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case '\n': break;
        case '\r':
          if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
          break;
        default:
          if (e >= '0' && e <= '7') {
            unsigned v = e - '0';
            for (int k = 0; k < 2 && pos_ < data_.size() && data_[pos_] >= '0' && data_[pos_] <= '7'; ++k)
              v = v * 8 + static_cast<unsigned>(data_[pos_++] - '0');
            out.push_back(static_cast<char>(v & 0xFF));
          } else {
            out.push_back(static_cast<char>(e));
          }
      }
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return end_token();
}

Token Lexer::hex_string() {
  std::string out;
  int high = -1;
  while (pos_ < data_.size()) {
    auto c = static_cast<unsigned char>(data_[pos_++]);
    if (c == '>') {
      if (high >= 0) out.push_back(static_cast<char>(high << 4));
      return value_token(Operand::make_bytes(Operand::Kind::String, std::move(out)));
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
  return end_token();
}

Token Lexer::name() {
  std::string out;
  while (pos_ < data_.size()) {
    auto c = static_cast<unsigned char>(data_[pos_]);
    if (is_delimiter(c)) break;
    if (c == '#' && pos_ + 2 < data_.size()) {
      auto a = static_cast<unsigned char>(data_[pos_ + 1]);
      auto b = static_cast<unsigned char>(data_[pos_ + 2]);
      int hi = hex_value(a), lo = hex_value(b);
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
  return value_token(Operand::make_bytes(Operand::Kind::Name, std::move(out)));
}

Token Lexer::array(int depth) {
  Operand arr;
  arr.kind = Operand::Kind::Array;
  for (;;) {
    Token t = token(depth + 1);
    switch (t.kind) {
      case Token::Kind::Value: arr.items.push_back(std::move(t.value)); break;
      case Token::Kind::ArrayEnd: return value_token(std::move(arr));
      case Token::Kind::End: return end_token();
      default: break;  // keywords and stray ">>" inside brackets
    }
  }
}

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

Token Lexer::bare_word() {
  size_t start = pos_;
  while (pos_ < data_.size() && !is_delimiter(static_cast<unsigned char>(data_[pos_]))) ++pos_;
  std::string_view w = data_.substr(start, pos_ - start);
  double v;
  if (read_number(w, v)) return value_token(Operand::make_number(v));
  if (w == "null" || w == "true" || w == "false") return value_token(Operand{});
  Token t;
  t.kind = Token::Kind::Keyword;
  t.keyword = unicode::sanitize_utf8(w);
  return t;
}

namespace {

// Position just after the "EI" that ends inline image data, or the end.
size_t skip_image_data(std::string_view d, size_t from) {
  for (size_t i = from; i + 1 < d.size(); ++i) {
    if (d[i] != 'E' || d[i + 1] != 'I') continue;
    bool before = i == 0 || is_white(static_cast<unsigned char>(d[i - 1]));
    bool after = i + 2 == d.size() || is_white(static_cast<unsigned char>(d[i + 2]));
    if (before && after) return i + 2;
  }
  return d.size();
}

}  // namespace

std::vector<Op> parse(std::string_view data, uint64_t max_ops) {
  std::vector<Op> ops;
  if (max_ops == 0) return ops;
  Lexer lex(data);
  std::vector<Operand> pending;
  for (;;) {
    Token t = lex.token(0);
    switch (t.kind) {
      case Token::Kind::Value:
        if (pending.size() >= kMaxOperands) {
          pending.clear();
        } else {
          pending.push_back(std::move(t.value));
        }
        break;
      case Token::Kind::Keyword:
        if (t.keyword == "BI") {
          pending.clear();
          for (;;) {
            Token p = lex.token(0);
            if (p.kind == Token::Kind::Keyword || p.kind == Token::Kind::End) break;
          }
          lex.seek(skip_image_data(data, lex.position()));
        } else {
          ops.push_back(Op{std::move(t.keyword), std::move(pending)});
          pending.clear();
          if (ops.size() >= max_ops) return ops;
        }
        break;
      case Token::Kind::End:
        return ops;
      default:
        break;
    }
  }
}

}  // namespace tavix_pdf::content
