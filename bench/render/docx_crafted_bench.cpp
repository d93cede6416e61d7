// Hostile Word packages to a preview page, each in a child process of its
// own so that its peak memory can be read: one picture referenced 50,000
// times, a million empty cells, an oversized picture and a TIFF. Prints what
// each ends with, its time and the child's peak resident memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "render/html.hpp"
#include "render/readers.hpp"
#include "tests/render/zip_writer.hpp"

namespace {

using namespace tavix_render;

std::vector<uint8_t> package(const std::string& body, const std::string& rels, std::vector<zip_test::Entry> media) {
  media.push_back({"word/document.xml", "<w:document><w:body>" + body + "</w:body></w:document>"});
  media.push_back({"word/_rels/document.xml.rels", "<Relationships>" + rels + "</Relationships>"});
  return zip_test::write(media);
}

const char* kPic = "<w:r><w:drawing><wp:inline><wp:extent cx=\"914400\" cy=\"914400\"/><a:blip r:embed=\"p\"/>"
                   "</wp:inline></w:drawing></w:r>";

struct Crafted {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
};

std::vector<Crafted> cases() {
  return {
      {"one 8 MiB picture referenced 50,000 times",
       [] {
         std::string body = "<w:p>";
         for (int i = 0; i < 50'000; ++i) body += kPic;
         return package(body + "</w:p>", "<Relationship Id=\"p\" Target=\"media/p.png\"/>",
                        {{"word/media/p.png", "\x89PNG" + std::string(8 * 1024 * 1024 - 4, 'x')}});
       }},
      {"a million empty cells",
       [] {
         std::string body = "<w:tbl><w:tr>";
         for (int i = 0; i < 1'000'000; ++i) body += "<w:tc/>";
         return package(body + "</w:tr></w:tbl>", "", {});
       }},
      {"an oversized picture",
       [] {
         return package(std::string("<w:p>") + kPic + "</w:p>", "<Relationship Id=\"p\" Target=\"media/p.jpeg\"/>",
                        {{"word/media/p.jpeg", std::string(9 * 1024 * 1024, 'j')}});
       }},
      {"a TIFF picture",
       [] {
         return package(std::string("<w:p>") + kPic + "</w:p>", "<Relationship Id=\"p\" Target=\"media/p.tiff\"/>",
                        {{"word/media/p.tiff", "II*" + std::string(1000, '\0')}});
       }},
  };
}

// What the preview ends with: its notices and its last placeholder, if any.
std::string ending(const Document& d) {
  std::string s;
  for (const auto& n : d.notices) s += "notice \"" + n + "\"; ";
  const auto& flow = std::get<Flow>(d.content);
  size_t images = 0, placeholders = 0;
  std::string last;
  for (const auto& b : flow) {
    if (std::holds_alternative<Image>(b.v)) ++images;
    if (const auto* p = std::get_if<Para>(&b.v); p && p->runs.size() == 1 && p->runs[0].italic) {
      ++placeholders;
      last = p->runs[0].text;
    }
  }
  s += std::to_string(flow.size()) + " blocks, " + std::to_string(images) + " pictures";
  if (placeholders) s += ", " + std::to_string(placeholders) + " x \"" + last + "\"";
  return s;
}

void BM_DocxCraftedPackages(benchmark::State& state) {
  for (auto _ : state) {
    for (const Crafted& c : cases()) {
      std::fflush(stdout);
      pid_t pid = fork();
      if (pid == 0) {
        auto bytes = c.make();
        auto t0 = std::chrono::steady_clock::now();
        auto doc = docx::read(bytes, Limits{});
        std::string page = doc ? html::html(*doc, {}) : std::string();
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%s (%.1f MB file): %s, page %.1f MB, %.0f ms", c.name, bytes.size() / 1e6,
                    doc ? ending(*doc).c_str() : doc.error().to_string().c_str(), page.size() / 1e6, ms);
        std::fflush(stdout);
        _exit(0);
      }
      int status = 0;
      rusage usage{};
      wait4(pid, &status, 0, &usage);
      std::printf(", peak memory %.1f MiB\n", usage.ru_maxrss / 1024.0);
    }
  }
}
BENCHMARK(BM_DocxCraftedPackages)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
