#pragma once
// The Excel 2007+ package targets: a workbook of one sheet, with styles and
// shared strings that the sheet's cells use; each target puts its input in
// place of one of the three parts.
#include <string_view>

#include "fuzz/stored_package.hpp"

namespace fuzz_package::xlsx {

#define NS_MAIN "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
#define NS_R "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
#define REL_TYPE "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"

inline constexpr std::string_view kWorkbook =
    R"(<workbook xmlns=")" NS_MAIN R"(" xmlns:r=")" NS_R R"("><workbookPr date1904="false"/>)"
    R"(<sheets><sheet name="Sums" sheetId="1" r:id="rId1"/></sheets></workbook>)";
inline constexpr std::string_view kRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type=")" REL_TYPE R"(worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type=")" REL_TYPE R"(styles" Target="styles.xml"/>)"
    R"(<Relationship Id="rId3" Type=")" REL_TYPE R"(sharedStrings" Target="sharedStrings.xml"/>)"
    R"(</Relationships>)";
inline constexpr std::string_view kStyles =
    R"(<styleSheet xmlns=")" NS_MAIN R"("><numFmts count="3"><numFmt numFmtId="164" formatCode="yyyy\-mm\-dd"/>)"
    R"(<numFmt numFmtId="165" formatCode="0.0%"/><numFmt numFmtId="166" formatCode="#,##0.00;[Red]\-#,##0.00"/>)"
    R"(</numFmts><fonts count="2"><font><sz val="10"/><name val="Arial"/></font><font><b val="true"/>)"
    R"(<sz val="12"/><color theme="4"/><name val="Arial"/></font></fonts><fills count="3"><fill>)"
    R"(<patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill><fill>)"
    R"(<patternFill patternType="solid"><fgColor rgb="FFDDE8F5"/></patternFill></fill></fills>)"
    R"(<borders count="2"><border/><border><left style="thin"><color indexed="8"/></left><bottom style="medium"/>)"
    R"(</border></borders><cellXfs count="5"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>)"
    R"(<xf numFmtId="164" fontId="0" fillId="0" borderId="0" applyNumberFormat="1"/>)"
    R"(<xf numFmtId="165" fontId="1" fillId="2" borderId="1"/><xf numFmtId="166" fontId="0" fillId="0" )"
    R"(borderId="0"><alignment horizontal="right" wrapText="1"/></xf><xf numFmtId="14" fontId="0" fillId="0" )"
    R"(borderId="0"/></cellXfs></styleSheet>)";
inline constexpr std::string_view kStrings =
    R"(<sst xmlns=")" NS_MAIN R"(" count="4" uniqueCount="4"><si><t>Item</t></si>)"
    R"(<si><t xml:space="preserve"> Price </t></si><si><r><rPr><b/></rPr><t>Bold</t></r><r><t> and plain</t></r>)"
    R"(</si><si><t>Pears &amp; plums</t>)"
    R"(<rPh><t>ignored</t></rPh></si></sst>)";
inline constexpr std::string_view kSheet =
    R"(<worksheet xmlns=")" NS_MAIN R"(" xmlns:r=")" NS_R R"("><dimension ref="A1:D4"/><cols>)"
    R"(<col min="1" max="1" width="15.5" customWidth="1"/><col min="2" max="4" width="11"/></cols><sheetData>)"
    R"(<row r="1" ht="20" customHeight="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s" s="2"><v>1</v></c>)"
    R"(<c r="C1" t="s"><v>2</v></c></row><row r="2"><c r="A2" t="s"><v>3</v></c><c r="B2" s="3"><v>-1234.5</v>)"
    R"(</c><c r="C2" s="2"><v>0.125</v></c><c r="D2" s="1"><v>45000</v></c></row><row r="3"><c r="A3" t="b">)"
    R"(<v>1</v></c><c r="B3" t="e"><v>#DIV/0!</v></c><c r="C3" t="str"><f>A1</f><v>Item</v></c>)"
    R"(<c r="D3" t="inlineStr"><is><t>inline</t></is></c></row><row r="4" hidden="1"><c r="A4" s="4"><v>1</v>)"
    R"(</c></row></sheetData><mergeCells count="1"><mergeCell ref="C3:D4"/></mergeCells></worksheet>)";

#undef NS_MAIN
#undef NS_R
#undef REL_TYPE

inline void render(std::string_view sheet, std::string_view styles, std::string_view strings) {
  fuzz_package::render({{"xl/workbook.xml", kWorkbook},
                        {"xl/_rels/workbook.xml.rels", kRels},
                        {"xl/worksheets/sheet1.xml", sheet},
                        {"xl/styles.xml", styles},
                        {"xl/sharedStrings.xml", strings}});
}

}  // namespace fuzz_package::xlsx
