/*
 * Builds small PDFs in memory, or loads fixture files, and checks the text, title and page counts
 * read from them. Two entry points are covered: tavix_pdf::extract, which reports failed pages and
 * a PdfError, and tavix_extract::pdf::read, which returns either a DocText or a ReadFailure.
 * Hand-built files with pages reserve the numbers of the catalog and page tree first, because
 * pages name their parent before the parent can list them; those two bodies are set last. The
 * helpers record a failed expectation and return an empty value, so a test goes on to its other
 * checks.
 */
#include "pdf/extract.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "pdf/pdf_reader.hpp"
#include "pdf_builder.hpp"
#include "tests/support/late_work.hpp"

namespace {

using tavix_extract::DocText;
using tavix_extract::ReadFailure;
using tavix_pdf::Limits;
using tavix_pdf::PdfError;
using tavix_pdf::PdfText;
using tavix_pdf_test::bytes_of;
using tavix_pdf_test::PdfBuilder;
using tavix_pdf_test::ref;
using tavix_pdf_test::SimpleDoc;

const char* kFontRes = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";

// Uses /F1, which a page must find in its own resources or inherit, as from kFontRes. The text
// goes in unescaped, so it must hold no backslash or unbalanced parenthesis.
std::string page_text(const char* text) { return std::string("BT /F1 12 Tf 72 700 Td (") + text + ") Tj ET"; }

std::vector<uint8_t> fixture(const std::string& name) {
  std::ifstream in(std::string(TAVIX_FIXTURES) + "/pdf/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

PdfText must_extract(const std::string& pdf, const Limits& limits = Limits{}) {
  auto r = tavix_pdf::extract(bytes_of(pdf), limits);
  // EXPECT and not ASSERT, because a fatal assertion can stand only in a function that returns
  // void.
  EXPECT_TRUE(r.ok());
  return r ? r.value() : PdfText{};
}

TEST(PdfExtract, JoinsPagesAndReadsTheTitle) {
  SimpleDoc d;
  int info = d.b.add("<< /Title (  My Report \n) >>");
  auto pdf = d.build({page_text("first page"), page_text("second page")}, kFontRes, "/Info " + ref(info));
  auto t = must_extract(pdf);
  EXPECT_EQ(t.text, "first page\nsecond page");
  EXPECT_EQ(t.title, "My Report");
  EXPECT_EQ(t.pages, 2u);
  EXPECT_EQ(t.failed_pages, 0u);
}

// FEFF marks big-endian UTF-16; 00E9 then becomes the two UTF-8 bytes C3 A9. A title counts only
// when it is a string with more than spaces, in a dictionary that the trailer names by reference.
TEST(PdfExtract, TitleRules) {
  struct Case {
    const char* what;
    std::string info_object;  // empty: Info written directly
    std::string trailer;
    std::optional<std::string> expected;
  } cases[] = {
      {"utf-16 with a mark", "<< /Title <FEFF004F006B00E9> >>", "", "Ok\xC3\xA9"},
      {"only spaces", "<< /Title (   ) >>", "", std::nullopt},
      {"not a string", "<< /Title /Name >>", "", std::nullopt},
      {"no title", "<< /Author (x) >>", "", std::nullopt},
      {"direct Info", "", "/Info << /Title (Direct) >>", std::nullopt},
      {"Info not a dictionary", "(text)", "", std::nullopt},
  };
  for (auto& c : cases) {
    SimpleDoc d;
    std::string trailer = c.trailer;
    if (!c.info_object.empty()) trailer = "/Info " + ref(d.b.add(c.info_object));
    auto t = must_extract(d.build({page_text("x")}, kFontRes, trailer));
    EXPECT_EQ(t.title, c.expected) << c.what;
  }
}

TEST(PdfExtract, FailedPagesKeepTheirPlace) {
  // The middle page's content cannot be decoded.
  PdfBuilder b;
  int catalog = b.reserve(), pages = b.reserve();
  int c1 = b.add_stream(page_text("one"));
  // The eight bytes match /Length, so the stream is found and only its decoding fails.
  int c2 = b.add("<< /Length 8 /Filter /FlateDecode >>\nstream\nnotflate\nendstream");
  int c3 = b.add_stream(page_text("three"));
  std::string kids;
  for (int c : {c1, c2, c3})
    kids += ref(b.add("<< /Type /Page /Parent " + ref(pages) + " /Contents " + ref(c) + " >>")) + " ";
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
  b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count 3 /Resources " + kFontRes + " >>");
  auto t = must_extract(b.build(catalog));
  // The failed page gives an empty text between two separators: one, newline, nothing, newline,
  // three.
  EXPECT_EQ(t.text, "one\n\nthree");
  EXPECT_EQ(t.failed_pages, 1u);
  EXPECT_EQ(t.pages, 3u);
}

TEST(PdfExtract, SpentBudgetFailsEveryPageNotStarted) {
  SimpleDoc d;
  auto pdf = d.build({page_text("a"), page_text("b"), page_text("c")}, kFontRes);
  Limits none;
  // Zero time is spent before the first page starts; three empty pages then leave just their two
  // separators, and the call still succeeds.
  none.time_budget = std::chrono::nanoseconds(0);
  auto t = must_extract(pdf, none);
  EXPECT_EQ(t.text, "\n\n");
  EXPECT_EQ(t.failed_pages, 3u);
  EXPECT_EQ(t.pages, 3u);
}

TEST(PdfReader, LateReadEndsSoonAfterTheDeadline) {
  // Pages that share one content stream of a million operators, then a word.
  auto file = [](int count) {
    PdfBuilder b;
    std::string drawing;
    // Each line is 11 bytes, so the drawing is about 11 MB; the pages share it, so forty pages do
    // not make the file forty times as large.
    for (int i = 0; i < 1000000; ++i) drawing += "1 2 3 4 re\n";
    int content = b.add_stream(drawing + page_text("end"));
    int catalog = b.reserve(), pages = b.reserve();
    std::string kids;
    for (int i = 0; i < count; ++i)
      kids += ref(b.add("<< /Type /Page /Parent " + ref(pages) + " /Contents " + ref(content) + " >>")) + " ";
    b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " /Resources " +
                     kFontRes + " >>");
    return b.build(catalog);
  };
  auto text = [](const std::string& pdf) {
    auto r = tavix_extract::pdf::read(bytes_of(pdf));
    const auto* t = std::get_if<DocText>(&r);
    // A failed read gives an empty string, in which the word is not found, just as in a read cut
    // short.
    return t ? t->text : std::string();
  };
  // Without this check the last one would also pass for a reader that never finds the word.
  ASSERT_NE(text(file(1)).find("end"), std::string::npos);  // unstopped, a page reaches its word
  // Read once its wait has ended, none of forty pages gets to its word.
  const std::string forty = file(40);
  const std::string late = late_work::after_the_deadline("tavix-pdf-test", [text, forty] { return text(forty); });
  EXPECT_EQ(late.find("end"), std::string::npos) << "the reader ran on after its waiter had gone";
}

TEST(PdfExtract, CompositeFontsWithoutToUnicodeGiveTheirText) {
  // A Japanese line in a font of the Adobe-Japan1 collection (no font
  // program), and a Polish line in an embedded TrueType font; neither has a
  // ToUnicode map.
  PdfBuilder b;
  int japan = b.add(
      "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /90ms-RKSJ-H /DescendantFonts [<< /Type "
      "/Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(Japan1) /Supplement 2 >> >>] >>");
  // Maps characters to glyph numbers. With Identity-H the two-byte codes are those numbers, so
  // 0001 is glyph 1 and leads back to Z, 0003 to U+017C.
  int program = b.add_stream(tavix_pdf_test::sfnt_with_cmap(
      {{U'Z', 1}, {U'a', 2}, {U'\u017C', 3}, {U'\u00F3', 4}, {U'\u0142', 5}, {U'\u0107', 6}, {U' ', 7}}, false));
  int polish = b.add(
      "<< /Type /Font /Subtype /Type0 /BaseFont /Sans /Encoding /Identity-H /DescendantFonts [<< /Type /Font "
      "/Subtype /CIDFontType2 /BaseFont /Sans /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
      "/Supplement 0 >> /DW 500 /FontDescriptor << /Type /FontDescriptor /FontName /Sans /FontFile2 " +
      ref(program) + " >> >>] >>");
  // Code 93FA is one character, U+65E5, in the Shift-JIS encoding of font J. The second line
  // stands 20 units lower, at 680 against 700, and so comes out after a line break.
  int content = b.add_stream(
      "BT /J 12 Tf 72 700 Td <93FA967B8CEA> Tj ET BT /P 12 Tf 72 680 Td <0001000200030004000500060007000100020003> "
      "Tj ET");
  int catalog = b.reserve(), pages = b.reserve();
  int page = b.add("<< /Type /Page /Parent " + ref(pages) + " /Contents " + ref(content) +
                   " /Resources << /Font << /J " + ref(japan) + " /P " + ref(polish) + " >> >> >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
  b.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
  const std::string pdf = b.build(catalog);
  // Makes sure that the builder added no such map, which would let the test pass for the wrong
  // reason.
  ASSERT_EQ(pdf.find("/ToUnicode"), std::string::npos);
  auto t = must_extract(pdf);
  EXPECT_EQ(t.text, "\u65E5\u672C\u8A9E\nZa\u017C\u00F3\u0142\u0107 Za\u017C");
}

TEST(PdfExtract, EmptyPageTree) {
  PdfBuilder b;
  int catalog = b.reserve(), pages = b.add("<< /Type /Pages /Kids [] /Count 0 >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
  auto pdf = b.build(catalog);
  auto t = must_extract(pdf);
  EXPECT_EQ(t.text, "");
  EXPECT_EQ(t.pages, 0u);
  EXPECT_EQ(t.failed_pages, 0u);
  // No pages is a success with empty text, unlike a file whose pages all failed.
  auto r = tavix_extract::pdf::read(bytes_of(pdf));
  ASSERT_TRUE(std::holds_alternative<DocText>(r));
  EXPECT_EQ(std::get<DocText>(r).pages, 0u);
}

TEST(PdfExtract, NotAPdfIsDamaged) {
  // No header, a header with nothing usable after it, and no bytes at all give the same error.
  for (std::string junk : {std::string("hello world"), std::string("%PDF-1.4\ngarbage"), std::string()}) {
    auto r = tavix_pdf::extract(bytes_of(junk), Limits{});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, PdfError::Kind::Damaged);
    EXPECT_EQ(r.error().message, "the PDF is damaged and could not be opened");
  }
}

TEST(PdfExtract, GuardedContainsFaults) {
  // guarded() hands back the value of the call, or an empty result if it threw.
  auto v = tavix_pdf::guarded([] { return 7; });
  EXPECT_EQ(v, 7);
  auto f = tavix_pdf::guarded([]() -> int { throw std::out_of_range("index"); });
  EXPECT_FALSE(f.has_value());
  auto g = tavix_pdf::guarded([]() -> int { return std::vector<int>{}.at(3); });
  EXPECT_FALSE(g.has_value());
}

// Falls back to a default failure, because std::get on the other alternative would throw
// std::bad_variant_access.
ReadFailure failure_of(const tavix_extract::ReadResult& r) {
  EXPECT_TRUE(std::holds_alternative<ReadFailure>(r));
  return std::holds_alternative<ReadFailure>(r) ? std::get<ReadFailure>(r) : ReadFailure{};
}

TEST(PdfReader, EveryPageFailedIsUnreadableText) {
  PdfBuilder b;
  int catalog = b.reserve(), pages = b.reserve();
  int c = b.add("<< /Length 8 /Filter /FlateDecode >>\nstream\nnotflate\nendstream");
  int page = b.add("<< /Type /Page /Parent " + ref(pages) + " /Contents " + ref(c) + " >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
  b.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
  // One failed page among several still leaves a text; with no page read, the result is a failure
  // whose message differs from that of a file that cannot be opened.
  auto f = failure_of(tavix_extract::pdf::read(bytes_of(b.build(catalog))));
  EXPECT_EQ(f.kind, ReadFailure::Kind::Corrupt);
  EXPECT_EQ(f.message, "the PDF's text could not be read");
}

// Fixtures written by tests/fixtures/pdf/make_fixtures.py with qpdf.
TEST(PdfReader, ReadsQpdfVariantsOfOneDocument) {
  const std::string expected =
      "Hello fixture world\nsecond line of the first page\ncomposite text\ntext inside a form";
  for (const char* name : {"plain.pdf", "objstreams.pdf", "aes256_empty_user.pdf", "broken_xref.pdf"}) {
    auto bytes = fixture(name);
    auto r = tavix_extract::pdf::read(bytes);
    ASSERT_TRUE(std::holds_alternative<DocText>(r)) << name;
    auto& doc = std::get<DocText>(r);
    EXPECT_EQ(doc.text, expected) << name;
    EXPECT_EQ(doc.title, "Fixture Title") << name;
    EXPECT_EQ(doc.pages, 3u) << name;
  }
}

TEST(PdfReader, ReadsALibreOfficeDocument) {
  auto bytes = fixture("libreoffice.pdf");
  auto r = tavix_extract::pdf::read(bytes);
  ASSERT_TRUE(std::holds_alternative<DocText>(r));
  auto& doc = std::get<DocText>(r);
  EXPECT_EQ(doc.pages, 1u);
  // Line breaks made by wrapping stay as single newlines, and the empty line between paragraphs is
  // kept.
  EXPECT_EQ(doc.text,
            "Tavix fixture written by LibreOffice\n\n"
            "Caf\u00e9, na\u00efve fa\u00e7ade and \u00c6r\u00f8sk\u00f8bing: accented words survive extraction.\n"
            "Quotation \u201cmarks\u201d and the dash \u2013 between words.\n\n"
            "A second paragraph after an empty line, long enough to wrap around the right\n"
            "margin of the page so that the layout has to join several lines of one\n"
            "paragraph.");
}

TEST(PdfReader, LockedAndDamagedFixtures) {
  auto locked = fixture("password.pdf");
  // A file that needs a password is told apart from a damaged one by its kind.
  EXPECT_EQ(failure_of(tavix_extract::pdf::read(locked)).kind, ReadFailure::Kind::Encrypted);

  auto truncated = fixture("truncated.pdf");
  auto f = failure_of(tavix_extract::pdf::read(truncated));
  EXPECT_EQ(f.kind, ReadFailure::Kind::Corrupt);
  EXPECT_EQ(f.message, "the PDF is damaged and could not be opened");
}

TEST(PdfReader, UnsupportedEncryptionCountsAsEncrypted) {
  SimpleDoc d;
  PdfBuilder& b = d.b;
  // A handler name the reader does not know: the file is reported as locked, not as damaged.
  int enc = b.add("<< /Filter /SomeVendorLock /V 9 /R 9 /Length 128 >>");
  auto pdf = d.build({page_text("hidden")}, kFontRes, "/Encrypt " + ref(enc) + " /ID [<00112233> <00112233>]");
  EXPECT_EQ(failure_of(tavix_extract::pdf::read(bytes_of(pdf))).kind, ReadFailure::Kind::Encrypted);
}

}  // namespace
