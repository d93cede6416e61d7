/*
 * Checks the lexer and parser of page content streams by printing their results as short strings
 * and comparing these with tables. show() prints one operand and recurses into arrays and
 * dictionaries; first_token() uses it on the first token of an input, ops_of() on the operands of
 * each parsed operator. Further tests probe the limits on nesting, dictionary pairs and pending
 * operands.
 */
#include "pdf/content.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tavix_pdf::content::Lexer;
using tavix_pdf::content::Op;
using tavix_pdf::content::Operand;
using tavix_pdf::content::parse;
using tavix_pdf::content::Token;
using Kind = Operand::Kind;

// A compact spelling of what a token holds, to compare in tables.
std::string show(const Operand& o) {
  switch (o.kind) {
    case Kind::Number: {
      char buf[64];
      // %g drops trailing zeros and a bare point, so 4. prints as 4.
      std::snprintf(buf, sizeof buf, "%g", o.number);
      return buf;
    }
    case Kind::Name: return "/" + o.bytes;
    case Kind::String: {
      std::string s = "(";
      // Unsigned, since a negative char would reach %02X as a large int and print more than two
      // digits.
      for (unsigned char c : o.bytes) {
        if (c < 0x20 || c >= 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          s += buf;
        } else {
          s.push_back(static_cast<char>(c));
        }
      }
      return s + ")";
    }
    case Kind::Array: {
      std::string s = "[";
      for (size_t i = 0; i < o.items.size(); ++i) s += (i ? " " : "") + show(o.items[i]);
      return s + "]";
    }
    case Kind::Dict: {
      std::string s = "<<";
      // Pairs print in stored order and repeated keys stay visible, as in /A (x) /A (y).
      for (auto& p : o.pairs) s += " /" + p.key + " " + show(p.value);
      return s + " >>";
    }
    case Kind::Null: return "null";
  }
  return "?";
}

// Reads one token and ignores what follows, so /Name(next) gives /Name.
std::string first_token(const std::string& input) {
  Lexer lex(input);
  Token t = lex.token(0);
  switch (t.kind) {
    case Token::Kind::Value: return show(t.value);
    case Token::Kind::Keyword: return "kw:" + t.keyword;
    case Token::Kind::ArrayEnd: return "]";
    case Token::Kind::DictEnd: return ">>";
    case Token::Kind::End: return "END";
  }
  return "?";
}

std::string ops_of(const std::string& input, uint64_t max_ops = 1000) {
  std::string s;
  for (auto& op : parse(input, max_ops)) {
    if (!s.empty()) s += " | ";
    for (auto& o : op.operands) s += show(o) + " ";
    s += op.op;
  }
  return s;
}

struct TokenCase {
  const char* input;
  const char* expected;
};

// Octal escapes take up to three digits: \0053 is byte 5 followed by the character 3, and \777 is
// 511, cut to its low eight bits, 0xFF. An odd last hex digit is padded with zero, so <4> is 0x40,
// the @ sign. /A#4 and /A#zz keep their # as written.
TEST(ContentLexer, ReadsOneTokenOfEachKind) {
  // Input that ends inside a string, array or dictionary gives END, not a partial value. Inside
  // containers stray keywords are skipped, as is a key without a value. true and false print as
  // null.
  const TokenCase cases[] = {
      {"(a\\)b)", "(a)b)"},
      {"(a(b)c)", "(a(b)c)"},
      {"(\\101\\12)", "(A\\x0A)"},
      {"(\\0053)", "(\\x053)"},
      {"(\\777)", "(\\xFF)"},
      {"(a\\\nb)", "(ab)"},
      {"(a\\\r\nb)", "(ab)"},
      {"(\\n\\r\\t\\b\\f\\q)", "(\\x0A\\x0D\\x09\\x08\\x0Cq)"},
      {"(abc\\", "END"},
      {"(", "END"},
      {"(unterminated", "END"},
      {"<48 65 6c 6C 6f>", "(Hello)"},
      {"<4>", "(@)"},
      {"<4x1>", "(A)"},
      {"<41", "END"},
      {"<>", "()"},
      {"/A#42", "/AB"},
      {"/A#4", "/A#4"},
      {"/A#zz", "/A#zz"},
      {"/A#+9", "/A\t"},
      {"/ x", "/"},
      {"/Name(next)", "/Name"},
      {"12", "12"},
      {"-3.5", "-3.5"},
      {".5", "0.5"},
      {"-.5", "-0.5"},
      {"4.", "4"},
      {"+7", "7"},
      {"--3", "kw:--3"},
      {"1.2.3", "kw:1.2.3"},
      {"3-4", "kw:3-4"},
      {"+", "kw:+"},
      {"true", "null"},
      {"false", "null"},
      {"null", "null"},
      {"'", "kw:'"},
      {"\"", "kw:\""},
      {"Tj", "kw:Tj"},
      {"\xFF" "ab", "kw:\xEF\xBF\xBD" "ab"},
      {"% comment only", "END"},
      {"% comment\n42", "42"},
      {") } { 7", "7"},
      {"> 8", "8"},
      {">>", ">>"},
      {"]", "]"},
      {"", "END"},
      {"[1 (a) /N [2] Tj >>]", "[1 (a) /N [2]]"},
      {"[1 2", "END"},
      {"[<41 42>(b)-2.5 .5 +1 - 1.2.3 <<>>]", "[(AB) (b) -2.5 0.5 1 << >>]"},
      {"[<41", "END"},
      {"[(a", "END"},
      {"[-12", "END"},
      {"<< /A 1 /B >>", "<< /A 1 >>"},
      {"<< 1 /A 2 >>", "<< /A 2 >>"},
      {"<< /A /B /C 3 >>", "<< /A /B /C 3 >>"},
      {"<< /A kw ] 5 >>", "<< /A 5 >>"},
      {"<< /A << /B 1 >> >>", "<< /A << /B 1 >> >>"},
      {"<< /A 1", "END"},
      {"<< /A (x) /A (y) >>", "<< /A (x) /A (y) >>"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_token(c.input), c.expected) << "input: " << c.input;
}

TEST(ContentLexer, NestingIsBoundedForArraysAndDictionaries) {
  std::string sixteen = std::string(16, '[') + "1" + std::string(16, ']');
  // Sixteen brackets and the 1 make the 17 characters compared.
  EXPECT_EQ(first_token(sixteen).substr(0, 17), std::string(16, '[') + "1");
  EXPECT_EQ(first_token(std::string(17, '[') + "1" + std::string(17, ']')), "END");

  // Dictionaries count towards the same bound, also mixed with arrays.
  std::string dicts;
  for (int i = 0; i < 16; ++i) dicts += "<< /K ";
  dicts += "1";
  for (int i = 0; i < 16; ++i) dicts += " >>";
  EXPECT_NE(first_token(dicts), "END");
  // One more dictionary around the sixteen makes seventeen levels.
  EXPECT_EQ(first_token("<< /K " + dicts + " >>"), "END");
  EXPECT_EQ(first_token(std::string(8, '[') + "<< /K " + std::string(8, '[') + "1"), "END");

  // Deep input ends the stream quickly instead of exhausting the stack.
  std::string deep(1000000, '[');
  // The stream ends at the depth limit, so q is never reached and no operator comes out.
  EXPECT_EQ(ops_of(deep + " q"), "");
  std::string deep_dicts;
  for (int i = 0; i < 200000; ++i) deep_dicts += "<</A ";
  EXPECT_EQ(ops_of(deep_dicts + " q"), "");
}

TEST(ContentLexer, DictionaryKeepsAtMostAThousandPairs) {
  std::string d = "<<";
  for (int i = 0; i < 1500; ++i) d += " /K" + std::to_string(i) + " " + std::to_string(i);
  d += " >>";
  Lexer lex(d);
  Token t = lex.token(0);
  ASSERT_EQ(t.kind, Token::Kind::Value);
  ASSERT_EQ(t.value.pairs.size(), 1000u);
  EXPECT_EQ(t.value.pairs.back().key, "K999");
  // The 500 pairs past the cap are read and dropped, so the next token is the end and not a
  // leftover key.
  EXPECT_EQ(lex.token(0).kind, Token::Kind::End);
}

struct ParseCase {
  const char* input;
  uint64_t max_ops;
  const char* expected;
};

TEST(ContentParser, CollectsOperatorsWithTheirOperands) {
  // In xxEI yy EI the first EI follows a letter and counts as image data; the second stands alone
  // and ends the image. An inline image yields no operator and takes pending operands with it, as
  // the 5 before BI shows, while an EI without BI is an ordinary operator. Operands with no
  // operator after them are dropped.
  const ParseCase cases[] = {
      {"BT /F1 12 Tf 72 700 Td (Hi) Tj ET", 100, "BT | /F1 12 Tf | 72 700 Td | (Hi) Tj | ET"},
      {"1.2.3 Tj", 100, "1.2.3 | Tj"},
      {"[(a) -50 (b)] TJ", 100, "[(a) -50 (b)] TJ"},
      {"q q q q", 3, "q | q | q"},
      {"q Q", 0, ""},
      {"1 2", 100, ""},
      {"q BI /W 1 /H 1 ID xxEI yy EI Q", 100, "q | Q"},
      {"q BI /W 1 ID \x01\x02 EI\nQ", 100, "q | Q"},
      {"q BI /W 1 ID data without end", 100, "q"},
      {"5 BI ID EI Q", 100, "Q"},
      {"EI Q", 100, "EI | Q"},
      {"] >> 3 Tz", 100, "3 Tz"},
      {"(a) Tj (unterminated Tj", 100, "(a) Tj"},
      {"/A 1 0 0 1 0 0 cm", 100, "/A 1 0 0 1 0 0 cm"},
  };
  for (const auto& c : cases) EXPECT_EQ(ops_of(c.input, c.max_ops), c.expected) << "input: " << c.input;
}

TEST(ContentParser, DropsAllPendingOperandsPastTheCap) {
  std::string many;
  // One operand past the cap of 100000 clears them all, but Tj itself is still reported.
  for (int i = 0; i < 100001; ++i) many += "1 ";
  auto ops = parse(many + "Tj", 10);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_TRUE(ops[0].operands.empty());

  std::string exactly;
  for (int i = 0; i < 100000; ++i) exactly += "2 ";
  ops = parse(exactly + "Tj", 10);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].operands.size(), 100000u);
}

}  // namespace
