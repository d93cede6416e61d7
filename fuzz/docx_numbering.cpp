// The Word 2007+ list definitions and the counting of list paragraphs: the
// input is word/numbering.xml of a package whose body and styles use lists
// by instance, level, paragraph style, heading and numbering style.
#include <cstddef>
#include <cstdint>

#include "fuzz/stored_package.hpp"

namespace {

#define NS_W "http://schemas.openxmlformats.org/wordprocessingml/2006/main"

constexpr const char* kStyles =
    R"(<w:styles xmlns:w=")" NS_W R"(">)"
    R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:pPr>)"
    R"(<w:numPr><w:numId w:val="2"/></w:numPr><w:outlineLvl w:val="0"/></w:pPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="heading 2"/><w:basedOn w:val="Heading1"/>)"
    R"(<w:pPr><w:numPr><w:ilvl w:val="1"/></w:numPr><w:outlineLvl w:val="1"/></w:pPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="ListBullet"><w:name w:val="List Bullet"/><w:pPr>)"
    R"(<w:numPr><w:numId w:val="3"/></w:numPr></w:pPr></w:style>)"
    R"(<w:style w:type="numbering" w:styleId="Outline"><w:name w:val="Outline"/><w:pPr>)"
    R"(<w:numPr><w:numId w:val="4"/></w:numPr></w:pPr></w:style>)"
    R"(<w:style w:type="numbering" w:styleId="Loop"><w:name w:val="Loop"/><w:pPr>)"
    R"(<w:numPr><w:numId w:val="6"/></w:numPr></w:pPr></w:style></w:styles>)";

// One list paragraph of the body.
#define ITEM(num, lvl, text) \
  R"(<w:p><w:pPr><w:numPr><w:ilvl w:val=")" lvl R"("/><w:numId w:val=")" num R"("/></w:numPr></w:pPr>)" \
  R"(<w:r><w:t>)" text R"(</w:t></w:r></w:p>)"
#define STYLED(style, text) \
  R"(<w:p><w:pPr><w:pStyle w:val=")" style R"("/></w:pPr><w:r><w:t>)" text R"(</w:t></w:r></w:p>)"

constexpr const char* kDocument =
    R"(<w:document xmlns:w=")" NS_W R"("><w:body>)"
    STYLED("Heading1", "Scope") ITEM("1", "0", "one") ITEM("1", "1", "one.a") ITEM("1", "2", "one.a.i")
    ITEM("1", "1", "one.b") ITEM("1", "0", "two") ITEM("1", "8", "deep") ITEM("1", "3", "three down")
    STYLED("Heading2", "Terms") STYLED("ListBullet", "dot") ITEM("3", "1", "dot below")
    ITEM("5", "0", "again from its start") ITEM("5", "1", "and below") ITEM("1", "0", "three")
    STYLED("Heading1", "Rules") ITEM("4", "0", "outline") ITEM("4", "2", "outline below")
    ITEM("6", "0", "looped") ITEM("7", "4", "by its own levels") ITEM("0", "0", "no list")
    ITEM("9", "0", "unknown") ITEM("2", "12", "past the levels")
    R"(<w:tbl><w:tr><w:tc>)" ITEM("1", "0", "in a cell") ITEM("5", "0", "restarted") R"(</w:tc></w:tr></w:tbl>)"
    ITEM("8", "0", "a") ITEM("8", "0", "b") ITEM("8", "1", "b.1") ITEM("8", "0", "c") STYLED("Heading2", "End")
    R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:body></w:document>)";

#undef ITEM
#undef STYLED

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_package::render({{"word/document.xml", kDocument},
                        {"word/styles.xml", kStyles},
                        {"word/numbering.xml", fuzz_package::text_of(data, size)}});
  return 0;
}
