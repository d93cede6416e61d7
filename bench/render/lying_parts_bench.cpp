// Package parts whose header understates them, and alternate content with
// long Requires lists, each read in a child process of its own by the text
// extraction and by the preview: prints the outcome, the time and the child's
// peak resident memory, and fails when a peak passes the part cap plus the
// bound (default 128 MiB above the 256 MiB cap; `tavix_lying_parts_bench MIB`
// sets another) or a read gives another outcome than the one expected.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "extract/extract.hpp"
#include "render/render.hpp"
#include "tests/render/zip_writer.hpp"

namespace {

struct File {
  std::string name, ext;
  std::vector<uint8_t> bytes;
  bool too_large = true;  // the outcome both readers should give
};

// A package whose `big` part declares 1,000 bytes and inflates to 300 MiB.
File lying(const char* name, const char* ext, std::vector<zip_test::Entry> rest, const std::string& big) {
  static const zip_test::Deflated part = zip_test::deflate_long("<x>", "word ", uint64_t{300} << 20, "</x>");
  zip_test::Entry e{big, "", 1000};
  e.deflated = &part;
  rest.push_back(e);
  return {name, ext, zip_test::write(rest)};
}

// One slide of three branches, each declaring 10,000 prefixes and requiring
// 100,000 of them.
File long_requires() {
  std::string decls, needs, tree;
  for (int i = 0; i < 10000; ++i)
    decls += " xmlns:n" + std::to_string(i) + "=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";
  for (int i = 0; i < 100000; ++i) needs += "n" + std::to_string(i % 10000) + " ";
  for (int k = 0; k < 3; ++k)
    tree += "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><mc:Choice" +
            decls + " Requires=\"" + needs + "\"><p:sp><p:txBody><a:p><a:r><a:t>chosen</a:t></a:r></a:p></p:txBody>"
            "</p:sp></mc:Choice><mc:Fallback/></mc:AlternateContent>";
  const std::string ns = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:p=\""
                         "http://schemas.openxmlformats.org/presentationml/2006/main\" xmlns:r=\"r\"";
  File f{"pptx long Requires", "pptx",
         zip_test::write({{"ppt/presentation.xml", "<p:presentation" + ns +
                                                       "><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId1\"/></p:sldIdLst>"
                                                       "</p:presentation>"},
                          {"ppt/_rels/presentation.xml.rels",
                           "<Relationships><Relationship Id=\"rId1\" Target=\"slides/slide1.xml\"/></Relationships>"},
                          {"ppt/slides/slide1.xml", "<p:sld" + ns + "><p:cSld><p:spTree>" + tree +
                                                        "</p:spTree></p:cSld></p:sld>"}})};
  f.too_large = false;
  return f;
}

struct Outcome {
  double seconds = 0;
  int too_large = -1;  // 1 too large, 0 another outcome
};

template <class Read>
bool run(const char* what, const File& f, const std::string& path, double bound_mib, Read read) {
  int pipe_fd[2];
  if (::pipe(pipe_fd) != 0) return false;
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::close(pipe_fd[0]);
    Outcome o;
    auto start = std::chrono::steady_clock::now();
    o.too_large = read(path) ? 1 : 0;
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ssize_t w = ::write(pipe_fd[1], &o, sizeof o);
    (void)w;
    ::_exit(0);
  }
  ::close(pipe_fd[1]);
  Outcome o;
  bool got = ::read(pipe_fd[0], &o, sizeof o) == sizeof o;
  ::close(pipe_fd[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  const double peak = double(usage.ru_maxrss) / 1024;  // ru_maxrss is in KiB
  const bool pass = got && o.too_large == (f.too_large ? 1 : 0) && peak <= 256 + bound_mib;
  std::printf("%-24s %-8s %10s %10.2f %12.1f%s\n", f.name.c_str(), what,
              o.too_large == 1 ? "too large" : "other", o.seconds, peak, pass ? "" : "  FAIL");
  return pass;
}

}  // namespace

int main(int argc, char** argv) {
  const double bound_mib = argc > 1 ? std::atof(argv[1]) : 128;
  const std::string wb = "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  const std::string rels = "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
  const std::string ws = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>";
  const std::vector<std::function<File()>> files = {
      [] { return lying("docx document", "docx", {}, "word/document.xml"); },
      [] {
        return lying("pptx slide", "pptx",
                     {{"ppt/presentation.xml", "<p:presentation xmlns:r=\"r\"><p:sldIdLst><p:sldId id=\"256\" "
                                               "r:id=\"rId1\"/></p:sldIdLst></p:presentation>"},
                      {"ppt/_rels/presentation.xml.rels",
                       "<Relationships><Relationship Id=\"rId1\" Target=\"slides/slide1.xml\"/></Relationships>"}},
                     "ppt/slides/slide1.xml");
      },
      [&] {
        return lying("xlsx shared strings", "xlsx",
                     {{"xl/workbook.xml", wb}, {"xl/_rels/workbook.xml.rels", rels}, {"xl/worksheets/sheet1.xml", ws}},
                     "xl/sharedStrings.xml");
      },
      [] { return lying("odt content", "odt", {{"mimetype", "application/vnd.oasis.opendocument.text"}}, "content.xml"); },
      [] { return long_requires(); },
  };
  char dir_template[] = "/tmp/tavix-lying-XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  if (!dir) return 2;
  int failures = 0;
  std::printf("%-24s %-8s %10s %10s %12s\n", "file", "reader", "outcome", "seconds", "peak MiB");
  for (const auto& make : files) {
    const File f = make();
    const std::string path = std::string(dir) + "/lying." + f.ext;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
    if (!run("text", f, path, bound_mib, [](const std::string& p) {
          return tavix_extract::extract(p, tavix_extract::Limits{}).outcome == tavix_core::file::ExtractState::TooLarge;
        }))
      ++failures;
    if (!run("preview", f, path, bound_mib, [](const std::string& p) {
          auto doc = tavix_render::render_file(p, tavix_render::Limits{});
          return !doc.ok() && doc.error() == tavix_render::RenderError::too_large();
        }))
      ++failures;
  }
  std::filesystem::remove_all(dir);
  return failures ? 1 : 0;
}
