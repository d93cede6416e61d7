#include "extract/ooxml.hpp"

#include <gtest/gtest.h>

#include "extract/readers.hpp"
#include "tests/render/crafted_word_symbols.hpp"
#include "tests/render/zip_writer.hpp"
#include "tests/support/zip_maker.hpp"

using namespace tavix_extract;
using tavix_test::make_zip;

namespace {

const DocText& text_of(const ReadResult& r) {
  static const DocText none{"<not text>", std::nullopt, std::nullopt};
  return std::holds_alternative<DocText>(r) ? std::get<DocText>(r) : none;
}

std::string para(const std::string& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }

std::string wdoc(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"w\"><w:body>" + body +
         "</w:body></w:document>";
}

TEST(OoxmlRuns, TextRules) {
  struct Case {
    std::string xml;
    std::string text;
  };
  const Case cases[] = {
      {wdoc(para("Hello") + "<w:p/>"), "Hello\n\n"},
      {wdoc("<w:p><w:r><w:t>a</w:t></w:r><w:r><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/></w:r></w:p>"),
       "a\tb\nc\n\n"},
      // br and tab as start and end tags add nothing; a tab stop definition adds a tab.
      {wdoc("<w:p><w:pPr><w:tabs><w:tab w:val=\"left\"/></w:tabs></w:pPr><w:r><w:tab></w:tab><w:t>x</w:t>"
            "<w:br></w:br></w:r></w:p>"),
       "\tx\n"},
      {wdoc("<w:p><w:r><w:t>x &amp; &#x263A; &#65;&nbsp;y</w:t></w:r></w:p>"), "x & \u263A Ay\n"},
      {wdoc("<w:p><w:r><w:instrText>PAGE</w:instrText><w:delText>gone</w:delText><w:t>kept</w:t></w:r></w:p>"),
       "kept\n"},
      {wdoc("<w:p><w:r><w:t><![CDATA[<raw>]]></w:t></w:r></w:p>"), "<raw>\n"},
      {"<p:sld><a:p><a:r><a:t>Slide</a:t></a:r><a:br/><a:r><a:t>two</a:t></a:r></a:p></p:sld>", "Slide\ntwo\n"},
      // Cut off in the middle of a paragraph: the text before the cut stays.
      {"<w:document><w:body>" + para("first") + "<w:p><w:r><w:t>sec", "first\nsec"},
      {wdoc(para("a") + "<w:p><w:r><w:t>b</w:x>" + para("lost")), "a\nb"},
      {wdoc("<w:p><w:r><w:t xml:space=\"preserve\">  spaced  </w:t></w:r></w:p>"), "  spaced  \n"},
      // A position tab keeps the parts of a three-part header apart.
      {wdoc("<w:p><w:r><w:t>left</w:t></w:r><w:r><w:ptab w:relativeTo=\"margin\" w:alignment=\"center\" "
            "w:leader=\"none\"/></w:r><w:r><w:t>mid</w:t></w:r></w:p>"),
       "left\tmid\n"},
  };
  for (const auto& c : cases) {
    std::string out = "=";
    ooxml::runs(c.xml, out);
    EXPECT_EQ(out, "=" + c.text) << c.xml;
  }
}

TEST(OoxmlTools, NumberedPartKeys) {
  struct Case {
    const char* name;
    const char* stem;
    uint64_t n;
  };
  const Case cases[] = {
      {"ppt/slides/slide12.xml", "ppt/slides/slide", 12},
      {"word/header.xml", "word/header", 0},
      {"word/header1.xml.xml", "word/header", 1},
      {"a/b007", "a/b", 7},
      {"x18446744073709551615.xml", "x", 18446744073709551615ull},
      {"x18446744073709551616.xml", "x", 0},
      {"", "", 0},
  };
  for (const auto& c : cases) {
    auto [stem, n] = ooxml::numbered(c.name);
    EXPECT_EQ(stem, c.stem) << c.name;
    EXPECT_EQ(n, c.n) << c.name;
  }
}

TEST(OoxmlTools, ElementTextAndCounts) {
  const std::string core =
      "<cp:coreProperties xmlns:dc=\"d\"><dc:creator>me</dc:creator><dc:title>Annual &amp; <b>Final</b> "
      "&#x263A;</dc:title><dc:title>second</dc:title></cp:coreProperties>";
  EXPECT_EQ(ooxml::element_text(core, "title"), "Annual & Final \u263A");
  EXPECT_EQ(ooxml::element_text("<c><dc:title/></c>", "title"), std::nullopt);
  EXPECT_EQ(ooxml::element_text("<c><dc:title></dc:title></c>", "title"), "");
  EXPECT_EQ(ooxml::element_text("<c><dc:title>cut", "title"), std::nullopt);
  EXPECT_EQ(ooxml::element_text("<c><x>a</y><dc:title>t</dc:title></c>", "title"), std::nullopt);
  EXPECT_EQ(ooxml::element_text("<c><dc:title>a<![CDATA[b]]>c</dc:title></c>", "title"), "ac");

  struct Count {
    const char* text;
    std::optional<uint32_t> n;
  };
  const Count counts[] = {
      {"7", 7u},    {" 7 ", 7u},  {"+7", 7u},      {"-7", {}},           {"7.0", {}},         {"", {}},
      {"+", {}},    {"0", 0u},    {"4294967295", 4294967295u},           {"4294967296", {}}, {"1 2", {}},
  };
  for (const auto& c : counts) EXPECT_EQ(ooxml::parse_count(c.text), c.n) << c.text;
  for (const char* name : {"lt", "gt", "amp", "quot", "apos"}) EXPECT_TRUE(ooxml::reference(name)) << name;
  for (const char* name : {"nbsp", "AMP", "&amp;", "#65"}) EXPECT_FALSE(ooxml::reference(name)) << name;
}

TEST(OoxmlRead, WordPartsInOrderWithTitleAndPages) {
  auto bytes = make_zip({
      {"[Content_Types].xml", "<Types/>"},
      {"word/footnotes.xml", wdoc(para("foot"))},
      {"word/header2.xml", wdoc(para("h2"))},
      {"word/document.xml", wdoc(para("body"))},
      {"word/header10.xml", wdoc(para("h10"))},
      {"word/header1.xml", wdoc(para("h1"))},
      {"word/header1.xml.rels", wdoc(para("not a part"))},
      {"word/endnotes.xml", wdoc(para("end"))},
      {"word/footer1.xml", wdoc(para("f1"))},
      {"docProps/core.xml", "<cp:coreProperties><dc:title> My title </dc:title></cp:coreProperties>"},
      {"docProps/app.xml", "<Properties><Pages> 3 </Pages></Properties>"},
  });
  auto r = ooxml::read(bytes);
  const DocText& d = text_of(r);
  EXPECT_EQ(d.text, "body\nh1\nh2\nh10\nf1\nfoot\nend\n");
  EXPECT_EQ(d.title, " My title ");
  EXPECT_EQ(d.pages, 3u);
}

TEST(OoxmlRead, PowerPointSlidesThenNotes) {
  tavix_test::Files files = {{"ppt/presentation.xml", "<p:presentation/>"}};
  for (int i = 12; i >= 1; --i)
    files.push_back({"ppt/slides/slide" + std::to_string(i) + ".xml",
                     "<p:sld><a:p><a:r><a:t>s" + std::to_string(i) + "</a:t></a:r></a:p></p:sld>"});
  files.push_back({"ppt/slides/_rels/slide1.xml.rels", "<a:p><a:t>rels</a:t></a:p>"});
  files.push_back({"ppt/notesSlides/notesSlide3.xml", "<a:p><a:t>n3</a:t></a:p>"});
  files.push_back({"ppt/notesSlides/notesSlide2.xml", "<a:p><a:t>n2</a:t></a:p>"});
  auto d = text_of(ooxml::read(make_zip(files)));
  EXPECT_EQ(d.text, "s1\ns2\ns3\ns4\ns5\ns6\ns7\ns8\ns9\ns10\ns11\ns12\nn2\nn3\n");
  EXPECT_EQ(d.pages, 12u);
  EXPECT_EQ(d.title, std::nullopt);
}

TEST(OoxmlRead, PackageKindsAndFailures) {
  // Word wins over OpenDocument when both main members are there.
  auto both = text_of(ooxml::read(make_zip({{"content.xml", "<o><text:p>odf</text:p></o>"},
                                            {"word/document.xml", wdoc(para("word"))}})));
  EXPECT_EQ(both.text, "word\n");
  auto odf = text_of(ooxml::read(make_zip({{"content.xml", "<o><text:p>odf</text:p></o>"}})));
  EXPECT_EQ(odf.text, "odf\n");

  auto only_text = ooxml::read(make_zip({{"readme.txt", "hello"}}));
  ASSERT_TRUE(std::holds_alternative<ReadFailure>(only_text));
  EXPECT_EQ(std::get<ReadFailure>(only_text).kind, ReadFailure::Kind::Unsupported);
  auto empty = ooxml::read(tavix_test::empty_zip());
  ASSERT_TRUE(std::holds_alternative<ReadFailure>(empty));
  EXPECT_EQ(std::get<ReadFailure>(empty).kind, ReadFailure::Kind::Unsupported);

  auto whole = make_zip({{"word/document.xml", wdoc(para("x"))}});
  whole.resize(whole.size() / 2);
  auto cut = ooxml::read(whole);
  ASSERT_TRUE(std::holds_alternative<ReadFailure>(cut));
  EXPECT_EQ(std::get<ReadFailure>(cut).message, "the Office file is damaged (its zip container could not be opened)");
}

// A part declared larger than any reader holds refuses the package before
// anything is inflated, as the preview does; its real bytes here are few, so
// only the declared size can tell.
TEST(OoxmlRead, PartDeclaredOverTheCapIsTooLarge) {
  for (const char* main : {"word/document.xml", "content.xml", "xl/sharedStrings.xml"}) {
    std::vector<zip_test::Entry> entries = {{main, wdoc(para("x")), uint64_t{1} << 30}};
    if (std::string_view(main) == "content.xml") entries.push_back({"mimetype", "application/x"});
    if (std::string_view(main) == "xl/sharedStrings.xml") entries.push_back({"xl/workbook.xml", "<workbook/>"});
    auto r = ooxml::read(zip_test::write(entries));
    ASSERT_TRUE(std::holds_alternative<ReadFailure>(r)) << main;
    EXPECT_EQ(std::get<ReadFailure>(r).kind, ReadFailure::Kind::TooLarge) << main;
  }
  // A worksheet is only streamed, under the cap: its declared size alone
  // refuses nothing.
  auto sheet = ooxml::read(zip_test::write({{"xl/workbook.xml", "<workbook/>"},
                                            {"xl/worksheets/sheet1.xml", "<worksheet/>", uint64_t{1} << 30}}));
  EXPECT_FALSE(std::holds_alternative<ReadFailure>(sheet) &&
               std::get<ReadFailure>(sheet).kind == ReadFailure::Kind::TooLarge);
}

TEST(OoxmlRead, MalformedPartEndsOnlyThatPart) {
  auto d = text_of(ooxml::read(make_zip({
      {"word/document.xml", "<w:document><w:body>" + para("kept") + "<w:p><w:r><w:t>half"},
      {"word/header1.xml", wdoc(para("a") + "</oops>" + para("lost"))},
      {"word/footer1.xml", wdoc(para("footer"))},
      {"docProps/core.xml", "<cp:coreProperties><dc:title>T</dc:title>"},
      {"docProps/app.xml", "<Properties><Pages>x</Pages></Properties>"},
  })));
  EXPECT_EQ(d.text, "kept\nhalfa\nfooter\n");
  EXPECT_EQ(d.title, "T");
  EXPECT_EQ(d.pages, std::nullopt);
}

TEST(OoxmlRead, SpreadsheetGetsTheCoreTitle) {
  auto d = text_of(ooxml::read(make_zip({
      {"xl/workbook.xml", "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>5</v></c></row></sheetData></worksheet>"},
      {"docProps/core.xml", "<cp:coreProperties><dc:title>Book</dc:title></cp:coreProperties>"},
      {"docProps/app.xml", "<Properties><Pages>9</Pages></Properties>"},
  })));
  EXPECT_EQ(d.text, "5\n\n");
  EXPECT_EQ(d.title, "Book");
  EXPECT_EQ(d.pages, std::nullopt);
}

}  // namespace

// Word's inserted symbols and text in faces of symbols are searched as the
// characters the faces draw; a glyph with no Unicode form keeps its code.
TEST(OoxmlRead, WordSymbols) {
  EXPECT_EQ(text_of(ooxml::read(word_symbols_test::docx_symbols())).text,
            "at 160\u00B0C, 5 \u03BCg/mL (measured)\nan angle, \u03B8, with respect to\n\u03B8 or \u00B0 at 00B0\n"
            "\u2713 done \uF0FF\n");
  for (const auto& c : word_symbols_test::symbols_as_shown())
    EXPECT_EQ(text_of(ooxml::read(word_symbols_test::docx_of(c.body))).text, c.text + "\n");
  // PowerPoint's a:sym names a font, not a character: nothing is added.
  auto slide = make_zip({{"ppt/presentation.xml", "<p:presentation/>"},
                         {"ppt/slides/slide1.xml", "<p:sld><a:p><a:r><a:rPr><a:sym typeface=\"Symbol\"/></a:rPr>"
                                                   "<a:t>q</a:t></a:r></a:p></p:sld>"}});
  EXPECT_EQ(text_of(ooxml::read(slide)).text, "q\n");
}
