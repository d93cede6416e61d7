// What every reader costs on hostile or merely large files: text collected
// only up to the cap, late work that ends once its waiter has stopped waiting,
// and many small pieces that cost linear time.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/deadline_thread.hpp"
#include "extract/doc.hpp"
#include "extract/extract.hpp"
#include "extract/ooxml.hpp"
#include "formats/biff.hpp"
#include "formats/sheet_cells.hpp"
#include "formats/xml.hpp"
#include "tests/extract/office_builders.hpp"
#include "tests/formats/biff_builder.hpp"
#include "tests/render/crafted_doc.hpp"
#include "tests/render/zip_writer.hpp"
#include "tests/support/late_work.hpp"
#include "tests/support/zip_maker.hpp"

namespace {

using namespace tavix_extract;
using tavix_core::file::ExtractState;
using Bytes = std::vector<uint8_t>;

Bytes of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A different short sentence for each i, so no reader folds repeats away.
std::string sentence(size_t i) { return "Sentence number " + std::to_string(i) + " of the long document."; }

std::string xlsx_rels() {
  return "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rS\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
}

// One shared string of `len` characters used by `cells` cells.
Bytes xlsx_one_shared_string(size_t len, size_t cells) {
  std::string rows;
  for (size_t r = 0; r < cells; ++r)
    rows += "<row r=\"" + std::to_string(r + 1) + "\"><c r=\"A" + std::to_string(r + 1) + "\" t=\"s\"><v>0</v></c></row>";
  return tavix_test::make_zip({
      {"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", xlsx_rels()},
      {"xl/sharedStrings.xml", "<sst><si><t>" + std::string(len, 'w') + "</t></si></sst>"},
      {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"},
  });
}

Bytes docx(size_t paragraphs) {
  std::string body;
  for (size_t i = 0; i < paragraphs; ++i) body += "<w:p><w:r><w:t>" + sentence(i) + "</w:t></w:r></w:p>";
  return tavix_test::make_zip({{"word/document.xml", "<w:document><w:body>" + body + "</w:body></w:document>"}});
}

Bytes odt(size_t paragraphs) {
  std::string body;
  for (size_t i = 0; i < paragraphs; ++i) body += "<text:p>" + sentence(i) + "</text:p>";
  return tavix_test::make_zip({{"mimetype", "application/vnd.oasis.opendocument.text"},
                               {"content.xml", "<office:document-content><office:body><office:text>" + body +
                                                   "</office:text></office:body></office:document-content>"}});
}

Bytes rtf(size_t paragraphs) {
  std::string s = "{\\rtf1\\ansi ";
  for (size_t i = 0; i < paragraphs; ++i) s += "{\\b " + sentence(i) + "}\\par\n";
  return of(s + "}");
}

Bytes xls_one_shared_string(size_t len, size_t cells) {
  using namespace biff_test;
  Bytes sst;
  add32(sst, 1);
  add32(sst, 1);
  add16(sst, static_cast<uint16_t>(len));
  sst.push_back(0);
  add(sst, std::string(len, 'w'));
  std::vector<Bytes> records;
  for (size_t r = 0; r < cells; ++r) records.push_back(labelsst(static_cast<uint16_t>(r), 0, 0));
  return office_test::compound({{"Workbook", workbook(true, {rec(0x00FC, sst)}, {{"S", records}})}});
}

Bytes ppt(size_t atoms) {
  Bytes stream;
  auto put = [&](uint16_t ver, uint16_t type, uint32_t len) {
    Bytes h = {static_cast<uint8_t>(ver), 0, static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8),
               static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len >> 16),
               static_cast<uint8_t>(len >> 24)};
    stream.insert(stream.end(), h.begin(), h.end());
  };
  for (size_t i = 0; i < atoms; ++i) {
    std::string t = sentence(i);
    put(0, 0x0FA8, static_cast<uint32_t>(t.size()));
    stream.insert(stream.end(), t.begin(), t.end());
  }
  return office_test::compound({{"PowerPoint Document", stream}});
}

std::string long_text(size_t sentences) {
  std::string s;
  for (size_t i = 0; i < sentences; ++i) s += sentence(i) + "\r";
  return s;
}

struct Case {
  const char* what;
  const char* ext;
  Bytes file;
};

// Files whose whole text runs to megabytes (or, for the shared strings, would).
const std::vector<Case>& big_files() {
  static const std::vector<Case> cases = {
      {"Word 97, many pieces", "doc", office_test::word97_in_pieces(long_text(12000), 3000)},
      {"docx", "docx", docx(12000)},
      {"xlsx, one long shared string in many cells", "xlsx", xlsx_one_shared_string(100'000, 3000)},
      {"xls, one long shared string in many cells", "xls", xls_one_shared_string(8000, 3000)},
      {"odt", "odt", odt(12000)},
      {"rtf", "rtf", rtf(12000)},
      {"ppt", "ppt", ppt(12000)},
      {"text", "txt", of(long_text(12000))},
  };
  return cases;
}

size_t text_size(const ReadResult& r) {
  return std::holds_alternative<DocText>(r) ? std::get<DocText>(r).text.size() : 0;
}

TEST(ReaderBounds, EveryReaderStopsCollectingAtTheTextCap) {
  for (const auto& c : big_files()) {
    size_t whole = text_size(read_document(c.file, c.ext));
    TextCap cap(1000);
    ASSERT_LT(text_cap(), 100'000u);
    EXPECT_GT(whole, 3 * text_cap()) << c.what << ": the case must be larger than the cap";
    ReadResult r = read_document(c.file, c.ext);
    ASSERT_TRUE(std::holds_alternative<DocText>(r)) << c.what;
    // A reader may finish the line or cell it is on; nothing beyond that.
    EXPECT_LE(text_size(r), text_cap() + 64) << c.what;
    EXPECT_GT(text_size(r), 1000u) << c.what;
  }
}

// Numbers fill rows 2 onwards past the cap; then, last in the part, one text
// cell in row 1, which a reader that kept every number would sort first.
Bytes xlsx_numbers_then_text(size_t numbers) {
  std::string rows;
  for (size_t r = 2; r < numbers + 2; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>12345</v></c></row>";
  rows += "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>EARLY</t></is></c></row>";
  return tavix_test::make_zip({
      {"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", xlsx_rels()},
      {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"},
  });
}

Bytes xls_numbers_then_text(size_t numbers) {
  using namespace biff_test;
  std::vector<Bytes> records;
  for (size_t r = 1; r <= numbers; ++r) records.push_back(number(static_cast<uint16_t>(r), 0, 12345));
  records.push_back(label8(0, 0, "EARLY"));
  return office_test::compound({{"Workbook", workbook(true, {}, {{"S", records}})}});
}

TEST(ReaderBounds, SpreadsheetNumbersCountTowardsTheCap) {
  // A sheet of numbers was read to its end whatever the cap, because only
  // text cells were counted: a million numeric cells cost seconds and a
  // crafted part of a few megabytes (zipped) gigabytes of cells.
  const struct {
    const char* what;
    const char* ext;
    Bytes file;
  } cases[] = {
      {"xlsx", "xlsx", xlsx_numbers_then_text(40'000)},
      {"xls", "xls", xls_numbers_then_text(40'000)},
  };
  for (const auto& c : cases) {
    std::string whole = std::get<DocText>(read_document(c.file, c.ext)).text;
    // Under the application's limit every cell is kept, the text first.
    ASSERT_EQ(whole.rfind("EARLY\n12345\n", 0), 0u) << c.what;
    TextCap cap(1000);
    ASSERT_GT(6 * 40'000u, 2 * char_cap()) << c.what << ": the numbers must fill the cap";
    ReadResult r = read_document(c.file, c.ext);
    ASSERT_TRUE(std::holds_alternative<DocText>(r)) << c.what;
    const std::string& text = std::get<DocText>(r).text;
    EXPECT_EQ(text.find("EARLY"), std::string::npos) << c.what << ": read on past the cap";
    EXPECT_EQ(text.rfind("12345\n12345\n", 0), 0u) << c.what;
    EXPECT_GE(text.size(), 1000u) << c.what;
  }
}

// More symbol runs than the text reader maps: the symbols kept are those
// of the text's start, however the bin table orders its pages.
TEST(ReaderBounds, SymbolRunsPastTheCapKeepTheTextsStart) {
  for (bool last_first : {false, true}) {
    SCOPED_TRACE(last_first ? "last first" : "in order");
    ReadResult r = read_document(crafted_doc::symbol_per_run(1'020'000, last_first), "doc");
    ASSERT_TRUE(std::holds_alternative<DocText>(r));
    const std::string& text = std::get<DocText>(r).text;
    std::string paragraph;
    for (int i = 0; i < 99; ++i) paragraph += crafted_doc::kSymbolPerRun;
    EXPECT_EQ(text.rfind(paragraph + "\n" + paragraph + "\n", 0), 0u) << text.substr(0, 40);
  }
}

TEST(ReaderBounds, OneLongSharedStringInManyCellsKeepsTheCharacterLimit) {
  // 12,000 cells of one 1 MB string: 12 GB if each cell were written out whole.
  Bytes file = xlsx_one_shared_string(1'000'000, 12'000);
  std::string dir = (std::filesystem::temp_directory_path() / "tavix-bounds-XXXXXX").string();
  ASSERT_TRUE(mkdtemp(dir.data()));
  std::string path = dir + "/shared.xlsx";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
  Extracted e = extract(path, Limits{});
  std::filesystem::remove_all(dir);
  EXPECT_EQ(e.outcome, ExtractState::Ok);
  EXPECT_EQ(e.text.size(), Limits{}.max_chars);
}

TEST(ReaderBounds, ReadersReturnEarlyOnceTheWaitHasEnded) {
  for (const auto& c : big_files()) {
    size_t whole = text_size(read_document(c.file, c.ext));
    const Case* one = &c;
    size_t late =
        late_work::after_the_deadline("tavix-test", [one] { return text_size(read_document(one->file, one->ext)); });
    EXPECT_LT(late, whole / 4) << c.what << " read on after its wait had ended";
  }
}

TEST(ReaderBounds, ExtractionRaisesTheFlagAtItsDeadline) {
  std::string dir = (std::filesystem::temp_directory_path() / "tavix-bounds-XXXXXX").string();
  ASSERT_TRUE(mkdtemp(dir.data()));
  std::string path = dir + "/slow.txt";
  std::ofstream(path) << "x";
  auto saw = std::make_shared<std::promise<bool>>();
  auto seen = saw->get_future();
  Reading slow = [saw](std::span<const uint8_t>, std::string_view) -> ReadResult {
    bool stopped = false;
    for (int i = 0; i < 500 && !stopped; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      stopped = tavix_core::stop_requested();
    }
    saw->set_value(stopped);
    return DocText{};
  };
  Limits limits;
  limits.timeout = std::chrono::milliseconds(50);
  Extracted e = extract(path, limits, slow);
  EXPECT_EQ(e.outcome, ExtractState::TooLarge);
  ASSERT_EQ(seen.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_TRUE(seen.get());
  std::filesystem::remove_all(dir);
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ReaderBounds, LongLoopsInsideOnePartEndOnceTheWaitHasEnded) {
  // Each case is a step of a reader whose end lies past one long loop inside
  // a single part; under a raised stop flag the loop ends early and the end is
  // never reached.
  namespace cells = tavix_formats::sheet;
  namespace xml = tavix_formats::xml;
  static const std::string long_item = "<sst><si>" + repeat("<r><t>ab</t></r>", 10000) + "<r><t>END</t></r></si></sst>";
  static const std::string long_formula = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><f>" + repeat("<x/>", 50000) +
                                          "</f><v>1</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>END</t></is></c></row>"
                                          "</sheetData></worksheet>";
  static const std::string late_title =
      "<cp:coreProperties>" + repeat("<x/>", 50000) + "<dc:title>END</dc:title></cp:coreProperties>";
  static const Bytes many_strings = [] {
    using namespace biff_test;
    Bytes sst;
    add32(sst, 10000);
    add32(sst, 10000);
    for (int i = 0; i < 10000; ++i) {
      add16(sst, 1);
      sst.push_back(0);
      sst.push_back('s');
    }
    return workbook(true, {rec(0x00FC, sst)}, {{"S", {}}});
  }();
  struct Values : cells::SheetVisitor {
    bool end = false;
    bool cell(const cells::RawCell& c) override {
      end = end || c.value == "END";
      return true;
    }
  };
  const struct {
    const char* what;
    std::function<bool()> reaches_the_end;
  } cases[] = {
      {"xlsx: a shared string of many runs",
       [] {
         xml::Parser p(long_item);
         std::string item;
         cells::walk_shared_strings(p, [&](std::string&& s) {
           item = std::move(s);
           return true;
         });
         return item.ends_with("END");
       }},
      {"xlsx: a formula of many elements passed over",
       [] {
         xml::Parser p(long_formula);
         Values v;
         cells::walk_sheet(p, v);
         return v.end;
       }},
      {"xls: a shared-string table of many strings",
       [] {
         auto book = tavix_formats::biff::read_globals(many_strings);
         return book && book->sst.size() == 10000;
       }},
      {"docx and pptx: the title after many elements",
       [] { return ooxml::element_text(late_title, "title") == "END"; }},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.reaches_the_end()) << c.what << ": read whole, the case must reach its end";
    EXPECT_FALSE(late_work::after_the_deadline("tavix-test", c.reaches_the_end))
        << c.what << ": read on after its wait had ended";
  }
}

// One part of a little more than the readers' cap of 256 MiB, whatever the
// part holds: the readers refuse it before parsing a byte of it.
const zip_test::Deflated& past_the_cap() {
  static const zip_test::Deflated d =
      zip_test::deflate_long("<x>", "word ", 268'435'456 + (1 << 20), "</x>");
  return d;
}

TEST(ReaderBounds, APartPastTheCapIsTooLargeWhateverItsHeaderDeclares) {
  // A main part declared at 1,000 bytes that inflated past the cap read as a
  // document without text (.docx, .pptx, .xlsx) or as damaged (.odt), while
  // the same part declared truthfully was too large.
  const std::string ws = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>";
  const std::string wb = "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  const struct {
    const char* what;
    const char* ext;
    std::vector<zip_test::Entry> small;  // the rest of the package
    std::string big;                     // the part past the cap
  } cases[] = {
      {"docx, its document", "docx", {}, "word/document.xml"},
      {"docx, a header", "docx", {{"word/document.xml", "<w:document><w:body/></w:document>"}}, "word/header1.xml"},
      {"pptx, its slide", "pptx", {{"ppt/presentation.xml", "<p:presentation/>"}}, "ppt/slides/slide1.xml"},
      {"xlsx, its shared strings", "xlsx",
       {{"xl/workbook.xml", wb}, {"xl/_rels/workbook.xml.rels", xlsx_rels()}, {"xl/worksheets/sheet1.xml", ws}},
       "xl/sharedStrings.xml"},
      {"xlsx, its workbook", "xlsx", {{"xl/worksheets/sheet1.xml", ws}}, "xl/workbook.xml"},
      {"odt, its content", "odt", {{"mimetype", "application/vnd.oasis.opendocument.text"}}, "content.xml"},
  };
  for (const auto& c : cases) {
    for (uint64_t declared : {uint64_t{1000}, past_the_cap().size}) {
      std::vector<zip_test::Entry> entries = c.small;
      zip_test::Entry big{c.big, "", declared};
      big.deflated = &past_the_cap();
      entries.push_back(big);
      Extracted e = finish(read_document(zip_test::write(entries), c.ext), Limits{}.max_chars);
      EXPECT_EQ(e.outcome, ExtractState::TooLarge) << c.what << ", declared " << declared << " bytes";
    }
  }
}

TEST(WordPieces, ManySmallPiecesGrowTheCharacterListGeometrically) {
  // Reserving exactly what each piece needs copies the whole list once a
  // piece: time grows with the square of the piece count.
  Bytes w(64, 'a');
  legacy_doc::Chars chars;
  size_t moves = 0;
  const char32_t* at = nullptr;
  for (int i = 0; i < 5000; ++i) {
    ASSERT_TRUE(legacy_doc::push_piece(w, 0, 3, false, chars));
    if (chars.data() != at) ++moves;
    at = chars.data();
  }
  EXPECT_EQ(chars.size(), 15000u);
  EXPECT_LT(moves, 40u);
}

}  // namespace
