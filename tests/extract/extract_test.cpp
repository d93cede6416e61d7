/*
 * Checks extraction from the inside out: first the choice of reader, then plain-text decoding,
 * then finish(), and last extract() on files written to a temporary directory. The table tests
 * hold literal inputs beside their expected results, so a change of rule shows up as one failing
 * row. Tests that pass a Reading to extract() run their own function in the reader's place, which
 * lets size, time, thread and exception handling be tested without a real document. State shared
 * with such a function sits behind a shared_ptr where it may still be used after the call
 * returned.
 */
#include "extract/extract.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>

#include "extract/readers.hpp"
#include "tests/render/zip_writer.hpp"

namespace fs = std::filesystem;
using namespace tavix_extract;
using tavix_core::file::ExtractState;

namespace {

// The span only views the string's storage, so the string has to stay alive and unchanged for as
// long as the span is used.
std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// One directory per object, deleted with everything in it at the end of the scope, so tests cannot
// see each other's files even when they use the same names.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tavix-extract-XXXXXX").string();
    // mkdtemp replaces the trailing X characters inside the buffer it is given, so the template
    // has to be a writable string and not a literal.
    dir_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The unnamed stream is destroyed at the end of its statement, so the content is flushed and the
  // file closed before the path is returned. Binary mode keeps every byte as given, and a second
  // write to the same name replaces the first.
  fs::path write(const std::string& name, const std::string& content) const {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  // Sets the length with ftruncate and writes no data. The file reads as zeros, and on file
  // systems with holes even 200 MiB takes up almost no disk space.
  fs::path sparse(const std::string& name, off_t size) const {
    fs::path p = dir_ / name;
    int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
    return p;
  }
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_;
};

// Filler of 'x' with the five header bytes laid over it. offset + 5 must not exceed total, or the
// string grows beyond it; with_pdf_at(1, 6) just fits and gives "x%PDF-".
std::string with_pdf_at(size_t offset, size_t total) {
  std::string s(total, 'x');
  s.replace(offset, 5, "%PDF-");
  return s;
}

// Recognised content wins over the extension, so a PDF named .txt is still a PDF. When nothing is
// recognised the extension decides: "hello" is Text for md, Mismatch for pdf and Unsupported for
// html. The PDF header has to end within the first 1024 bytes: at offset 1019 it ends at 1024 and
// counts, at 1020 it ends one byte too late. Empty input is Empty, except under txt, where it is
// an empty text.
TEST(ReaderChoice, ContentBeforeExtension) {
  std::string word2(400, '\0');
  // The first three bytes decide here: 0xDB or 0x9B, then 0xA5, then 0x2D or 0x21. The variants
  // below change one byte each, and 0x22 in third place is refused.
  word2[0] = '\xDB', word2[1] = '\xA5', word2[2] = '\x2D';
  std::string word2_9b = word2;
  word2_9b[0] = '\x9B';
  std::string word2_21 = word2;
  word2_21[2] = '\x21';
  std::string word2_bad = word2;
  word2_bad[2] = '\x22';
  // Same leading bytes, but 300 bytes long in place of 400: the signature alone is not enough, and
  // the extension decides again.
  std::string word2_short = word2.substr(0, 300);
  // The eight-byte signature of an OLE compound file. The case that keeps only seven of them must
  // not be taken for one.
  std::string ole = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "rest";
  struct Case {
    std::string bytes;
    std::string ext;
    Choice choice;
  };
  const Case cases[] = {
      {word2, "doc", Choice::Word2},
      {word2_9b, "", Choice::Word2},
      {word2_21, "txt", Choice::Word2},
      {word2_bad, "doc", Choice::Mismatch},
      {word2_short, "doc", Choice::Mismatch},
      {word2_short, "txt", Choice::Text},
      {ole, "xls", Choice::Ole},
      {ole.substr(0, 7), "xls", Choice::Mismatch},
      {"PK\x03\x04", "txt", Choice::Ooxml},
      {"PK\x03", "docx", Choice::Mismatch},
      {"{\\rtf1 hi}", "doc", Choice::Rtf},
      {"{\\rtf", "rtf", Choice::Rtf},
      {"{\\rt", "rtf", Choice::Rtf},   // an RTF file without its \rtf word is still read as RTF
      {"{\\rt", "txt", Choice::Text},
      {"{rt", "rtf", Choice::Text},
      {"plain words", "rtf", Choice::Text},
      {"%PDF-1.7", "txt", Choice::Pdf},
      {"%PDF-", "", Choice::Pdf},
      {"%PDF", "pdf", Choice::Mismatch},
      {with_pdf_at(1019, 2000), "", Choice::Pdf},
      {with_pdf_at(1020, 2000), "", Choice::Unsupported},
      {with_pdf_at(1, 6), "", Choice::Pdf},
      {"hello", "md", Choice::Text},
      {"hello", "markdown", Choice::Text},
      {"hello", "pdf", Choice::Mismatch},
      {"hello", "pptx", Choice::Mismatch},
      {"hello", "ods", Choice::Mismatch},
      {"hello", "html", Choice::Unsupported},
      {"hello", "", Choice::Unsupported},
      {"", "pdf", Choice::Empty},
      {"", "", Choice::Empty},
      {"", "txt", Choice::Text},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_reader(bytes_of(c.bytes), c.ext), c.choice) << "ext=" << c.ext << " size=" << c.bytes.size();
}

// Only the last path component counts, so the dot in "/a.b/noext" gives nothing, and neither does
// a leading dot as in ".bashrc". Lowercasing touches ASCII letters alone: "DÖC" becomes "dÖc". An
// extension that is not valid UTF-8 comes back empty.
TEST(ReaderChoice, ExtensionOfLastComponent) {
  struct Case {
    const char* path;
    const char* ext;
  };
  const Case cases[] = {
      {"/a/Notes.MD", "md"},    {"/a/b.tar.GZ", "gz"},   {"/a.b/noext", ""},      {"/a/.bashrc", ""},
      {"/a/.config.TXT", "txt"}, {"/a/name.", ""},       {"/a/Ünï.DÖC", "dÖc"},   {"/a/x.\xFF", ""},
      {"plain", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extension_of(c.path), c.ext) << c.path;
}

// A byte order mark settles the encoding: after the UTF-8 mark a bad byte turns into U+FFFD and
// does not switch to Windows-1252. Without a mark, text that is not valid UTF-8 is read as
// Windows-1252, which is why two thirds of a UTF-8 mark show up as "ï»". An odd byte at the end of
// UTF-16 gives one U+FFFD.
TEST(TextReader, DecodesByMarkThenUtf8ThenWindows1252) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Strings with NUL bytes need an explicit length, since construction from a plain literal would
  // stop at the first NUL.
  const Case cases[] = {
      {"\xEF\xBB\xBFhi \xC3\xA9", "hi é"},
      {"\xEF\xBB\xBF\xFF", "\uFFFD"},
      {std::string("\xFF\xFEh\0i\0", 6), "hi"},
      {std::string("\xFE\xFF\0h\0i", 6), "hi"},
      {std::string("\xFF\xFEh\0\0", 5), "h\uFFFD"},
      {"caf\xC3\xA9", "café"},
      {"\x93quoted\x94 caf\xE9", "\u201Cquoted\u201D café"},
      {"\xEF\xBB", "ï»"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto r = text::read(bytes_of(c.bytes));
    // Has to stop the test on failure, because std::get on the wrong alternative throws.
    ASSERT_TRUE(std::holds_alternative<DocText>(r));
    const auto& d = std::get<DocText>(r);
    EXPECT_EQ(d.text, c.text);
    EXPECT_FALSE(d.title);
    EXPECT_FALSE(d.pages);
  }
}

// The order of steps matters: trim, then cut, then judge. " ab cd " becomes "ab cd", and a cut at
// 3 leaves "ab " with its space. Limits count characters and not bytes, so two of "ééééé" are four
// bytes. Text without a letter or digit is NoText and is dropped whole, while the single 7 in "...
// 7" is enough to keep the punctuation too.
TEST(Finish, TrimsCutsAndJudgesText) {
  struct Case {
    std::string text;
    size_t max_chars;
    ExtractState outcome;
    std::string kept;
  };
  const Case cases[] = {
      {"\n\n  Hello world \u3000\n", 100, ExtractState::Ok, "Hello world"},
      {" ab cd ", 3, ExtractState::Ok, "ab "},  // white space before the cut stays
      {"ééééé", 2, ExtractState::Ok, "éé"},
      {"abc", 0, ExtractState::NoText, ""},
      {" ... --- !!! \u2014 ", 100, ExtractState::NoText, ""},
      {"... 7", 100, ExtractState::Ok, "... 7"},
      {"\u0436", 100, ExtractState::Ok, "\u0436"},
      {"", 100, ExtractState::NoText, ""},
      {"!!! x", 3, ExtractState::NoText, ""},  // judged after the cut
  };
  for (const auto& c : cases) {
    Extracted e = finish(DocText{c.text, std::nullopt, std::nullopt}, c.max_chars);
    EXPECT_EQ(e.outcome, c.outcome) << c.text;
    EXPECT_EQ(e.text, c.kept) << c.text;
    EXPECT_FALSE(e.message);
  }
}

// Title and pages are handled apart from the text, so a document without words still reports both.
// The title is trimmed as well, and one made only of blanks becomes no title instead of an empty
// one.
TEST(Finish, TitleAndPagesSurviveNoText) {
  Extracted e = finish(DocText{"  \n", std::string("  Report \n"), 7u}, 100);
  EXPECT_EQ(e.outcome, ExtractState::NoText);
  EXPECT_EQ(e.text, "");
  EXPECT_EQ(e.title, "Report");
  EXPECT_EQ(e.pages, 7u);
  Extracted blank = finish(DocText{"text", std::string("   "), std::nullopt}, 100);
  EXPECT_EQ(blank.outcome, ExtractState::Ok);
  EXPECT_FALSE(blank.title);
}

// The character limit does not apply to messages: the reason passed to corrupt() is longer than 10
// characters and arrives whole.
TEST(Finish, FailuresBecomeOutcomes) {
  Extracted enc = finish(ReadFailure::encrypted(), 10);
  EXPECT_EQ(enc.outcome, ExtractState::Encrypted);
  EXPECT_FALSE(enc.message);
  Extracted uns = finish(ReadFailure::unsupported(), 10);
  EXPECT_EQ(uns.outcome, ExtractState::Unsupported);
  Extracted bad = finish(corrupt("the document body is missing"), 10);
  EXPECT_EQ(bad.outcome, ExtractState::Corrupt);
  EXPECT_EQ(bad.message, "the document body is missing");
  EXPECT_EQ(bad.text, "");
}

TEST(Extract, OutcomesOfRealFiles) {
  TempDir dir;
  // A few bytes of XML that claim to unpack to 1 GiB.
  const auto zipped = zip_test::write({{"word/document.xml", "<w:document/>", uint64_t{1} << 30}});
  const std::string declared_gigabyte(zipped.begin(), zipped.end());
  struct Case {
    std::string name;
    std::string content;
    ExtractState outcome;
    std::string text;
    std::optional<std::string> message;
  };
  // An empty file is Corrupt under .pdf or no extension, but NoText under .txt. A mismatch between
  // contents and extension also ends as Corrupt, told apart by its message. In the UTF-16 row the
  // bytes 3A 04 are little-endian U+043A.
  const Case cases[] = {
      {"a.pdf", "", ExtractState::Corrupt, "", "the file is empty"},
      {"noext", "", ExtractState::Corrupt, "", "the file is empty"},
      {"a.txt", "", ExtractState::NoText, "", std::nullopt},
      {"report.pdf", "just some text", ExtractState::Corrupt, "", "the file's contents do not match its type"},
      {"page.html", "<p>hi</p>", ExtractState::Unsupported, "", std::nullopt},
      {"Notes.MD", "\n# Title\n\n*body*\n\n", ExtractState::Ok, "# Title\n\n*body*", std::nullopt},
      {"bom.txt", "\xEF\xBB\xBF  marked", ExtractState::Ok, "marked", std::nullopt},
      {"cp.txt", "\x93Hi\x94", ExtractState::Ok, "\u201CHi\u201D", std::nullopt},
      {"utf16.txt", std::string("\xFF\xFE\x41\x00\x3A\x04", 6), ExtractState::Ok, "A\u043A", std::nullopt},
      {"punct.txt", " ... ; ", ExtractState::NoText, "", std::nullopt},
      {"declared.docx", declared_gigabyte, ExtractState::TooLarge, "", std::nullopt},
  };
  for (const auto& c : cases) {
    Extracted e = extract(dir.write(c.name, c.content), Limits{});
    EXPECT_EQ(e.outcome, c.outcome) << c.name;
    EXPECT_EQ(e.text, c.text) << c.name;
    EXPECT_EQ(e.message, c.message) << c.name;
    EXPECT_FALSE(e.title) << c.name;
  }
}

// The header stands near the start of the note, so its content alone would pick the PDF reader.
// For the text-like extensions in the loop, a PDF that cannot be used must fall back to reading
// the file as text.
TEST(Extract, TextThatMentionsThePdfHeaderIsReadAsText) {
  TempDir dir;
  const std::string note = "Every PDF starts with %PDF- and a version.\nsearchable words here\n";
  // Looks enough like a PDF for the reader to open, but has no page tree.
  const std::string pageless = "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\nnotes kept\n";
  std::ifstream in(std::string(TAVIX_FIXTURES) + "/pdf/plain.pdf", std::ios::binary);
  const std::string real{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A fixture that fails to open reads as empty, and the renamed-file checks below would then fail
  // for a misleading reason.
  ASSERT_FALSE(real.empty());
  for (const char* name : {"note.txt", "note.md", "NOTE.MARKDOWN", "note.rtf"}) {
    Extracted e = extract(dir.write(name, note), Limits{});
    EXPECT_EQ(e.outcome, ExtractState::Ok) << name;
    EXPECT_EQ(e.text, "Every PDF starts with %PDF- and a version.\nsearchable words here") << name;
  }
  Extracted e = extract(dir.write("pageless.txt", pageless), Limits{});
  EXPECT_EQ(e.outcome, ExtractState::Ok);
  EXPECT_NE(e.text.find("notes kept"), std::string::npos);
  // Other extensions keep the PDF reader's verdict, and a real PDF named
  // .txt is still read as a PDF.
  Extracted pdf = extract(dir.write("note.pdf", note), Limits{});
  EXPECT_EQ(pdf.outcome, ExtractState::Corrupt);
  EXPECT_EQ(pdf.message, "the PDF is damaged and could not be opened");
  Extracted other = extract(dir.write("note", note), Limits{});
  EXPECT_EQ(other.outcome, ExtractState::Corrupt);
  Extracted renamed = extract(dir.write("renamed.txt", real), Limits{});
  EXPECT_EQ(renamed.outcome, ExtractState::Ok);
  EXPECT_EQ(renamed.pages, 3u);
  // The raw header would appear if the file's bytes had been returned as text.
  EXPECT_EQ(renamed.text.find("%PDF"), std::string::npos);
}

// not_reached is what separates these files from damaged ones, since the outcome is Corrupt for
// both.
TEST(Extract, FilesThatCannotBeOpenedWaitInsteadOfCountingAsDamaged) {
  TempDir dir;
  fs::create_directory(dir.path() / "folder.txt");
  fs::path fifo = dir.path() / "swapped.pdf";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The target is a readable regular file, so a refusal can only be due to the link. The last
  // check of this test reads the same target directly.
  fs::create_symlink(dir.write("target.txt", "words"), dir.path() / "link.txt");
  const struct {
    fs::path path;
    const char* message;
  } cases[] = {
      {dir.path() / "gone.txt", "the file could not be opened (it is not there any more)"},
      {dir.write("f.txt", "x") / "child.txt", "the file could not be opened (it is not there any more)"},
      {dir.path() / "folder.txt", "the file could not be opened (it is not a regular file)"},
      // A FIFO put in place of a document answers at once: nobody writes to it.
      {fifo, "the file could not be opened (it is not a regular file)"},
      {dir.path() / "link.txt", "the file could not be opened (it is not a regular file)"},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    Extracted e = extract(c.path, Limits{});
    // Well below the usual time limit of 30 s, so a call that blocks on the FIFO until that limit
    // ends it fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.path;
    EXPECT_TRUE(e.not_reached) << c.path;
    EXPECT_EQ(e.outcome, ExtractState::Corrupt) << c.path;
    EXPECT_EQ(e.message, c.message) << c.path;
  }
  EXPECT_FALSE(extract(dir.path() / "target.txt", Limits{}).not_reached);
}

// 209,715,200 is 200 * 1024 * 1024. A file of exactly that size is read, and one byte more is
// refused.
TEST(Extract, SizeLimitAtItsExactBoundary) {
  TempDir dir;
  const off_t limit = 209'715'200;
  // Atomic because the reader runs on another thread, and shared so that the counter outlives a
  // call that gives up early.
  auto seen = std::make_shared<std::atomic<uint64_t>>(0);
  Reading record = [seen](std::span<const uint8_t> bytes, std::string_view) -> ReadResult {
    *seen = bytes.size();
    return DocText{"read", std::nullopt, std::nullopt};
  };
  // Reading 200 MiB under the sanitizers on a loaded machine can pass the
  // usual 30 s; this test is about the size gate, not the time limit.
  Limits slow;
  slow.timeout = std::chrono::minutes(10);
  Extracted over = extract(dir.sparse("over.txt", limit + 1), slow, record);
  EXPECT_EQ(over.outcome, ExtractState::TooLarge);
  EXPECT_EQ(over.message, std::nullopt);
  // Holds only while the oversized file goes first: the reader for the second file sets the
  // counter.
  EXPECT_EQ(*seen, 0u) << "a file over the limit is never read";
  Extracted at = extract(dir.sparse("at.txt", limit), slow, record);
  EXPECT_EQ(at.outcome, ExtractState::Ok);
  EXPECT_EQ(at.text, "read");
  EXPECT_EQ(*seen, static_cast<uint64_t>(limit));
}

TEST(Extract, KeepsExactlyTheCharacterLimit) {
  TempDir dir;
  std::string text;
  // Each round adds two characters in five bytes, so a limit counted in bytes would cut elsewhere.
  // The million rounds fill the limit of 2,000,000 exactly, and the final z is the one character
  // to go.
  for (int i = 0; i < 1'000'000; ++i) text += "\xC3\xA9\xE4\xB8\xAD";  // é中
  text += "z";  // 2,000,001 characters
  Extracted e = extract(dir.write("long.txt", text), Limits{});
  ASSERT_EQ(e.outcome, ExtractState::Ok);
  EXPECT_EQ(e.text.size(), text.size() - 1);
  // EXPECT_TRUE keeps a failure from printing two strings of five million bytes.
  EXPECT_TRUE(e.text == std::string_view(text).substr(0, text.size() - 1));
}

// The reader reports what it sees from inside: the name of its thread and the extension, which
// arrives in lower case although the file is x.TXT.
TEST(Extract, ReadsOnItsOwnNamedThread) {
  TempDir dir;
  Reading name = [](std::span<const uint8_t>, std::string_view ext) -> ReadResult {
    // Linux thread names have at most 15 characters plus the NUL. The zeroed buffer stays a valid
    // empty string if the call fails.
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    return DocText{std::string(buf) + " " + std::string(ext), std::nullopt, std::nullopt};
  };
  Extracted e = extract(dir.write("x.TXT", "x"), Limits{}, name);
  EXPECT_EQ(e.text, "tavix-extract txt");
}

TEST(Extract, SlowReaderCountsAsTooLargeAndItsResultIsDropped) {
  TempDir dir;
  // The reader ends only once the test lets it, after the call has answered
  // (or a minute on, so that a call that waits for it fails instead of hanging).
  auto release = std::make_shared<std::promise<void>>();
  // A shared_future can be copied into the lambda, which a plain future cannot.
  std::shared_future<void> go = release->get_future().share();
  auto finished = std::make_shared<std::atomic<bool>>(false);
  Reading slow = [go, finished](std::span<const uint8_t>, std::string_view) -> ReadResult {
    go.wait_for(std::chrono::minutes(1));
    *finished = true;
    return DocText{"late", std::nullopt, std::nullopt};
  };
  Limits limits;
  limits.timeout = std::chrono::milliseconds(100);
  Extracted e = extract(dir.write("slow.txt", "x"), limits, slow);
  EXPECT_EQ(e.outcome, ExtractState::TooLarge);
  EXPECT_EQ(e.text, "");
  EXPECT_FALSE(*finished) << "the call returned only once the reader ended";
  // The abandoned reader finishes on its own; its send into the dropped channel is harmless.
  release->set_value();
  // Waits at least 120 s in total, longer than the reader's own limit of one minute, so the loop
  // outlasts even a reader that was never released.
  for (int i = 0; i < 120'000 && !*finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(*finished);
  // The flag is set before the reader returns, so this leaves its thread time to hand over the
  // late result while the test is still running.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// An exception that leaves a thread's function ends the whole process, so it has to be caught on
// the reader's thread. The caller gets a fixed message without the exception's own text, and
// bad_alloc is treated the same way.
TEST(Extract, ReaderThatThrowsIsContained) {
  TempDir dir;
  Reading throws = [](std::span<const uint8_t>, std::string_view) -> ReadResult {
    throw std::runtime_error("boom");
  };
  Extracted e = extract(dir.write("t.txt", "x"), Limits{}, throws);
  EXPECT_EQ(e.outcome, ExtractState::Corrupt);
  EXPECT_EQ(e.message, "the reader stopped unexpectedly on this file");
  Reading bad_alloc = [](std::span<const uint8_t>, std::string_view) -> ReadResult { throw std::bad_alloc(); };
  EXPECT_EQ(extract(dir.path() / "t.txt", Limits{}, bad_alloc).message, "the reader stopped unexpectedly on this file");
}

}  // namespace
