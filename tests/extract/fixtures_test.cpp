// Files written by LibreOffice (tests/fixtures/extract/make-fixtures.sh),
// read through the whole extraction entry.

#include <gtest/gtest.h>

#include "extract/extract.hpp"
#include "formats/unicode.hpp"

using namespace tavix_extract;
using tavix_core::file::ExtractState;

namespace {

TEST(OfficeFixtures, TextTitleAndPages) {
  struct Case {
    const char* file;
    ExtractState outcome;
    std::string text;
    std::optional<std::string> title;
    std::optional<uint32_t> pages;
  };
  const std::string report =
      "Hello World\nTab\there & <more> café ☺\nafter the break\n\nSecond page\nRunning header\n\n\n\tThe footnote";
  const Case cases[] = {
      {"report.docx", ExtractState::Ok, report, "Quarterly Report", 2u},
      // Intact packages that only a strict ZIP reader refuses (make-lenient-zips.py):
      // bytes after the end record, and local headers that leave sizes to data descriptors.
      {"report-trailing.docx", ExtractState::Ok, report, "Quarterly Report", 2u},
      {"report-streamed.docx", ExtractState::Ok, report, "Quarterly Report", 2u},
      // The main part breaks off in the second page's paragraph: the text before it stays,
      // and the header and footnote parts are still read.
      {"damaged.docx", ExtractState::Ok,
       "Hello World\nTab\there & <more> café ☺\nafter the break\n\nSecRunning header\n\n\n\tThe footnote",
       "Quarterly Report", 2u},
      {"report.odt", ExtractState::Ok,
       "Hello World\nTab\there & <more> café ☺\nafter the break1The footnote\n\nSecond page\nRunning header",
       "Quarterly Report", 2u},
      {"secret.odt", ExtractState::Encrypted, "", std::nullopt, std::nullopt},
      {"budget.xlsx", ExtractState::Ok, "1\tx\t2.5\na\tc\ntrue\t0.3\t45292\njoinedtext\n\nC3 only", "Budget",
       std::nullopt},
      {"budget.ods", ExtractState::Ok,
       "1\nx\n2.5\na\nc\n#DIV/0!\nTRUE\n0.3\n01/01/24\njoinedtext\nC3 only\n???\nPage 1", "Budget", std::nullopt},
      {"deck.pptx", ExtractState::Ok, "Slide 1 text\nSlide 2 text\nSlide 3 text\nNotes for two", "Deck", 3u},
      {"deck.odp", ExtractState::Ok,
       "Slide 1 text\nSlide 2 text\nNotes for two\nSlide 3 text\n\n\n\n<number>\n\n\n<number>\n\n\n\n<number>", "Deck",
       3u},
  };
  for (const auto& c : cases) {
    Extracted e = extract(std::string(TAVIX_FIXTURES) + "/extract/" + c.file, Limits{});
    EXPECT_EQ(e.outcome, c.outcome) << c.file;
    EXPECT_EQ(e.text, c.text) << c.file;
    EXPECT_EQ(e.title, c.title) << c.file;
    EXPECT_EQ(e.pages, c.pages) << c.file;
    EXPECT_EQ(e.message, std::nullopt) << c.file;
  }
}

}  // namespace

namespace {

// Text set in faces of symbols reads as the characters the faces show, so a
// search finds them: LibreOffice's slide and text document with Symbol,
// Wingdings, Wingdings 2 and OpenSymbol runs (make-symbol-face-fixtures.sh),
// and real files.
TEST(OfficeFixtures, SymbolFacesReadAsTheirCharacters) {
  struct Case {
    std::string file;
    std::vector<std::string> holds;
  };
  const std::string render = std::string(TAVIX_FIXTURES) + "/render/", reports = std::string(TAVIX_FIXTURES) + "/reports/";
  const std::vector<std::string> slide = {"x=y \u21D2 x+z=y+z", "go \u2794 next", "\u25A1 yes \u25A1 no"};
  const Case cases[] = {
      {render + "symbol-faces.ppt", slide},
      {render + "symbol-faces.pptx", slide},
      {render + "symbol-faces.odp", slide},
      {render + "symbol-faces.odt", {"x=y \u21D2 x+z=y+z", "\u25A1 yes \u25A1 no", "an arrow \u2794 and a box \u25A0"}},
      {reports + "GeomLec1.pptx", {"x=y \u21D2 x+z = y+z"}},
      {reports + "tabellen_header_DOC_LO4-1-0.odt", {"\u25A1 ja", "\u25A1 Hamburg"}},
      {reports + "bug58733_671884.ppt", {"85% \u2192 39%"}},
      {reports + "41246-2.ppt", {"===\u2794 PASA \u2794 PISA"}},
  };
  for (const Case& c : cases) {
    Extracted e = extract(c.file, Limits{});
    EXPECT_EQ(e.outcome, ExtractState::Ok) << c.file;
    for (const std::string& h : c.holds) EXPECT_NE(e.text.find(h), std::string::npos) << c.file << ": " << h << "\n" << e.text;
    for (size_t i = 0; i < e.text.size();) {
      const size_t at = i;
      const char32_t ch = tavix_formats::next_char(e.text, i);
      EXPECT_FALSE(ch >= 0xF020 && ch <= 0xF0FF) << c.file << " at " << at;
    }
  }
}

}  // namespace
