// The readers on files written by LibreOffice and gnumeric
// (tests/fixtures/extract/make-binary-fixtures.sh).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "extract/extract.hpp"
#include "extract/ole.hpp"
#include "extract/rtf.hpp"

namespace {

using namespace tavix_extract;

std::vector<uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(TAVIX_FIXTURES) + "/extract/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

DocText read_ok(const std::string& name) {
  auto bytes = fixture(name);
  EXPECT_FALSE(bytes.empty()) << name;
  ReadResult r = name.ends_with(".rtf") ? rtf::read(bytes) : ole::read(bytes);
  if (auto* f = std::get_if<ReadFailure>(&r)) {
    ADD_FAILURE() << name << ": " << static_cast<int>(f->kind) << " " << f->message;
    return {};
  }
  return std::get<DocText>(r);
}

TEST(OleFixtures, WordAndRtf) {
  const std::string body =
      "Lighthouse inventory\n"
      "The keeper counted seventeen lanterns, caf\xC3\xA9 chairs and na\xC3\xAFve maps.\n"
      "Visit the harbour office for tide tables.\n";
  DocText doc = read_ok("binary.doc");
  EXPECT_EQ(doc.text, body + "rope\tanchor\t\tSecond page follows the table.\n");
  EXPECT_EQ(doc.title, "Harbour Survey");
  EXPECT_FALSE(doc.pages.has_value());  // LibreOffice stores no page count

  DocText rtf = read_ok("binary.rtf");
  EXPECT_NE(rtf.text.find(body), std::string::npos) << rtf.text;
  EXPECT_NE(rtf.text.find("rope\tanchor\t\nSecond page follows the table."), std::string::npos) << rtf.text;
  EXPECT_EQ(rtf.title, "Harbour Survey");
}

TEST(OleFixtures, Workbooks) {
  // The boolean is stored as the number 1; the formula's cached result as 0.
  const std::string text = "Species\tWeight\nMackerel\t12.5\nHerring\t3\n\n1\t0\n\n";
  for (const char* name : {"binary.xls", "binary-biff5.xls"}) {
    DocText d = read_ok(name);
    EXPECT_EQ(d.text, text) << name;
    EXPECT_EQ(d.title, "Harbour Survey") << name;
    EXPECT_FALSE(d.pages.has_value()) << name;
  }
}

TEST(OleFixtures, Presentation) {
  DocText d = read_ok("binary.ppt");
  EXPECT_EQ(d.title, "Harbour Survey");
  // The notes master, which the document names, keeps its slide-number
  // placeholder ("*") out.
  EXPECT_EQ(d.text, "Fog signals\nBuoy maintenance schedule\n");
}

}  // namespace

namespace {

// Cut files: never a crash, and a container cut in half is damage, not text.
TEST(OleFixtures, TruncatedFiles) {
  for (const char* name : {"binary.doc", "binary.xls", "binary-biff5.xls", "binary.ppt"}) {
    auto whole = fixture(name);
    ASSERT_GT(whole.size(), 4096u);
    for (size_t keep : {size_t{8}, size_t{512}, size_t{1536}, whole.size() / 2, whole.size() - 1}) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
      ReadResult r = ole::read(cut);
      if (keep == whole.size() - 1) continue;  // the last sector is partial: either outcome is fine
      ASSERT_TRUE(std::holds_alternative<ReadFailure>(r)) << name << " cut to " << keep;
      EXPECT_EQ(std::get<ReadFailure>(r).kind, ReadFailure::Kind::Corrupt) << name << " cut to " << keep;
    }
  }
}

// The RTF preview fixtures (tests/fixtures/render/make-rtf-text-fixtures.sh):
// each font's code page, headers and footers once, a file without its \rtf
// word read as RTF, never as its control words.
TEST(OleFixtures, RtfCodePagesHeadersAndBareFiles) {
  auto read = [](const std::string& name) {
    std::ifstream in(std::string(TAVIX_FIXTURES) + "/render/" + name, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_FALSE(bytes.empty()) << name;
    ReadResult r = read_document(bytes, "rtf");
    EXPECT_TRUE(std::holds_alternative<DocText>(r)) << name;
    return std::holds_alternative<DocText>(r) ? std::get<DocText>(r).text : std::string();
  };
  const std::string charsets = read("rtf-charsets.rtf");
  for (const char* want : {"\xC4\x8Cl\xC3\xA1nek o k\xC3\xB3" "dov\xC3\xBD" "ch str\xC3\xA1nk\xC3\xA1" "ch\n",
                           "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                           "\xCE\xB1 + \xCE\xB2", "\xF0\x9D\x90\x80 and \xF0\x9F\x98\x80"})
    EXPECT_NE(charsets.find(want), std::string::npos) << want << "\n" << charsets;
  const std::string pages = read("rtf-pages.rtf");
  for (const char* want : {"Zpravodaj p\xC5\x99\xC3\xADstavu", "Strana 2 z 2"}) {
    const size_t at = pages.find(want);
    EXPECT_NE(at, std::string::npos) << want << "\n" << pages;
    EXPECT_EQ(pages.find(want, at + 1), std::string::npos) << want << " twice\n" << pages;
  }
  const std::string bare = read("rtf-bare.rtf");
  EXPECT_EQ(bare, "Hol\xC3\xA1 zpr\xC3\xA1va\nBu\xC5\x88ka\tDal\xC5\xA1\xC3\xAD\t\nKonec\n");
}

}  // namespace

namespace {

// Real Word files of tests/fixtures/reports whose symbols Word inserted from
// the Symbol font or kept as the face's private-use codes, and LibreOffice's
// text in faces of symbols: the text holds the characters the faces draw,
// and no placeholder or private-use code.
TEST(OleFixtures, WordSymbols) {
  struct Case {
    const char* file;
    std::vector<std::string> holds, lacks;
  } cases[] = {
      {"53379.doc", {"at approximately 160\u00B0C with", "40\u00B0C/75% RH", "of \u03B11 and \u03B12-adreno"},
       {"160(C", "160C", "40(C"}},
      {"61586.doc", {"111 \u03BCg.h/mL", "15 \u03BCg/mL", "TEST\u00AE"}, {"(g.h/mL", "TEST("}},
      {"20-Force-on-a-current-S00.doc", {"at an angle, \u03B8, with respect to"}, {"\uF071"}},
      // LibreOffice's (tests/fixtures/render/make-doc-fixtures.sh).
      {"../render/doc-symbols.doc",
       {"below 30\u00B0C (not", "angle, \u03B8, with", "15 \u03BCg/mL, and \u03B1 and \u03B2 written", "\u2713 checked"},
       {}},
  };
  for (const auto& c : cases) {
    std::ifstream in(std::string(TAVIX_FIXTURES) + "/reports/" + c.file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(bytes.empty()) << c.file;
    ReadResult r = ole::read(bytes);
    ASSERT_TRUE(std::holds_alternative<DocText>(r)) << c.file;
    const std::string& text = std::get<DocText>(r).text;
    for (const auto& s : c.holds) EXPECT_NE(text.find(s), std::string::npos) << c.file << ": " << s;
    for (const auto& s : c.lacks) EXPECT_EQ(text.find(s), std::string::npos) << c.file << ": " << s;
    // No code of the range Word keeps a symbol face's characters in.
    for (const char* lead : {"\xEF\x80", "\xEF\x81", "\xEF\x82", "\xEF\x83"})
      EXPECT_EQ(text.find(lead), std::string::npos) << c.file;
  }
}

}  // namespace
