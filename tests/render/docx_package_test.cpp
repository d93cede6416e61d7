#include <gtest/gtest.h>

#include <string>

#include "render/ooxml_package.hpp"

namespace {

using namespace tavix_render;
namespace x = tavix_render::xml;

TEST(OoxmlPackage, Relationships) {
  auto rels = x::relationships(
      "<Relationships><Relationship Id=\"r1\" Target=\"a.xml\"/>"
      "<Relationship Id=\"r1\" Target=\"b&amp;c.xml\"/>"
      "<Relationship Id=\"r2\"/>"
      "<Relationship Id=\"r3\" Target=\"http://x.org/\" TargetMode=\"EXTERNAL\"/>"
      "<Relationship Id=\"r4\" Target=\"media/i.png\" TargetMode=\"Internal\"/>"
      "<Relationship Id=\"r5\" Target=\"late.xml\"/><Broken");
  ASSERT_EQ(rels.size(), 4u);
  EXPECT_EQ(rels.at("r1").target, "b&c.xml");
  EXPECT_FALSE(rels.at("r1").external);
  EXPECT_EQ(rels.count("r2"), 0u);
  EXPECT_TRUE(rels.at("r3").external);
  EXPECT_FALSE(rels.at("r4").external);
  EXPECT_EQ(rels.at("r5").target, "late.xml");  // read before the break
}

TEST(OoxmlPackage, ResolvePart) {
  struct Case {
    const char* base;
    const char* target;
    const char* want;
  };
  for (Case c : {Case{"word", "media/image1.png", "word/media/image1.png"},
                 Case{"ppt/slides", "../media/image2.jpeg", "ppt/media/image2.jpeg"},
                 Case{"word", "/customXml/item1.xml", "customXml/item1.xml"},
                 Case{"word", "media//./x.png", "word/media/x.png"},
                 Case{"word", "../../../../a.xml", "a.xml"}, Case{"", "a/b.xml", "a/b.xml"},
                 Case{"word", "http://example.com/x", "word/http:/example.com/x"}}) {
    EXPECT_EQ(x::resolve_part(c.base, c.target), c.want) << c.base << " + " << c.target;
  }
}

TEST(OoxmlPackage, ThemeScheme) {
  auto colors = x::theme_scheme(
      "<a:theme><a:themeElements><a:clrScheme name=\"x\">"
      "<a:srgbClr val=\"123456\"/>"  // before any slot: ignored
      "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
      "<a:lt1><a:srgbClr lastClr=\"FFFFFF\"/></a:lt1>"
      "<a:dk2><a:srgbClr val=\"nothex\" lastClr=\"111111\"/></a:dk2>"
      "<a:accent1><a:srgbClr val=\"4f81BD\"><a:lumMod val=\"75000\"/></a:srgbClr></a:accent1>"
      "<a:accent2><a:prstClr val=\"red\"/></a:accent2>"
      "<a:folHlink><a:srgbClr val=\"800080\"/></a:folHlink>"
      "</a:clrScheme><a:fmtScheme><a:srgbClr val=\"00FF00\"/></a:fmtScheme></a:themeElements></a:theme>");
  EXPECT_EQ(colors.at("dk1"), (Rgb{0, 0, 0}));
  EXPECT_EQ(colors.at("lt1"), (Rgb{255, 255, 255}));
  EXPECT_EQ(colors.count("dk2"), 0u);
  EXPECT_EQ(colors.at("accent1"), (Rgb{0x4f, 0x81, 0xbd}));
  EXPECT_EQ(colors.count("accent2"), 0u);
  EXPECT_EQ(colors.at("folHlink"), (Rgb{0x80, 0, 0x80}));
  EXPECT_EQ(colors.size(), 4u);
}

TEST(OoxmlPackage, ThemeFonts) {
  auto fonts = x::theme_fonts(
      "<a:fontScheme><a:majorFont><a:latin typeface=\"Cambria\"/><a:latin typeface=\"Other\"/></a:majorFont>"
      "<a:minorFont><a:latin typeface=\"\"/><a:ea typeface=\"X\"/><a:latin typeface=\"Calibri\"/></a:minorFont>"
      "</a:fontScheme>");
  EXPECT_EQ(fonts.major, "Cambria");
  EXPECT_EQ(fonts.minor, "Calibri");
  auto none = x::theme_fonts("<a:theme><a:latin typeface=\"Early\"/></a:theme>");
  EXPECT_FALSE(none.major);
  EXPECT_FALSE(none.minor);
}

TEST(OoxmlPackage, ElementText) {
  struct Case {
    const char* xml;
    std::optional<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           {"<cp><dc:title/><x/><dc:title> A &amp; B&unknown;&#233;<b>c</b> </dc:title></cp>",
            std::string(" A & B\xC3\xA9" "c ")},
           {"<cp><dc:title>never closed", std::nullopt},
           {"<cp><other>x</other></cp>", std::nullopt},
           {"<cp><title>a<title>b</title>c</title></cp>", std::string("ab")},
           {"<cp><title>ok</bad></cp>", std::nullopt}}) {
    EXPECT_EQ(x::element_text(c.xml, "title"), c.want) << c.xml;
  }
}

// The first tag of a snippet, for the attribute helpers.
struct Tag {
  explicit Tag(std::string s) : text(std::move(s)), p(text) { p.next(); }
  std::string text;
  x::px::Parser p;
};

TEST(OoxmlPackage, AttrRelIdAndFlag) {
  Tag both("<w:x val=\"first\" w:val=\"second\" r:id=\"rId7\" id=\"5\"/>");
  EXPECT_EQ(x::attr(both.p, "val"), "first");
  EXPECT_EQ(x::attr(both.p, "id"), "rId7");
  EXPECT_EQ(x::rel_id(both.p), "rId7");
  Tag plain("<sldId id=\"256\" r:id=\"rId2\"/>");
  EXPECT_EQ(x::rel_id(plain.p), "rId2");
  Tag noprefix("<sldId id=\"256\"/>");
  EXPECT_FALSE(x::rel_id(noprefix.p));
  Tag ent("<w:x w:val=\"a&nbsp;b\" tab=\"a&#9;b&#x41;\"/>");
  EXPECT_FALSE(x::attr(ent.p, "val"));
  EXPECT_EQ(x::attr(ent.p, "tab"), "a\tbA");

  struct Case {
    const char* tag;
    bool on;
  };
  for (Case c : {Case{"<w:b/>", true}, Case{"<w:b w:val=\"0\"/>", false}, Case{"<w:b w:val=\"off\"/>", false},
                 Case{"<w:b w:val=\"none\"/>", false}, Case{"<w:b w:val=\"false\"/>", false},
                 Case{"<w:b w:val=\"False\"/>", true}, Case{"<w:b w:val=\"1\"/>", true},
                 Case{"<w:b w:val=\"\"/>", true}}) {
    Tag t(c.tag);
    EXPECT_EQ(x::flag(t.p), c.on) << c.tag;
  }
}

TEST(OoxmlPackage, EntityHexColorAndMime) {
  EXPECT_EQ(x::entity("amp"), U'&');
  EXPECT_EQ(x::entity("apos"), U'\'');
  EXPECT_EQ(x::entity("#x2022"), U'\u2022');
  EXPECT_EQ(x::entity("#65"), U'A');
  EXPECT_FALSE(x::entity("nbsp"));
  EXPECT_FALSE(x::entity("#xD800"));

  EXPECT_EQ(x::hex_color("ff00Aa"), (Rgb{255, 0, 170}));
  for (const char* bad : {"#ff0000", "auto", "f00", "ff0000ff", "gg0000", "ff00\xC3\xA9"})
    EXPECT_FALSE(x::hex_color(bad)) << bad;

  struct Case {
    const char* name;
    const char* mime;
  };
  for (Case c : {Case{"media/image1.PNG", "image/png"}, Case{"a.JPG", "image/jpeg"}, Case{"a.jpeg", "image/jpeg"},
                 Case{"x.gif", "image/gif"}, Case{"x.emf", nullptr}, Case{"x.bmp", nullptr}, Case{"x.svg", nullptr},
                 Case{"x.", nullptr}, Case{"png", "image/png"}}) {
    auto m = x::image_mime(c.name);
    if (c.mime) {
      ASSERT_TRUE(m) << c.name;
      EXPECT_STREQ(*m, c.mime);
    } else {
      EXPECT_FALSE(m) << c.name;
    }
  }
}

}  // namespace
