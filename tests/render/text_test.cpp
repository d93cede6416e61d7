/*
 * Checks how text::read turns the bytes of a plain text or Markdown file into a flow of paragraphs
 * and tables. The table-driven tests send their input through render, which checks the document's
 * common settings and then has dump write the flow as a short string, with runs_of spelling out
 * the runs of a paragraph. The tests of size limits call text::read and text::decode directly,
 * since there the number of blocks or bytes matters more than the content.
 */
#include "render/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tavix_render;

// Joins the runs with bars and puts the format letters in braces before the text, so a bold "a"
// followed by a plain "b" gives "{b}a|b". A paragraph without runs gives an empty string, while
// one with an empty monospace run gives "{m}".
std::string runs_of(const Para& p) {
  std::string out;
  for (size_t i = 0; i < p.runs.size(); ++i) {
    const Run& r = p.runs[i];
    if (i) out += '|';
    std::string f;
    if (r.bold) f += 'b';
    if (r.italic) f += 'i';
    if (r.strike) f += 's';
    // A font other than monospace shows as "?", which no expected string contains, so it fails the
    // comparison.
    if (r.font) f += *r.font == "monospace" ? "m" : "?";
    // These properties are not expected from either reader, so they share one mark that makes the
    // comparison fail.
    if (r.underline || r.size || r.color || r.baseline) f += '!';
    if (!f.empty()) out += "{" + f + "}";
    out += r.text;
  }
  return out;
}

// A flow as a short text: "p(h1,#0)[runs]" per paragraph, "t[cell,cell;...]" per table.
std::string dump(const Flow& flow) {
  std::string out;
  for (const Block& b : flow) {
    if (!out.empty()) out += ' ';
    if (const auto* p = std::get_if<Para>(&b.v)) {
      std::string tags;
      if (p->heading) tags += "h" + std::to_string(*p->heading);
      if (p->list != ListKind::None) {
        if (!tags.empty()) tags += ',';
        tags += (p->list == ListKind::Numbered ? "#" : "*") + std::to_string(p->level);
      }
      out += "p";
      if (!tags.empty()) out += "(" + tags + ")";
      out += "[" + runs_of(*p) + "]";
    } else if (const auto* t = std::get_if<Table>(&b.v)) {
      // The plain "t[" stands for a table with borders and no widths; anything else becomes "t?["
      // and fails the comparison.
      out += t->borders && t->widths.empty() ? "t[" : "t?[";
      for (size_t r = 0; r < t->rows.size(); ++r) {
        if (r) out += ';';
        for (size_t c = 0; c < t->rows[r].size(); ++c) {
          if (c) out += ',';
          const Cell& cell = t->rows[r][c];
          // This check does not stop the test. An empty cell still has to hold one paragraph,
          // because at(0) below throws if there is no block, and std::get throws if the block is
          // not a paragraph.
          EXPECT_EQ(cell.blocks.size(), 1u);
          out += runs_of(std::get<Para>(cell.blocks.at(0).v));
        }
      }
      out += "]";
    } else {
      out += "?";
    }
  }
  return out;
}

// A caller that passes no notices vector states that none are expected, so a notice then fails the
// test. A caller that does pass one receives them and checks them itself.
std::string render(const std::string& bytes, bool md, std::vector<std::string>* notices = nullptr) {
  Document d = text::read({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, md);
  EXPECT_FALSE(d.title);
  EXPECT_FALSE(d.page);
  EXPECT_EQ(d.decor.border_kind, 2);
  if (notices) *notices = d.notices;
  else EXPECT_TRUE(d.notices.empty()) << bytes.substr(0, 40);
  return dump(std::get<Flow>(d.content));
}

TEST(Text, PlainTextLinesAndEncodings) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string want;
  };
  // A newline at the end starts no further paragraph, yet empty input still gives one. Carriage
  // returns directly before a newline are dropped, others stay in the text. With a byte order mark
  // the encoding is settled, so a bad byte, an odd last byte or a lone surrogate becomes U+FFFD
  // instead of switching to Windows-1252. The UTF-16 strings carry explicit lengths because they
  // contain zero bytes.
  std::vector<Case> cases = {
      {"empty", "", "p[]"},
      {"bom only", "\xEF\xBB\xBF", "p[]"},
      {"lines", "one\ntwo\n", "p[{m}one] p[{m}two]"},
      {"blank line", "a\n\nb", "p[{m}a] p[] p[{m}b]"},
      {"crlf and doubled cr", "a\r\r\nb\r\n", "p[{m}a] p[{m}b]"},
      {"inner and lone cr", "a\rb\rc", "p[{m}a\rb\rc]"},
      {"spaces kept", "  x  \t", "p[{m}  x  \t]"},
      {"windows-1252 fallback", "\x93quoted\x94", "p[{m}\u201Cquoted\u201D]"},
      {"valid utf-8", "caf\xC3\xA9", "p[{m}caf\xC3\xA9]"},
      {"utf-8 bom", "\xEF\xBB\xBFhi\xFF", "p[{m}hi\uFFFD]"},
      {"utf-16le bom", std::string("\xFF\xFEh\0i\0\n\0x", 9), "p[{m}hi] p[{m}\uFFFD]"},
      {"utf-16be bom", std::string("\xFE\xFF\0h\xD8\0", 6), "p[{m}h\uFFFD]"},
  };
  for (auto& c : cases) EXPECT_EQ(render(c.bytes, false), c.want) << c.what;
}

TEST(Text, LongFilesAreCut) {
  std::vector<std::string> notices;
  // 100,000 lines exactly, then one more.
  std::string lines;
  // The newline after the last "l" must not count as a line of its own, or this input would
  // already be over the limit.
  for (int i = 0; i < 100000; ++i) lines += "l\n";
  Document d = text::read({reinterpret_cast<const uint8_t*>(lines.data()), lines.size()}, false);
  EXPECT_EQ(std::get<Flow>(d.content).size(), 100000u);
  EXPECT_TRUE(d.notices.empty());
  lines += "extra";
  d = text::read({reinterpret_cast<const uint8_t*>(lines.data()), lines.size()}, false);
  EXPECT_EQ(std::get<Flow>(d.content).size(), 100000u);
  EXPECT_EQ(d.notices, std::vector<std::string>{"This file is long, so only the first part is shown."});

  // The byte cut: exactly 4 MiB is whole; a character across the boundary is dropped whole.
  bool cut = false;
  std::string exact(text::kMaxBytes, 'a');
  EXPECT_EQ(text::decode({reinterpret_cast<const uint8_t*>(exact.data()), exact.size()}, cut).size(),
            text::kMaxBytes);
  EXPECT_FALSE(cut);
  // The euro sign takes three bytes but just one would fit, so the result ends before it, one byte
  // short of the limit.
  std::string over = std::string(text::kMaxBytes - 1, 'a') + "\xE2\x82\xAC";
  std::string got = text::decode({reinterpret_cast<const uint8_t*>(over.data()), over.size()}, cut);
  EXPECT_TRUE(cut);
  EXPECT_EQ(got.size(), text::kMaxBytes - 1);
  // Windows-1252 grows when decoded: the cut counts the decoded bytes.
  std::string high(text::kMaxBytes / 2 + 1, '\xE9');
  // The byte 0x80 is the euro sign in Windows-1252 and cannot start a UTF-8 character, so the
  // fallback is used. It grows to three bytes and each 0xE9 to two: 3 + 2 * 2,097,152 = 4,194,307
  // bytes, just over the limit of 4,194,304, from an input about half that size.
  high[0] = '\x80';
  got = text::decode({reinterpret_cast<const uint8_t*>(high.data()), high.size()}, cut);
  EXPECT_TRUE(cut);
  EXPECT_LE(got.size(), text::kMaxBytes);
  EXPECT_EQ(got.substr(0, 3), "\xE2\x82\xAC");

  // The Markdown reader must report the byte cut with the same notice. The returned dump is
  // ignored.
  render(std::string(text::kMaxBytes + 1, 'x'), true, &notices);
  EXPECT_EQ(notices, std::vector<std::string>{"This file is long, so only the first part is shown."});
}

TEST(Text, Markdown) {
  struct Case {
    const char* what;
    std::string md;
    std::string want;
  };
  // Unlike plain text, empty Markdown gives no paragraph at all, and neither does an empty
  // heading. A soft line break becomes a run of one space and a hard break a run holding a
  // newline. List levels count from 0, a task's box becomes a text run in front of the item, and
  // header cells come out bold. Blank lines inside fenced code keep an empty monospace run.
  std::vector<Case> cases = {
      {"bom only", "\xEF\xBB\xBF", ""},
      {"paragraph", "Hello\nworld", "p[Hello| |world]"},
      {"strong first word", "**Bold** rest", "p[{b}Bold| rest]"},
      {"emphasis and strike", "*it* and ~~gone~~", "p[{i}it| and |{s}gone]"},
      {"nested spans", "***both***", "p[{bi}both]"},
      {"inline code", "use `x  y` now", "p[use |{m}x  y| now]"},
      {"hard break", "a  \nb", "p[a|\n|b]"},
      {"headings", "# One\n\n###### Six\n\ntext", "p(h1)[One] p(h6)[Six] p[text]"},
      {"empty heading", "#\n\nafter", "p[after]"},
      {"fenced code", "```\nx = 1\n\n  y\n```", "p[{m}x = 1] p[{m}] p[{m}  y]"},
      {"indented code", "    code\n", "p[{m}code]"},
      {"bullets", "- a\n- b", "p(*0)[a] p(*0)[b]"},
      {"nested lists", "1. one\n   - inner\n2. two", "p(#0)[one] p(*1)[inner] p(#0)[two]"},
      {"task list", "- [x] done\n- [ ] todo", "p(*0)[[x] |done] p(*0)[[ ] |todo]"},
      {"table", "| H1 | **H2** |\n|---|:-:|\n| a | *b* |\n| | c |",
       "t[{b}H1,{b}H2;a,{i}b;,c]"},
      {"table then text", "| A |\n|---|\n| 1 |\n\nafter", "t[{b}A;1] p[after]"},
      {"rule and html dropped", "before\n\n---\n\n<div>raw</div>\n\nafter", "p[before] p[after]"},
      {"link keeps its text", "see [the site](http://example.com) now", "p[see |the site| now]"},
      {"image keeps its alt text", "![alt text](a.png)", "p[alt text]"},
      {"block quote text", "> quoted", "p[quoted]"},
      // Without footnotes the definition is a link reference.
      {"no footnotes", "x[^1]\n\n[^1]: note", "p[x|^1]"},
  };
  for (auto& c : cases) EXPECT_EQ(render(c.md, true), c.want) << c.what;
}

TEST(Text, MarkdownBlockLimit) {
  std::vector<std::string> notices;
  std::string md;
  // The blank line after each "p" makes it a paragraph of its own, giving 100,001 blocks, one more
  // than are kept.
  for (int i = 0; i < 100001; ++i) md += "p\n\n";
  Document d = text::read({reinterpret_cast<const uint8_t*>(md.data()), md.size()}, true);
  EXPECT_EQ(std::get<Flow>(d.content).size(), 100000u);
  EXPECT_EQ(d.notices.size(), 1u);
}

TEST(Text, Mono) {
  tavix_render::Run r = text::mono("a b");
  EXPECT_EQ(r.text, "a b");
  EXPECT_EQ(r.font, "monospace");
  // The single check covers flags and optional values alike, since an optional counts as true when
  // it holds a value, even zero.
  EXPECT_FALSE(r.bold || r.italic || r.underline || r.strike || r.size || r.color || r.baseline);
}

}  // namespace
