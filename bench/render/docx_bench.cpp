// A generated 100-page Word document with tables and pictures to a preview
// page, against LibreOffice converting the same file to HTML. Prints both
// times and their ratio.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/render/against_libreoffice.hpp"
#include "render/html.hpp"
#include "render/readers.hpp"
#include "tests/render/crafted_word_symbols.hpp"
#include "tests/render/zip_writer.hpp"

namespace {

// A 64 x 32 gradient as a PNG file.
std::string gradient_png() {
  // PNG stores its integers with the high byte first: 64 is written as 00 00 00 40.
  auto be32 = [](std::string& o, uint32_t v) {
    for (int i = 3; i >= 0; --i) o += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // A chunk is length, type, data and checksum. The length counts the data alone, while the
  // checksum covers type and data, which is why those two are joined in body first.
  auto chunk = [&](std::string& o, const char* type, const std::string& data) {
    be32(o, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    o += body;
    be32(o, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                        static_cast<uInt>(body.size()))));
  };
  const uint32_t w = 64, h = 32;
  // Each row is one filter byte and 64 pixels of three bytes, so raw ends up as 32 * (1 + 192) =
  // 6176 bytes.
  std::string raw;
  for (uint32_t y = 0; y < h; ++y) {
    // Filter type 0 means the row's bytes are stored as they are. The byte is required at the
    // start of each row.
    raw += '\0';
    for (uint32_t x = 0; x < w; ++x) {
      // The factors keep each channel within a byte: at x = 63 red is 237 and blue 74, and at y =
      // 31 green is 158.
      raw += static_cast<char>(48 + x * 3);
      raw += static_cast<char>(96 + y * 2);
      raw += static_cast<char>(200 - x * 2);
    }
  }
  std::string ihdr;
  be32(ihdr, w);
  be32(ihdr, h);
  // Eight bits per channel, truecolour, then the default compression, filter and no interlacing.
  // The explicit length 5 is needed because the string would otherwise end at the first zero byte.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  // On entry size is the room in the buffer, the largest output zlib can need for this input.
  // compress replaces it with the bytes really written, and the resize below drops the unused
  // tail.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string idat(size, '\0');
  compress(reinterpret_cast<Bytef*>(idat.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  idat.resize(size);
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", idat);
  // The closing chunk has no data, so its length is 0 and its checksum covers the four type
  // letters alone.
  chunk(png, "IEND", "");
  return png;
}

// About 100 printed pages: each a heading, styled prose, a bulleted and a
// numbered list, a bordered table with a merged and a shaded cell, a centred
// and a floating picture, and a page break; a header and a footer with page
// fields.
std::vector<uint8_t> docx_100_pages() {
  std::string body;
  const std::string prose =
      "<w:p><w:pPr><w:spacing w:after=\"120\"/><w:jc w:val=\"both\"/></w:pPr>"
      "<w:r><w:t xml:space=\"preserve\">The quarterly report keeps growing with </w:t></w:r>"
      "<w:r><w:rPr><w:b/></w:rPr><w:t>bold figures</w:t></w:r>"
      "<w:r><w:t xml:space=\"preserve\">, </w:t></w:r><w:r><w:rPr><w:i/><w:color w:val=\"C00000\"/></w:rPr>"
      "<w:t>red warnings</w:t></w:r><w:r><w:t xml:space=\"preserve\"> and plain sentences that wrap over several "
      "lines of the printed page, as real documents do.</w:t></w:r></w:p>";
  // The number picks the list: 1 is the bulleted and 2 the decimal one, as defined in
  // word/numbering.xml below.
  auto item = [](int num, const char* text) {
    return "<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"" +
           std::to_string(num) + "\"/></w:numPr></w:pPr><w:r><w:t>" + text + "</w:t></w:r></w:p>";
  };
  // The cell gets a paragraph even for empty text, since WordprocessingML requires one in each
  // cell, including one that only continues a vertical merge.
  auto tc = [](const char* text, const char* props) {
    return std::string("<w:tc><w:tcPr>") + props + "</w:tcPr><w:p><w:r><w:t>" + text + "</w:t></w:r></w:p></w:tc>";
  };
  // Every row fills the three grid columns. The second does so with a cell spanning two and one
  // that continues the merge begun under "Sales"; the third has three plain cells.
  const std::string table =
      "<w:tbl><w:tblPr><w:tblBorders><w:top w:val=\"single\"/><w:left w:val=\"single\"/><w:bottom "
      "w:val=\"single\"/><w:right w:val=\"single\"/><w:insideH w:val=\"single\"/><w:insideV w:val=\"single\"/>"
      "</w:tblBorders></w:tblPr><w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/>"
      "<w:gridCol w:w=\"3000\"/></w:tblGrid><w:tr>" +
      tc("Region", "<w:shd w:val=\"clear\" w:fill=\"D9E2F3\"/>") + tc("Quarter", "") +
      tc("Sales", "<w:vMerge w:val=\"restart\"/>") + "</w:tr><w:tr>" + tc("North and south", "<w:gridSpan w:val=\"2\"/>") +
      tc("", "<w:vMerge/>") + "</w:tr><w:tr>" + tc("East", "") + tc("Q3", "") + tc("1,234", "") + "</w:tr></w:tbl>";
  // Builds both kinds of picture from one template. The close string is cut at its "</wp:": what
  // stands before it goes between the extent and docPr, where the schema wants the wrapping, and
  // the end tag goes after the graphic. For the inline picture the first part is empty; for the
  // anchored one it is the wrapSquare element. The extent of 1828800 by 914400 EMU is 2 by 1
  // inches, the same 2:1 shape as the 64 x 32 image.
  auto picture = [](const std::string& open, const std::string& close, const char* align) {
    return std::string("<w:p><w:pPr><w:jc w:val=\"") + align + "\"/></w:pPr><w:r><w:drawing>" + open +
           "<wp:extent cx=\"1828800\" cy=\"914400\"/>" + close.substr(0, close.find("</wp:")) +
           "<wp:docPr id=\"1\" name=\"Picture\" descr=\"A gradient\"/><a:graphic xmlns:a=\"http://schemas.openxmlformats.org/"
           "drawingml/2006/main\"><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
           "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:nvPicPr><pic:cNvPr "
           "id=\"1\" name=\"gradient.png\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rP\"/>"
           "<a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext "
           "cx=\"1828800\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr>"
           "</pic:pic></a:graphicData></a:graphic>" + close.substr(close.find("</wp:")) + "</w:drawing></w:r></w:p>";
  };
  for (int page = 0; page < 100; ++page) {
    body += "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Section " + std::to_string(page + 1) +
            "</w:t></w:r></w:p>";
    for (int p = 0; p < 5; ++p) body += prose;
    // Both lists keep the same numId on all pages, so the steps count on through the document: 1
    // and 2 on the first page, 3 and 4 on the second.
    body += item(1, "first point") + item(1, "second point") + item(2, "step one") + item(2, "step two");
    // All 200 pictures refer to the single image through the relationship rP, so the file stores
    // the PNG once.
    body += table + picture("<wp:inline>", "</wp:inline>", "center") +
            picture("<wp:anchor distL=\"114300\" distR=\"114300\"><wp:positionH relativeFrom=\"column\">"
                    "<wp:align>right</wp:align></wp:positionH><wp:positionV relativeFrom=\"paragraph\">"
                    "<wp:posOffset>0</wp:posOffset></wp:positionV>",
                    "<wp:wrapSquare wrapText=\"bothSides\"/></wp:anchor>", "left") +
            prose;
    body += "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
  }
  // As the last child of the body this describes the whole document. Sizes are twentieths of a
  // point: 12240 by 15840 is 8.5 by 11 inches and 1440 is a one inch margin. The ids rH and rF
  // must match the document's relationships below.
  body += "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rH\"/><w:footerReference w:type=\"default\" "
          "r:id=\"rF\"/><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
          "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\"/></w:sectPr>";
  // Shared by the document, styles, numbering, header and footer parts, so that they agree on the
  // prefixes.
  const std::string ns =
      " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
      " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
      " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"";
  // Ends in a slash so that each relationship type below is this prefix and one word, such as
  // "styles".
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  // The parts find each other by name: the package relationships lead to the document, and its own
  // relationships map the ids used in the body to the other parts. A part added here also needs
  // its content type, by extension or by an override, and a relationship.
  std::vector<zip_test::Entry> entries = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
       "content-types\"><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
       "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Default Extension=\"png\" ContentType=\"image/png\"/>"
       "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
       "wordprocessingml.document.main+xml\"/><Override PartName=\"/word/styles.xml\" ContentType=\"application/"
       "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/><Override PartName=\"/word/numbering.xml\""
       " ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>"
       "<Override PartName=\"/word/header1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
       "wordprocessingml.header+xml\"/><Override PartName=\"/word/footer1.xml\" ContentType=\"application/"
       "vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/></Types>"},
      {"_rels/.rels", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas."
                      "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" +
                          rel + "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
      {"word/_rels/document.xml.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/"
       "package/2006/relationships\"><Relationship Id=\"rS\" Type=\"" + rel + "styles\" Target=\"styles.xml\"/>"
       "<Relationship Id=\"rN\" Type=\"" + rel + "numbering\" Target=\"numbering.xml\"/>"
       "<Relationship Id=\"rH\" Type=\"" + rel + "header\" Target=\"header1.xml\"/>"
       "<Relationship Id=\"rF\" Type=\"" + rel + "footer\" Target=\"footer1.xml\"/>"
       "<Relationship Id=\"rP\" Type=\"" + rel + "image\" Target=\"media/gradient.png\"/></Relationships>"},
      {"word/media/gradient.png", gradient_png()},
      {"word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document" + ns + "><w:body>" + body +
                                "</w:body></w:document>"},
      {"word/styles.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:styles" + ns + "><w:docDefaults><w:rPrDefault><w:rPr>"
       "<w:rFonts w:ascii=\"Liberation Serif\"/><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault></w:docDefaults>"
       "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
       "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn "
       "w:val=\"Normal\"/><w:pPr><w:spacing w:before=\"240\" w:after=\"120\"/></w:pPr><w:rPr><w:b/>"
       "<w:sz w:val=\"32\"/></w:rPr></w:style><w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\">"
       "<w:name w:val=\"List Paragraph\"/><w:basedOn w:val=\"Normal\"/><w:pPr><w:ind w:left=\"720\"/></w:pPr>"
       "</w:style></w:styles>"},
      {"word/numbering.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:numbering" + ns + "><w:abstractNum w:abstractNumId=\"0\">"
       "<w:lvl w:ilvl=\"0\"><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"\xE2\x80\xA2\"/></w:lvl></w:abstractNum>"
       "<w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
       "<w:lvlText w:val=\"%1.\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/>"
       "</w:num><w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num></w:numbering>"},
      {"word/header1.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:hdr" + ns +
                               "><w:p><w:r><w:t>Quarterly report</w:t></w:r></w:p></w:hdr>"},
      {"word/footer1.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:ftr" + ns + "><w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>"
       "<w:r><w:t xml:space=\"preserve\">Page </w:t></w:r><w:fldSimple w:instr=\" PAGE \"><w:r><w:t>1</w:t></w:r>"
       "</w:fldSimple><w:r><w:t xml:space=\"preserve\"> of </w:t></w:r><w:fldSimple w:instr=\" NUMPAGES \">"
       "<w:r><w:t>1</w:t></w:r></w:fldSimple></w:p></w:ftr>"},
  };
  return zip_test::write(entries);
}

const std::vector<uint8_t>& sample() {
  // Built on the first call and then shared, so both benchmarks of the report read identical
  // bytes.
  static const std::vector<uint8_t> bytes = docx_100_pages();
  return bytes;
}

// Takes no argument, so it can be handed to against_libreoffice as it is.
size_t render_once() {
  return bench_render::render_page(tavix_render::docx::read, sample());
}

void BM_Docx100Pages(benchmark::State& state) {
  size_t out = 0;
  // The first pass also builds the sample if nothing has asked for it yet; later passes only
  // render.
  for (auto _ : state) out = render_once();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sample().size()));
  state.counters["page_MB"] = static_cast<double>(out) / 1e6;
}
BENCHMARK(BM_Docx100Pages)->Unit(benchmark::kMillisecond);

// 10,000 paragraphs with Word's symbols (range(0) 1: two w:sym and a run in
// the Symbol face each), beside the same runs of ordinary text (0).
void BM_Docx10000Symbols(benchmark::State& state) {
  // Index 0 holds ordinary text and index 1 symbols, matching the arguments registered below. Both
  // are built before the timed loop, on the first run only.
  static const std::vector<uint8_t> files[2] = {word_symbols_test::docx_many_symbols(10'000, false),
                                                word_symbols_test::docx_many_symbols(10'000, true)};
  const auto& file = files[state.range(0)];
  // The result is passed to DoNotOptimize because nothing else uses it, and the compiler could
  // otherwise drop work whose result is unused.
  for (auto _ : state) benchmark::DoNotOptimize(bench_render::render_page(tavix_render::docx::read, file));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_Docx10000Symbols)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 10,000 paragraphs of one layout each, beside ordinary runs of the same
// size (range(0) 0): 1 a three-part line of position tabs, 2 a row of 40
// spaces between two words, 3 a VML canvas holding a text box.
std::vector<uint8_t> docx_layouts(size_t n, int kind) {
  const std::string run = "<w:r><w:t xml:space=\"preserve\">";
  std::string one;
  switch (kind) {
    // The two tabs split the line into text at the left, centred and right-aligned parts, the last
    // one led by dots.
    case 1:
      one = "<w:p>" + run + "left</w:t></w:r><w:r><w:ptab w:relativeTo=\"margin\" w:alignment=\"center\" "
            "w:leader=\"none\"/></w:r>" + run + "mid</w:t></w:r><w:r><w:ptab w:relativeTo=\"margin\" "
            "w:alignment=\"right\" w:leader=\"dot\"/></w:r>" + run + "right</w:t></w:r></w:p>";
      break;
    // The 130 letters after the gap are ordinary text that brings the paragraph to 233 bytes, the
    // size kind 0 is derived from.
    case 2: one = "<w:p>" + run + "left" + std::string(40, ' ') + "right" + std::string(130, 'x') + "</w:t></w:r></w:p>"; break;
    // The shape is placed in the group's own units and has to be scaled to points. Its left edge
    // is (4257 - 3834) / 1976 * 126, about 27pt, its top (5969 - 5690) / 1533 * 99, about 18pt,
    // and both its sides come to about 72pt.
    case 3:
      one = "<w:p><w:r><w:pict><v:group style=\"width:126pt;height:99pt\" coordorigin=\"3834,5690\" "
            "coordsize=\"1976,1533\"><v:shape style=\"position:absolute;left:4257;top:5969;width:1130;height:1115\">"
            "<v:textbox><w:txbxContent><w:p><w:r><w:t>box</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape>"
            "</v:group></w:pict></w:r>" + run + "line</w:t></w:r></w:p>";
      break;
    // Kind 0 arrives here and gets its text below, once the size is known. Other values would
    // leave the paragraph empty.
    default: break;
  }
  // Repeats the paragraph of kind 2 to measure it, so a change to one has to be made to the other.
  const size_t size = std::string("<w:p>" + run + "left" + std::string(40, ' ') + "right" + std::string(130, 'x') +
                                  "</w:t></w:r></w:p>").size();
  // For the 233 bytes measured above this gives 198 letters. The test on size keeps the unsigned
  // subtraction from wrapping round to a huge count.
  if (kind == 0) one = "<w:p>" + run + std::string(size > 40 ? size - 35 : 1, 'a') + "</w:t></w:r></w:p>";
  std::string body;
  body.reserve(one.size() * n);
  for (size_t i = 0; i < n; ++i) body += one;
  // The package holds the document part alone, without styles, numbering or relationships, so the
  // paragraphs make up nearly all the work.
  return zip_test::write({{"word/document.xml",
                           "<w:document xmlns:w=\"w\" xmlns:v=\"v\"><w:body>" + body + "</w:body></w:document>"}});
}

void BM_Docx10000Layouts(benchmark::State& state) {
  // The four files are built once, in the order of their kinds, so the benchmark argument selects
  // its file directly.
  static const std::vector<uint8_t> files[4] = {docx_layouts(10'000, 0), docx_layouts(10'000, 1),
                                                docx_layouts(10'000, 2), docx_layouts(10'000, 3)};
  const auto& file = files[state.range(0)];
  size_t out = 0;
  for (auto _ : state) out = bench_render::render_page(tavix_render::docx::read, file);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
  // The page size is reported beside the time because layouts of similar input can differ in how
  // much output they produce.
  state.counters["page_MB"] = static_cast<double>(out) / 1e6;
}
// The range includes both ends, giving the arguments 0, 1, 2 and 3, one for each file.
BENCHMARK(BM_Docx10000Layouts)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// One LibreOffice conversion against the mean of ten Tavix renders.
void BM_Docx100PagesVsLibreOffice(benchmark::State& state) {
  bench_render::against_libreoffice(state, sample(), "report.docx", "docx 100 pages with tables and pictures", render_once);
}
// A single iteration, since the comparison already does its own repeated renders.
BENCHMARK(BM_Docx100PagesVsLibreOffice)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
