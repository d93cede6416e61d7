#pragma once
// Small crafted files that once made a preview take gigabytes or run for
// many seconds; the bound tests and the bounds benchmark read the same ones.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/render/zip_writer.hpp"

namespace crafted {

struct File {
  std::string name;
  std::string ext;
  std::vector<uint8_t> bytes;
};

inline std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

inline const std::string kNs = " xmlns:w=\"w\" xmlns:r=\"r\"";

// A Word package of this body (inside w:body) and these relationships.
inline std::vector<uint8_t> docx(const std::string& body, const std::string& rels = "",
                                 std::vector<zip_test::Entry> more = {}) {
  more.push_back({"word/document.xml", "<w:document" + kNs + "><w:body>" + body + "</w:body></w:document>"});
  if (!rels.empty()) more.push_back({"word/_rels/document.xml.rels", "<Relationships>" + rels + "</Relationships>"});
  return zip_test::write(more);
}

// The header is the body itself, and the body is 25,000 pages.
inline File header_is_body(size_t pages = 25'000, size_t line = 36) {
  std::string body = repeat("<w:p><w:r><w:t>" + std::string(line, 'h') + "</w:t><w:br w:type=\"page\"/></w:r></w:p>",
                            pages);
  body += "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rB\"/></w:sectPr>";
  return {"header is the body", "docx", docx(body, "<Relationship Id=\"rB\" Target=\"document.xml\"/>")};
}

// A million paragraphs, each inside the one before.
inline File nested_paragraphs(size_t depth = 1'000'000) {
  return {"nested paragraphs", "docx",
          docx(repeat("<w:p>", depth) + "<w:r><w:t>deep</w:t></w:r>" + repeat("</w:p>", depth))};
}

// Text far past what a flow keeps.
inline File long_text(size_t mib = 24) {
  std::string para = "<w:p><w:r><w:t>" + std::string(64 * 1024, 'a') + "</w:t></w:r></w:p>";
  return {"long text", "docx", docx(repeat(para, mib * 16))};
}

// One run of 20,000 page-field pieces after a megabyte of text.
inline File page_field_pieces(size_t pieces = 20'000) {
  std::string run = "<w:r><w:t>" + std::string(1 << 20, 'b') + "</w:t>"
                    "<w:fldChar w:fldCharType=\"begin\"/><w:instrText>PAGE</w:instrText>"
                    "<w:fldChar w:fldCharType=\"separate\"/>" +
                    repeat("<w:t>1</w:t>", pieces) + "<w:fldChar w:fldCharType=\"end\"/></w:r>";
  return {"page field pieces", "docx", docx("<w:p>" + run + "</w:p>")};
}

// Empty paragraphs far past the block cap, then the body's own section:
// a landscape page with a header.
inline File empty_paragraphs(size_t count = 400'000) {
  std::string body = repeat("<w:p/>", count) +
                     "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rH\"/>"
                     "<w:pgSz w:w=\"15840\" w:h=\"12240\"/></w:sectPr>";
  return {"empty paragraphs", "docx",
          docx(body, "<Relationship Id=\"rH\" Target=\"header1.xml\"/>",
               {{"word/header1.xml", "<w:hdr" + kNs + "><w:p><w:r><w:t>the header</w:t></w:r></w:p></w:hdr>"}})};
}

// One paragraph of `runs` short runs after its first words.
inline File long_paragraph(size_t runs = 300'000) {
  return {"long paragraph", "docx",
          docx("<w:p><w:r><w:t>First words.</w:t></w:r>" + repeat("<w:r><w:t>abc</w:t></w:r>", runs) + "</w:p>")};
}

// One paragraph of its own text and `boxes` wrapped text boxes.
inline File boxed_paragraph(size_t boxes = 50'000) {
  const std::string box =
      "<w:r><w:drawing><wp:anchor><wp:extent cx=\"127000\" cy=\"127000\"/><wp:wrapSquare/><wps:wsp><wps:txbx>"
      "<w:txbxContent><w:p><w:r><w:t>boxed</w:t></w:r></w:p></w:txbxContent></wps:txbx></wps:wsp></wp:anchor>"
      "</w:drawing></w:r>";
  return {"boxed paragraph", "docx", docx("<w:p><w:r><w:t>Own words.</w:t></w:r>" + repeat(box, boxes) + "</w:p>")};
}

// One paragraph of `fronts` small drawings in front of the text, then
// `boxes` empty boxes the text flows around, each at a page position of
// its own and stacked above every drawing, none lying over one; with
// `parts`, the header and the footer hold the same paragraph. VML boxes
// (v:rect with a z-index) or DrawingML ones (wp:anchor with a
// relativeHeight).
inline File stacked_boxes(size_t boxes, size_t fronts = 0, bool parts = true, bool vml = false) {
  auto emu = [](size_t pt) { return std::to_string(pt * 12700); };
  auto dml = [&](size_t z, size_t x, size_t y, bool square) {
    return "<w:r><w:drawing><wp:anchor distL=\"0\" distR=\"0\" relativeHeight=\"" + std::to_string(z) +
           "\" behindDoc=\"0\"><wp:positionH relativeFrom=\"page\"><wp:posOffset>" + emu(x) +
           "</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"page\"><wp:posOffset>" + emu(y) +
           "</wp:posOffset></wp:positionV><wp:extent cx=\"25400\" cy=\"25400\"/>" +
           (square ? "<wp:wrapSquare wrapText=\"bothSides\"/>" : "<wp:wrapNone/>") +
           "<wps:wsp><wps:spPr><a:xfrm><a:ext cx=\"25400\" cy=\"25400\"/></a:xfrm><a:ln w=\"6350\"/></wps:spPr>"
           "</wps:wsp></wp:anchor></w:drawing></w:r>";
  };
  auto rect = [&](size_t z, size_t x, size_t y, bool square) {
    return "<w:r><w:pict><v:rect style=\"position:absolute;margin-left:" + std::to_string(x) +
           "pt;margin-top:" + std::to_string(y) + "pt;width:2pt;height:2pt;z-index:" + std::to_string(z) +
           ";mso-position-horizontal-relative:page;mso-position-vertical-relative:page\"><v:textbox>"
           "<w:txbxContent><w:p><w:r><w:t>b</w:t></w:r></w:p></w:txbxContent></v:textbox>" +
           (square ? "<w10:wrap type=\"square\"/>" : "") + "</v:rect></w:pict></w:r>";
  };
  auto shape = [&](size_t z, size_t x, size_t y, bool square) { return vml ? rect(z, x, y, square) : dml(z, x, y, square); };
  std::string para = "<w:p>";
  // The drawings in the top left corner, the boxes over the rest of the page.
  for (size_t i = 0; i < fronts; ++i) para += shape(1 + i, i % 50, i / 50 % 50, false);
  for (size_t i = 0; i < boxes; ++i) para += shape(1 + fronts + i, 100 + i % 400, 100 + i / 400 % 600, true);
  para += "</w:p>";
  std::string body = para;
  std::vector<zip_test::Entry> more;
  std::string rels;
  if (parts) {
    body += "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rH\"/>"
            "<w:footerReference w:type=\"default\" r:id=\"rF\"/></w:sectPr>";
    rels = "<Relationship Id=\"rH\" Target=\"header1.xml\"/><Relationship Id=\"rF\" Target=\"footer1.xml\"/>";
    more = {{"word/header1.xml", "<w:hdr" + kNs + ">" + para + "</w:hdr>"},
            {"word/footer1.xml", "<w:ftr" + kNs + ">" + para + "</w:ftr>"}};
  }
  std::string name = std::string(vml ? "VML" : "stacked") + " boxes (" + std::to_string(boxes / 1000) + "k" +
                     (fronts ? " over " + std::to_string(fronts / 1000) + "k" : "") + (parts ? " x3" : "") + ")";
  return {name, "docx", docx(body, rels, std::move(more))};
}

// A text box two inches wide anchored at its paragraph, holding one line of
// `letters` letters without a space, a line with a tab and a table of one
// cell; its text not wrapped (bodyPr wrap="none", mso-wrap-style:none), as
// Word writes a box that grows with its text, or wrapped at its width.
enum class Box { Beside, InFront, Vml };
inline File unwrapped_box(size_t letters, Box kind, bool wrapped) {
  const std::string text = "<w:txbxContent><w:p><w:r><w:t>" + std::string(letters, 'x') + "</w:t></w:r></w:p>"
                           "<w:p><w:r><w:t>Tabbed</w:t><w:tab/><w:t>line</w:t></w:r></w:p>"
                           "<w:tbl><w:tblGrid><w:gridCol w:w=\"2880\"/></w:tblGrid><w:tr><w:tc><w:p><w:r>"
                           "<w:t>cell words</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p/></w:txbxContent>";
  const char* wrap = wrapped ? "square" : "none";
  std::string shape;
  if (kind == Box::Vml) {
    shape = "<w:pict><v:shape style=\"position:absolute;margin-left:0;margin-top:0;width:2in;height:1in;"
            "mso-wrap-style:" + std::string(wrap) + ";mso-position-horizontal-relative:text;"
            "mso-position-vertical-relative:text\" stroked=\"t\"><v:textbox style=\"mso-fit-shape-to-text:t\">" +
            text + "</v:textbox></v:shape></w:pict>";
  } else {
    shape = std::string("<w:drawing><wp:anchor distL=\"114300\" distR=\"114300\" relativeHeight=\"5\" behindDoc=\"0\">"
                        "<wp:positionH relativeFrom=\"column\"><wp:posOffset>0</wp:posOffset></wp:positionH>"
                        "<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset></wp:positionV>"
                        "<wp:extent cx=\"1828800\" cy=\"914400\"/>") +
            (kind == Box::Beside ? "<wp:wrapSquare wrapText=\"bothSides\"/>" : "<wp:wrapNone/>") +
            "<a:graphic><a:graphicData><wps:wsp><wps:spPr><a:xfrm><a:ext cx=\"1828800\" cy=\"914400\"/></a:xfrm>"
            "<a:ln w=\"6350\"/></wps:spPr><wps:txbx>" + text + "</wps:txbx><wps:bodyPr wrap=\"" + wrap +
            "\"><a:spAutoFit/></wps:bodyPr></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>";
  }
  const char* names[] = {"beside", "in front", "VML"};
  return {std::string(names[static_cast<int>(kind)]) + (wrapped ? " wrapped box " : " unwrapped box ") +
              std::to_string(letters),
          "docx",
          docx("<w:p><w:r><w:t>Above the box.</w:t></w:r></w:p><w:p><w:r>" + shape +
               "</w:r></w:p><w:p><w:r><w:t>Below the box.</w:t></w:r></w:p>")};
}

// An ordinary body of about `bytes` of paragraphs of numbered text, beside
// a crafted file of that size.
inline File ordinary_body(size_t bytes) {
  std::string body;
  for (size_t i = 0; body.size() < bytes; ++i)
    body += "<w:p><w:r><w:t>Line " + std::to_string(i) + " of an ordinary body, " + std::to_string(i * 7919 % 100'003) +
            " words on.</w:t></w:r></w:p>";
  return {"ordinary body (" + std::to_string(bytes >> 20) + " MiB)", "docx", docx(body)};
}

// Elements that no cap counts, then one word: only the stop flag ends their
// reading before the word.
inline File slow_body(size_t elements = 6'000'000) {
  return {"slow body", "docx",
          docx("<w:p>" + repeat("<w:x/>", elements) + "</w:p><w:p><w:r><w:t>end</w:t></w:r></w:p>")};
}

inline const std::string kOdfNs =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"";

// An OpenDocument package of this kind ("spreadsheet", "presentation") with
// this body and, when given, this styles part.
inline std::vector<uint8_t> odf(const std::string& kind, const std::string& body, const std::string& styles = "") {
  std::vector<zip_test::Entry> e{
      {"mimetype", "application/vnd.oasis.opendocument." + kind},
      {"content.xml", "<office:document-content" + kOdfNs + "><office:body><office:" + kind + ">" + body +
                          "</office:" + kind + "></office:body></office:document-content>"}};
  if (!styles.empty()) e.push_back({"styles.xml", styles});
  return zip_test::write(e);
}

// `lists` one-item numbered lists in a text document, each continuing the
// one before it by its id.
inline File continued_lists(size_t lists = 8'000) {
  std::string body;
  for (size_t i = 0; i < lists; ++i) {
    body += "<text:list xml:id=\"L" + std::to_string(i) + "\" text:style-name=\"Num\"";
    if (i) body += " text:continue-list=\"L" + std::to_string(i - 1) + "\"";
    body += "><text:list-item><text:p>item</text:p></text:list-item></text:list>";
  }
  const std::string content =
      "<office:document-content" + kOdfNs + "><office:automatic-styles><text:list-style style:name=\"Num\">"
      "<text:list-level-style-number text:level=\"1\" style:num-format=\"1\" style:num-suffix=\".\"/>"
      "</text:list-style></office:automatic-styles><office:body><office:text>" + body +
      "</office:text></office:body></office:document-content>";
  return {"continued lists", "odt",
          zip_test::write({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", content}})};
}

// List instances numIds first+1 .. first+count of one definition, each
// with `levels` empty level overrides (ilvl 0, 1, ...). `element` names
// them: "lvlOverride", or for the same bytes that mean nothing to a list
// "lvlUnneeded".
inline std::string override_nums(size_t first, size_t count, size_t levels,
                                 const std::string& element = "lvlOverride") {
  std::string out;
  for (size_t i = first; i < first + count; ++i) {
    out += "<w:num w:numId=\"" + std::to_string(i + 1) + "\"><w:abstractNumId w:val=\"0\"/>";
    for (size_t k = 0; k < levels; ++k) out += "<w:" + element + " w:ilvl=\"" + std::to_string(k) + "\"/>";
    out += "</w:num>";
  }
  return out;
}

inline const std::string kNumberingHead =
    "<w:numbering" + kNs + "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
    "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum>";

// A body of three items of list 1 and one of list `nums` over a numbering
// part of `nums` instances with `levels` empty overrides each (deflated a
// thousand instances at a time: never held whole); `ordinary`, the same
// part with elements that mean nothing to a list in place of the overrides.
inline File numbering_overrides(size_t nums = 30'000, size_t levels = 256, bool ordinary = false) {
  zip_test::DeflateStream z(6);
  z.feed(kNumberingHead);
  for (size_t i = 0; i < nums; i += 1000)
    z.feed(override_nums(i, std::min<size_t>(1000, nums - i), levels, ordinary ? "lvlUnneeded" : "lvlOverride"));
  zip_test::Deflated d = z.finish("</w:numbering>");
  auto item = [](size_t num) {
    return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"" + std::to_string(num) +
           "\"/></w:numPr></w:pPr><w:r><w:t>item</w:t></w:r></w:p>";
  };
  zip_test::Entry numbering{"word/numbering.xml", ""};
  numbering.deflated = &d;
  return {std::string(ordinary ? "numbering, plain part" : "numbering overrides") + " (" + std::to_string(nums) + ")",
          "docx", docx(item(1) + item(1) + item(1) + item(nums), "", {numbering})};
}

// Rows of about 190 bytes that each ask for 50 copies of a row whose one
// cell stands after a gap: past the grid (16,000 blank columns) or inside it
// (90), in turn.
inline File cheap_rows(size_t rows = 100'000) {
  std::string body = "<table:table table:name=\"Cheap\">";
  for (size_t i = 0; i < rows; ++i)
    body += "<table:table-row table:number-rows-repeated=\"50\"><table:table-cell "
            "table:number-columns-repeated=\"" + std::string(i % 2 ? "90" : "16000") +
            "\"/><table:table-cell><text:p>x</text:p></table:table-cell></table:table-row>";
  return {"cheap rows", "ods", odf("spreadsheet", body + "</table:table>")};
}

// A workbook of one sheet with this worksheet part.
inline std::vector<uint8_t> xlsx(const std::string& sheet) {
  return zip_test::write(
      {{"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Padded\" sheetId=\"1\" r:id=\"rId1\"/>"
                           "</sheets></workbook>"},
       {"xl/_rels/workbook.xml.rels",
        "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "</Relationships>"},
       {"xl/worksheets/sheet1.xml", "<worksheet>" + sheet + "</worksheet>"}});
}

// 100 column widths and one cell at A99999: the page pads the 99,999 rows
// to 100 cells each, ten million cells from a 1.5 KB file.
inline File xlsx_far_row() {
  return {"xlsx far row under widths", "xlsx",
          xlsx("<cols><col min=\"1\" max=\"100\" width=\"9\"/></cols><sheetData><row r=\"99999\">"
               "<c r=\"A99999\" t=\"inlineStr\"><is><t>far</t></is></c></row></sheetData>")};
}

// A first row 100 cells wide over 50,000 rows of one cell: five million cells
// once every row is padded.
inline File xlsx_padded_rows(size_t rows = 50'000) {
  std::string data = "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"CV1\"><v>2</v></c></row>";
  for (size_t r = 2; r <= rows; ++r) data += "<row><c><v>" + std::to_string(r) + "</v></c></row>";
  return {"xlsx padded rows", "xlsx", xlsx("<sheetData>" + data + "</sheetData>")};
}

// The same in OpenDocument: a first row 1,025 cells wide (a gap of 1,023
// blanks), then 50,000 rows of one cell.
inline File ods_padded_rows(size_t rows = 50'000) {
  std::string body = "<table:table table:name=\"Padded\"><table:table-row><table:table-cell><text:p>1</text:p>"
                     "</table:table-cell><table:table-cell table:number-columns-repeated=\"1023\"/>"
                     "<table:table-cell><text:p>2</text:p></table:table-cell></table:table-row>";
  body += repeat("<table:table-row table:number-rows-repeated=\"50\"><table:table-cell><text:p>r</text:p>"
                 "</table:table-cell></table:table-row>",
                 rows / 50);
  return {"ods padded rows", "ods", odf("spreadsheet", body + "</table:table>")};
}

// A master page of many shapes under 2,500 pages.
inline File busy_master(size_t shapes = 1'000, size_t pages = 2'500) {
  const std::string styles = "<office:document-styles" + kOdfNs +
                             "><office:master-styles><style:master-page style:name=\"M\">" +
                             repeat("<draw:rect svg:width=\"1cm\" svg:height=\"1cm\"><text:p>m</text:p></draw:rect>",
                                    shapes) +
                             "</style:master-page></office:master-styles></office:document-styles>";
  return {"busy master", "odp",
          odf("presentation", repeat("<draw:page draw:master-page-name=\"M\"/><draw:page draw:master-page-name=\"M\">"
                                     "</draw:page>", pages), styles)};
}

inline std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// A fenced code block of 150,000 lines.
inline File fenced_code() { return {"fenced code", "md", bytes_of("```\n" + repeat("code line\n", 150'000) + "```\n")}; }

// A Markdown table of 10,000 columns.
inline File wide_table(size_t columns = 10'000, size_t rows = 100) {
  std::string head = repeat("| h ", columns) + "|\n";
  std::string rule = repeat("|---", columns) + "|\n";
  std::string row = repeat("| c ", columns) + "|\n";
  return {"wide table", "md", bytes_of(head + rule + repeat(row, rows))};
}

}  // namespace crafted
