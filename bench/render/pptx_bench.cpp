// A generated 200-slide presentation to a preview page of its first slide
// (the whole deck is read), against LibreOffice converting the same file to
// HTML; and a 1,000-slide deck sharing one 4 MiB background, its time and
// the peak memory of a process that previews it.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/render/against_libreoffice.hpp"
#include "render/html.hpp"
#include "render/readers.hpp"
#include "tests/render/zip_writer.hpp"

namespace {

const std::string kNs = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                        "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

std::string rel_line(const std::string& id, const std::string& type, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"" + kRel + type + "\" Target=\"" + target + "\"/>";
}

std::string rels(const std::string& inner) {
  return kHead + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + inner +
         "</Relationships>";
}

std::string xfrm(int x, int y, int w, int h) {
  return "<a:xfrm><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"/><a:ext cx=\"" +
         std::to_string(w) + "\" cy=\"" + std::to_string(h) + "\"/></a:xfrm>";
}

std::string sp(int id, const std::string& nv, const std::string& sppr, const std::string& body = "") {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"s" + std::to_string(id) +
         "\"/><p:cNvSpPr/><p:nvPr>" + nv + "</p:nvPr></p:nvSpPr><p:spPr>" + sppr + "</p:spPr>" +
         (body.empty() ? "" : "<p:txBody><a:bodyPr/><a:lstStyle/>" + body + "</p:txBody>") + "</p:sp>";
}

std::string tree(const std::string& shapes) {
  return "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
         "<p:grpSpPr/>" + shapes + "</p:spTree></p:cSld>";
}

std::string p(const std::string& text, int level = 0) {
  return "<a:p><a:pPr lvl=\"" + std::to_string(level) + "\"/><a:r><a:rPr lang=\"en-US\"/><a:t>" + text +
         "</a:t></a:r></a:p>";
}

std::string table(int n) {
  std::string rows;
  for (int r = 0; r < 4; ++r) {
    rows += "<a:tr h=\"370840\">";
    for (int c = 0; c < 3; ++c)
      rows += "<a:tc><a:txBody><a:bodyPr/><a:lstStyle/>" + p("R" + std::to_string(r) + "C" + std::to_string(c) + "-" +
                                                               std::to_string(n)) + "</a:txBody><a:tcPr/></a:tc>";
    rows += "</a:tr>";
  }
  return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"9\" name=\"t\"/><p:cNvGraphicFramePr/><p:nvPr/>"
         "</p:nvGraphicFramePr>" + std::string("<p:xfrm><a:off x=\"4572000\" y=\"3429000\"/><a:ext cx=\"4114800\" "
         "cy=\"1483360\"/></p:xfrm>") + "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/"
         "drawingml/2006/table\"><a:tbl><a:tblPr firstRow=\"1\" bandRow=\"1\"><a:tableStyleId>"
         "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}</a:tableStyleId></a:tblPr><a:tblGrid><a:gridCol w=\"1371600\"/>"
         "<a:gridCol w=\"1371600\"/><a:gridCol w=\"1371600\"/></a:tblGrid>" + rows +
         "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}

// `slides` slides, each with a title, bullets on two levels, shapes and a
// table; with `background` bytes, the master has that PNG as its background.
std::vector<uint8_t> deck(int slides, const std::string& background = {}) {
  std::vector<zip_test::Entry> e;
  std::string types = kHead + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
                              "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                              "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                              "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"application/vnd."
                              "openxmlformats-officedocument.presentationml.presentation.main+xml\"/>"
                              "<Override PartName=\"/ppt/slideMasters/slideMaster1.xml\" ContentType=\"application/"
                              "vnd.openxmlformats-officedocument.presentationml.slideMaster+xml\"/>"
                              "<Override PartName=\"/ppt/slideLayouts/slideLayout1.xml\" ContentType=\"application/"
                              "vnd.openxmlformats-officedocument.presentationml.slideLayout+xml\"/>"
                              "<Override PartName=\"/ppt/theme/theme1.xml\" ContentType=\"application/vnd."
                              "openxmlformats-officedocument.theme+xml\"/>";
  std::string list, prels = rel_line("rIdM", "slideMaster", "slideMasters/slideMaster1.xml") +
                            rel_line("rIdT", "theme", "theme/theme1.xml");
  for (int i = 1; i <= slides; ++i) {
    const std::string n = std::to_string(i);
    types += "<Override PartName=\"/ppt/slides/slide" + n + ".xml\" ContentType=\"application/vnd.openxmlformats-"
             "officedocument.presentationml.slide+xml\"/>";
    list += "<p:sldId id=\"" + std::to_string(255 + i) + "\" r:id=\"rIdS" + n + "\"/>";
    prels += rel_line("rIdS" + n, "slide", "slides/slide" + n + ".xml");
    std::string shapes = sp(2, "<p:ph type=\"title\"/>", "", p("Slide title " + n)) +
                         sp(3, "<p:ph idx=\"1\"/>", "", p("First point of " + n) + p("A detail", 1) + p("Second point")) +
                         sp(4, "", xfrm(457200, 5029200, 1828800, 914400) + "<a:prstGeom prst=\"ellipse\"/><a:solidFill>"
                                   "<a:schemeClr val=\"accent2\"><a:lumMod val=\"75000\"/></a:schemeClr></a:solidFill>") +
                         table(i);
    e.push_back({"ppt/slides/slide" + n + ".xml", kHead + "<p:sld " + kNs + ">" + tree(shapes) + "</p:sld>"});
    e.push_back({"ppt/slides/_rels/slide" + n + ".xml.rels",
                 rels(rel_line("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"))});
  }
  e.insert(e.begin(), {"[Content_Types].xml", types + "</Types>"});
  e.push_back({"_rels/.rels", rels(rel_line("rId1", "officeDocument", "ppt/presentation.xml"))});
  e.push_back({"ppt/presentation.xml", kHead + "<p:presentation " + kNs + "><p:sldMasterIdLst><p:sldMasterId "
                                               "id=\"2147483648\" r:id=\"rIdM\"/></p:sldMasterIdLst><p:sldIdLst>" +
                                               list + "</p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"6858000\"/>"
                                               "<p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>"});
  e.push_back({"ppt/_rels/presentation.xml.rels", rels(prels)});
  const std::string bg = background.empty()
                             ? "<p:bg><p:bgPr><a:solidFill><a:srgbClr val=\"F2F2F2\"/></a:solidFill></p:bgPr></p:bg>"
                             : "<p:bg><p:bgPr><a:blipFill><a:blip r:embed=\"rIdB\"/><a:stretch><a:fillRect/></a:stretch>"
                               "</a:blipFill></p:bgPr></p:bg>";
  e.push_back({"ppt/slideMasters/slideMaster1.xml",
               kHead + "<p:sldMaster " + kNs + "><p:cSld>" + bg + tree("").substr(8) +
                   "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
                   "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
                   "folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rIdL\"/>"
                   "</p:sldLayoutIdLst><p:txStyles><p:titleStyle><a:lvl1pPr><a:defRPr sz=\"4400\"/></a:lvl1pPr>"
                   "</p:titleStyle><p:bodyStyle><a:lvl1pPr marL=\"342900\" indent=\"-342900\"><a:buChar char=\"&#8226;\"/>"
                   "<a:defRPr sz=\"3200\"/></a:lvl1pPr><a:lvl2pPr marL=\"742950\" indent=\"-285750\"><a:buChar "
                   "char=\"&#8211;\"/><a:defRPr sz=\"2800\"/></a:lvl2pPr></p:bodyStyle><p:otherStyle/></p:txStyles>"
                   "</p:sldMaster>"});
  std::string mrels = rel_line("rIdL", "slideLayout", "../slideLayouts/slideLayout1.xml") +
                      rel_line("rIdT", "theme", "../theme/theme1.xml");
  if (!background.empty()) {
    mrels += rel_line("rIdB", "image", "../media/background.png");
    e.push_back({"ppt/media/background.png", background});
  }
  e.push_back({"ppt/slideMasters/_rels/slideMaster1.xml.rels", rels(mrels)});
  e.push_back({"ppt/slideLayouts/slideLayout1.xml",
               kHead + "<p:sldLayout " + kNs + ">" +
                   tree(sp(2, "<p:ph type=\"title\"/>", xfrm(457200, 274638, 8229600, 1143000)) +
                        sp(3, "<p:ph idx=\"1\"/>", xfrm(457200, 1600200, 4000000, 3200000))) +
                   "</p:sldLayout>"});
  e.push_back({"ppt/slideLayouts/_rels/slideLayout1.xml.rels",
               rels(rel_line("rId1", "slideMaster", "../slideMasters/slideMaster1.xml"))});
  e.push_back({"ppt/theme/theme1.xml",
               kHead + "<a:theme " + kNs + " name=\"T\"><a:themeElements><a:clrScheme name=\"T\"><a:dk1><a:srgbClr "
                       "val=\"000000\"/></a:dk1><a:lt1><a:srgbClr val=\"FFFFFF\"/></a:lt1><a:dk2><a:srgbClr "
                       "val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2><a:accent1><a:srgbClr "
                       "val=\"4F81BD\"/></a:accent1><a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2><a:accent3>"
                       "<a:srgbClr val=\"9BBB59\"/></a:accent3><a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4>"
                       "<a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5><a:accent6><a:srgbClr val=\"F79646\"/>"
                       "</a:accent6><a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink><a:folHlink><a:srgbClr "
                       "val=\"800080\"/></a:folHlink></a:clrScheme><a:fontScheme name=\"T\"><a:majorFont><a:latin "
                       "typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont><a:minorFont>"
                       "<a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont>"
                       "</a:fontScheme><a:fmtScheme name=\"T\"><a:fillStyleLst><a:solidFill><a:schemeClr "
                       "val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>"
                       "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:fillStyleLst><a:lnStyleLst>"
                       "<a:ln w=\"9525\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln><a:ln "
                       "w=\"25400\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln><a:ln w=\"38100\">"
                       "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln></a:lnStyleLst>"
                       "<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/>"
                       "</a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst>"
                       "<a:bgFillStyleLst><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill>"
                       "<a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr val=\"phClr\"/>"
                       "</a:solidFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>"});
  return zip_test::write(e);
}

size_t render_once(const std::vector<uint8_t>& bytes, size_t unit = 0) {
  auto doc = tavix_render::pptx::read(bytes, tavix_render::Limits{});
  if (!doc) return 0;
  std::string page = tavix_render::html::html(*doc, {{}, unit});
  benchmark::DoNotOptimize(page.data());
  return page.size();
}

const std::vector<uint8_t>& sample() {
  static const std::vector<uint8_t> bytes = deck(200);
  return bytes;
}

void BM_Pptx200Slides(benchmark::State& state) {
  size_t out = 0;
  for (auto _ : state) out = render_once(sample());
  state.counters["page_kB"] = static_cast<double>(out) / 1e3;
}
BENCHMARK(BM_Pptx200Slides)->Unit(benchmark::kMillisecond);

void BM_Pptx200SlidesVsLibreOffice(benchmark::State& state) {
  bench_render::against_libreoffice(state, sample(), "deck.pptx", "pptx 200 slides", [] { return render_once(sample()); });
}
BENCHMARK(BM_Pptx200SlidesVsLibreOffice)->Iterations(1)->Unit(benchmark::kMillisecond);

// 1,000 slides under one master whose background is a 4 MiB picture: the
// time to read the deck and write its last slide, and the peak memory of a
// child that does it, less that of a child that only exits.
const std::vector<uint8_t>& thousand() {
  static const std::vector<uint8_t> bytes = [] {
    std::string png = "\x89PNG\r\n\x1a\n";
    png.resize(4u << 20, '\x5a');
    return deck(1000, png);
  }();
  return bytes;
}

void BM_Pptx1000SlidesSharedBackground(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(render_once(thousand(), 999));
  auto peak_kb = [](bool render) {
    pid_t pid = fork();
    if (pid == 0) _exit(!render || render_once(thousand(), 999) > 0 ? 0 : 1);
    int status = 0;
    struct rusage use {};
    wait4(pid, &status, 0, &use);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? use.ru_maxrss : -1L;
  };
  const long base = peak_kb(false), used = peak_kb(true);
  state.counters["peak_MB"] = used < 0 ? -1.0 : static_cast<double>(used - base) / 1024;
}
BENCHMARK(BM_Pptx1000SlidesSharedBackground)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
