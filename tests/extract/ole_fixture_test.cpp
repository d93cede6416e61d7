// The readers on files written by LibreOffice and gnumeric
// (tests/fixtures/extract/make-binary-fixtures.sh).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
  // "*" is the slide-number placeholder of the notes master.
  EXPECT_EQ(d.text, "*\nFog signals\nBuoy maintenance schedule\n");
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

}  // namespace
