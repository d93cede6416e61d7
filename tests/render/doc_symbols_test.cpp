// Word's symbols in the .doc preview: symbols inserted from a font and text
// in a face of symbols show the characters the faces draw, in the text's
// own face.
#include <gtest/gtest.h>

#include "formats/symbol_font.hpp"
#include "formats/text_codec.hpp"
#include "render/readers.hpp"
#include "tests/render/crafted_rtf_fields.hpp"
#include "tests/render/crafted_symbols.hpp"
#include "tests/render/crafted_word_symbols.hpp"
#include "tests/render/fixture_file.hpp"

namespace {

using namespace tavix_render;
using render_fixture::text_of;

std::vector<Para> paras_of(const Document& d) {
  std::vector<Para> out;
  for (const auto& b : std::get<Flow>(d.content))
    if (const auto* p = std::get_if<Para>(&b.v)) out.push_back(*p);
  return out;
}

// The run holding `text`, or nothing.
const Run* run_with(const std::vector<Para>& paras, const std::string& text) {
  for (const auto& p : paras)
    for (const auto& r : p.runs)
      if (r.text.find(text) != std::string::npos) return &r;
  return nullptr;
}

TEST(DocSymbols, InsertedSymbolsAndSymbolFaceText) {
  auto r = legacy_doc::read(doc_test::word97_symbols(), Limits{});
  ASSERT_TRUE(r.ok());
  const auto paras = paras_of(*r);
  ASSERT_GE(paras.size(), 3u);
  Block b0{paras[0]}, b1{paras[1]}, b2{paras[2]};
  // The placeholders show their symbols; the document's own "(" stays.
  EXPECT_EQ(text_of(b0), "at 160\u00B0C, 5 \u03BCg/mL (measured)");
  EXPECT_EQ(text_of(b1), "an angle, \u03B8, with respect to");
  // A Wingdings glyph with no Unicode form keeps its code, in its face.
  EXPECT_EQ(text_of(b2), "\u2713 done \uF0FF");

  // Mapped characters stand in the paragraph's face, never in the face of
  // symbols, so the page draws them with a real glyph.
  struct Case {
    const char* text;
    const char* font;
  } cases[] = {{"\u00B0", "Times New Roman"}, {"\u03BC", "Times New Roman"}, {"\u03B8", "Times New Roman"},
               {"\u2713", "Times New Roman"}, {"\uF0FF", "Wingdings"}};
  for (const auto& c : cases) {
    const tavix_render::Run* run = run_with(paras, c.text);
    ASSERT_TRUE(run) << c.text;
    EXPECT_EQ(run->font, std::optional<std::string>(c.font)) << c.text;
  }
  // θ keeps the run's other properties.
  EXPECT_TRUE(run_with(paras, "\u03B8")->italic);
}

// LibreOffice keeps text in a face of symbols as the face's private-use codes,
// or as the letters the face draws its symbols for, in runs set in the face
// (doc-symbols.fodt, make-doc-fixtures.sh); its own PDF shows the symbols.
TEST(DocSymbols, SymbolFaceTextFromLibreOffice) {
  auto r = legacy_doc::read(render_fixture::bytes("doc-symbols.doc"), Limits{});
  ASSERT_TRUE(r.ok());
  const auto paras = paras_of(*r);
  std::vector<std::string> texts;
  for (const auto& p : paras) texts.push_back(text_of(Block{p}));
  const std::vector<std::string> want = {
      "Store below 30\u00B0C (not in a freezer).", "The wire lies at an angle, \u03B8, with respect to the field.",
      "A dose of 15 \u03BCg/mL, and \u03B1 and \u03B2 written as letters.", "\u2713 checked"};
  EXPECT_EQ(texts, want);
  for (const auto& p : paras)
    for (const auto& run : p.runs)
      EXPECT_FALSE(run.font && tavix_formats::is_symbol_face_name(*run.font)) << run.text << " in " << *run.font;
}

}  // namespace

namespace {

// The many-symbols file of the benchmarks reads as it says.
TEST(DocSymbols, ManySymbolsAcrossPages) {
  for (bool symbols : {true, false}) {
    auto r = legacy_doc::read(doc_test::word97_many_symbols(500, symbols), Limits{});
    ASSERT_TRUE(r.ok());
    std::string all;
    for (const auto& p : paras_of(*r)) all += text_of(Block{p});
    std::string want;
    for (int i = 0; i < 500; ++i) want += symbols ? "at 160\u00B0C, " : "at 160(C, ";
    EXPECT_EQ(all, want);
  }
}

}  // namespace

// The same symbols in a .docx and an RTF file as Word writes them: each
// shows the character its face draws, in the text's own face; a glyph with
// no Unicode form keeps its code and its face.
TEST(DocxSymbols, InsertedSymbolsAndSymbolFaceText) {
  auto r = docx::read(word_symbols_test::docx_symbols(), Limits{});
  ASSERT_TRUE(r.ok());
  const auto paras = paras_of(*r);
  ASSERT_EQ(paras.size(), 4u);
  const char* want[] = {"at 160\u00B0C, 5 \u03BCg/mL (measured)", "an angle, \u03B8, with respect to",
                        "\u03B8 or \u00B0 at 00B0", "\u2713 done \uF0FF"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(text_of(Block{paras[i]}), want[i]) << i;
  // Each symbol is a run of its own.
  struct Case {
    const char* text;
    const char* font;
    size_t runs;
  } cases[] = {{"\u00B0", "Times New Roman", 2}, {"\u03BC", "Times New Roman", 1}, {"\u03B8", "Times New Roman", 2},
               {"\u2713", "Times New Roman", 1}, {"\uF0FF", "Wingdings", 1}};
  for (const auto& c : cases) {
    size_t n = 0;
    for (const auto& p : paras)
      for (const auto& rn : p.runs)
        if (rn.text == c.text) {
          ++n;
          EXPECT_EQ(rn.font, std::optional<std::string>(c.font)) << c.text;
        }
    EXPECT_EQ(n, c.runs) << c.text;
  }
  const tavix_render::Run* theta = run_with(paras, "\u03B8");
  ASSERT_TRUE(theta);
  EXPECT_TRUE(theta->italic);
}

// Page and text show what LibreOffice shows.
TEST(DocxSymbols, AsLibreOfficeShowsThem) {
  for (const auto& c : word_symbols_test::symbols_as_shown()) {
    auto r = docx::read(word_symbols_test::docx_of(c.body), Limits{});
    ASSERT_TRUE(r.ok());
    const auto paras = paras_of(*r);
    ASSERT_EQ(paras.size(), 1u) << c.text;
    EXPECT_EQ(text_of(Block{paras[0]}), c.text);
  }
}

TEST(RtfSymbols, SymbolFacesAndSymbolFields) {
  const std::string rtf = word_symbols_test::rtf_symbols();
  auto r = rtf::read(tavix_formats::as_bytes(rtf), Limits{});
  ASSERT_TRUE(r.ok());
  const auto paras = paras_of(*r);
  ASSERT_EQ(paras.size(), 4u);
  const char* want[] = {"at 160\u00B0C, 5 \u03BCg/mL (measured)", "an angle, \u03B8, with respect to",
                        "\u2713 done \uF0FF", "at 100\u00B0C"};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(text_of(Block{paras[i]}), want[i]) << i;
}

TEST(RtfSymbols, SymbolFieldInstructions) {
  const std::string head =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}{\\f3\\fcharset2 Symbol;}{\\f10\\fcharset2 Wingdings;}}";
  struct Case {
    const char* name;
    std::string body, text;
  } cases[] = {
      {"a face by name", "{\\field{\\*\\fldinst SYMBOL 252 \\\\f \"Wingdings\" \\\\s 11}{\\fldrslt}}", "\u2713"},
      {"a code in hexadecimal", "{\\field{\\*\\fldinst {SYMBOL 0xB0 \\\\f \"Symbol\"}}{\\fldrslt}}", "\u00B0"},
      {"the face of the text", "{\\f3{\\field{\\*\\fldinst SYMBOL 113}{\\fldrslt}}}", "\u03B8"},
      {"a Unicode code", "{\\field{\\*\\fldinst SYMBOL 8364 \\\\u}{\\fldrslt}}", "\u20AC"},
      {"an ordinary font's byte", "{\\field{\\*\\fldinst SYMBOL 233 \\\\f \"Arial\"}{\\fldrslt}}", "\u00E9"},
      {"a result written too is not doubled", "{\\field{\\*\\fldinst SYMBOL 176 \\\\f \"Symbol\"}{\\fldrslt{\\f3 \\'b0}}}",
       "\u00B0"},
      {"another field keeps its result", "{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}", "link"},
  };
  for (const auto& c : cases) {
    const std::string rtf = head + "x" + c.body + "y\\par}";
    auto r = rtf::read(tavix_formats::as_bytes(rtf), Limits{});
    ASSERT_TRUE(r.ok()) << c.name;
    const auto paras = paras_of(*r);
    ASSERT_EQ(paras.size(), 1u) << c.name;
    EXPECT_EQ(text_of(Block{paras[0]}), "x" + c.text + "y") << c.name;
  }
}

// Each field's instruction is its own: a field with no result still shows
// its symbol where it stands, and a field with no instruction keeps its
// result.
TEST(RtfSymbols, FieldsKeepTheirOwnInstructions) {
  for (const auto& c : rtf_fields_test::field_cases()) {
    auto r = rtf::read(tavix_formats::as_bytes(rtf_fields_test::kHead + "x" + c.body + "y\\par}"), Limits{});
    ASSERT_TRUE(r.ok()) << c.name;
    const auto paras = paras_of(*r);
    ASSERT_EQ(paras.size(), 1u) << c.name;
    EXPECT_EQ(text_of(Block{paras[0]}), "x" + c.text + "y") << c.name;
  }
  // A page number with no result in a footer is the page's.
  auto r = rtf::read(tavix_formats::as_bytes(rtf_fields_test::kHead +
                                             "{\\footer p{\\field{\\*\\fldinst PAGE}}q\\par}Body\\par}"),
                     Limits{});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->decor.sections.size(), 1u);
  ASSERT_EQ(r->decor.sections[0].footer.size(), 1u);
  EXPECT_EQ(text_of(r->decor.sections[0].footer[0]), "p\uE000q");
}

TEST(RtfSymbols, ManyFieldsWithoutResults) {
  const size_t n = 10'000;
  auto r = rtf::read(tavix_formats::as_bytes(rtf_fields_test::many_fields(n)), Limits{});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->notices.empty());
  const auto paras = paras_of(*r);
  ASSERT_EQ(paras.size(), 1u);
  std::string want;
  for (size_t i = 0; i < n; ++i) want += "\u03B1ab ";
  const std::string text = text_of(Block{paras[0]});
  EXPECT_EQ(text.size(), want.size());
  EXPECT_TRUE(text == want) << text.substr(0, 80);
}
