// Text extraction throughput over a generated corpus of .docx, .xlsx, .odt,
// .doc (many pieces) and .rtf files, with Debian's docx2txt, xlsx2csv,
// odt2txt, catdoc and unrtf run over the same files as side-by-side anchors
// (ratios printed at the end). BM_DocPieces times one Word 97 text against its
// piece count: the time per piece should stay flat.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "extract/extract.hpp"
#include "tests/extract/office_builders.hpp"
#include "tests/render/crafted_symbols.hpp"

// Generates a throwaway folder of office files, times Tavix's extraction over them in process,
// then runs one outside tool per format over some of the same files and prints both rates. One
// seeded word source feeds the make functions, so each file's text depends on everything drawn
// before it. The corpus is a lazily built static that the benchmarks and the closing comparison
// share. BM_Extract leaves its files per second in a map keyed by extension, and main reads that
// map after the benchmarks have run. Two further benchmarks build Word files in memory and touch
// neither the corpus nor the map.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Generated for each of the five formats, so the corpus holds 1,000 files.
constexpr int kFilesPerKind = 200;
// The outside tools start a process per file, so they get just the first 40 of the 200.
constexpr int kAnchorFiles = 40;

// Words with a Zipf-like frequency, so the text looks like prose to the readers.
class Words {
 public:
  // The fixed seed makes a run draw the same words as the run before it, which keeps the timings
  // of one build comparable.
  Words() : rng_(42) {
    const char* syllables[] = {"ka", "lo", "mi", "ten", "ra", "vu", "sel", "do", "ne", "pri", "st", "an", "or", "qu"};
    for (int i = 0; i < 3000; ++i) {
      std::string w;
      // One to four syllables a word; the same word may come up twice in the vocabulary, which
      // only adds up its weights.
      int n = 1 + static_cast<int>(rng_() % 4);
      for (int k = 0; k < n; ++k) w += syllables[rng_() % std::size(syllables)];
      vocab_.push_back(w);
      // The word at index i weighs 1/(i + 1): the first is drawn ten times as often as the tenth
      // (1 against 0.1). The distribution normalizes the weights itself, so they need not add up
      // to 1.
      weights_.push_back(1.0 / (i + 1));
    }
    pick_ = std::discrete_distribution<size_t>(weights_.begin(), weights_.end());
  }
  // Draws from the shared generator, so each call moves it on and a repeated call gives other
  // text. A count of 0 gives just the full stop.
  std::string sentence(int words) {
    std::string s;
    for (int i = 0; i < words; ++i) {
      if (i) s += ' ';
      s += vocab_[pick_(rng_)];
    }
    return s + ".";
  }
  // Hands out the same generator that picks the words: numbers drawn through it also shift the
  // sentences that follow.
  std::mt19937& rng() { return rng_; }

 private:
  std::mt19937 rng_;
  std::vector<std::string> vocab_;
  std::vector<double> weights_;
  std::discrete_distribution<size_t> pick_;
};

// Enough for text between XML tags, where only & and < must be escaped: "a<b&c" becomes
// "a&lt;b&amp;c". Quotes stay as they are, so the result does not fit an attribute value.
std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else out += c;
  }
  return out;
}

// Writes the entries in the order given, replacing a file already at the path. A corpus that
// cannot be written ends the process, since no benchmark could run on it.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& files) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) std::abort();
  for (const auto& [name, data] : files) {
    // The last argument 0 leaves the buffer with the caller, and libzip reads it no sooner than
    // zip_close. The strings in `files` must therefore stay alive and unchanged until then.
    zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8);
  }
  if (zip_close(za) != 0) std::abort();
}

// Forty paragraphs of a bold run of 8 words and a plain run of 10. The .odt, .doc and .rtf files
// also get 18 words in each of 40 paragraphs, so the four carry a like amount of text.
// xml:space="preserve" keeps the blank that parts the two runs.
void make_docx(const fs::path& path, Words& w) {
  std::string body;
  for (int p = 0; p < 40; ++p)
    body += "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">" +
            escape(w.sentence(8)) + " </w:t></w:r><w:r><w:t>" + escape(w.sentence(10)) + "</w:t></w:r></w:p>";
  write_zip(path,
            {{"[Content_Types].xml",
              "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"rels\" "
              "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override PartName=\"/word/"
              "document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document."
              "main+xml\"/></Types>"},
             {"_rels/.rels",
              "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
              "relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
              "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
             {"word/document.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
              "wordprocessingml/2006/main\"><w:body>" +
                  body + "</w:body></w:document>"},
             {"docProps/core.xml", "<cp:coreProperties xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
                                       escape(w.sentence(3)) + "</dc:title></cp:coreProperties>"}});
}

// The blank between the two sentences is a text:s element, so a reader has to turn markup into a
// space here. The mimetype entry comes first, where ODF packages carry it.
void make_odt(const fs::path& path, Words& w) {
  std::string body;
  for (int p = 0; p < 40; ++p)
    body += "<text:p text:style-name=\"P1\"><text:span>" + escape(w.sentence(8)) + "</text:span><text:s/>" +
            escape(w.sentence(10)) + "</text:p>";
  write_zip(path, {{"mimetype", "application/vnd.oasis.opendocument.text"},
                   {"META-INF/manifest.xml",
                    "<?xml version=\"1.0\"?><manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:"
                    "manifest:1.0\"><manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/"
                    "vnd.oasis.opendocument.text\"/><manifest:file-entry manifest:full-path=\"content.xml\" "
                    "manifest:media-type=\"text/xml\"/></manifest:manifest>"},
                   {"content.xml",
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content xmlns:office=\"urn:oasis:names:"
                    "tc:opendocument:xmlns:office:1.0\" xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
                    "office:version=\"1.2\"><office:body><office:text>" +
                        body + "</office:text></office:body></office:document-content>"}});
}

// One sheet of 150 rows by 5 columns, 750 cells: columns A, C and E point into the shared strings,
// B and D hold numbers. Reading it means resolving 450 string references.
void make_xlsx(const fs::path& path, Words& w) {
  std::string shared = "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  const int strings = 100;
  for (int i = 0; i < strings; ++i) shared += "<si><t>" + escape(w.sentence(2)) + "</t></si>";
  shared += "</sst>";
  std::string rows;
  for (int r = 1; r <= 150; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 0; c < 5; ++c) {
      // Builds the cell name: column 2 of row 7 is "C7". The single letter reaches no further than
      // 26 columns.
      std::string ref(1, static_cast<char>('A' + c));
      ref += std::to_string(r);
      // A shared cell stores an index from 0 to 99, which must stay below the number of si
      // elements written above. A number cell holds 0 to 999.99, printed with six decimals: a draw
      // of 12345 becomes "123.450000".
      if (c % 2 == 0)
        rows += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(w.rng()() % strings) + "</v></c>";
      else
        rows += "<c r=\"" + ref + "\"><v>" + std::to_string((w.rng()() % 100000) / 100.0) + "</v></c>";
    }
    rows += "</row>";
  }
  const std::string ns = "http://schemas.openxmlformats.org/";
  write_zip(path,
            {{"[Content_Types].xml",
              "<?xml version=\"1.0\"?><Types xmlns=\"" + ns + "package/2006/content-types\"><Default Extension=\"xml\" "
              "ContentType=\"application/xml\"/><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-"
              "package.relationships+xml\"/><Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
              "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override PartName=\"/xl/worksheets/"
              "sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
              "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-"
              "officedocument.spreadsheetml.sharedStrings+xml\"/></Types>"},
             {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"" + ns +
                                 "package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"" + ns +
                                 "officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
                                 "</Relationships>"},
             {"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook xmlns=\"" + ns +
                                     "spreadsheetml/2006/main\" xmlns:r=\"" + ns +
                                     "officeDocument/2006/relationships\"><sheets><sheet name=\"Data\" sheetId=\"1\" "
                                     "r:id=\"rId1\"/></sheets></workbook>"},
             {"xl/_rels/workbook.xml.rels",
              "<?xml version=\"1.0\"?><Relationships xmlns=\"" + ns + "package/2006/relationships\"><Relationship "
              "Id=\"rId1\" Type=\"" + ns + "officeDocument/2006/relationships/worksheet\" Target=\"worksheets/"
              "sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + ns + "officeDocument/2006/relationships/"
              "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
             {"xl/sharedStrings.xml", shared},
             {"xl/worksheets/sheet1.xml", "<?xml version=\"1.0\"?><worksheet xmlns=\"" + ns +
                                              "spreadsheetml/2006/main\"><sheetData>" + rows +
                                              "</sheetData></worksheet>"}});
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Word ends a paragraph with a carriage return, hence "\r" and not a newline. The text is cut into
// 400 pieces, so the reader has to put it together from the piece table.
void make_doc(const fs::path& path, Words& w) {
  std::string text;
  for (int p = 0; p < 40; ++p) text += w.sentence(18) + "\r";
  write_bytes(path, office_test::word97_in_pieces(text, 400));
}

// The sentences go in unescaped: the generated words hold only letters, never the backslash or
// braces that RTF gives a meaning.
void make_rtf(const fs::path& path, Words& w) {
  std::string s = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}{\\info{\\title " + w.sentence(3) + "}}\n";
  for (int p = 0; p < 40; ++p) s += "\\pard\\f0\\fs24 {\\b " + w.sentence(8) + "} " + w.sentence(10) + "\\par\n";
  s += "}";
  std::ofstream(path, std::ios::binary) << s;
}

// Owns its temporary folder: the constructor fills it and the destructor deletes it. Use it by
// reference, as a copy would delete the folder under the original.
struct Corpus {
  fs::path dir;
  std::map<std::string, std::vector<fs::path>> files;  // by extension

  Corpus() {
    // mkdtemp writes the final name over the six X characters, so it needs a string it may change.
    std::string tmpl = (fs::temp_directory_path() / "tavix-bench-extract-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    // One word source for the whole corpus, so the 200 files of a format differ from each other.
    // Reordering the add calls below changes the text of the files.
    Words w;
    for (int i = 0; i < kFilesPerKind; ++i) {
      auto add = [&](const std::string& ext, void (*make)(const fs::path&, Words&)) {
        fs::path p = dir / ("doc" + std::to_string(i) + "." + ext);
        make(p, w);
        files[ext].push_back(p);
      };
      add("docx", make_docx);
      add("xlsx", make_xlsx);
      add("odt", make_odt);
      add("doc", make_doc);
      add("rtf", make_rtf);
    }
  }
  ~Corpus() {
    // The error code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Built on the first call and destroyed at normal exit, which removes the folder. Later calls
// return the same corpus.
Corpus& corpus() {
  static Corpus c;
  return c;
}

// The library may call a benchmark function several times while it settles the iteration count;
// each call overwrites its entry, so the last one stays. A format left out by a filter has no
// entry.
std::map<std::string, double> ours_files_per_s;

void BM_Extract(benchmark::State& state, const std::string& ext) {
  const auto& files = corpus().files[ext];
  tavix_extract::Limits limits;
  size_t i = 0, chars = 0;
  // A clock of its own beside the library's, because main needs the rate as a plain number after
  // the run.
  auto start = std::chrono::steady_clock::now();
  int64_t done = 0;
  for (auto _ : state) {
    // Cycles through the files: with 200 of them, iteration 200 takes doc0 again. The path is
    // passed, so opening and reading the file is part of the time.
    auto e = tavix_extract::extract(files[i++ % files.size()], limits);
    if (e.outcome != tavix_core::file::ExtractState::Ok) state.SkipWithError("a generated file gave no text");
    chars += e.text.size();
    benchmark::DoNotOptimize(e);
    ++done;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (secs > 0) ours_files_per_s[ext] = done / secs;
  state.SetItemsProcessed(done);
  state.counters["text_bytes/file"] = done ? static_cast<double>(chars) / done : 0;
}

// The string is the key into Corpus::files and into main's anchor table. An extension the corpus
// lacks would give an empty list and a remainder by zero in BM_Extract.
BENCHMARK_CAPTURE(BM_Extract, docx, std::string("docx"))->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Extract, xlsx, std::string("xlsx"))->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Extract, odt, std::string("odt"))->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Extract, doc, std::string("doc"))->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Extract, rtf, std::string("rtf"))->Unit(benchmark::kMicrosecond)->UseRealTime();

// One document of range(0) pieces of 100 characters each, read in memory.
void BM_DocPieces(benchmark::State& state) {
  // A fresh word source with the same seed gives the same sentences for each size, so a shorter
  // text is the beginning of a longer one and the sizes differ in length alone.
  const auto pieces = static_cast<size_t>(state.range(0));
  std::string text;
  Words w;
  while (text.size() < pieces * 100) text += w.sentence(12) + "\r";
  // The last sentence overshoots; cutting it off leaves exactly 100 characters a piece.
  text.resize(pieces * 100);
  auto file = office_test::word97_in_pieces(text, pieces);
  for (auto _ : state) {
    auto r = tavix_extract::read_document(file, "doc");
    if (!std::holds_alternative<tavix_extract::DocText>(r)) state.SkipWithError("the built document gave no text");
    benchmark::DoNotOptimize(r);
  }
  // The library multiplies the value by the iterations, divides by the time and inverts the
  // result, which leaves microseconds a piece. With 1,000 pieces at 1 ms an iteration: 0.001 /
  // 0.001 s = 1, inverted 1 us.
  state.counters["us/piece"] = benchmark::Counter(static_cast<double>(pieces) * 1e-6,
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
// The library fills the range with powers of 2 and keeps both ends: 1000, 1024, 2048, 4096, 8192
// and 16000 pieces.
BENCHMARK(BM_DocPieces)->RangeMultiplier(2)->Range(1000, 16000)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10,000 symbols Word inserted from the Symbol font (range(0) 1), each its
// own character run, beside the same file and runs without them (0).
void BM_Doc10000Symbols(benchmark::State& state) {
  // Static, so both files are built once, outside the timed loop, however often the library calls
  // the function. The argument, 0 or 1, is the index into the array.
  static const office_test::Bytes files[2] = {doc_test::word97_many_symbols(10'000, false),
                                              doc_test::word97_many_symbols(10'000, true)};
  const auto& file = files[state.range(0)];
  for (auto _ : state) {
    auto r = tavix_extract::read_document(file, "doc");
    if (!std::holds_alternative<tavix_extract::DocText>(r)) state.SkipWithError("the built document gave no text");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Doc10000Symbols)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Files per second of an outside tool run once per file, its output discarded.
std::optional<double> anchor_files_per_s(const std::string& tool, const std::vector<fs::path>& files) {
  // Runs the tool on one file at a time and waits for each, so process start counts in its time.
  // Gives nothing when the tool cannot be started or is ended by a signal.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  int n = 0;
  for (const auto& f : files) {
    if (n == kAnchorFiles) break;
    std::string file = f.string();
    // posix_spawnp takes non-const argument pointers, hence the cast and the local copy of the
    // path; the null pointer ends the list.
    std::vector<char*> argv = {const_cast<char*>(tool.c_str()), file.data(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return std::nullopt;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Exit status 127 is how a child tells that the program could not be executed. Other nonzero
    // statuses still count as a finished file.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
      posix_spawn_file_actions_destroy(&actions);
      return std::nullopt;
    }
    ++n;
  }
  posix_spawn_file_actions_destroy(&actions);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return secs > 0 ? std::optional<double>(n / secs) : std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Reached only after the arguments are accepted, so a mistyped flag ends the program before any
  // file is generated. Building here also keeps generation out of the first benchmark function.
  corpus();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nSide by side (one process per file for the anchors, %d files each):\n", kAnchorFiles);
  const std::pair<const char*, const char*> anchors[] = {
      {"docx", "docx2txt"}, {"xlsx", "xlsx2csv"}, {"odt", "odt2txt"}, {"doc", "catdoc"}, {"rtf", "unrtf"}};
  for (const auto& [ext, tool] : anchors) {
    auto ours = ours_files_per_s.find(ext);
    // Formats not benchmarked in this run, for instance because of --benchmark_filter, are left
    // out of the table.
    if (ours == ours_files_per_s.end()) continue;
    auto theirs = anchor_files_per_s(tool, corpus().files[ext]);
    if (!theirs) {
      std::printf("  %-5s tavix %9.1f files/s   %s not available\n", ext, ours->second, tool);
      continue;
    }
    // Tavix's rate over the tool's: 2,000 files/s against 50 prints 40.0x, so above 1 Tavix is
    // faster. Its side has no process start in it.
    std::printf("  %-5s tavix %9.1f files/s   %-9s %9.1f files/s   ratio %.1fx\n", ext, ours->second, tool, *theirs,
                ours->second / *theirs);
  }
  return 0;
}
