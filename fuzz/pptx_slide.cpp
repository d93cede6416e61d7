// The PowerPoint 2007+ slide walk and assembly: the input is the one slide
// of a package whose layout and master carry placeholders and text styles,
// with a theme and a picture the slide can refer to.
#include <cstddef>
#include <cstdint>

#include "fuzz/stored_package.hpp"

namespace {

#define NS_A "http://schemas.openxmlformats.org/drawingml/2006/main"
#define NS_P "http://schemas.openxmlformats.org/presentationml/2006/main"
#define NS_R "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
#define NS_REL "http://schemas.openxmlformats.org/package/2006/relationships"
#define REL_TYPE "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"

constexpr const char* kPresentation =
    R"(<p:presentation xmlns:a=")" NS_A R"(" xmlns:p=")" NS_P R"(" xmlns:r=")" NS_R R"(">)"
    R"(<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>)"
    R"(<p:sldIdLst><p:sldId id="256" r:id="rId2"/></p:sldIdLst><p:sldSz cx="9144000" cy="6858000"/>)"
    R"(</p:presentation>)";
constexpr const char* kPresentationRels =
    R"(<Relationships xmlns=")" NS_REL R"(">)"
    R"(<Relationship Id="rId1" Type=")" REL_TYPE R"(slideMaster" Target="slideMasters/slideMaster1.xml"/>)"
    R"(<Relationship Id="rId2" Type=")" REL_TYPE R"(slide" Target="slides/slide1.xml"/>)"
    R"(<Relationship Id="rId3" Type=")" REL_TYPE R"(theme" Target="theme/theme1.xml"/></Relationships>)";
constexpr const char* kSlideRels =
    R"(<Relationships xmlns=")" NS_REL R"(">)"
    R"(<Relationship Id="rId1" Type=")" REL_TYPE R"(image" Target="../media/image1.png"/>)"
    R"(<Relationship Id="rId2" Type=")" REL_TYPE R"(slideLayout" Target="../slideLayouts/slideLayout1.xml"/>)"
    R"(</Relationships>)";
constexpr const char* kLayout =
    R"(<p:sldLayout xmlns:a=")" NS_A R"(" xmlns:p=")" NS_P R"(" xmlns:r=")" NS_R R"(" type="title">)"
    R"(<p:cSld><p:spTree><p:sp><p:nvSpPr><p:cNvPr id="2" name="Title"/><p:cNvSpPr/><p:nvPr>)"
    R"(<p:ph type="title"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x="457200" y="274638"/>)"
    R"(<a:ext cx="8229600" cy="1143000"/></a:xfrm></p:spPr></p:sp></p:spTree></p:cSld></p:sldLayout>)";
constexpr const char* kLayoutRels =
    R"(<Relationships xmlns=")" NS_REL R"(">)"
    R"(<Relationship Id="rId1" Type=")" REL_TYPE R"(slideMaster" Target="../slideMasters/slideMaster1.xml"/>)"
    R"(</Relationships>)";
constexpr const char* kMaster =
    R"(<p:sldMaster xmlns:a=")" NS_A R"(" xmlns:p=")" NS_P R"(" xmlns:r=")" NS_R R"(">)"
    R"(<p:cSld><p:bg><p:bgPr><a:solidFill><a:schemeClr val="bg1"/></a:solidFill></p:bgPr></p:bg><p:spTree>)"
    R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="Title"/><p:cNvSpPr/><p:nvPr><p:ph type="title"/></p:nvPr>)"
    R"(</p:nvSpPr><p:spPr><a:xfrm><a:off x="457200" y="274638"/><a:ext cx="8229600" cy="1143000"/></a:xfrm>)"
    R"(</p:spPr></p:sp><p:sp><p:nvSpPr><p:cNvPr id="3" name="Body"/><p:cNvSpPr/><p:nvPr>)"
    R"(<p:ph type="body" idx="1"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x="457200" y="1600200"/>)"
    R"(<a:ext cx="8229600" cy="4525963"/></a:xfrm></p:spPr></p:sp></p:spTree></p:cSld>)"
    R"(<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" )"
    R"(accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/>)"
    R"(<p:txStyles><p:titleStyle><a:lvl1pPr algn="ctr"><a:defRPr sz="4400"/></a:lvl1pPr></p:titleStyle>)"
    R"(<p:bodyStyle><a:lvl1pPr marL="342900" indent="-342900"><a:buChar char="&#8226;"/><a:defRPr sz="3200"/>)"
    R"(</a:lvl1pPr><a:lvl2pPr marL="742950"><a:buChar char="-"/><a:defRPr sz="2800"/></a:lvl2pPr></p:bodyStyle>)"
    R"(</p:txStyles></p:sldMaster>)";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_package::render({{"ppt/presentation.xml", kPresentation},
                        {"ppt/_rels/presentation.xml.rels", kPresentationRels},
                        {"ppt/slides/slide1.xml", fuzz_package::text_of(data, size)},
                        {"ppt/slides/_rels/slide1.xml.rels", kSlideRels},
                        {"ppt/slideLayouts/slideLayout1.xml", kLayout},
                        {"ppt/slideLayouts/_rels/slideLayout1.xml.rels", kLayoutRels},
                        {"ppt/slideMasters/slideMaster1.xml", kMaster},
                        {"ppt/theme/theme1.xml", fuzz_package::kTheme},
                        {"ppt/media/image1.png", fuzz_package::kPng}});
  return 0;
}
