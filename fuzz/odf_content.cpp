// The OpenDocument body readers (text, spreadsheet, presentation): the input
// is content.xml of a package whose styles part has page layouts, a master
// page with a header and footer, and whose picture the body can refer to.
#include <cstddef>
#include <cstdint>

#include "fuzz/stored_package.hpp"

namespace {

constexpr const char* kStyles =
    R"(<office:document-styles xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
    R"(xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" )"
    R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" )"
    R"(xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" )"
    R"(xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" )"
    R"(xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" )"
    R"(xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"><office:styles>)"
    R"(<style:style style:name="Standard" style:family="paragraph"><style:text-properties fo:font-size="11pt"/>)"
    R"(</style:style><style:style style:name="Heading_20_1" style:family="paragraph" )"
    R"(style:parent-style-name="Standard"><style:text-properties fo:font-weight="bold" fo:font-size="16pt"/>)"
    R"(</style:style><text:list-style style:name="L1"><text:list-level-style-bullet text:level="1" )"
    R"(text:bullet-char="•"/><text:list-level-style-number text:level="2" style:num-format="1"/>)"
    R"(</text:list-style></office:styles><office:automatic-styles><style:page-layout style:name="pm1">)"
    R"(<style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" )"
    R"(fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout>)"
    R"(<style:style style:name="dp1" style:family="drawing-page"><style:drawing-page-properties )"
    R"(presentation:display-footer="true" presentation:display-page-number="true"/></style:style>)"
    R"(</office:automatic-styles><office:master-styles><style:master-page style:name="Standard" )"
    R"(style:page-layout-name="pm1" draw:style-name="dp1"><style:header><text:p>Head <text:page-number/>)"
    R"(</text:p></style:header><style:footer><text:p>Foot</text:p></style:footer><draw:frame )"
    R"(presentation:class="footer" svg:x="1cm" svg:y="18cm" svg:width="8cm" svg:height="1cm"><draw:text-box>)"
    R"(<text:p><presentation:footer/></text:p></draw:text-box></draw:frame></style:master-page>)"
    R"(</office:master-styles></office:document-styles>)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The body's own element says which reader runs; the mimetype only marks
  // the package as OpenDocument.
  fuzz_package::render({{"mimetype", "application/vnd.oasis.opendocument.text"},
                        {"content.xml", fuzz_package::text_of(data, size)},
                        {"styles.xml", kStyles},
                        {"Pictures/image1.png", fuzz_package::kPng}});
  return 0;
}
