// Fixtures LibreOffice wrote from flat sources (make-doc-fixtures.sh): a
// table whose later rows have more cells than its merged header, with a
// vertical merge (.doc and .rtf); text boxes anchored in the first
// paragraphs of a form (.doc); paragraphs that start new pages after a
// table (.doc, .docx, .rtf, .odt).
#include <gtest/gtest.h>

#include <string>

#include "render/html.hpp"
#include "render/render.hpp"
#include "tests/render/fixture_file.hpp"

namespace {

using namespace tavix_render;
using render_fixture::kinds_of;
using render_fixture::text_of;

Document read_fixture(const std::string& name, const std::string& ext) {
  auto bytes = render_fixture::bytes(name);
  EXPECT_FALSE(bytes.empty()) << name;
  auto r = parse(bytes, ext, Limits{});
  if (!r) {
    ADD_FAILURE() << name << ": " << r.error().to_string();
    return {};
  }
  return std::move(*r);
}

const Flow& flow_of(const Document& d) { return std::get<Flow>(d.content); }

TEST(WordLayoutFixture, TablesStandOnTheEdgesOfEveryRow) {
  for (const char* name : {"doc-tables.doc", "doc-tables.rtf"}) {
    const std::string file = name;
    Document d = read_fixture(file, file.substr(file.rfind('.') + 1));
    const Flow& flow = flow_of(d);
    ASSERT_EQ(kinds_of(flow), "PTP") << name;
    const auto& t = std::get<Table>(flow[1].v);
    EXPECT_EQ(t.widths, (std::vector<float>{86.4f, 129.6f, 86.4f, 129.6f})) << name;
    EXPECT_EQ(render_fixture::table_shape(t),
              "Ships in harbour:2:1 Berths and moorings:2:1|"
              "Summer season:1:2 Aurora of Bergen:1:1 North quay:1:1 Twelve hundred tons:1:1|"
              "Borealis of Troms\xC3\xB8:1:1 South quay:1:1 Eight hundred tons:1:1|"
              "Winter season:1:1 The harbour lies frozen and no ship is moored.:3:1")
        << name;
    EXPECT_TRUE(t.borders) << name;
    // No column of the page is narrower than a word.
    std::string page = html::html(d, {});
    EXPECT_EQ(page.find("<col style=\"width:0pt\">"), std::string::npos) << name;
    EXPECT_NE(page.find("<td colspan=\"3\""), std::string::npos) << name;
    EXPECT_NE(page.find(" rowspan=\"2\""), std::string::npos) << name;
  }
  const Document doc = read_fixture("doc-tables.doc", "doc");
  ASSERT_EQ(flow_of(doc).size(), 3u);
  EXPECT_EQ(std::get<Table>(flow_of(doc)[1].v).rows.at(0).at(0).shading, (Rgb{0xC0, 0xD8, 0xF0}));
}

TEST(WordLayoutFixture, TextBoxesStandAtTheirAnchors) {
  Document d = read_fixture("doc-textbox.doc", "doc");
  const Flow& flow = flow_of(d);
  std::vector<const Frame*> frames;
  std::vector<size_t> where;
  for (size_t i = 0; i < flow.size(); ++i)
    if (const auto* f = std::get_if<Frame>(&flow[i].v)) {
      frames.push_back(f);
      where.push_back(i);
    }
  ASSERT_EQ(frames.size(), 2u) << kinds_of(flow);
  // The banner at the first paragraph, with its fill and its words.
  EXPECT_EQ(where[0], 0u) << kinds_of(flow);
  const Frame& banner = *frames[0];
  EXPECT_EQ(banner.background, (Rgb{0x1F, 0x38, 0x64}));
  ASSERT_FALSE(banner.blocks.empty());
  EXPECT_EQ(text_of(banner.blocks[0]), "Harbour permit application");
  EXPECT_EQ(banner.width, 468.0f);
  EXPECT_TRUE(std::holds_alternative<pos::Anchored>(banner.pos));
  // The note stands before the paragraph it is anchored to, not at the end.
  const Frame& note = *frames[1];
  ASSERT_FALSE(note.blocks.empty());
  EXPECT_EQ(text_of(note.blocks[0]), "Office use only: stamp here.");
  EXPECT_EQ(note.background, (Rgb{0xFF, 0xF2, 0xCC}));
  ASSERT_LT(where[1] + 1, flow.size());
  EXPECT_EQ(text_of(flow[where[1] + 1]), "Port of registry: ________________");
  EXPECT_EQ(text_of(flow.back()), "The last line of the form.");
}

TEST(WordLayoutFixture, ParagraphsThatStartPagesAfterATable) {
  for (const char* name : {"page-breaks.doc", "page-breaks.docx", "page-breaks.rtf", "page-breaks.odt"}) {
    const std::string file = name;
    Document d = read_fixture(file, file.substr(file.rfind('.') + 1));
    const Flow& flow = flow_of(d);
    EXPECT_EQ(kinds_of(flow), "PTBPBP") << name;
    EXPECT_EQ(d.pages(), 3u) << name;
    if (flow.size() == 6) {
      EXPECT_EQ(text_of(flow[3]), "Second page text.") << name;
      EXPECT_EQ(text_of(flow[5]), "Third page text.") << name;
    }
  }
}

}  // namespace
