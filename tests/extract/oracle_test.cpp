// Side-by-side with the Debian converters: the words catdoc, xls2csv and
// unrtf find in the LibreOffice fixtures are the words we find.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "extract/ole.hpp"
#include "extract/rtf.hpp"

namespace {

using namespace tavix_extract;

std::string fixture_path(const std::string& name) { return std::string(TAVIX_FIXTURES) + "/extract/" + name; }

// Lower-case runs of ASCII letters and digits.
std::set<std::string> words(const std::string& text) {
  std::set<std::string> out;
  std::string w;
  for (char ch : text + " ") {
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) w += ch;
    else if (c >= 'A' && c <= 'Z') w += static_cast<char>(c - 'A' + 'a');
    else if (!w.empty()) {
      out.insert(w);
      w.clear();
    }
  }
  return out;
}

std::optional<std::string> run(const std::string& command) {
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (pclose(p) != 0) return std::nullopt;
  return out;
}

std::string ours(const std::string& name) {
  std::ifstream in(fixture_path(name), std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  ReadResult r = name.ends_with(".rtf") ? rtf::read(bytes) : ole::read(bytes);
  if (auto* f = std::get_if<ReadFailure>(&r)) {
    ADD_FAILURE() << name << ": " << f->message;
    return {};
  }
  return std::get<DocText>(r).text;
}

TEST(Oracles, SameWordsAsTheDebianConverters) {
  struct Case {
    std::string file, command;
    std::set<std::string> oracle_only;  // what the converter adds: field codes, banners
  } cases[] = {
      {"binary.doc", "catdoc -w -d utf-8", {"hyperlink", "https", "example", "org"}},
      {"binary.xls", "xls2csv -d utf-8", {}},
      {"binary-biff5.xls", "xls2csv -d utf-8", {}},
      {"binary.rtf", "unrtf --text",
       {"translation", "from", "rtf", "performed", "by", "unrtf", "version", "0", "21", "10", "font", "table",
        "contains", "6", "fonts", "total", "title", "survey", "creation", "date", "revision", "last",
        "printed"}},
  };
  for (const auto& c : cases) {
    auto theirs = run(c.command + " '" + fixture_path(c.file) + "'");
    if (!theirs) GTEST_SKIP() << c.command << " is not installed (scripts/deps/binary.txt)";
    std::set<std::string> mine = words(ours(c.file)), other = words(*theirs);
    for (const auto& w : mine) EXPECT_TRUE(other.count(w)) << c.file << ": only we found " << w;
    for (const auto& w : other) {
      if (!c.oracle_only.count(w)) {
        EXPECT_TRUE(mine.count(w)) << c.file << ": only " << c.command << " found " << w;
      }
    }
    EXPECT_GT(mine.size(), 4u) << c.file;
  }
}

}  // namespace
