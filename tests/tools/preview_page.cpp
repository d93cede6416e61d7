// Developer tool: writes the preview page of one document as the program
// would serve it, for looking at it in a browser or checking it with
// WebKitGTK. Usage: tavix_preview_page FILE [UNIT] > page.html
#include <cstdio>
#include <cstdlib>
#include <string>

#include "render/html.hpp"
#include "render/render.hpp"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s FILE [UNIT]\n", argv[0]);
    return 2;
  }
  auto doc = tavix_render::render_file(argv[1], tavix_render::Limits{});
  if (!doc.ok()) {
    std::fprintf(stderr, "%s\n", doc.error().to_string().c_str());
    return 1;
  }
  tavix_render::html::View view;
  if (argc == 3) view.unit = static_cast<size_t>(std::strtoull(argv[2], nullptr, 10));
  const std::string page = tavix_render::html::html(*doc, view);
  std::fwrite(page.data(), 1, page.size(), stdout);
  return 0;
}
