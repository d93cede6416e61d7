#include "pdf/page.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pdf/document.hpp"
#include "pdf_builder.hpp"

namespace {

using tavix_pdf::Document;
using tavix_pdf::Limits;
using tavix_pdf::page::Run;
using tavix_pdf_test::bytes_of;
using tavix_pdf_test::PdfBuilder;
using tavix_pdf_test::ref;

// Every glyph of /F1 is 500 units wide, so a character at size 12 is 6 wide.
const char* kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                    "/FirstChar 0 /Widths [" 
                    "500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 "
                    "500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 "
                    "500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 "
                    "500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 "
                    "500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 "
                    "500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 "
                    "500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 "
                    "500 500 500 500 500 500 500 500 500 500 500 500 500 500 500 500] >>";

struct PageResult {
  std::vector<Run> runs;
  std::string message;
};

// One page with `content`, the font /F1 and extra resources and objects.
class OnePage {
 public:
  PdfBuilder b;
  int font = b.add(kFont);
  std::string extra_resources;

  PageResult run(const std::string& content, const Limits& limits = Limits{}) {
    int catalog = b.reserve(), pages = b.reserve();
    int c = b.add_stream(content);
    int page = b.add("<< /Type /Page /Parent " + ref(pages) + " /Contents " + ref(c) +
                     " /Resources << /Font << /F1 " + ref(font) + " >> " + extra_resources + " >> >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    pdf = b.build(catalog);
    return run_built(limits);
  }

  PageResult run_built(const Limits& limits = Limits{}) {
    auto doc = Document::open(bytes_of(pdf));
    EXPECT_TRUE(doc.ok());
    if (!doc) return {};
    auto ids = (*doc)->pages();
    EXPECT_EQ(ids.size(), 1u);
    auto r = tavix_pdf::page::page_runs(**doc, ids.at(0), limits);
    if (!r) return {{}, r.error()};
    return {std::move(r.value()), ""};
  }

  std::string pdf;
};

std::string texts(const std::vector<Run>& runs) {
  std::string s;
  for (auto& r : runs) s += (s.empty() ? "" : "|") + r.text;
  return s;
}

TEST(PageInterpreter, PlacesShownStrings) {
  OnePage p;
  auto r = p.run("BT /F1 12 Tf 72 700 Td (Hello) Tj ET");
  ASSERT_EQ(r.runs.size(), 1u) << r.message;
  EXPECT_EQ(r.runs[0].text, "Hello");
  EXPECT_DOUBLE_EQ(r.runs[0].x, 72);
  EXPECT_DOUBLE_EQ(r.runs[0].y, 700);
  EXPECT_DOUBLE_EQ(r.runs[0].size, 12);
  EXPECT_DOUBLE_EQ(r.runs[0].width, 30);
}

struct XCase {
  const char* what;
  const char* content;
  const char* texts;
  std::vector<double> xs;  // x of each run
};

TEST(PageInterpreter, TextStateOperators) {
  const XCase cases[] = {
      {"text before any font moves nothing", "BT 72 700 Td (xx) Tj /F1 12 Tf (A) Tj ET", "A", {72}},
      {"unknown font shows nothing until the next Tf",
       "BT /F1 12 Tf 10 0 Td /F9 12 Tf (xx) Tj (yy) Tj /F1 12 Tf (B) Tj ET", "B", {10}},
      {"advance moves the next string", "BT /F1 12 Tf (AB) Tj (C) Tj ET", "AB|C", {0, 12}},
      {"TJ adjustment", "BT /F1 10 Tf 72 0 Td [(A) -500 (B)] TJ ET", "A|B", {72, 82}},
      {"Tz halves advances", "BT /F1 10 Tf 50 Tz (AB) Tj (C) Tj ET", "AB|C", {0, 5}},
      {"char spacing", "BT /F1 10 Tf 2 Tc (AB) Tj (C) Tj ET", "AB|C", {0, 14}},
      {"word spacing follows a decoded space", "BT /F1 10 Tf 4 Tw (a b) Tj (C) Tj ET", "a b|C", {0, 19}},
      {"word spacing ignores other glyphs", "BT /F1 10 Tf 4 Tw (ab) Tj (C) Tj ET", "ab|C", {0, 10}},
      {"TD sets leading for T*", "BT /F1 10 Tf 5 20 TD (A) Tj T* (B) Tj ET", "A|B", {5, 5}},
      {"Tm replaces both matrices", "BT /F1 10 Tf 1 0 0 1 40 50 Tm (A) Tj 0 0 Td (B) Tj ET", "A|B", {40, 40}},
      {"cm scales", "2 0 0 2 10 0 cm BT /F1 10 Tf 5 0 Td (A) Tj ET", "A", {20}},
      {"q and Q restore the matrix",
       "q 1 0 0 1 100 0 cm Q BT /F1 10 Tf (A) Tj ET", "A", {0}},
      {"malformed operands are ignored",
       "BT /F1 10 Tf 1 0 0 1 cm (x) 5 Td /F1 Tf 1.2.3 Tj 7 0 Td (A) Tj ET", "A", {7}},
      {"quote operators", "BT /F1 10 Tf 12 TL 0 100 Td (A) ' 1 2 (B) \" ET", "A|B", {0, 0}},
  };
  for (const auto& c : cases) {
    OnePage p;
    auto r = p.run(c.content);
    EXPECT_EQ(texts(r.runs), c.texts) << c.what << " " << r.message;
    ASSERT_EQ(r.runs.size(), c.xs.size()) << c.what;
    for (size_t i = 0; i < c.xs.size(); ++i) EXPECT_NEAR(r.runs[i].x, c.xs[i], 1e-9) << c.what << " run " << i;
  }
}

TEST(PageInterpreter, RiseLeadingAndQuotesMoveTheBaseline) {
  OnePage p;
  auto r = p.run("BT /F1 10 Tf 3 Ts 0 700 Td (A) Tj ET");
  ASSERT_EQ(r.runs.size(), 1u);
  EXPECT_DOUBLE_EQ(r.runs[0].y, 703);

  OnePage q;
  r = q.run("BT /F1 10 Tf 12 TL 0 100 Td (A) ' (B) ' ET");
  ASSERT_EQ(r.runs.size(), 2u);
  EXPECT_DOUBLE_EQ(r.runs[0].y, 88);
  EXPECT_DOUBLE_EQ(r.runs[1].y, 76);
}

TEST(PageInterpreter, ReplacementTextStandsForTheMarkedString) {
  OnePage p;
  auto r = p.run("BT /F1 10 Tf 72 700 Td /Span << /ActualText (fi) >> BDC (XY) Tj EMC (Z) Tj ET");
  ASSERT_EQ(texts(r.runs), "fi|Z");
  EXPECT_DOUBLE_EQ(r.runs[0].x, 72);
  EXPECT_DOUBLE_EQ(r.runs[0].y, 700);
  EXPECT_DOUBLE_EQ(r.runs[0].width, 10);
  EXPECT_DOUBLE_EQ(r.runs[0].size, 10);

  OnePage nested;
  r = nested.run(
      "BT /F1 10 Tf /Span << /ActualText <FEFF00410042> >> BDC /Span << /ActualText (C) >> BDC (X) Tj EMC "
      "/P BMC (Y) Tj EMC EMC ET");
  EXPECT_EQ(texts(r.runs), "AB");

  OnePage empty;
  r = empty.run("BT /F1 10 Tf /Span << /ActualText () >> BDC (X) Tj EMC EMC EMC (Z) Tj ET");
  EXPECT_EQ(texts(r.runs), "Z");
}

TEST(PageInterpreter, FormsRunWithTheirMatrixAndNeverInsideThemselves) {
  OnePage p;
  int self = p.b.reserve();
  p.b.set_stream(self, "BT /F1 10 Tf (S) Tj ET /Me Do",
                 "/Type /XObject /Subtype /Form /Resources << /XObject << /Me " + ref(self) + " >> >>");
  int scaled = p.b.add_stream("BT /F1 10 Tf (M) Tj ET",
                              "/Subtype /Form /Matrix [1 0 0 1 /skip 50 60]");
  int not_form = p.b.add_stream("BT /F1 10 Tf (N) Tj ET", "/Subtype /Image");
  p.extra_resources = "/XObject << /Me " + ref(self) + " /Sc " + ref(scaled) + " /Im " + ref(not_form) + " >>";
  auto r = p.run("/Me Do /Sc Do /Im Do /Missing Do 5 Do");
  ASSERT_EQ(texts(r.runs), "S|M") << r.message;
  EXPECT_DOUBLE_EQ(r.runs[1].x, 50);
  EXPECT_DOUBLE_EQ(r.runs[1].y, 60);
}

TEST(PageInterpreter, FormsNestEightDeep) {
  for (int levels : {8, 9}) {
    OnePage p;
    // Form i draws its letter and then form i+1.
    std::vector<int> ids(static_cast<size_t>(levels));
    for (auto& id : ids) id = p.b.reserve();
    for (int i = 0; i < levels; ++i) {
      std::string content = "BT /F1 10 Tf " + std::to_string(i * 10) + " 0 Td (" + std::string(1, char('a' + i)) + ") Tj ET";
      std::string res;
      if (i + 1 < levels) {
        content += " /Next Do";
        res = "/Resources << /XObject << /Next " + ref(ids[static_cast<size_t>(i + 1)]) + " >> >>";
      }
      p.b.set_stream(ids[static_cast<size_t>(i)], content, "/Subtype /Form " + res);
    }
    p.extra_resources = "/XObject << /First " + ref(ids[0]) + " >>";
    auto r = p.run("/First Do");
    EXPECT_EQ(texts(r.runs), "a|b|c|d|e|f|g|h") << levels;
  }
}

TEST(PageInterpreter, FormRestoresTheStateItChanged) {
  OnePage p;
  std::string many_q;
  for (int i = 0; i < 300; ++i) many_q += "q 1 0 0 1 1 0 cm ";
  int form = p.b.add_stream(many_q + "BT /F2 30 Tf ET", "/Subtype /Form");
  p.extra_resources = "/XObject << /Fm " + ref(form) + " >>";
  auto r = p.run("1 0 0 1 50 0 cm q 1 0 0 1 100 0 cm /Fm Do Q BT /F1 10 Tf (A) Tj ET");
  ASSERT_EQ(r.runs.size(), 1u) << r.message;
  EXPECT_DOUBLE_EQ(r.runs[0].x, 50);
  EXPECT_DOUBLE_EQ(r.runs[0].size, 10);
}

const std::string kTooManyMessage = "the page has more drawing commands than Tavix reads";

TEST(PageInterpreter, OperatorAndSizeLimitsRefuseThePage) {
  const std::string& kTooMany = kTooManyMessage;
  Limits small;
  small.max_ops = 5;
  {
    OnePage p;
    EXPECT_EQ(p.run("q Q q Q q", small).message, kTooMany);
    OnePage fits;
    EXPECT_EQ(fits.run("q Q q Q", small).message, "");
  }
  {
    // Four page operators plus a form that brings the total past the cap.
    OnePage p;
    int form = p.b.add_stream("q Q", "/Subtype /Form");
    p.extra_resources = "/XObject << /Fm " + ref(form) + " >>";
    EXPECT_EQ(p.run("q Q /Fm Do /Fm Do", small).message, kTooMany);
  }
  Limits tight;
  tight.max_content = 20;
  {
    // What is held at once is one token, not the content.
    OnePage p;
    EXPECT_EQ(p.run("BT /F1 10 Tf (A) Tj (B) Tj (C) Tj (D) Tj ET", tight).message, "");
    OnePage over;
    EXPECT_EQ(over.run("BT /F1 10 Tf (" + std::string(30, 'x') + ") Tj", tight).message, "the page is too big");
    // A text array is one token too, whatever its items.
    const std::string one_long_string = "(" + std::string(30, 'x') + ")";
    for (const std::string& items : {one_long_string, std::string("1 -2 .5 <41> (B) 3 4 5 6 7 8 9 ")}) {
      OnePage array;
      EXPECT_EQ(array.run("BT /F1 10 Tf [" + items + "] TJ", tight).message, "the page is too big") << items;
    }
    OnePage form;
    int f = form.b.add_stream("(" + std::string(30, 'x') + ") Tj", "/Subtype /Form");
    form.extra_resources = "/XObject << /Fm " + ref(f) + " >>";
    EXPECT_EQ(form.run("/Fm Do", tight).message, kTooMany);
  }
}

TEST(PageInterpreter, HugeCompressedContentStopsAtTheCap) {
  OnePage p;
  Limits limits;
  limits.max_stream = 1 << 20;
  // 64 MiB of spaces squeeze into about 64 KiB.
  auto r = p.run(std::string(64u << 20, ' '), limits);
  EXPECT_EQ(r.message, "the page is too big");
  // Forms count towards the same total.
  OnePage f;
  int form = f.b.add_stream(std::string(600u << 10, ' '), "/Subtype /Form");
  f.extra_resources = "/XObject << /Fm " + ref(form) + " >>";
  EXPECT_EQ(f.run("/Fm Do /Fm Do", limits).message, kTooManyMessage);
}

TEST(PageInterpreter, ContentFarBeyondWhatIsHeldKeepsItsText) {
  // A drawing many times larger than what a page may hold at once, with one
  // line of text in the middle and one at the end.
  std::string drawing;
  for (int i = 0; drawing.size() < (2u << 20); ++i)
    drawing += std::to_string(i % 500) + ".25 " + std::to_string(i % 700) + ".5 m 10 20 l S\n";
  OnePage p;
  Limits limits;
  limits.max_content = 64 << 10;
  auto r = p.run("q " + drawing + " Q BT /F1 12 Tf 72 700 Td (Middle) Tj ET " + drawing +
                     "BT /F1 12 Tf 72 600 Td (Last line) Tj ET",
                 limits);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(texts(r.runs), "Middle|Last line");
}

TEST(PageInterpreter, TokensSplitAcrossDecodedPiecesAndStreams) {
  // Every token kind cut at every place: a content array of two streams
  // whose split falls inside a token, and pieces as small as the decoder
  // hands out. The page reads as if it were one stream.
  const std::string content =
      "BT /F1 12 Tf 72 700 Td [(Hel) -20 <6C6F>] TJ 0 -14 Td (W\\(o\\)rld) Tj "
      "q BI /W 1 /H 1 ID xxEI EI Q % a comment\n<< /K [1 2] >> BDC (!) Tj EMC ET";
  OnePage whole;
  auto expected = whole.run(content);
  ASSERT_EQ(texts(expected.runs), "Hel|lo|W(o)rld|!");
  for (size_t cut = 1; cut < content.size(); cut += 3) {
    OnePage p;
    int catalog = p.b.reserve(), pages = p.b.reserve();
    int c1 = p.b.add_stream(content.substr(0, cut), "", false);
    int c2 = p.b.add_stream(content.substr(cut), "", cut % 2 == 0);
    int page = p.b.add("<< /Type /Page /Parent " + ref(pages) + " /Contents [" + ref(c1) + " " + ref(c2) +
                       "] /Resources << /Font << /F1 " + ref(p.font) + " >> >> >>");
    p.b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
    p.b.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    p.pdf = p.b.build(catalog);
    auto r = p.run_built();
    // A cut inside a token makes two tokens, as the streams are joined by a
    // line feed; only cuts between tokens must read the same.
    if (r.message.empty() && texts(r.runs) == texts(expected.runs)) continue;
    const char c = content[cut - 1], d = content[cut];
    const bool between = c == ' ' || d == ' ';
    EXPECT_FALSE(between) << "cut at " << cut << ": " << texts(r.runs) << " " << r.message;
  }
}

TEST(PageInterpreter, FontsAndFormsReadWhileTheContentIsDecoded) {
  // The page's stream is long, and a font and a form are first loaded in
  // its middle: the rest of the page still reads.
  OnePage p;
  int tounicode = p.b.add_stream(
      "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <41> <0042> endbfchar");
  int font2 = p.b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /ToUnicode " + ref(tounicode) + " >>");
  int form = p.b.add_stream(std::string(50000, ' ') + "BT /F2 12 Tf 72 500 Td (A) Tj ET",
                            "/Subtype /Form /Resources << /Font << /F2 " + ref(font2) + " >> >>");
  p.extra_resources = "/XObject << /Fm " + ref(form) + " >>";
  std::string filler;
  for (int i = 0; filler.size() < 200000; ++i) filler += std::to_string(i) + " 0 m ";
  auto r = p.run("BT /F1 12 Tf 72 700 Td (One) Tj ET " + filler + " /Fm Do " + filler +
                 " BT /F1 12 Tf 72 400 Td (Two) Tj ET");
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(texts(r.runs), "One|B|Two");
}

TEST(PageInterpreter, APageOfMoreFontsThanAreKeptReadsEachRight) {
  // Font i shows "A" as the letter i % 26; past the fonts kept, the first
  // ones are loaded again when named again.
  OnePage p;
  std::string fonts, content = "BT ", want;
  const int n = static_cast<int>(tavix_pdf::page::kMaxKeptFonts) + 44;
  auto letter = [](int i) { return std::string(1, static_cast<char>('a' + i % 26)); };
  for (int i = 0; i < n; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", 'a' + i % 26);
    int map = p.b.add_stream("1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <41> <" +
                             std::string(hex) + "> endbfchar");
    int f = p.b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /ToUnicode " + ref(map) + " >>");
    fonts += "/G" + std::to_string(i) + " " + ref(f) + " ";
  }
  for (int i : {0, 1, 2}) {
    for (int k = 0; k < n; ++k) {
      const int at = i == 0 ? k : (i == 1 ? n - 1 - k : (k * 7) % n);
      content += "/G" + std::to_string(at) + " 12 Tf 0 -20 Td (A) Tj ";
      want += (want.empty() ? "" : "|") + letter(at);
    }
  }
  // The page's own resources name /F1, so the fonts come through a form.
  int form = p.b.add_stream(content + "ET", "/Subtype /Form /Resources << /Font << " + fonts + ">> >>");
  p.extra_resources = "/XObject << /Fm " + ref(form) + " >>";
  auto r = p.run("/Fm Do");
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(texts(r.runs), want);
}

TEST(PageInterpreter, GlyphDrawnAgainOverItselfCountsOnce) {
  // Every glyph of /F1 is 6 wide at size 12: a second drawing 0.4 to the
  // right is the same glyph made bold, one 6 to the right the next letter.
  auto at = [](double x, double y, const char* s) {
    return "1 0 0 1 " + std::to_string(x) + " " + std::to_string(y) + " Tm (" + s + ") Tj ";
  };
  struct Case {
    std::string content;
    const char* expected;
  };
  const Case cases[] = {
      // Letter by letter, each drawn twice.
      {at(72, 700, "M") + at(72.4, 700, "M") + at(78, 700, "u") + at(78.4, 700, "u") + at(84, 700, "n") +
           at(84.4, 700.2, "n"),
       "M|u|n"},
      // A word drawn again a little lower and to the right, and three times.
      {at(72, 700, "Municipal") + at(72.5, 699.7, "Municipal") + at(72.9, 699.5, "Municipal"), "Municipal"},
      // Doubled letters of a word and the same word on the next line stay.
      {at(72, 700, "all") + at(72, 686, "all") + at(90, 700, "l"), "all|all|l"},
      // Another letter over a glyph is kept.
      {at(72, 700, "o") + at(72.2, 700, "/"), "o|/"},
  };
  for (const auto& c : cases) {
    OnePage p;
    auto r = p.run("BT /F1 12 Tf " + c.content + "ET");
    EXPECT_EQ(texts(r.runs), c.expected) << c.content;
  }
  // A kept part of a string starts where its first kept glyph does.
  OnePage p;
  auto r = p.run("BT /F1 12 Tf " + at(72, 700, "ab") + at(72.3, 700, "abc") + "ET");
  ASSERT_EQ(texts(r.runs), "ab|c");
  EXPECT_NEAR(r.runs[1].x, 84.3, 1e-9);
  EXPECT_NEAR(r.runs[1].width, 6, 1e-9);
}

TEST(PageInterpreter, UnreadableContent) {
  OnePage p;
  int catalog = p.b.reserve(), pages = p.b.reserve();
  int bad = p.b.add("<< /Length 8 /Filter /FlateDecode >>\nstream\nnotflate\nendstream");
  int page = p.b.add("<< /Type /Page /Parent " + ref(pages) + " /Contents " + ref(bad) + " >>");
  p.b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
  p.b.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
  p.pdf = p.b.build(catalog);
  EXPECT_EQ(p.run_built().message, "the page's content could not be read");

  OnePage unknown;
  int catalog2 = unknown.b.reserve(), pages2 = unknown.b.reserve();
  int c = unknown.b.add("<< /Length 3 /Filter /JBIG2Decode >>\nstream\nabc\nendstream");
  int page2 = unknown.b.add("<< /Type /Page /Parent " + ref(pages2) + " /Contents [" + ref(c) + "] >>");
  unknown.b.set(catalog2, "<< /Type /Catalog /Pages " + ref(pages2) + " >>");
  unknown.b.set(pages2, "<< /Type /Pages /Kids [" + ref(page2) + "] /Count 1 >>");
  unknown.pdf = unknown.b.build(catalog2);
  EXPECT_EQ(unknown.run_built().message, "the page's content could not be read");
}

TEST(PageInterpreter, ResourcesComeFromThePageAndEveryAncestor) {
  // The fonts sit on two levels of the page tree: an indirect dictionary on
  // the root and a direct one on the intermediate node.
  PdfBuilder b;
  int f1 = b.add(kFont), f2 = b.add(kFont);
  int catalog = b.reserve(), root = b.reserve(), mid = b.reserve();
  int res = b.add("<< /Font << /Root " + ref(f1) + " >> >>");
  int c = b.add_stream("BT /Root 10 Tf (A) Tj /Mid 10 Tf (B) Tj /Own 10 Tf (C) Tj ET");
  int page = b.add("<< /Type /Page /Parent " + ref(mid) + " /Contents " + ref(c) +
                   " /Resources << /Font << /Own " + ref(f2) + " >> >> >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(root) + " >>");
  b.set(root, "<< /Type /Pages /Kids [" + ref(mid) + "] /Count 1 /Resources " + ref(res) + " >>");
  b.set(mid, "<< /Type /Pages /Parent " + ref(root) + " /Kids [" + ref(page) + "] /Count 1 /Resources << /Font << /Mid " +
                 ref(f1) + " >> >> >>");
  OnePage p;
  p.pdf = b.build(catalog);
  EXPECT_EQ(texts(p.run_built().runs), "A|B|C");
}

TEST(PageInterpreter, TextStrings) {
  using tavix_pdf::page::text_string;
  EXPECT_EQ(text_string("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(text_string(std::string("\xFE\xFF\x00\x41\xD8\x3D\xDE\x00\x00", 9)), "A\xF0\x9F\x98\x80");
  EXPECT_EQ(text_string(std::string("\xFE\xFF\xD8\x00\x00\x42", 6)), "\xEF\xBF\xBD" "B");
  EXPECT_EQ(text_string("\xFE"), "\xC3\xBE");
}

}  // namespace
