// The Word 2007+ body reader: the input is word/document.xml of a package
// that also has styles, numbering, a theme and a picture for the body to
// refer to.
#include <cstddef>
#include <cstdint>

#include "fuzz/stored_package.hpp"

namespace {

constexpr const char* kStyles =
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val="22"/></w:rPr></w:rPrDefault></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:pPr><w:outlineLvl w:val="0"/>)"
    R"(</w:pPr><w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style>)"
    R"(<w:style w:type="character" w:styleId="Strong"><w:rPr><w:b/></w:rPr></w:style>)"
    R"(<w:style w:type="table" w:styleId="Grid"><w:tblPr><w:tblBorders><w:top w:val="single" w:sz="4"/>)"
    R"(</w:tblBorders></w:tblPr></w:style></w:styles>)";
constexpr const char* kNumbering =
    R"(<w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:numFmt w:val="decimal"/></w:lvl>)"
    R"(<w:lvl w:ilvl="1"><w:numFmt w:val="bullet"/></w:lvl></w:abstractNum>)"
    R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num></w:numbering>)";
constexpr const char* kRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" )"
    R"(Target="media/image1.png"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/header" )"
    R"(Target="header1.xml"/></Relationships>)";
constexpr const char* kHeader =
    R"(<w:hdr xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:p><w:r><w:t>Head</w:t>)"
    R"(</w:r><w:fldSimple w:instr="PAGE"/></w:p></w:hdr>)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_package::render({{"word/document.xml", fuzz_package::text_of(data, size)},
                        {"word/styles.xml", kStyles},
                        {"word/numbering.xml", kNumbering},
                        {"word/theme/theme1.xml", fuzz_package::kTheme},
                        {"word/_rels/document.xml.rels", kRels},
                        {"word/header1.xml", kHeader},
                        {"word/media/image1.png", fuzz_package::kPng}});
  return 0;
}
