// Marks drawn as text in symbol faces, in the EMF and WMF pictures that
// make-symbol-text-metafiles.py writes as GDI records them.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "render/emf_svg.hpp"
#include "render/wmf_svg.hpp"
#include "tests/render/fixture_file.hpp"

namespace {

struct Text {
  std::string family, fill, text;
};

// Every text element of an SVG, in order: its font family (attribute or
// style), its fill and its characters.
std::vector<Text> texts_of(const std::string& svg) {
  static const std::regex element("<text([^>]*)>([^<]*)</text>");
  static const std::regex family("font-family(?:=\"|:)([^\";]*)");
  static const std::regex fill(" fill=\"([^\"]*)\"");
  std::vector<Text> out;
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it) {
    const std::string attrs = (*it)[1];
    std::smatch f, c;
    std::regex_search(attrs, f, family);
    std::regex_search(attrs, c, fill);
    out.push_back({f[1], c[1], (*it)[2]});
  }
  return out;
}

TEST(SymbolTextMetafiles, MarksAreWrittenAsTheCharactersTheirFacesShow) {
  struct Case {
    const char* file;
    std::vector<Text> want;
  };
  // Webdings n and g, Wingdings l, Wingdings 2 R, Symbol a p, then Arial.
  const Case cases[] = {
      {"symbol-text.wmf",
       {{"sans-serif", "#333399", "\u2B24"},
        {"sans-serif", "#a0a0e0", "\u25A0"},
        {"sans-serif", "#000000", "\u25CF"},
        {"sans-serif", "#000000", "\u2611"},
        {"sans-serif", "#000000", "\u03B1\u03C0"},
        {"'Arial', sans-serif", "#000000", "Available"}}},
      // The third mark was handed to GDI as U+F067, Webdings' g.
      {"symbol-text.emf",
       {{"sans-serif", "#333399", "\u2B24"},
        {"sans-serif", "#a0a0e0", "\u25A0"},
        {"sans-serif", "#000000", "\u25A0"},
        {"sans-serif", "#000000", "\u25CF"},
        {"sans-serif", "#000000", "\u2611"},
        {"sans-serif", "#000000", "\u03B1\u03C0"},
        {"'Arial',sans-serif", "#000000", "Available"}}},
  };
  for (const Case& c : cases) {
    const auto bytes = render_fixture::bytes(c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    const auto svg = tavix_render::emf::metafile_to_svg(bytes);
    ASSERT_TRUE(svg) << c.file;
    const auto got = texts_of(*svg);
    ASSERT_EQ(got.size(), c.want.size()) << c.file << "\n" << *svg;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.want[i].text) << c.file << " text " << i;
      EXPECT_EQ(got[i].family, c.want[i].family) << c.file << " text " << i;
      EXPECT_EQ(got[i].fill, c.want[i].fill) << c.file << " text " << i;
    }
  }
}

}  // namespace
