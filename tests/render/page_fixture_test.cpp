// LibreOffice-made fixtures of one page each in three formats
// (make-page-fixtures.sh): a picture behind the text, page fields in the
// body, shapes and metafiles in the lines of an OpenDocument text, and text
// boxes the text wraps around with one in front of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/html.hpp"
#include "render/render.hpp"
#include "tests/render/fixture_file.hpp"

namespace {

using namespace tavix_render;
using render_fixture::text_of;

Document parsed(const std::string& name) {
  auto bytes = render_fixture::bytes(name);
  EXPECT_FALSE(bytes.empty()) << name;
  auto r = parse(bytes, name.substr(name.rfind('.') + 1), Limits{});
  EXPECT_TRUE(r) << name;
  return r ? std::move(*r) : Document{};
}

TEST(PageFixture, PictureBehindTheText) {
  for (const char* name : {"behind-text.docx", "behind-text.doc"}) {
    Document d = parsed(name);
    const auto& flow = std::get<Flow>(d.content);
    size_t behind = 0;
    for (const Block& b : flow) {
      const auto* f = std::get_if<Frame>(&b.v);
      const auto* a = f ? std::get_if<pos::Anchored>(&f->pos) : nullptr;
      if (a && a->behind && f->blocks.size() == 1 && std::holds_alternative<Image>(f->blocks[0].v)) ++behind;
    }
    EXPECT_EQ(behind, 1u) << name;
    EXPECT_NE(html::html(d, {}).find("z-index:-1"), std::string::npos) << name;
  }
  // The OpenDocument reader keeps its frames in the flow.
  Document odt = parsed("behind-text.odt");
  size_t pictures = 0;
  for (const Block& b : std::get<Flow>(odt.content)) pictures += std::holds_alternative<Image>(b.v);
  EXPECT_EQ(pictures, 1u);
}

TEST(PageFixture, PageFieldsInTheBody) {
  for (const char* name : {"body-fields.odt", "body-fields.docx", "body-fields.doc"}) {
    const std::string page = html::html(parsed(name), {});
    EXPECT_EQ(page.find("\xEE\x80\x80"), std::string::npos) << name;
    EXPECT_EQ(page.find("\xEE\x80\x81"), std::string::npos) << name;
    const std::string text = render_fixture::visible_text(page.substr(page.find("<body>")));
    for (const char* want : {"This is page 1 of 1.", "A cell on page 1", "The last line: page 1."})
      EXPECT_NE(text.find(want), std::string::npos) << name << ": " << want << " in " << text;
  }
}

TEST(PageFixture, OdtShapesAndMetafiles) {
  Document d = parsed("odt-shapes.odt");
  std::string got;
  for (const Block& b : std::get<Flow>(d.content)) {
    if (const auto* i = std::get_if<Image>(&b.v)) got += std::string("I ") + i->mime;
    else if (std::holds_alternative<Para>(b.v)) got += "P " + text_of(b);
    else got += "?";
    got += "\n";
  }
  // Titles and descriptions are no text; a shape's own text is a paragraph of
  // its own; the metafiles show as drawings rather than LibreOffice's PNGs.
  EXPECT_EQ(got,
            "P A rectangle in the line: \nP A rectangle\nP  and the line goes on.\n"
            "P A custom shape: \nP Six sides\nP  ends here.\n"
            "P A WMF picture:\nI image/svg+xml\nP An EMF picture:\nI image/svg+xml\nP The end.\n");
}

TEST(PageFixture, TextBoxesTheTextWrapsAroundTakeTheirRoom) {
  // Two white boxes at the top of the page: one the text goes above and
  // below, one it flows beside; a stamp lies in front of the text.
  for (const char* name : {"wrap-boxes.doc", "wrap-boxes.docx", "wrap-boxes.odt"}) {
    Document d = parsed(name);
    std::vector<std::string> over;  // the words of frames placed out of the flow
    size_t frames = 0;
    for (const Block& b : std::get<Flow>(d.content)) {
      const auto* f = std::get_if<Frame>(&b.v);
      if (!f) continue;
      ++frames;
      const auto* a = std::get_if<pos::Anchored>(&f->pos);
      if (a && a->wrap == pos::Wrap::None && !f->blocks.empty()) over.push_back(text_of(f->blocks[0]));
    }
    EXPECT_EQ(frames, 3u) << name;
    if (std::string(name).ends_with(".odt")) EXPECT_TRUE(over.empty()) << name;
    else EXPECT_EQ(over, (std::vector<std::string>{"Pieczęć urzędu"})) << name;
    const std::string all = html::html(d, {});
    const std::string page = all.substr(all.find("<body>"));
    size_t absolute = 0;
    for (size_t at = page.find("position:absolute"); at != std::string::npos;
         at = page.find("position:absolute", at + 1))
      ++absolute;
    EXPECT_EQ(absolute, over.size()) << name;
    const std::string text = render_fixture::visible_text(page);
    for (const char* want : {"TRYB I PRZEDMIOT ZAMÓWIENIA", "Znak sprawy: ZP.271.7.2026",
                             "Kryterium oceny ofert jest cena.", "Podpis kierownika zamawiającego"})
      EXPECT_NE(text.find(want), std::string::npos) << name << ": " << want;
  }
}

// A terminal's listing lined up with spaces (make-spaces-fixtures.sh), as
// LibreOffice writes it in each format: every space shows, none of the
// source's own white space does.
TEST(PageFixture, RowsOfSpaces) {
  const std::string nb = "\xC2\xA0";
  auto n = [&](int k) {
    std::string s;
    for (int i = 0; i < k; ++i) s += nb;
    return s;
  };
  for (const char* name : {"spaces.odt", "spaces.docx", "spaces.doc", "spaces.rtf"}) {
    const std::string page = html::html(parsed(name), {});
    const std::string text = render_fixture::visible_text(page.substr(page.find("<body>")));
    for (const std::string& want : {"PID" + n(3) + " NAME" + n(10) + " SIZE", "1" + n(5) + " init" + n(10) + " 4 KB",
                                    n(7) + "(kernel threads)", std::string(" spaces between words, and ordinary white space of the source")})
      EXPECT_NE(text.find(want), std::string::npos) << name << ": " << want << " in " << text;
  }
}

// Word's own cell margins, which LibreOffice uses too, in place of the
// page's: less half the page's grid line in a table with borders.
TEST(PageFixture, WordCellMargins) {
  Document d = parsed("doc-tables.doc");
  const Table* t = nullptr;
  for (const Block& b : std::get<Flow>(d.content))
    if (!t) t = std::get_if<Table>(&b.v);
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->cell_padding);
  EXPECT_FLOAT_EQ((*t->cell_padding)[0], 2.9f);
  EXPECT_FLOAT_EQ((*t->cell_padding)[1], 2.9f);
  EXPECT_NE(html::html(d, {}).find("<td style=\"padding-left:2.53pt;padding-right:2.53pt;"), std::string::npos);
}

}  // namespace
