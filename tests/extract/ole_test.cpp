/*
 * Checks the OLE reader on compound files built in memory, comparing the recovered text, title and
 * page count, or the kind and message of a failure, with expected values. The builders lay out
 * streams whose offsets agree with one another; tests pass the finished file to ole::read and
 * unwrap the result with doc_of or failure_of, while a few call the property, plain-text and
 * code-page functions directly. Several damaged inputs start as a well-formed stream that is then
 * cut or overwritten in one field, so a failure points at that field. CLX lengths written as plain
 * numbers follow from the layout clx() produces and must change with it.
 */
#include "extract/ole.hpp"

#include <gtest/gtest.h>

#include "extract/doc.hpp"
#include "tests/extract/office_builders.hpp"
#include "tests/render/crafted_symbols.hpp"

namespace {

using namespace tavix_extract;
using namespace office_test;

const std::string kSummary = "\x05SummaryInformation";
// The literal is split because D is a hexadecimal digit: written in one piece, the escape would
// run on as \x05D. The name above needs no split, since S ends the escape.
const std::string kDocSummary = "\x05" "DocumentSummaryInformation";

// A read that unexpectedly succeeds is recorded as a test failure and an empty ReadFailure is
// returned, so the caller's loop goes on to its remaining cases. Testing the alternative first
// also keeps std::get from throwing.
ReadFailure failure_of(const ReadResult& r) {
  if (!std::holds_alternative<ReadFailure>(r)) {
    ADD_FAILURE() << "read succeeded: " << std::get<DocText>(r).text;
    return {};
  }
  return std::get<ReadFailure>(r);
}
DocText doc_of(const ReadResult& r) {
  if (auto* f = std::get_if<ReadFailure>(&r)) {
    ADD_FAILURE() << "read failed: " << static_cast<int>(f->kind) << " " << f->message;
    return {};
  }
  return std::get<DocText>(r);
}

// A Word 97 file whose one 8-bit piece holds `text`.
Bytes word97_file(const std::string& text, uint16_t flags = 0, const std::vector<Prop>& summary = {},
                  bool table1 = false) {
  // One piece covers the whole text. Bit 30 of the fc word marks 8-bit characters, and the offset
  // is then stored doubled: text at byte 1024 gives 0x40000000 | 2048.
  Bytes clxb = clx({{0, static_cast<uint32_t>(text.size()), 0x40000000u | (kWord97Text << 1)}});
  // Flag 0x0200 and the name of the table stream must agree, because the flag tells the reader
  // which of 0Table and 1Table holds the CLX. The CLX is the stream's only content, so it starts
  // at offset 0.
  std::vector<std::pair<std::string, Bytes>> streams = {
      {"WordDocument", word97(flags | (table1 ? 0x0200 : 0), bytes(text), 0, static_cast<uint32_t>(clxb.size()))},
      {table1 ? "1Table" : "0Table", clxb}};
  if (!summary.empty()) streams.push_back({kSummary, property_set(summary)});
  return compound(streams);
}

// Properties are tried in order and the first usable one wins: an integer under the title's id 2
// gives way to the string after it, and page counts 0 and -2 under id 14 give way to 9. Spaces and
// zeros around a title are trimmed, and a title made only of them counts as absent.
TEST(OleRead, TitleAndPageCount) {
  Bytes cyr = {0xCF, 0xF0, 0xE8, 0xE2, 0xE5, 0xF2, 0x20, 0x00};  // "Привет \0" in windows-1251
  struct Case {
    const char* what;
    std::vector<Prop> props;
    std::optional<std::string> title;
    std::optional<uint32_t> pages;
  } cases[] = {
      {"code page 1251", {i2(1, 1251), lpstr(2, cyr), i4(14, 3)},
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", 3},
      {"code page 1200 reads the bytes as UTF-16", {i2(1, 1200), lpstr(2, utf16le(u"Hi")), i2(14, 12)}, "Hi", 12},
      {"no code page: windows-1252", {lpstr(2, {0x93, 'q', 0x94, 0})}, "\xE2\x80\x9Cq\xE2\x80\x9D", std::nullopt},
      {"UTF-8 code page stored as a negative VT_I2", {i2(1, -535), lpstr(2, {0xC3, 0xA9, 0})}, "\xC3\xA9", std::nullopt},
      {"a VT_LPWSTR title", {lpwstr(2, u"  Wide\u00e9 ")}, "Wide\xC3\xA9", std::nullopt},
      {"spaces and zeros only", {lpstr(2, {' ', ' ', 0, 0})}, std::nullopt, std::nullopt},
      {"an integer title is passed over", {i4(2, 7), lpstr(2, bytes("Second"))}, "Second", std::nullopt},
      {"page counts of 0 or less are passed over", {i4(14, 0), i4(14, -2), i4(14, 9)}, std::nullopt, 9},
  };
  for (const auto& c : cases) {
    // The body is checked along with the properties, so a summary stream that yields no title or
    // page count must still leave the text readable.
    DocText d = doc_of(ole::read(word97_file("Body text", 0, c.props)));
    EXPECT_EQ(d.text, "Body text") << c.what;
    EXPECT_EQ(d.title, c.title) << c.what;
    EXPECT_EQ(d.pages, c.pages) << c.what;
  }
}

TEST(OleRead, PropertySetLimits) {
  // A section that claims 70,000 properties: read until the table runs out.
  std::vector<Prop> props = {i4(14, 5), lpstr(2, bytes("T"))};
  // The index of two entries ends at byte 24 of the section (8 + 2 * 8), where the first value
  // begins. A reader that believes the count goes on to take value bytes for ids and offsets, and
  // these must add no properties.
  auto set = property_set(props, 70000);
  auto got = ole::properties(set);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].id, 14u);
  // 1,200 real properties: only the first 1,000 are read.
  std::vector<Prop> many;
  for (uint32_t i = 0; i < 1200; ++i) many.push_back(i4(100 + i, 1));
  EXPECT_EQ(ole::properties(property_set(many)).size(), 1000u);
  // Values that do not fit are skipped; the rest is kept.
  auto cut = property_set({i4(1, 1251), lpstr(2, bytes("abcdef"))});
  // The string value takes 16 bytes: type, length 6, six characters and two of padding. Losing the
  // last four leaves only "abcd" behind a stored length of 6, so the string is dropped while the
  // code page before it survives.
  cut.resize(cut.size() - 4);
  got = ole::properties(cut);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].id, 1u);
  // One byte short of the 48 that property_set writes ahead of its section.
  EXPECT_TRUE(ole::properties(Bytes(47, 0)).empty());
}

TEST(OleRead, ChoosesTheFormatByStreams) {
  // An empty Book stream is enough to pick the workbook reader, so the message is about a damaged
  // workbook and not an unsupported file.
  auto book = compound({{"Book", Bytes{}}});
  EXPECT_EQ(failure_of(ole::read(book)).message, "the Excel workbook is damaged and could not be opened");
  auto none = compound({{"Contents", bytes("x")}});
  EXPECT_EQ(failure_of(ole::read(none)).kind, ReadFailure::Kind::Unsupported);
  auto encrypted = compound({{"EncryptionInfo", bytes("x")}, {"EncryptedPackage", bytes("y")}});
  EXPECT_EQ(failure_of(ole::read(encrypted)).kind, ReadFailure::Kind::Encrypted);
  EXPECT_EQ(failure_of(ole::read(bytes("not a compound file"))).message, "the Office file's container is damaged");
  // Word wins over a workbook in the same file.
  auto cf = compound({{"WordDocument", word97(0, bytes("Word text"), 0, 21)},
                      {"0Table", clx({{0, 9, 0x40000000u | (kWord97Text << 1)}})},
                      {"Workbook", bytes("junk")}});
  EXPECT_EQ(doc_of(ole::read(cf)).text, "Word text");
}

// Each file breaks at a different step: choosing the table stream, reading the header, finding the
// CLX, then fetching the text. The 11-byte header has a valid first word but only half of the flag
// word at 10. The CLX at offset 10 with length 17 would end at 27 in a table of 21 bytes. The
// piece of 400 characters lacks bit 30, so it needs 800 bytes where 3 are stored.
TEST(OleRead, WordFailures) {
  struct Case {
    const char* what;
    Bytes file;
    ReadFailure::Kind kind;
    std::string message;
  } cases[] = {
      {"fWhichTblStm without a 1Table",
       compound({{"WordDocument", word97(0x0200, bytes("x"), 0, 17)}, {"0Table", clx({{0, 1, 0}})}}),
       ReadFailure::Kind::Corrupt, "a part of the Office file is missing or damaged"},
      {"encrypted Word 6", compound({{"WordDocument", word6(0x0100, bytes("x"))}}), ReadFailure::Kind::Encrypted, ""},
      {"encrypted Word 97", word97_file("x", 0x0100), ReadFailure::Kind::Encrypted, ""},
      {"one byte", compound({{"WordDocument", Bytes{0xEC}}}), ReadFailure::Kind::Corrupt,
       "the Word document's header is damaged"},
      {"unknown wIdent", compound({{"WordDocument", Bytes(600, 0x11)}}), ReadFailure::Kind::Corrupt,
       "this is not a Word document Tavix can read"},
      {"11 bytes", compound({{"WordDocument", Bytes{0xEC, 0xA5, 0xC1, 0, 0, 0, 0, 0, 0, 0, 0}}}),
       ReadFailure::Kind::Corrupt, "the Word document's header is damaged"},
      {"FIB shorter than its pairs",
       [] {
         auto w = word97(0, {}, 0, 0);
         // The CLX pair lies at 418 and 422, four bytes each, so the header must reach byte 426.
         // Cutting at 425 removes just the last byte of the length.
         w.resize(425);
         return compound({{"WordDocument", w}, {"0Table", clx({})}});
       }(),
       ReadFailure::Kind::Corrupt, "the Word document's header is damaged"},
      {"CLX past the table stream",
       compound({{"WordDocument", word97(0, bytes("x"), 10, 17)}, {"0Table", clx({{0, 1, 0}})}}),
       ReadFailure::Kind::Corrupt, "the Word document's text table is damaged"},
      {"piece past the stream",
       compound({{"WordDocument", word97(0, bytes("abc"), 0, 21)}, {"0Table", clx({{0, 400, kWord97Text}})}}),
       ReadFailure::Kind::Corrupt, "the Word document's text is cut short"},
      {"Word 6 range past the stream",
       [] {
         auto w = word6(0, bytes("abc"));
         // Offset 28 holds the end of the text. The stream is only 515 bytes long, 512 of header
         // and 3 of text.
         put32(w, 28, 9999);
         return compound({{"WordDocument", w}});
       }(),
       ReadFailure::Kind::Corrupt, "the Word document's text is cut short"},
      {"complex Word 6 with its CLX outside",
       [] {
         auto w = word6(0x0004, bytes("abc"), clx({{0, 3, 512}}));
         // Offset 356 holds the CLX length. The table itself stays intact at 360, so only the
         // stored length takes it outside the stream.
         put32(w, 356, 5000);
         return compound({{"WordDocument", w}});
       }(),
       ReadFailure::Kind::Corrupt, "the Word document's text table is damaged"},
  };
  for (const auto& c : cases) {
    ReadFailure f = failure_of(ole::read(c.file));
    EXPECT_EQ(f.kind, c.kind) << c.what;
    // Messages are compared whole, so rewording one in the reader means changing it here.
    // Encrypted files carry an empty message.
    EXPECT_EQ(f.message, c.message) << c.what;
  }
}

// Pieces are joined in the order of the table, not of the stream: in the complex Word 6 case the
// first piece starts at 517 and the second at 512, so "firstsecond" reads as "secondfirst". Word 6
// offsets are used as they stand, without the flag bit and doubling of Word 97.
TEST(OleRead, WordText) {
  struct Case {
    const char* what;
    Bytes file;
    std::string text;
  } cases[] = {
      {"UTF-16 and 8-bit pieces in table order",
       [] {
         Bytes text = utf16le(u"\u00e9t\u00e9 ");
         append(text, bytes("plain"));
         uint32_t t = kWord97Text;
         // The four UTF-16 characters fill 8 bytes, so the 8-bit piece begins at t + 8. Its offset
         // is doubled and flagged, while the first piece's is plain. Two pieces make a CLX of 33
         // bytes.
         return compound({{"WordDocument", word97(0, text, 0, 33)},
                          {"0Table", clx({{0, 4, t}, {4, 9, 0x40000000u | ((t + 8) << 1)}})}});
       }(),
       "\xC3\xA9t\xC3\xA9 plain"},
      {"two Prc blocks before the Pcdt, and the 1Table",
       [] {
         // The Prc blocks take 6 and 3 bytes (marker, 16-bit size, data), which puts the Pcdt at
         // byte 9. The reader has to step over both by their sizes, the empty one included.
         Bytes c = clx({{0, 5, 0x40000000u | (kWord97Text << 1)}}, {3, 0});
         return compound({{"WordDocument", word97(0x0200, bytes("hello"), 0, static_cast<uint32_t>(c.size()))},
                          {"1Table", c}});
       }(),
       "hello"},
      {"a Pcdt of length 4 is an empty text",
       compound({{"WordDocument", word97(0, {}, 0, 5 + 4)}, {"0Table", clx({})}}), ""},
      {"decreasing positions count as no characters",
       compound({{"WordDocument", word97(0, bytes("abc"), 0, 33)},
                 {"0Table", clx({{0, 3, 0x40000000u | (kWord97Text << 1)}, {3, 1, 0x40000000u | (kWord97Text << 1)}})}}),
       "abc"},
      {"an 8-bit piece whose fc bits say 2048 starts at byte 1024",
       compound({{"WordDocument", word97(0, bytes("\x93quoted\x94"), 0, 21)},
                 {"0Table", clx({{0, 8, 0x40000000u | 2048}})}}),
       "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
      {"Word 6 simple range",
       compound({{"WordDocument", word6(0, bytes("Old\rtext"))}}), "Old\ntext"},
      {"Word 6 with fcMac below fcMin",
       [] {
         auto w = word6(0, bytes("abc"));
         // An end of 100 before the start at 512 means an empty text, not a damaged file.
         put32(w, 28, 100);
         return compound({{"WordDocument", w}});
       }(),
       ""},
      {"complex Word 6: whole fc words as 8-bit starts",
       compound({{"WordDocument", word6(0x0004, bytes("firstsecond"), clx({{0, 6, 517}, {6, 11, 512}}))}}),
       "secondfirst"},
  };
  for (const auto& c : cases) EXPECT_EQ(doc_of(ole::read(c.file)).text, c.text) << c.what;
}

// Symbols Word inserted from a font and text in a face of symbols are read as
// the characters the faces draw; a glyph without a Unicode form keeps its code.
TEST(OleRead, WordSymbols) {
  EXPECT_EQ(doc_of(ole::read(doc_test::word97_symbols())).text,
            "at 160\u00B0C, 5 \u03BCg/mL (measured)\nan angle, \u03B8, with respect to\n\u2713 done \uF0FF\n");
}

// Characters 0x13, 0x14 and 0x15 open a field, separate its code from its result and close it.
// Only results are kept, and a field nested in another's code is dropped with its own result: the
// "b" inside A's code vanishes and "R" remains. An unclosed code swallows what follows, while a
// stray separator and end are simply removed. Cell marks become tabs, and the various breaks
// become newlines.
TEST(OleRead, PlainText) {
  auto plain = [](std::u32string s) { return legacy_doc::plain(legacy_doc::Chars(s.begin(), s.end())); };
  struct Case {
    std::u32string in;
    std::string out;
  } cases[] = {
      {U"a\x07" U"b\x07\x07", "a\tb\t\t"},
      {U"x\x0C" U"y\x0B" U"z\x0D" U"w\x0E" U"v", "x\ny\nz\nw\nv"},
      {U"non\x1E" U"breaking\u00a0space", "non-breaking space"},
      {U"ref\x02\x01!", "ref!"},
      {U"\x13 HYPERLINK \"http://x\" \x14Result\x15.", "Result."},
      {U"\x13 A \x13 B \x14 b \x15 C \x14R\x15", "R"},
      {U"\x13 A \x14R1\x13 B \x14R2\x15\x15", "R1R2"},
      {U"\x14\x15kept", "kept"},
      {U"\x13 open code", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plain(c.in), c.out);
}

// The same apostrophe is byte 0x92 in windows-1252 and 0xD5 in the Macintosh set, so a wrong
// choice of code page shows in the text. Either Macintosh mark overrides the language id, and a
// language without a mapping falls back to windows-1252.
TEST(OleRead, Word6TextInTheCodePageItDeclares) {
  struct Case {
    const char* what;
    uint16_t lid;
    uint8_t envr;
    uint16_t chse;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"Windows, English", 0x0409, 0, 0, "l\x92" "auteur", "l\u2019auteur"},
      {"Macintosh by its environment", 0x0409, 1, 0, "l\xD5" "auteur", "l\u2019auteur"},
      {"Macintosh by its character set", 0x040C, 0, 256, "l\xD5" "auteur", "l\u2019auteur"},
      {"Russian", 0x0419, 0, 0, "\xCC\xE8\xF0", "\u041C\u0438\u0440"},
      {"Polish", 0x0415, 0, 0, "\xA3\xF3" "d\x9F", "\u0141\u00F3d\u017A"},
      {"Greek", 0x0408, 0, 0, "\xE1", "\u03B1"},
      {"an unknown language", 0x0436, 0, 0, "caf\xE9", "caf\u00E9"},
  };
  for (const auto& c : cases) {
    // Simple and complex files keep their text range in different places, so both routes must
    // arrive at the same code page.
    for (bool complex : {false, true}) {
      Bytes w = complex ? word6(0x0004, bytes(c.bytes), clx({{0, static_cast<uint32_t>(c.bytes.size()), 512}}))
                        : word6(0, bytes(c.bytes));
      // These fields lie inside the 512-byte header (language at 6, environment at 18, character
      // set at 20), so writing them moves neither the text nor the piece table.
      put16(w, 6, c.lid);
      w[18] = c.envr;
      put16(w, 20, c.chse);
      EXPECT_EQ(doc_of(ole::read(compound({{"WordDocument", w}}))).text, c.text) << c.what << " complex " << complex;
    }
  }
}

TEST(OleRead, PresentationStreams) {
  // One record: an 8-byte header with type 0x0FA8 (8-bit text) and length 5, both little-endian,
  // then the five characters. The reader ends the text with a newline.
  Bytes atom = {0, 0, 0xA8, 0x0F, 5, 0, 0, 0, 'S', 'l', 'i', 'd', 'e'};
  auto slides = [&](std::vector<Prop> doc_summary) {
    std::vector<std::pair<std::string, Bytes>> s = {{"PowerPoint Document", atom}};
    // The slide count is property 7 of the document summary stream, not of the summary stream that
    // holds Word's page count. A count of 0 is reported as no count at all.
    if (!doc_summary.empty()) s.push_back({kDocSummary, property_set(doc_summary)});
    return compound(s);
  };
  DocText d = doc_of(ole::read(slides({i4(7, 4)})));
  EXPECT_EQ(d.text, "Slide\n");
  EXPECT_EQ(d.pages, 4u);
  EXPECT_FALSE(doc_of(ole::read(slides({}))).pages.has_value());
  EXPECT_FALSE(doc_of(ole::read(slides({i4(7, 0)}))).pages.has_value());

  // The document stream here is readable, yet the presence of EncryptedSummary alone must make the
  // file count as encrypted.
  auto enc = compound({{"EncryptedSummary", bytes("x")}, {"PowerPoint Document", atom}});
  EXPECT_EQ(failure_of(ole::read(enc)).kind, ReadFailure::Kind::Encrypted);
  // Five bytes cannot hold even one 8-byte record header.
  auto short_stream = compound({{"PowerPoint Document", Bytes(5, 0)}});
  EXPECT_EQ(failure_of(ole::read(short_stream)).message, "the PowerPoint file is damaged");
}

}  // namespace

namespace {

// Code pages without an entry of their own, such as 437, fall back to windows-1252. So does 1200
// here, which means UTF-16 strings must be handled before this lookup, as the title test with code
// page 1200 requires.
TEST(OleRead, CodePageEncodings) {
  struct Case {
    uint16_t cp;
    std::string_view name;
  } cases[] = {
      {874, "windows-874"}, {932, "Shift_JIS"},   {936, "GBK"},          {949, "EUC-KR"},     {950, "Big5"},
      {1250, "windows-1250"}, {1258, "windows-1258"}, {10000, "macintosh"}, {20866, "KOI8-R"},
      {28591, "windows-1252"}, {65001, "UTF-8"},  {1200, "windows-1252"}, {437, "windows-1252"},
  };
  for (const auto& c : cases) EXPECT_EQ(tavix_extract::ole::encoding(c.cp).name(), c.name) << c.cp;
  // The odd fifth byte is half a code unit and is dropped.
  EXPECT_EQ(tavix_extract::ole::utf16(office_test::Bytes{'O', 0, 'k', 0, 'x'}), "Ok");
}

}  // namespace
