// Reads one PDF with Tavix and prints its page count, the length of its
// text, the text's last line and the peak resident memory of the process.
// Run it once per file for a clean peak (see big_pages.py for the cases).
//
//   tavix_pdf_peak FILE.pdf

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "pdf/pdf_reader.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tavix_pdf_peak FILE.pdf\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto r = tavix_extract::pdf::read(bytes);
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  const double peak_mib = static_cast<double>(ru.ru_maxrss) / 1024.0;
  if (auto* d = std::get_if<tavix_extract::DocText>(&r)) {
    std::string text = d->text;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    size_t nl = text.rfind('\n');
    std::string last = nl == std::string::npos ? text : text.substr(nl + 1);
    std::printf("%s: %u pages, %zu bytes of text, last line \"%s\", peak RSS %.1f MiB\n", argv[1],
                d->pages.value_or(0), d->text.size(), last.c_str(), peak_mib);
  } else {
    std::printf("%s: not read (%s), peak RSS %.1f MiB\n", argv[1], std::get<tavix_extract::ReadFailure>(r).message.c_str(),
                peak_mib);
  }
  return 0;
}
