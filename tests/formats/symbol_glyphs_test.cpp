// Every character that a face of symbols is shown as must be one that the
// faces the program installs draw (DejaVu, Liberation, Carlito, Caladea), or
// the page shows a box where the document shows a mark. OpenSymbol is left
// out on purpose: only LibreOffice brings it.

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/symbol_font.hpp"

namespace {

using tavix_formats::common_form;
using tavix_formats::face_char;
using tavix_formats::marker_char;
using tavix_formats::symbol_char;
using tavix_formats::SymbolFace;

constexpr std::string_view kFamilies[] = {"DejaVu Sans",     "DejaVu Serif",  "DejaVu Sans Mono",
                                          "Liberation Sans", "Liberation Serif", "Liberation Mono",
                                          "Carlito",         "Caladea"};

// The character sets of the installed fonts of those families.
class Installed {
 public:
  Installed() {
    FcInit();
    FcPattern* any = FcPatternCreate();
    FcObjectSet* props = FcObjectSetBuild(FC_FAMILY, FC_CHARSET, nullptr);
    FcFontSet* set = FcFontList(nullptr, any, props);
    for (int i = 0; set && i < set->nfont; ++i) {
      FcPattern* font = set->fonts[i];
      bool ours = false;
      FcChar8* family = nullptr;
      for (int n = 0; !ours && FcPatternGetString(font, FC_FAMILY, n, &family) == FcResultMatch; ++n)
        for (std::string_view f : kFamilies) ours = ours || f == reinterpret_cast<const char*>(family);
      FcCharSet* cs = nullptr;
      if (ours && FcPatternGetCharSet(font, FC_CHARSET, 0, &cs) == FcResultMatch) {
        sets_.push_back(FcCharSetCopy(cs));
        if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch)
          families_.insert(reinterpret_cast<const char*>(family));
      }
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(props);
    FcPatternDestroy(any);
  }
  ~Installed() {
    for (FcCharSet* cs : sets_) FcCharSetDestroy(cs);
    FcFini();
  }
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;

  bool draws(char32_t c) const {
    for (FcCharSet* cs : sets_)
      if (FcCharSetHasChar(cs, c)) return true;
    return false;
  }
  bool has(const char* family) const { return families_.contains(family); }

 private:
  std::vector<FcCharSet*> sets_;
  std::set<std::string> families_;
};

// Pictographs (buildings, vehicles, animals, office things, clock faces,
// Webdings' rockets) that
// no text face has a likeness of: they keep their Unicode forms, which an
// emoji face draws and a search finds.
bool pictograph(char32_t c) {
  return (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F66C && c <= 0x1F66F) || (c >= 0x1F680 && c <= 0x1F6FF) || c == 0x23F3 || c == 0x26F7;
}

TEST(SymbolGlyphs, EveryCharacterOfTheFacesIsDrawnByAnInstalledFace) {
  const Installed fonts;
  ASSERT_TRUE(fonts.has("DejaVu Sans") && fonts.has("Liberation Sans"))
      << "the fonts of scripts/deps are not installed";
  struct Source {
    const char* what;
    SymbolFace face;
  };
  const Source faces[] = {{"Symbol", SymbolFace::Symbol},         {"Wingdings", SymbolFace::Wingdings},
                          {"Wingdings 2", SymbolFace::Wingdings2}, {"Wingdings 3", SymbolFace::Wingdings3},
                          {"Webdings", SymbolFace::Webdings}};
  std::set<char32_t> undrawn;
  auto check = [&](const std::string& what, char32_t code, char32_t c) {
    if (c == 0 || c == U' ' || fonts.draws(c) || pictograph(c)) return;
    if (undrawn.insert(c).second)
      ADD_FAILURE() << what << " code 0x" << std::hex << uint32_t(code) << " gives U+" << uint32_t(c)
                    << ", which no installed face draws";
  };
  for (char32_t code = 0x20; code <= 0xF0FF; code = code == 0xFF ? 0xF020 : code + 1) {
    for (const Source& f : faces) {
      const char32_t c = face_char(f.face, code);
      check(std::string(f.what), code, c);
      if (c) check(std::string("a marker of ") + f.what, code, marker_char(c));
    }
    check("a marker", code, marker_char(code));
    if (code <= 0xFF) check("symbol_char", code, symbol_char(static_cast<uint16_t>(code)));
  }
  EXPECT_TRUE(undrawn.empty()) << undrawn.size() << " characters are not drawn";
}

TEST(SymbolGlyphs, MarksTakeAFormOfTheSameShape) {
  struct Case {
    SymbolFace face;
    char32_t code, want;
  };
  const Case cases[] = {
      {SymbolFace::Wingdings, 0xD8, 0x27A2},   // the arrowhead of so many lists: ➢
      {SymbolFace::Wingdings, 0xF0D8, 0x27A2},
      {SymbolFace::Wingdings, 0xA8, 0x25FB},   // light white square: ◻
      {SymbolFace::Wingdings, 0x77, 0x25C6},   // small black diamond: ◆
      {SymbolFace::Wingdings, 0xFB, 0x2718},   // ballot X: ✘
      {SymbolFace::Wingdings, 0xFE, 0x2611},   // ballot box with check: ☑
      {SymbolFace::Wingdings, 0xE8, 0x2794},   // heavy rightwards arrow: ➔
      {SymbolFace::Wingdings, 0xEF, 0x21E6},   // white arrows keep their direction: ⇦
      {SymbolFace::Wingdings2, 0xAE, 0x25C6},  // black medium diamond: ◆
      {SymbolFace::Wingdings2, 0x98, 0x25CF},  // a black circle stays a black circle
      {SymbolFace::Wingdings3, 0x86, 0x25B6},  // black rightwards arrowhead: ▶
      {SymbolFace::Wingdings3, 0x22, 0x2192},  // triangle-headed arrow: →
      {SymbolFace::Webdings, U'g', 0x25A0},    // black large square: ■
      {SymbolFace::Webdings, U'c', 0x25A1},    // white large square: □
      {SymbolFace::Webdings, 0x21, 0x1F577},   // a spider stays a spider
  };
  for (const Case& c : cases)
    EXPECT_EQ(face_char(c.face, c.code), c.want) << int(c.face) << " " << std::hex << uint32_t(c.code);
  // A mark written as its Unicode form in a text face.
  EXPECT_EQ(marker_char(0x2B25), 0x25C6);
  EXPECT_EQ(marker_char(0x2B9A), 0x27A2);
  EXPECT_EQ(common_form(0x2022), 0x2022);
  EXPECT_EQ(common_form(U'a'), U'a');
}

}  // namespace
