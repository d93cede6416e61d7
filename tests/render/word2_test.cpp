#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/html.hpp"
#include "render/readers.hpp"
#include "render/render.hpp"
#include "tests/extract/word2_builder.hpp"
#include "tests/render/fixture_file.hpp"
#include "tests/render/golden_lines.hpp"
#include "tests/render/late_read.hpp"

namespace {

using namespace tavix_render;
using render_fixture::text_of;
using word2_test::Chp;
using word2_test::Span;
using word2_test::Word2;
namespace w2 = word2_test;

constexpr const char* kOldNotice =
    "This is an old Word for Windows document (1990 to 1994). Its text, tables, bold, italic, capitals and sizes are "
    "shown, and its hidden text is left out. Fonts, alignment, indents, pictures and drawings are not (a box stands "
    "where a picture was).";

Document read_ok(const std::vector<uint8_t>& file) {
  auto r = word2::read(file, Limits{});
  if (!r) {
    ADD_FAILURE() << r.error().to_string();
    return {};
  }
  return *r;
}

// Each block on a line: "P" and its runs as [text] with b, i, s and the
// size when not 12; "T" and the rows' cell texts; "--" a page break.
std::string summary(const Document& d) {
  std::string out;
  for (const auto& b : std::get<Flow>(d.content)) {
    if (const auto* p = std::get_if<Para>(&b.v)) {
      out += "P";
      for (const auto& r : p->runs) {
        out += " [" + r.text + "]";
        if (r.bold) out += "b";
        if (r.italic) out += "i";
        if (r.strike) out += "s";
        if (r.size != 12.0f) out += std::to_string(r.size.value_or(0)).substr(0, 4);
      }
    } else if (const auto* t = std::get_if<Table>(&b.v)) {
      out += "T";
      for (const auto& row : t->rows) {
        out += " |";
        for (const auto& c : row) out += (c.blocks.empty() ? std::string("?") : text_of(c.blocks[0])) + "|";
      }
    } else if (std::holds_alternative<PageBreak>(b.v)) {
      out += "--";
    }
    out += "\n";
  }
  return out;
}

std::string summary(const Word2& w) { return summary(read_ok(w.build())); }

TEST(Word2, Blocks) {
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"paragraphs", "Hello\rWorld\r", "P [Hello]\nP [World]\n"},
      {"an empty line and a last paragraph without its mark", "a\r\rb", "P [a]\nP\nP [b]\n"},
      {"CR LF is one mark", "a\r\nb\r", "P [a]\nP [b]\n"},
      {"one row of two cells, then its table before the paragraph", "a\x07" "b\x07\r\x07" "c\r",
       "T |a|b|\nP [c]\n"},
      {"cells ended by paragraph and cell marks", "a\r\x07" "b\r\x07\r\x07" "x\r", "T |a|b|\nP [x]\n"},
      {"an empty first cell", "\r\x07" "b\r\x07", "T ||b|\n"},
      {"page break", "a\x0C" "b\r", "P [a]\n--\nP [b]\n"},
      {"page break after a table", "a\x07\r\x07\x0C" "b", "T |a|\n--\nP [b]\n"},
      {"tab, line feed, hyphen and picture", "a\tb\x0B" "c\x1E" "d\x01", "P [a\tb\nc\xE2\x80\x91" "d\xE2\x96\xA1]\n"},
      {"other control bytes", "a\x02\x1F\x0A\x05" "b", "P [ab]\n"},
      {"windows-1252", "\x93q\x94 \x80", "P [\xE2\x80\x9Cq\xE2\x80\x9D \xE2\x82\xAC]\n"},
      {"field result", "x\x13 HYPERLINK \"u\" \x14Link\x15y", "P [xLinky]\n"},
      {"field without a result", "x\x13 PAGE \r\x15y", "P [xy]\n"},
      {"nested fields", "\x13 A \x14R1 \x13 B \x14R2\x15\x15", "P [R1 R2]\n"},
      {"stray field ends", "\x14\x15ok", "P [ok]\n"},
      {"end of file closes the row", "a\x07" "b\x07", "T |a|b|\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(Word2{c.in}), c.out) << c.name;

  auto d = read_ok(Word2{"a\x07\r\x07"}.build());
  const auto& t = std::get<Table>(std::get<Flow>(d.content)[0].v);
  EXPECT_FALSE(t.borders);
  EXPECT_TRUE(t.widths.empty());
  const Document one = read_ok(Word2{"x"}.build());
  const auto& p = std::get<Para>(std::get<Flow>(one.content)[0].v);
  EXPECT_EQ(p.runs[0].font, "Times New Roman");
  EXPECT_EQ(p.list, ListKind::None);
  ASSERT_EQ(d.notices.size(), 1u);
  EXPECT_EQ(d.notices[0], kOldNotice);
  EXPECT_FALSE(d.title);
  EXPECT_FALSE(d.page);
}

TEST(Word2, CharacterFormatting) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Span> spans;
    std::string out;
  } cases[] = {
      {"bold, italic, strike and a size", "boldital strk big",
       {{0, 4, Chp{w2::kBold}}, {4, 8, Chp{w2::kItalic}}, {8, 9, std::nullopt}, {9, 13, Chp{w2::kStrike}},
        {13, 17, Chp{0, 36}}},
       "P [bold]b [ital]i [ ] [strk]s [ big]18.0\n"},
      {"runs of one look join", "aabb", {{0, 2, Chp{w2::kBold}}, {2, 4, Chp{w2::kBold}}}, "P [aabb]b\n"},
      {"hidden text keeps its marks", "ab\tc\rd\x01" "e",
       {{0, 1, std::nullopt}, {1, 7, Chp{w2::kHidden}}, {7, 8, std::nullopt}}, "P [a\t]\nP [e]\n"},
      {"capitals, the sharp s in full", "stra\xDF" "e small",
       {{0, 6, Chp{w2::kCaps}}, {6, 12, Chp{w2::kSmallCaps}}}, "P [STRASSE SMALL]\n"},
      {"a picture box takes the size", "\x01", {{0, 1, Chp{0, 20}}}, "P [\xE2\x96\xA1]10.0\n"},
      {"no page: the default look", "abc", {}, "P [abc]\n"},
  };
  for (const auto& c : cases) {
    Word2 w{c.text};
    if (!c.spans.empty()) w.pages = {c.spans};
    EXPECT_EQ(summary(w), c.out) << c.name;
  }

  // Only nFib 45 has its formatting read.
  Word2 v1{"bold"};
  v1.nfib = 0x21;
  v1.pages = {{{0, 4, Chp{w2::kBold}}}};
  EXPECT_EQ(summary(v1), "P [bold]\n");

  // Damaged pages lose their formatting only.
  Word2 base{"abcd"};
  base.pages = {{{0, 2, Chp{w2::kBold}}}, {{2, 4, Chp{w2::kItalic}}}};
  EXPECT_EQ(summary(base), "P [ab]b [cd]i\n");
  struct Damage {
    const char* name;
    size_t at;  // in the first page; SIZE_MAX: its first CHPX's length byte
    uint8_t value;
    std::string out;
  } damages[] = {
      {"run count 0", 511, 0, "P [ab] [cd]i\n"},
      {"run count 102", 511, 102, "P [ab] [cd]i\n"},
      {"CHPX offset 0", 8, 0, "P [ab] [cd]i\n"},
      {"CHPX length 0", SIZE_MAX, 0, "P [ab] [cd]i\n"},
  };
  for (const auto& d : damages) {
    auto file = base.build();
    size_t page = base.page_at(0);
    file[d.at == SIZE_MAX ? page + 2 * file[page + 8] : page + d.at] = d.value;
    EXPECT_EQ(summary(read_ok(file)), d.out) << d.name;
  }
  auto short_file = base.build();
  short_file.resize(base.page_at(1) + 100);  // the second page is cut, the bin table lost
  EXPECT_EQ(summary(read_ok(short_file)), "P [abcd]\n");
}

TEST(Word2, Pieces) {
  auto fast = Word2{"firstsecond", 0, 3}.build();
  w2::add_pieces(fast, {{{0, 6, w2::kText + 5}}, {{6, 11, w2::kText}}});
  EXPECT_EQ(summary(read_ok(fast)), "P [secondfirst]\n");
  EXPECT_EQ(summary(Word2{"abcdef", 0, 3}), "P [abc]\n");
  EXPECT_EQ(summary(Word2{"abcdef", 0, 9}), "P [abcdef]\n");

  auto too_far = Word2{"abc"}.build();  // a piece past the character cut drops the table
  w2::add_pieces(too_far, {{{0, 4'194'305, w2::kText}}});
  EXPECT_EQ(summary(read_ok(too_far)), "P [abc]\n");
  auto outside = Word2{"abc"}.build();
  w2::add_pieces(outside, {{{0, 3, 100000}}});
  EXPECT_EQ(summary(read_ok(outside)), "P [abc]\n");
}

TEST(Word2, Failures) {
  auto header = [](std::vector<uint8_t> f, const char* name) {
    auto r = word2::read(f, Limits{});
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), RenderError::unreadable("the Word document header is damaged")) << name;
  };
  auto f = Word2{"x"}.build();
  header(std::vector<uint8_t>(f.begin(), f.begin() + 11), "11 bytes");
  header(std::vector<uint8_t>(f.begin(), f.begin() + 40), "40 bytes");
  auto backwards = Word2{"abc"}.build();
  w2::put32(backwards, 24, 390);
  w2::put32(backwards, 28, 386);
  header(backwards, "fcMin after fcMac");
  auto beyond = Word2{"abc"}.build();
  w2::put32(beyond, 28, 5000);
  header(beyond, "fcMac past the end");

  auto enc = Word2{"x", 0x0100}.build();
  enc.resize(20);
  auto r = word2::read(enc, Limits{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), RenderError::encrypted());
}

TEST(Word2, LongFilesAreCut) {
  auto d = read_ok(Word2{std::string(5'000'000, 'a')}.build());
  ASSERT_EQ(d.notices.size(), 2u);
  EXPECT_EQ(d.notices[1], "This file is long, so only the first part is shown.");
  EXPECT_EQ(text_of(std::get<Flow>(d.content).at(0)).size(), 4'194'304u);

  // Four million paragraph marks stay within the flow's cap.
  auto marks = read_ok(Word2{std::string(4'000'000, '\r')}.build());
  EXPECT_LT(std::get<Flow>(marks.content).size(), 200'000u);
  ASSERT_EQ(marks.notices.size(), 2u);
}

TEST(Word2, EndsSoonAfterTheDeadline) {
  // Field instructions that no cap counts, then one word.
  EXPECT_EQ(late_read::blocks(Word2{"\x13" + std::string(4'000'000, 'x') + "\x15" "end"}.build(), word2::read), 0u);
}

// Written by the test builder with formatting pages (make-word2-fixture.cpp);
// LibreOffice's import of it gave the committed text and PDF.
TEST(Word2Fixture, ReportWithFormattingPages) {
  auto bytes = render_fixture::bytes("word2-report.doc");
  ASSERT_FALSE(bytes.empty());
  auto r = parse(bytes, "doc", Limits{});
  ASSERT_TRUE(r) << r.error().to_string();
  const Document& d = *r;
  std::string page = html::html(d, {});
  size_t b = page.find("<body>"), e = page.rfind("</body>");
  golden_lines::check("word2_report", page.substr(b + 6, e - b - 6), {"<p", "<h", "<tr", "<table", "<div"});

  // LibreOffice reads the builder's rows as plain paragraphs (it has no
  // paragraph properties to mark them) and writes the capital sharp s as
  // "ẞ": the texts agree line by line once case-folded.
  auto lines = [](const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (char c : text + "\n") {
      if (c == '\f') continue;
      if (c != '\n') {
        line += c;
        continue;
      }
      if (!line.empty()) {
        icu::UnicodeString u = icu::UnicodeString::fromUTF8(line);
        out.emplace_back();
        u.foldCase().toUTF8String(out.back());
      }
      line.clear();
    }
    return out;
  };
  auto lo = render_fixture::bytes("word2-report.txt");
  std::string ours;
  for (const auto& block : std::get<Flow>(d.content)) {
    if (const auto* t = std::get_if<Table>(&block.v)) {
      for (const auto& row : t->rows) {
        for (const auto& c : row) ours += c.blocks.empty() ? std::string() : text_of(c.blocks[0]);
        ours += "\n";
      }
    } else {
      ours += text_of(block) + "\n";
    }
  }
  EXPECT_EQ(lines(ours), lines(std::string(lo.begin(), lo.end())));
}

}  // namespace
