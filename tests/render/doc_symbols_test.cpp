// Word's symbols in the .doc preview: symbols inserted from a font and text
// in a face of symbols show the characters the faces draw, in the text's
// own face.
#include <gtest/gtest.h>

#include "formats/symbol_font.hpp"
#include "render/readers.hpp"
#include "tests/render/crafted_symbols.hpp"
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
