// The crafted files of the bound tests at full size, each read from a file,
// parsed and written to its page in a child process of its own, as the
// preview does: prints the time, the page size and the child's peak resident
// memory (with the resident set it starts with, inherited from the bench,
// beside it), and fails when a peak passes the bound (default 512 MiB;
// `tavix_bounds_bench MIB` sets another, `tavix_bounds_bench MIB WORDS` runs
// the files whose names hold WORDS).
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
#include <tuple>
#include <vector>

#include "render/html.hpp"
#include "render/render.hpp"
#include "tests/render/crafted.hpp"
#include "tests/render/crafted_doc.hpp"
#include "tests/render/xls_crafted.hpp"
#include "tests/render/crafted_ppt.hpp"
#include "tests/render/crafted_slides.hpp"
#include "tests/render/crafted_word_symbols.hpp"

namespace {

struct Outcome {
  double start_mib = 0;
  double seconds = 0;
  double page_mib = 0;
  int notices = 0;
  int ok = 0;
  char error[120] = {};  // why the file gave no page
};

// This process's resident set now, from /proc/self/statm (in pages).
double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  size_t size = 0, resident = 0;
  statm >> size >> resident;
  return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

Outcome run(const std::string& path) {
  Outcome o;
  o.start_mib = resident_mib();
  auto start = std::chrono::steady_clock::now();
  auto doc = tavix_render::render_file(path, tavix_render::Limits{});
  if (doc.ok()) {
    std::string page = tavix_render::html::html(*doc, tavix_render::html::View{});
    o.page_mib = double(page.size()) / (1 << 20);
    size_t at = 0;
    while ((at = page.find("<div class=\"notes\">", at)) != std::string::npos) ++o.notices, ++at;
    o.ok = 1;
  } else {
    std::snprintf(o.error, sizeof o.error, "%s", doc.error().to_string().c_str());
  }
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return o;
}

}  // namespace

// The body of an ordinary document that packs to about the size of the
// stacked boxes beside it.
constexpr size_t kOrdinaryBytes = size_t{5} << 20;

int main(int argc, char** argv) {
  const double bound_mib = argc > 1 ? std::atof(argv[1]) : 512;
  // `tavix_bounds_bench MIB WORDS` runs only the files whose names hold WORDS.
  const std::string only = argc > 2 ? argv[2] : "";
  std::vector<std::function<crafted::File()>> files = {
      [] { return crafted::header_is_body(); },
      [] { return crafted::nested_paragraphs(5'000'000); },
      [] { return crafted::long_text(200); },
      [] { return crafted::page_field_pieces(20'000); },
      [] { return crafted::empty_paragraphs(40'000'000); },
      [] { return crafted::fenced_code(); },
      [] { return crafted::wide_table(); },
      [] { return crafted::slow_body(6'000'000); },
      [] { return crafted::cheap_rows(); },
      [] { return crafted::busy_master(); },
      [] { return xls_crafted::shared_string_everywhere(); },
      [] { return xls_crafted::sheet_listed_again(); },
      [] { return xls_crafted::sheet_listed_again(1000, 300'000, true); },
      [] { return crafted::File{"ppt edit loop", "ppt", crafted_ppt::edit_loop(true)}; },
      [] { return crafted::File{"ppt 10k edits", "ppt", crafted_ppt::edit_loop(false)}; },
      [] { return crafted::File{"ppt master picture", "ppt", crafted_ppt::master_picture(500, 4)}; },
      [] { return crafted::File{"ppt shared store", "ppt", crafted_ppt::shared_store(100'000, 16)}; },
      [] { return crafted::xlsx_far_row(); },
      [] { return crafted::xlsx_padded_rows(); },
      [] { return xls_crafted::xls_padded(true); },
      [] { return xls_crafted::xls_padded(false); },
      [] { return crafted::ods_padded_rows(); },
      [] { return crafted::long_paragraph(300'000); },
      [] { return crafted::File{"long paragraph (3 million)", "docx", crafted::long_paragraph(3'000'000).bytes}; },
      [] { return crafted::boxed_paragraph(50'000); },
      [] { return crafted::stacked_boxes(16'000); },
      [] { return crafted::stacked_boxes(48'000, 0, false); },
      [] { return crafted::stacked_boxes(24'000, 24'000, false); },
      [] { return crafted::stacked_boxes(24'000, 0, false, true); },
      [] { return crafted::ordinary_body(kOrdinaryBytes); },
      [] { return crafted::File{"ppt deep groups (60)", "ppt", crafted_ppt::deep_groups(60)}; },
      [] { return crafted::File{"ppt deep groups (2,000)", "ppt", crafted_ppt::deep_groups(2'000)}; },
  };
  // Slides whose shapes share pictures, in each slide format: 5,000 shapes
  // on one 40 KB picture, 600 shapes on 30 pictures of 3 MB, 400 shapes
  // tiled with one 8 MB picture.
  for (const auto& [name, deck] : {std::pair{"slide one picture", crafted_slides::Deck{5'000, 1, 40'000}},
                                   std::pair{"slide many pictures", crafted_slides::Deck{600, 30, 3'000'000}},
                                   std::pair{"slide one large tile", crafted_slides::Deck{400, 1, 8'000'000}}})
    for (auto format : {crafted_slides::odp, crafted_slides::pptx, crafted_slides::ppt})
      files.push_back([name, deck, format] { return format(name, deck); });
  // Each beside a file of the same size that reads plainly: Word list
  // instances of 256 empty level overrides (beside the same part with
  // elements that mean nothing to a list), a Word 6 piece table with long
  // pieces among short ones (beside short ones alone), slides of more shapes
  // than a drawing keeps (beside the same shapes over slides that keep them).
  for (bool plain : {false, true}) {
    files.push_back([plain] { return crafted::numbering_overrides(30'000, 256, plain); });
    files.push_back([plain] {
      return crafted::File{plain ? "word 6 short pieces" : "word 6 long among short", "doc",
                           crafted_doc::fast_saved(50'000, plain ? 0 : 4).file()};
    });
  }
  // Word piece tables of long pieces over short ones (beside as many pieces
  // and runs that do not overlap): bold paragraphs in Word 97, one-cell rows
  // in Word 6, and the Word 97 shape repeated 10,000 times; a Word 97 text of
  // more character runs than a document maps (beside one of about as many
  // bytes under the cap).
  for (bool plain : {false, true}) {
    for (auto [word97, long_pieces] : {std::pair{true, 400}, std::pair{false, 400}, std::pair{true, 10'000}})
      files.push_back([plain, word97, long_pieces] {
        std::string name = std::string(word97 ? "word 97" : "word 6 rows") +
                           (long_pieces == 400 ? "" : " 10k") + (plain ? " split pieces" : " long over short");
        return crafted::File{name, "doc",
                             crafted_doc::long_over_short(word97, 20'000, static_cast<size_t>(long_pieces), !plain)};
      });
    files.push_back([plain] {
      return crafted::File{plain ? "word 97 runs under cap" : "word 97 runs over cap", "doc",
                           crafted_doc::char_per_run(plain ? 990'000 : 1'010'000)};
    });
  }
  // A Word 97 text of one symbol a character run, just over the runs a
  // document maps, its character pages listed in text order or last-first.
  for (bool last_first : {false, true})
    files.push_back([last_first] {
      return crafted::File{last_first ? "word 97 symbol runs last-first" : "word 97 symbol runs in order", "doc",
                           crafted_doc::symbol_per_run(1'000'002, last_first)};
    });
  // The Word 6 rows' page shows the long pieces' text after the short ones,
  // about 44,000 rows in all: as many rows that read plainly.
  files.push_back([] {
    return crafted::File{"word 6 rows 44k split", "doc", crafted_doc::long_over_short(false, 44'000, 400, false)};
  });
  // Word 6 rows whose runs pass over the rows before them, past the steps a
  // mapping may take, with many pages and pieces after the cut (beside rows
  // of as many bytes that read plainly).
  files.push_back([] { return crafted::File{"word 6 letter runs 100k", "doc", crafted_doc::rows_of_letter_runs(100'000)}; });
  files.push_back([] {
    return crafted::File{"word 6 rows 200k split", "doc", crafted_doc::long_over_short(false, 200'000, 400, false)};
  });
  for (auto [name, shapes, type, slides] :
       {std::tuple{"ppt 24,000 connectors", 24'000, 32, 1}, std::tuple{"ppt 24,000 rectangles", 24'000, 1, 1},
        std::tuple{"ppt 100,000 connectors", 100'000, 32, 1}, std::tuple{"ppt 24,000 over 2 slides", 24'000, 32, 2},
        std::tuple{"ppt 100,000 over 6 slides", 100'000, 32, 6}})
    files.push_back([=] {
      return crafted::File{name, "ppt",
                           crafted_ppt::many_shapes(static_cast<size_t>(shapes), static_cast<uint16_t>(type),
                                                    static_cast<size_t>(slides))};
    });
  // A full slide followed by groups that add no shape, beside one followed
  // by shapes it leaves out.
  for (bool groups : {true, false})
    files.push_back([groups] {
      using namespace ppt_test;
      const Bytes own = sp({fspgr(0, 0, 0, 0), fsp(0, 5)});
      std::vector<Bytes> after;
      for (size_t i = 0; i < 10'000; ++i)
        after.push_back(groups ? spgr({own}) : sp({fsp(1, 0xA00), anchor8(0, 0, 40, 30)}));
      return crafted::File{groups ? "ppt 20,000 + 10k groups" : "ppt 20,000 + 10k shapes", "ppt",
                           crafted_ppt::many_shapes(20'000, 1, 1, after)};
    });
  // One .docx run in Wingdings alternating "J" (mapped to a smiley) with
  // U+E000 (which no face draws) or U+F0FF (the Windows logo, which only the
  // face draws), beside the same run in Arial.
  for (size_t pairs : {size_t{250'000}, size_t{4'000'000}})
    for (auto [font, unit, what] : {std::tuple{"Wingdings", "J\uE000", "wingdings J+E000"},
                                    std::tuple{"Wingdings", "J\uF0FF", "wingdings J+F0FF"},
                                    std::tuple{"Arial", "J\uE000", "arial J+E000"}})
      files.push_back([pairs, font, unit, what] {
        return crafted::File{std::string(what) + (pairs == 250'000 ? " 250k" : " 4M"), "docx",
                             word_symbols_test::docx_alternating(pairs, font, unit)};
      });
  char dir_template[] = "/tmp/tavix-bounds-XXXXXX";
  const char* dir = ::mkdtemp(dir_template);
  if (!dir) return 2;
  int failures = 0;
  std::printf("%-30s %10s %10s %8s %10s %12s %12s\n", "file", "file KiB", "seconds", "notices", "page MiB", "peak MiB",
              "start MiB");
  for (const auto& make : files) {
    // Built here, so the child's peak is the reading and writing alone (and
    // the small resident set it inherits).
    const crafted::File f = make();
    if (!only.empty() && f.name.find(only) == std::string::npos) continue;
    const std::string path = std::string(dir) + "/crafted." + f.ext;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
    int pipe_fd[2];
    if (::pipe(pipe_fd) != 0) return 2;
    pid_t child = ::fork();
    if (child < 0) return 2;
    if (child == 0) {
      ::close(pipe_fd[0]);
      Outcome o = run(path);
      ssize_t w = ::write(pipe_fd[1], &o, sizeof o);
      (void)w;
      ::_exit(0);
    }
    ::close(pipe_fd[1]);
    Outcome o;
    const size_t kib = f.bytes.size() / 1024;
    const char* name = f.name.c_str();
    bool got = ::read(pipe_fd[0], &o, sizeof o) == sizeof o;
    ::close(pipe_fd[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    // ru_maxrss is in KiB.
    const double peak = double(usage.ru_maxrss) / 1024;
    const bool pass = got && o.ok && peak <= bound_mib;
    if (!pass) ++failures;
    std::printf("%-30s %10zu %10.2f %8d %10.1f %12.1f %12.1f%s\n", name, kib, o.seconds, o.notices, o.page_mib,
                peak, o.start_mib, pass ? "" : "  FAIL");
    if (o.error[0]) std::printf("  %s\n", o.error);
  }
  std::filesystem::remove_all(dir);
  return failures ? 1 : 0;
}
