#include "formats/rtf_lexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/text_codec.hpp"

namespace {

using tavix_formats::as_bytes;
using namespace tavix_formats::rtf;
using K = Token::Kind;

// A compact trace of the tokens: "{", "}", "T:text", "W:name", "W:name=N",
// "S:c", "H:hh", "B:data".
std::string trace(std::string_view in) {
  Lexer lx(as_bytes(in));
  std::string out;
  for (;;) {
    Token t = lx.next();
    if (t.kind == K::End) break;
    if (!out.empty()) out += ' ';
    char buf[8];
    switch (t.kind) {
      case K::GroupOpen: out += '{'; break;
      case K::GroupClose: out += '}'; break;
      case K::Text: out += "T:" + std::string(t.bytes.begin(), t.bytes.end()); break;
      case K::Word:
        out += "W:" + std::string(t.name);
        if (t.param) out += "=" + std::to_string(*t.param);
        break;
      case K::Symbol: out += "S:" + std::string(1, static_cast<char>(t.byte)); break;
      case K::Hex: snprintf(buf, sizeof buf, "H:%02x", t.byte); out += buf; break;
      case K::Bin: out += "B:" + std::string(t.bytes.begin(), t.bytes.end()); break;
      case K::End: break;
    }
  }
  return out;
}

TEST(RtfLexer, Tokens) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"{\\rtf1 Hi}", "{ W:rtf=1 T:Hi }"},
      {"\\par\\b0 x", "W:par W:b=0 T:x"},
      {"\\li-360  x", "W:li=-360 T: x"},               // one space belongs to the word, the next is text
      {"\\fs24x", "W:fs=24 T:x"},
      {"\\x99999999999999999999 y", "W:x T:y"},        // too large: no parameter
      {"\\u-10179?", "W:u=-10179 T:?"},
      {"\\q- a", "W:q T:a"},                           // a lone minus is no parameter
      {"\\'e9\\'Ab", "H:e9 H:ab"},
      {"\\'zz", "T:zz"},                               // bad escape: its bytes are read again
      {"\\'4", "T:4"},
      {"a\r\nb", "T:a T:b"},                           // raw line ends are dropped
      {"\\\\\\{\\}\\~\\*\\-", "S:\\ S:{ S:} S:~ S:* S:-"},
      {"\\\nx", "S:\n T:x"},
      {"x\\bin3 abcdy", "T:x B:abc T:dy"},
      {"x\\bin9 ab", "T:x B:ab"},                      // data past the end ends the input
      {"x\\bin-2 y", "T:x B: T:y"},
      {"end\\", "T:end"},
  };
  for (const auto& c : cases) EXPECT_EQ(trace(c.in), c.out) << c.in;
}

TEST(RtfLexer, UnicodeSkipAndGroupStack) {
  UnicodeSkip skip;
  skip.start(2);
  EXPECT_EQ(skip.take(1), 1u);
  EXPECT_EQ(skip.take(5), 1u);
  EXPECT_EQ(skip.take(5), 0u);
  skip.start(3);
  skip.reset();
  EXPECT_EQ(skip.take(3), 0u);

  GroupStack<int> st;
  EXPECT_FALSE(st.pop().has_value());
  st.push(1);
  st.push(2);
  EXPECT_EQ(st.depth(), 2u);
  EXPECT_EQ(st.pop(), 2);
  EXPECT_EQ(st.pop(), 1);
  EXPECT_FALSE(st.pop().has_value());
}

TEST(RtfLexer, DeepNestingDoesNotRecurse) {
  std::string in(200000, '{');
  in += "x";
  Lexer lx(as_bytes(in));
  size_t opens = 0;
  for (Token t = lx.next(); t.kind != K::End; t = lx.next()) opens += t.kind == K::GroupOpen;
  EXPECT_EQ(opens, 200000u);
}

}  // namespace
