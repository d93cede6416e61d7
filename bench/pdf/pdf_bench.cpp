// Extracts every PDF of a folder with Tavix and with pdftotext, and prints
// the time ratio and how many of pdftotext's words Tavix also found.
//
//   tavix_pdf_bench CORPUS_DIR [--verbose] [--alone] [--dump DIR]
//
// --alone times Tavix only; --dump writes each file's text to DIR (one
// file per PDF, named after its path), to compare two builds' output.

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "pdf/pdf_reader.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Splits at ASCII whitespace only, so other UTF-8 spaces stay inside a word. Form feed is included
// because pdftotext puts one between pages. Runs of separators give no empty words: "a\fb  c"
// gives a, b and c.
std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out;
  std::string w;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
      if (!w.empty()) out.push_back(std::move(w));
      // A moved-from string has an unspecified value, so it is emptied before the next word.
      w.clear();
    } else {
      w.push_back(c);
    }
  }
  if (!w.empty()) out.push_back(std::move(w));
  return out;
}

// Runs pdftotext without a shell; the path goes in as one argument.
bool pdftotext(const std::string& path, std::string& out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    // The final "-" sends the text to standard output, which is the pipe by now.
    execlp("pdftotext", "pdftotext", "-q", "-enc", "UTF-8", path.c_str(), "-", static_cast<char*>(nullptr));
    // Reached only when the program could not be started. _exit skips the parent's buffered
    // output, which exit would print a second time; 127 makes the function return false.
    _exit(127);
  }
  // The parent must close its write end, or the read below would never see the end of the output.
  close(fds[1]);
  char buf[65536];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // Waits only after the pipe is drained: a child with more output than the pipe holds would block
  // on writing and never exit.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: tavix_pdf_bench CORPUS_DIR [--verbose] [--alone] [--dump DIR]\n";
    return 2;
  }
  bool verbose = false, alone = false;
  std::filesystem::path dump;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--verbose") verbose = true;
    else if (a == "--alone") alone = true;
    else if (a == "--dump" && i + 1 < argc) dump = argv[++i];
    else {
      std::cerr << "unknown option " << a << "\n";
      return 2;
    }
  }
  if (!dump.empty()) std::filesystem::create_directories(dump);
  std::vector<std::filesystem::path> files;
  for (auto& e : std::filesystem::recursive_directory_iterator(argv[1]))
    if (e.is_regular_file() && e.path().extension() == ".pdf") files.push_back(e.path());
  // Directory order is unspecified; sorting makes the verbose lines of two runs comparable.
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::cerr << "no PDF files in " << argv[1] << "\n";
    return 2;
  }

  double ours_s = 0, theirs_s = 0;
  uint64_t matched = 0, reference = 0, pages = 0;
  size_t failures = 0;
  for (auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    // Loaded before the clock starts, so Tavix's time is parsing alone, while pdftotext's includes
    // starting the process and opening the file.
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    auto t0 = Clock::now();
    auto r = tavix_extract::pdf::read(bytes);
    auto t1 = Clock::now();
    std::string theirs;
    bool ok = !alone && pdftotext(path.string(), theirs);
    auto t2 = Clock::now();
    ours_s += std::chrono::duration<double>(t1 - t0).count();
    theirs_s += std::chrono::duration<double>(t2 - t1).count();

    std::string ours;
    if (auto* d = std::get_if<tavix_extract::DocText>(&r)) {
      ours = d->text;
      pages += d->pages.value_or(0);
    } else {
      // `ours` stays empty for such a file. If pdftotext reads it, its words still count as
      // reference, so a failure lowers the agreement.
      ++failures;
    }
    if (!dump.empty()) {
      // Flattens the path below the corpus folder: a/b.pdf is written as a_b.pdf.txt. This comes
      // before the skip below, so --dump also works with --alone.
      auto name = path.lexically_relative(argv[1]).string();
      std::replace(name.begin(), name.end(), '/', '_');
      std::ofstream(dump / (name + ".txt"), std::ios::binary) << ours;
    }
    if (!ok) continue;
    // Compares the words as counted sets, ignoring order. Each of Tavix's words can match once: "a
    // a b" against pdftotext's "a a a c" matches 2 of 4, 50%. Extra words from Tavix do not lower
    // the figure.
    std::unordered_map<std::string, int64_t> counts;
    for (auto& w : words_of(ours)) ++counts[w];
    uint64_t file_ref = 0, file_match = 0;
    for (auto& w : words_of(theirs)) {
      ++file_ref;
      auto it = counts.find(w);
      if (it != counts.end() && it->second > 0) {
        --it->second;
        ++file_match;
      }
    }
    reference += file_ref;
    matched += file_match;
    if (verbose)
      std::printf("%-60s %6.1f%% of %llu words\n", path.filename().c_str(),
                  file_ref ? 100.0 * double(file_match) / double(file_ref) : 100.0,
                  static_cast<unsigned long long>(file_ref));
  }
  std::printf("files: %zu (%zu not read by Tavix), pages: %llu\n", files.size(), failures,
              static_cast<unsigned long long>(pages));
  std::printf("Tavix: %.3f s, pdftotext: %.3f s, time ratio Tavix/pdftotext: %.3f\n", ours_s, theirs_s,
              theirs_s > 0 ? ours_s / theirs_s : 0.0);
  std::printf("word agreement with pdftotext: %.2f%% (%llu of %llu words)\n",
              reference ? 100.0 * double(matched) / double(reference) : 100.0,
              static_cast<unsigned long long>(matched), static_cast<unsigned long long>(reference));
  return 0;
}
