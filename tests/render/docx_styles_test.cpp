#include <gtest/gtest.h>

#include <string>

#include "render/docx/styles.hpp"

namespace {

using namespace tavix_render;
using namespace tavix_render::docstyles;

std::string sheet(const std::string& body) {
  return "<w:styles xmlns:w=\"x\">" + body + "</w:styles>";
}

std::string style(const char* id, const char* name, const char* based, const std::string& inner) {
  std::string s = std::string("<w:style w:type=\"paragraph\" w:styleId=\"") + id + "\"><w:name w:val=\"" + name +
                  "\"/>";
  if (based) s += std::string("<w:basedOn w:val=\"") + based + "\"/>";
  return s + inner + "</w:style>";
}

const char* kTheme =
    "<a:theme><a:fontScheme><a:majorFont><a:latin typeface=\"Cambria\"/></a:majorFont>"
    "<a:minorFont><a:latin typeface=\"Calibri\"/></a:minorFont></a:fontScheme></a:theme>";

TEST(DocStyles, DefaultsAndLayering) {
  auto s = read(sheet("<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Georgia\"/><w:sz w:val=\"22\"/>"
                      "</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"160\"/></w:pPr>"
                      "</w:pPrDefault></w:docDefaults>" +
                      style("Base", "Base", nullptr,
                            "<w:rPr><w:b/><w:color w:val=\"FF0000\"/></w:rPr><w:pPr><w:jc w:val=\"center\"/></w:pPr>") +
                      style("Child", "Child", "Base", "<w:rPr><w:color w:val=\"auto\"/></w:rPr>") +
                      style("Keep", "Keep", "Base", "<w:rPr><w:color/></w:rPr>") +
                      "<w:style w:type=\"character\" w:styleId=\"NotBold\"><w:rPr><w:b w:val=\"0\"/>"
                      "<w:u w:val=\"none\"/></w:rPr></w:style>"),
                std::nullopt);
  auto plain = s.run(std::nullopt, std::nullopt, {});
  EXPECT_EQ(plain.font, "Georgia");
  EXPECT_EQ(plain.size, 11.0f);
  EXPECT_EQ(s.para(std::nullopt, {}).space_after, 8.0f);

  auto child = s.run(std::string("Child"), std::nullopt, {});
  EXPECT_EQ(child.bold, true);
  EXPECT_EQ(child.color.state, Color::State::None);
  auto keep = s.run(std::string("Keep"), std::nullopt, {});
  EXPECT_EQ(keep.color.state, Color::State::Set);
  EXPECT_EQ(keep.color.rgb, (Rgb{255, 0, 0}));

  auto char_over = s.run(std::string("Base"), std::string("NotBold"), {});
  EXPECT_EQ(char_over.bold, false);
  EXPECT_EQ(char_over.underline, false);
  RunProps direct;
  direct.bold = true;
  EXPECT_EQ(s.run(std::string("Base"), std::string("NotBold"), direct).bold, true);
  EXPECT_EQ(s.para(std::string("Child"), {}).align, Align::Center);
}

TEST(DocStyles, DefaultParagraphStyleOnlyWithoutOwnStyle) {
  auto s = read(sheet("<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
                      "<w:rPr><w:i/></w:rPr></w:style>" +
                      style("Other", "Other", nullptr, "") + style("Sub", "Sub", "Normal", "")),
                std::nullopt);
  EXPECT_EQ(s.default_para_style, "Normal");
  EXPECT_EQ(s.run(std::nullopt, std::nullopt, {}).italic, true);
  EXPECT_FALSE(s.run(std::string("Other"), std::nullopt, {}).italic);
  EXPECT_EQ(s.run(std::string("Sub"), std::nullopt, {}).italic, true);
}

TEST(DocStyles, RunFontsFromTheme) {
  struct Case {
    const char* rfonts;
    bool theme;
    std::optional<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           {"<w:rFonts w:asciiTheme=\"minorHAnsi\" w:ascii=\"Arial\"/>", true, "Arial"},
           {"<w:rFonts w:asciiTheme=\"majorHAnsi\"/>", true, "Cambria"},
           {"<w:rFonts w:asciiTheme=\"minorBidi\"/>", true, "Calibri"},
           {"<w:rFonts w:asciiTheme=\"minor\"/>", true, "Calibri"},
           {"<w:rFonts w:asciiTheme=\"majorHAnsi\"/>", false, std::nullopt},
           {"<w:rFonts w:hAnsi=\"Arial\"/>", true, std::nullopt}}) {
    auto s = read(sheet("<w:docDefaults><w:rPr>" + std::string(c.rfonts) + "</w:rPr></w:docDefaults>"),
                  c.theme ? std::optional<std::string_view>(kTheme) : std::nullopt);
    EXPECT_EQ(s.run_defaults.font, c.want) << c.rfonts;
  }
}

TEST(DocStyles, ParagraphPropertyElements) {
  struct Case {
    const char* el;
    ParaProps want;
  };
  auto pp = [](auto f) {
    ParaProps p;
    f(p);
    return p;
  };
  std::vector<Case> cases = {
      {"<w:spacing w:line=\"360\" w:lineRule=\"auto\"/>", pp([](ParaProps& p) { p.line_height = 1.5f; })},
      {"<w:spacing w:line=\"2400\"/>", pp([](ParaProps& p) { p.line_height = 5.0f; })},
      {"<w:spacing w:line=\"60\"/>", pp([](ParaProps& p) { p.line_height = 0.5f; })},
      {"<w:spacing w:before=\"240\" w:after=\"120\" w:line=\"360\" w:lineRule=\"exact\"/>",
       pp([](ParaProps& p) { p.space_before = 12; p.space_after = 6; })},
      {"<w:spacing w:before=\"abc\" w:line=\"0\"/>", {}},
      {"<w:ind w:firstLine=\"720\" w:hanging=\"360\"/>", pp([](ParaProps& p) { p.indent = 36; })},
      {"<w:ind w:hanging=\"360\"/>", pp([](ParaProps& p) { p.indent = -18; })},
      {"<w:ind w:start=\"400\" w:end=\"200\"/>", pp([](ParaProps& p) { p.margin_left = 20; p.margin_right = 10; })},
      {"<w:ind w:left=\"bad\" w:start=\"400\"/>", pp([](ParaProps& p) { p.margin_left = 20; })},
      {"<w:jc w:val=\"both\"/>", pp([](ParaProps& p) { p.align = Align::Justify; })},
      {"<w:jc w:val=\"end\"/>", pp([](ParaProps& p) { p.align = Align::Right; })},
      {"<w:jc/>", pp([](ParaProps& p) { p.align = Align::Left; })},
      {"<w:shd w:fill=\"FFFF00\"/>", pp([](ParaProps& p) { p.shading = Rgb{255, 255, 0}; })},
      {"<w:shd w:fill=\"auto\"/>", {}},
      // A shading in the paragraph mark's properties still counts; its other run properties do not.
      {"<w:rPr><w:shd w:fill=\"00FF00\"/><w:b/></w:rPr>", pp([](ParaProps& p) { p.shading = Rgb{0, 255, 0}; })},
  };
  for (const Case& c : cases) {
    auto s = read(sheet(style("S", "S", nullptr, std::string("<w:pPr>") + c.el + "</w:pPr>")), std::nullopt);
    const auto& got = s.styles.at("S").para;
    EXPECT_EQ(got.margin_left, c.want.margin_left) << c.el;
    EXPECT_EQ(got.margin_right, c.want.margin_right) << c.el;
    EXPECT_EQ(got.indent, c.want.indent) << c.el;
    EXPECT_EQ(got.space_before, c.want.space_before) << c.el;
    EXPECT_EQ(got.space_after, c.want.space_after) << c.el;
    EXPECT_EQ(got.line_height, c.want.line_height) << c.el;
    EXPECT_EQ(got.shading, c.want.shading) << c.el;
    EXPECT_EQ(got.align, c.want.align) << c.el;
    EXPECT_FALSE(s.styles.at("S").run.bold) << c.el;
  }
}

TEST(DocStyles, Headings) {
  struct Case {
    const char* name;
    std::optional<uint8_t> level;
  };
  std::string body;
  std::vector<Case> cases = {{"Heading 2", 2},   {"heading 9", 6},     {"heading 0", 1},
                             {"HEADING  3", 3},  {"Title", 1},         {"Heading2", std::nullopt},
                             {"heading x", std::nullopt}, {"heading 300", std::nullopt}, {"Subtitle", std::nullopt}};
  for (size_t i = 0; i < cases.size(); ++i) body += style(("s" + std::to_string(i)).c_str(), cases[i].name, nullptr, "");
  auto s = read(sheet(body), std::nullopt);
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(s.heading("s" + std::to_string(i)), cases[i].level) << cases[i].name;
  EXPECT_FALSE(s.heading("missing"));
}

TEST(DocStyles, ChainsLoopsDuplicatesAndTableBorders) {
  auto s = read(sheet(style("A", "A", "B", "") + style("B", "B", "A", "") + style("D", "first", nullptr, "") +
                      style("D", "second", nullptr, "") +
                      style("Grid", "Grid", nullptr, "<w:tblPr><w:tblBorders><w:top w:val=\"single\"/>"
                                                     "</w:tblBorders></w:tblPr>") +
                      style("Nil", "Nil", "Grid", "<w:tblPr><w:tblBorders><w:top w:val=\"nil\"/><w:left/>"
                                                  "</w:tblBorders></w:tblPr>") +
                      style("Plain", "Plain", nullptr, "<w:tblBorders><w:top w:val=\"none\"/></w:tblBorders>")),
                std::nullopt);
  EXPECT_EQ(s.chain(std::string("A")).size(), 24u);
  EXPECT_TRUE(s.chain(std::nullopt).empty());
  EXPECT_EQ(s.styles.at("D").name, "second");
  EXPECT_TRUE(s.table_borders(std::string("Grid")));
  EXPECT_TRUE(s.table_borders(std::string("Nil")));
  EXPECT_FALSE(s.table_borders(std::string("Plain")));
  EXPECT_FALSE(s.table_borders(std::nullopt));
}

TEST(DocStyles, MalformedSheetKeepsWhatWasRead) {
  auto s = read(sheet(style("Ok", "Heading 1", nullptr, "<w:rPr><w:sz w:val=\"28\"/></w:rPr>")) +
                    "<w:style w:styleId=\"Broken\"><w:name w:val=\"x\"/></w:bad>",
                std::nullopt);
  EXPECT_EQ(s.styles.count("Ok"), 1u);
  EXPECT_EQ(s.styles.count("Broken"), 0u);
  EXPECT_EQ(s.styles.at("Ok").run.size, 14.0f);
}

}  // namespace
