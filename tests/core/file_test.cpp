/*
 * Fixes how files are classified and how their records are written out. Paths map to a document
 * kind by extension; kinds and states convert to separate JSON names and database texts; whole
 * records become JSON with a set key order. Reading is lenient for database texts but strict for
 * JSON names, and the tests hold both sides to that.
 */
#include "core/file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/json.hpp"

using namespace tavix_core::file;

namespace {

// Only what follows the last dot of the last path component counts, compared without regard to
// ASCII case. So "/a/b.txt.pdf" is Pdf, but "/dir.pdf/readme" has no extension, and neither has
// "/x/.pdf", where the dot begins the name.
TEST(DocKindFromPath, ExtensionRule) {
  struct Case {
    const char* path;
    DocKind want;
  };
  // The literal with FF is split in two because a hex escape would otherwise take in the letters
  // "df" as further digits.
  const Case cases[] = {
      {"/x/REPORT.PDF", DocKind::Pdf},       {"/x/Report.Pdf", DocKind::Pdf},
      {"notes.MARKDOWN", DocKind::Markdown}, {"x.md", DocKind::Markdown},
      {"a/sheet.ots", DocKind::OdSheet},     {"deck.otp", DocKind::OdPres},
      {"w.doc", DocKind::Word},              {"w.DOCX", DocKind::Word},
      {"b.xls", DocKind::Excel},             {"b.xlsx", DocKind::Excel},
      {"p.ppt", DocKind::PowerPoint},        {"p.pptx", DocKind::PowerPoint},
      {"t.txt", DocKind::Text},              {"r.rtf", DocKind::Rtf},
      {"o.odt", DocKind::OdText},            {"o.ott", DocKind::OdText},
      {"o.ods", DocKind::OdSheet},           {"o.odp", DocKind::OdPres},
      {"archive.tar.gz", DocKind::Other},    {"page.htm", DocKind::Other},
      {"data.csv", DocKind::Other},          {"/x/Makefile", DocKind::Other},
      {"/x/.pdf", DocKind::Other},           {"report.", DocKind::Other},
      {"/dir.pdf/readme", DocKind::Other},   {"/a/b.txt.pdf", DocKind::Pdf},
      {"x.p\xFF" "df", DocKind::Other},      {"x.PD\xC3\x89", DocKind::Other},
      {"", DocKind::Other},                  {"/x/", DocKind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(kind_from_path(std::string_view(c.path)), c.want) << c.path;
  EXPECT_EQ(kind_from_path(std::filesystem::path("/a/B.Rtf")), DocKind::Rtf);
}

// Every value: its JSON name and database text both ways, in declared order.
TEST(EnumTexts, RoundTrips) {
  struct KindCase {
    DocKind k;
    const char* json;
    const char* db;
  };
  // Database texts for kinds run words together ("odtext"), whereas the state and extract texts
  // below use underscores ("not_downloaded").
  const KindCase kinds[] = {
      {DocKind::Pdf, "Pdf", "pdf"},           {DocKind::Word, "Word", "word"},
      {DocKind::Excel, "Excel", "excel"},     {DocKind::PowerPoint, "PowerPoint", "powerpoint"},
      {DocKind::Text, "Text", "text"},        {DocKind::Markdown, "Markdown", "markdown"},
      {DocKind::Rtf, "Rtf", "rtf"},           {DocKind::OdText, "OdText", "odtext"},
      {DocKind::OdSheet, "OdSheet", "odsheet"}, {DocKind::OdPres, "OdPres", "odpres"},
      {DocKind::Other, "Other", "other"},
  };
  int i = 0;
  for (const auto& c : kinds) {
    // Each row's position must equal its enum value, so moving or inserting a value in the
    // declaration fails here.
    EXPECT_EQ(static_cast<int>(c.k), i++);
    EXPECT_EQ(json_name(c.k), c.json);
    EXPECT_EQ(db_text(c.k), c.db);
    EXPECT_EQ(kind_from_db(c.db), c.k);
    EXPECT_EQ(kind_from_json_name(c.json), c.k);
    EXPECT_EQ(nlohmann::json(c.k), nlohmann::json(c.json));
    EXPECT_EQ(nlohmann::json(c.json).get<DocKind>(), c.k);
  }

  struct StateCase {
    FileState s;
    const char* json;
    const char* db;
  };
  const StateCase states[] = {{FileState::Ok, "Ok", "ok"},
                              {FileState::Missing, "Missing", "missing"},
                              {FileState::Unavailable, "Unavailable", "unavailable"},
                              {FileState::NotDownloaded, "NotDownloaded", "not_downloaded"}};
  i = 0;
  for (const auto& c : states) {
    EXPECT_EQ(static_cast<int>(c.s), i++);
    EXPECT_EQ(json_name(c.s), c.json);
    EXPECT_EQ(db_text(c.s), c.db);
    EXPECT_EQ(state_from_db(c.db), c.s);
  }

  struct ExtractCase {
    ExtractState s;
    const char* json;
    const char* db;
  };
  const ExtractCase extracts[] = {{ExtractState::Ok, "Ok", "ok"},
                                  {ExtractState::NoText, "NoText", "no_text"},
                                  {ExtractState::Encrypted, "Encrypted", "encrypted"},
                                  {ExtractState::TooLarge, "TooLarge", "too_large"},
                                  {ExtractState::Corrupt, "Corrupt", "corrupt"},
                                  {ExtractState::Unsupported, "Unsupported", "unsupported"}};
  i = 0;
  for (const auto& c : extracts) {
    EXPECT_EQ(static_cast<int>(c.s), i++);
    EXPECT_EQ(json_name(c.s), c.json);
    EXPECT_EQ(db_text(c.s), c.db);
    EXPECT_EQ(extract_from_db(c.db), c.s);
  }

  EXPECT_EQ(json_name(DateKind::Created), "Created");
  EXPECT_EQ(json_name(DateKind::Modified), "Modified");
  EXPECT_EQ(nlohmann::json("Created").get<DateKind>(), DateKind::Created);
}

// Matching is exact, case included: "Missing" is the JSON name, not the database text "missing",
// so it reads as Ok. An unknown extract text has no default value and gives nullopt.
TEST(EnumTexts, UnknownDatabaseTextsReadAsDefaults) {
  EXPECT_EQ(kind_from_db("PDF"), DocKind::Other);
  EXPECT_EQ(kind_from_db("Pdf"), DocKind::Other);
  EXPECT_EQ(kind_from_db(""), DocKind::Other);
  EXPECT_EQ(state_from_db(""), FileState::Ok);
  EXPECT_EQ(state_from_db("Missing"), FileState::Ok);
  EXPECT_EQ(extract_from_db("TooLarge"), std::nullopt);
  EXPECT_EQ(extract_from_db(""), std::nullopt);
}

TEST(EnumTexts, UnknownJsonNamesFailTheReading) {
  for (const char* bad : {"pdf", "PDF", "Others", ""})
    EXPECT_THROW(nlohmann::json(bad).get<DocKind>(), nlohmann::json::exception) << bad;
  // 3 is the numeric value of PowerPoint, yet a number is still refused: only names are read.
  EXPECT_THROW(nlohmann::json(3).get<DocKind>(), nlohmann::json::exception);
  EXPECT_THROW(nlohmann::json("modified").get<DateKind>(), nlohmann::json::exception);
  EXPECT_THROW(nlohmann::json(nullptr).get<DateKind>(), nlohmann::json::exception);
}

// The first record leaves most fields unset, so it shows the defaults: state Ok, one copy, and
// null for absent values, whose keys are still written. The second fills them all.
TEST(FileRecordJson, KeysInOrderWithNulls) {
  FileRecord unread;
  unread.id = 7;
  unread.path = "/Users/a/Docs/Report.pdf";
  unread.size = 1234;
  unread.kind = DocKind::Pdf;
  unread.modified = 1700000000;
  EXPECT_EQ(tavix_core::dump_json(nlohmann::ordered_json(unread)),
            R"({"id":7,"path":"/Users/a/Docs/Report.pdf","size":1234,"kind":"Pdf","created":null,)"
            R"("modified":1700000000,"hash":null,"state":"Ok","extract":null,"title":null,"pages":null,)"
            R"("copies":1})");

  FileRecord read = unread;
  read.created = -5;
  read.hash = "ab12";
  read.state = FileState::NotDownloaded;
  read.extract = ExtractState::TooLarge;
  read.title = "Q3";
  // The largest 32-bit value, and below it for size the largest 64-bit one; both must come out
  // digit for digit, not as negative or rounded numbers.
  read.pages = 4294967295u;
  read.copies = 3;
  read.size = 18446744073709551615ull;
  EXPECT_EQ(tavix_core::dump_json(nlohmann::ordered_json(read)),
            R"({"id":7,"path":"/Users/a/Docs/Report.pdf","size":18446744073709551615,"kind":"Pdf",)"
            R"("created":-5,"modified":1700000000,"hash":"ab12","state":"NotDownloaded","extract":"TooLarge",)"
            R"("title":"Q3","pages":4294967295,"copies":3})");
}

// The JSON library's own dump throws on invalid UTF-8 by default, so dump_json has to replace it.
// The lone E9 becomes one U+FFFD, and so do the two bytes F0 9F together, being the start of one
// cut-off character.
TEST(FileRecordJson, InvalidUtf8IsReplacedNotThrown) {
  FileRecord r;
  r.path = "/x/caf\xE9.txt";
  r.title = std::string("a\xF0\x9F", 3);
  // Declared outside the macro, which wraps its statement in a block of its own.
  std::string out;
  EXPECT_NO_THROW(out = tavix_core::dump_json(nlohmann::ordered_json(r)));
  EXPECT_NE(out.find("\"/x/caf\xEF\xBF\xBD.txt\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"title\":\"a\xEF\xBF\xBD\""), std::string::npos) << out;
}

}  // namespace
