/*
 * Checks how a document goes from raw bytes or a path to a Document or a RenderError. Small
 * helpers build compound files, zips and old Word headers in memory, and the first tests feed
 * these to sniff and parse with no file on disk. The RenderFile tests then go through render_file
 * and render_file_with, which add reading, file checks, a time limit and a separate thread.
 * Expected errors are compared either as values or as the exact sentence shown to the user, so a
 * change of wording breaks tests here too.
 */
#include "render/render.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "tests/formats/cfb_builder.hpp"
#include "tests/render/zip_writer.hpp"

namespace {

using namespace tavix_render;
namespace fs = std::filesystem;

// A literal passed here becomes a std::string first, so its bytes end at the first NUL.
std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Entry 0 is the root and stream i becomes entry i + 1, so two streams give entries 1 and 2, both
// direct children of the root.
std::vector<uint8_t> ole_with(const std::vector<std::pair<std::string, std::string>>& streams) {
  std::vector<cfb_test::Ent> d(streams.size() + 1);
  d[0].name = "Root Entry";
  std::vector<uint32_t> kids;
  for (size_t i = 0; i < streams.size(); ++i) {
    d[i + 1].name = streams[i].first;
    d[i + 1].data = streams[i].second;
    kids.push_back(static_cast<uint32_t>(i + 1));
  }
  // The children are linked before build turns the entries into bytes; a stream left out of kids
  // would have no parent to be found through.
  cfb_test::chain_children(d, 0, kids);
  return cfb_test::build(d).bytes;
}

// Every entry holds the same tiny XML, so what sniff answers for these zips can depend only on the
// entry names. Even mimetype holds just that XML, and the ODF row still expects Odf.
std::vector<uint8_t> zip_with(const std::vector<std::string>& names) {
  std::vector<zip_test::Entry> es;
  for (auto& n : names) es.push_back({n, "<x/>"});
  return zip_test::write(es);
}

// Writes the magic low byte first, so 0xA59B becomes 9B A5, and keeps only the low byte of the
// version. The rest stays zero. n must be at least 3, or at least 12 when encrypted is set,
// because the bytes are written unchecked.
std::vector<uint8_t> word2(uint16_t magic, uint16_t version, bool encrypted, size_t n) {
  std::vector<uint8_t> b(n, 0);
  b[0] = magic & 0xFF;
  b[1] = magic >> 8;
  b[2] = version & 0xFF;
  if (encrypted) b[11] = 0x01;
  return b;
}

// The filler 'w' is 0x77, which has its lowest bit set, so byte 11 has to be written in both
// cases: left as filler it would read as encrypted.
std::string word_header(bool encrypted) {
  std::string h(64, 'w');
  h[10] = 0;
  h[11] = encrypted ? 0x01 : 0x00;
  return h;
}

// The result of sniff as a short text: the format's name or the error sentence.
std::string sniffed(const std::vector<uint8_t>& b, const std::string& ext) {
  auto r = sniff(b, ext, Limits{});
  if (!r) return r.error().to_string();
  // The value of the format is the index, so the names must stand in the order of the enum; a
  // format added there needs its name at the same place here.
  static const char* names[] = {"Text", "Markdown", "Docx", "Xlsx", "Pptx", "Odf",
                                "Rtf", "Doc", "Word2", "Xls", "Ppt"};
  return names[static_cast<int>(*r)];
}

// Recognised content wins over the name: RTF bytes named txt give Rtf. The extension matters when
// the bytes tell nothing: "hello" is Text as txt, a mismatch as docx, and unsupported with no
// extension or as pdf.
TEST(Render, SniffsByContentThenExtension) {
  const std::string mismatch = "Tavix could not read this document (the file contents do not match its type).";
  const std::string unsupported = "Tavix cannot show this kind of document.";
  const std::string encrypted = "This document is password protected, so Tavix cannot show it.";
  std::vector<zip_test::Entry> odf_enc = {{"mimetype", "application/vnd.oasis.opendocument.text"},
                                          {"content.xml", "<x/>"},
                                          {"META-INF/manifest.xml", "<m><encryption-data/></m>"}};
  // mimetype and content.xml alone would already make this Odf. A manifest that cannot be read
  // must be an error, because it is where the encryption mark would stand.
  std::vector<zip_test::Entry> odf_bad_manifest = {{"mimetype", "x"},
                                                   {"content.xml", "<x/>"},
                                                   {"META-INF/manifest.xml", "<m/>", UINT64_MAX, true}};
  // The image holds one byte but declares 300 MiB. It is not the main part, so this shows that a
  // side entry's declared size is enough to refuse the package.
  std::vector<zip_test::Entry> huge = {{"word/document.xml", "<x/>"}, {"word/media/a.png", "x", 300ull << 20}};
  auto zip_cut = zip_with({"word/document.xml"});
  // A local zip header takes 30 bytes and this name 17, so 40 bytes end inside the name. The
  // signature at the start survives, but the central directory is gone.
  zip_cut.resize(40);
  auto ole_junk = ole_with({{"WordDocument", word_header(false)}});
  // Keeps the 512-byte header and 8 bytes more, so the file still starts as a compound file.
  ole_junk.resize(520);
  // Offset 48 of the header holds the first directory sector; sector 99 lies far past the 520
  // bytes that are left.
  cfb_test::put32(ole_junk, 48, 99);
  // A main stream whose allocation chain loops back on itself.
  auto ole_loop = [](const char* stream) {
    std::vector<cfb_test::Ent> d(2);
    d[0].name = "Root Entry";
    d[1].name = stream;
    // Streams under 4096 bytes live in the mini stream. At 5000 bytes this one lies in ordinary
    // sectors and needs several, so its chain runs through the main allocation table.
    d[1].data = std::string(5000, 'x');
    cfb_test::chain_children(d, 0, {1});
    auto built = cfb_test::build(d);
    uint32_t s = built.start[1];
    // Each table entry is 4 bytes and names the next sector, and the table is addressed at sector
    // 0. Pointing entry s + 1 back at s makes the chain s, s + 1, s and so on, with no end mark.
    cfb_test::put32(built.bytes, cfb_test::sector_off(0) + 4 * (s + 1), s);
    return built.bytes;
  };
  const std::string part_damaged = "Tavix could not read this document (a part of the Office file is missing or damaged).";
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string ext;
    std::string want;
  };
  // Several rows fix an order of precedence: a WordDocument stream beats a Workbook, an encrypted
  // package beats both the stream and the docx name, and word/document.xml beats xl/workbook.xml
  // even when it comes second in the zip. Stream names match in any case, zip entry names only
  // exactly. For Word2, 384 bytes are enough and 383 are not.
  std::vector<Case> cases = {
      {"empty docx", {}, "docx", "Tavix could not read this document (the file is empty)."},
      {"hello txt", bytes_of("hello"), "txt", "Text"},
      {"hello docx", bytes_of("hello"), "docx", mismatch},
      {"hello none", bytes_of("hello"), "", unsupported},
      {"3 bytes md", bytes_of("abc"), "md", "Markdown"},
      {"3 bytes markdown", bytes_of("abc"), "markdown", "Markdown"},
      {"3 bytes pdf", bytes_of("abc"), "pdf", unsupported},
      {"zip signature only, txt", bytes_of("PK\x03"), "txt", "Text"},
      {"rtf named txt", bytes_of("{\\rtf1 hi}"), "txt", "Rtf"},
      {"rtf header cut", bytes_of("{\\rt"), "rtf", "Rtf"},  // RTF without its \rtf word is still RTF
      {"rtf header cut, txt", bytes_of("{\\rt"), "txt", "Text"},
      {"no backslash", bytes_of("{rtf1}"), "rtf", mismatch},
      {"word2 A59B", word2(0xA59B, 0x21, false, 384), "", "Word2"},
      {"word2 A5DB 2D", word2(0xA5DB, 0x2D, false, 384), "doc", "Word2"},
      {"word2 encrypted", word2(0xA5DB, 0x21, true, 400), "doc", encrypted},
      {"word2 383 bytes", word2(0xA5DB, 0x21, false, 383), "doc", mismatch},
      {"word2 bad version", word2(0xA5DB, 0x22, false, 384), "", unsupported},
      {"ole word", ole_with({{"WordDocument", word_header(false)}}), "bin", "Doc"},
      {"ole word and workbook", ole_with({{"Workbook", "b"}, {"WordDocument", word_header(false)}}), "", "Doc"},
      {"ole encrypted package",
       ole_with({{"WordDocument", word_header(false)}, {"EncryptedPackage", "e"}}), "docx", encrypted},
      {"ole encrypted summary", ole_with({{"EncryptedSummary", "e"}}), "", encrypted},
      {"ole word encrypted bit", ole_with({{"WordDocument", word_header(true)}}), "doc", encrypted},
      {"ole word short", ole_with({{"WordDocument", "short"}}), "doc",
       "Tavix could not read this document (the Word document header is damaged)."},
      {"ole ppt", ole_with({{"PowerPoint Document", "p"}}), "", "Ppt"},
      {"ole book", ole_with({{"Book", "b"}}), "", "Xls"},
      {"ole workbook lower case", ole_with({{"workbook", "b"}}), "", "Xls"},
      {"ole other", ole_with({{"Other", "o"}}), "doc", unsupported},
      {"ole ppt chain loop", ole_loop("PowerPoint Document"), "ppt", part_damaged},
      {"ole workbook chain loop", ole_loop("Workbook"), "xls", part_damaged},
      {"ole book chain loop", ole_loop("Book"), "xls", part_damaged},
      {"ole word chain loop", ole_loop("WordDocument"), "doc", part_damaged},
      {"ole damaged", ole_junk, "doc",
       "Tavix could not read this document (the Office file's container is damaged)."},
      {"zip docx", zip_with({"word/document.xml"}), "zip", "Docx"},
      {"zip docx and xlsx", zip_with({"xl/workbook.xml", "word/document.xml"}), "", "Docx"},
      {"zip xlsx", zip_with({"xl/workbook.xml"}), "", "Xlsx"},
      {"zip pptx", zip_with({"ppt/presentation.xml"}), "", "Pptx"},
      {"zip case matters", zip_with({"Word/document.xml"}), "docx", unsupported},
      {"zip odf", zip_with({"mimetype", "content.xml"}), "", "Odf"},
      {"zip odf encrypted", zip_test::write(odf_enc), "odt", encrypted},
      {"zip odf bad manifest", zip_test::write(odf_bad_manifest), "odt",
       "Tavix could not read this document (a part of the file is damaged)."},
      {"zip content without mimetype", zip_with({"content.xml"}), "odt", unsupported},
      {"zip damaged", zip_cut, "docx", "Tavix could not read this document (the file's zip container is damaged)."},
      {"zip oversized entry", zip_test::write(huge), "docx", "This document is too large for Tavix to show."},
  };
  // EXPECT lets the remaining rows run after a failure, and the label tells which row failed.
  for (auto& c : cases) EXPECT_EQ(sniffed(c.bytes, c.ext), c.want) << c.what;
}

// The first call goes through to the text reader, which makes one block for each of the two lines.
// The second shows that an error from detection comes back from parse unchanged.
TEST(Render, ParseCallsTheReader) {
  auto doc = parse(bytes_of("one\ntwo"), "txt", Limits{});
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(std::get<Flow>(doc->content).size(), 2u);
  auto err = parse(bytes_of("one"), "docx", Limits{});
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error(), RenderError::unreadable("the file contents do not match its type"));
}

TEST(Render, APartPastTheCapIsTooLargeWhateverItsHeaderDeclares) {
  // A part declared at 1,000 bytes that inflated past the part cap gave a
  // blank slide (.pptx) or a workbook without its strings or styles (.xlsx),
  // while the same part declared truthfully was too large.
  Limits limits;
  // The cap is 1 MiB here, half of the 2 << 20 passed to deflate_long below.
  limits.max_part = 1 << 20;
  // The entries below hold a pointer to this object, so it must outlive each write. One compressed
  // stream serves all fourteen runs, seven parts with two declared sizes each.
  static const zip_test::Deflated big = zip_test::deflate_long("<x>", "word ", 2 << 20, "</x>");
  // The id rId1 has to agree between the workbook and its relationships, whose target is relative
  // to xl/, or the sheet would not be found.
  const std::string wb = "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  const std::string wb_rels = "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
  // With t="s" the value 0 is an index into the shared strings, so this cell really depends on
  // xl/sharedStrings.xml.
  const std::string ws = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>";
  const std::vector<zip_test::Entry> xlsx = {
      {"xl/workbook.xml", wb}, {"xl/_rels/workbook.xml.rels", wb_rels}, {"xl/worksheets/sheet1.xml", ws}};
  // The slide itself is left out: the relationship leads to ppt/slides/slide1.xml, which the loop
  // adds as the oversized part.
  const std::vector<zip_test::Entry> pptx = {
      {"ppt/presentation.xml", "<p:presentation xmlns:r=\"r\"><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId1\"/>"
                               "</p:sldIdLst></p:presentation>"},
      {"ppt/_rels/presentation.xml.rels", "<Relationships><Relationship Id=\"rId1\" Target=\"slides/slide1.xml\"/>"
                                          "</Relationships>"}};
  const std::vector<zip_test::Entry> odt = {
      {"mimetype", "application/vnd.oasis.opendocument.text"},
      {"content.xml", "<office:document-content><office:body><office:text><text:p>Body</text:p></office:text>"
                      "</office:body></office:document-content>"}};
  const struct {
    const char* what;
    const char* ext;
    std::vector<zip_test::Entry> small;  // the rest of the package
    std::string big;                     // the part past the cap
  } cases[] = {
      {"docx, its document", "docx", {}, "word/document.xml"},
      {"docx, its styles", "docx", {{"word/document.xml", "<w:document><w:body/></w:document>"}}, "word/styles.xml"},
      {"pptx, its slide", "pptx", pptx, "ppt/slides/slide1.xml"},
      {"xlsx, its shared strings", "xlsx", xlsx, "xl/sharedStrings.xml"},
      {"xlsx, its styles", "xlsx", xlsx, "xl/styles.xml"},
      {"odt, its content", "odt", {{"mimetype", "application/vnd.oasis.opendocument.text"}}, "content.xml"},
      {"odt, its styles", "odt", odt, "styles.xml"},
  };
  for (const auto& c : cases) {
    // Declared truthfully, the part can be refused from its header. Declared as 1,000 bytes it
    // passes that check, so only counting the bytes while inflating can stop it. Both must give
    // the same error.
    for (uint64_t declared : {uint64_t{1000}, big.size}) {
      std::vector<zip_test::Entry> entries = c.small;
      // The entry's own data stays empty; its content comes from the shared compressed stream,
      // while declared is only what the header claims.
      zip_test::Entry part{c.big, "", declared};
      part.deflated = &big;
      entries.push_back(part);
      auto doc = parse(zip_test::write(entries), c.ext, limits);
      // A document that is wrongly accepted turns into the text "a document", so the failure
      // message shows which of the two happened.
      EXPECT_EQ(doc.ok() ? "a document" : doc.error().to_string(), RenderError::too_large().to_string())
          << c.what << ", declared " << declared << " bytes";
    }
  }
}

// Only a dot in the last path component counts, and not one that starts the name. Lower-casing
// touches ASCII alone: in the last row the two-byte letter stays and T becomes t. An extension
// that is not valid UTF-8, such as the byte FF, gives an empty one.
TEST(Render, Extensions) {
  struct Case {
    const char* path;
    const char* ext;
  };
  for (Case c : {Case{"/a/notes.TXT", "txt"}, Case{"/a/b.c/noext", ""}, Case{"/a/.bashrc", ""},
                 Case{"/a/x.tar.GZ", "gz"}, Case{"x.", ""}, Case{"/a/x.\xff", ""}, Case{"/a/x.\xc3\x89T", "\xc3\x89t"}})
    EXPECT_EQ(extension_of(c.path), c.ext) << c.path;
}

// Gives each test a directory of its own. The process id and the test name are both in its name,
// so tests running in parallel processes do not share files.
class RenderFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tavix-render-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The stream is a temporary that closes at the end of its statement, so the data is written out
  // before the path is returned. Binary mode keeps the bytes as given.
  std::string write(const std::string& name, const std::string& data) {
    auto p = dir_ / name;
    std::ofstream(p, std::ios::binary) << data;
    return p.string();
  }
  fs::path dir_;
};

TEST_F(RenderFile, ReadsByContentAndLowerCasedExtension) {
  auto doc = render_file(write("notes.TXT", "hello"), Limits{});
  ASSERT_TRUE(doc.ok());
  const auto& flow = std::get<Flow>(doc->content);
  ASSERT_EQ(flow.size(), 1u);
  EXPECT_EQ(std::get<Para>(flow[0].v).runs.at(0).text, "hello");

  // The same bytes with an unknown extension would be unsupported; getting the mismatch shows that
  // DOCX was lower-cased and recognised.
  auto mismatch = render_file(write("notes.DOCX", "hello"), Limits{});
  ASSERT_FALSE(mismatch.ok());
  EXPECT_EQ(mismatch.error().to_string(),
            "Tavix could not read this document (the file contents do not match its type).");

  auto missing = render_file((dir_ / "nothing.txt").string(), Limits{});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), RenderError::unreadable("the file is not there"));
  auto folder = render_file(dir_.string(), Limits{});
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), RenderError::unreadable("it is not a regular file"));
  // A FIFO put in place of a document answers at once: nobody ever writes to it.
  auto fifo = dir_ / "swapped.docx";
  // A plain blocking open of a FIFO for reading waits for a writer, so an answer within the bound
  // below means render_file did not get stuck in one.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto start = std::chrono::steady_clock::now();
  auto piped = render_file(fifo.string(), Limits{});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_FALSE(piped.ok());
  EXPECT_EQ(piped.error(), RenderError::unreadable("it is not a regular file"));
}

TEST_F(RenderFile, SizeLimitOnSparseFiles) {
  Limits limits;
  auto path = (dir_ / "big.bin").string();
  // resize_file needs an existing file, so an empty one is made first. Growing it leaves a hole
  // that reads as zeros and takes almost no disk space.
  std::ofstream(path).close();
  fs::resize_file(path, limits.max_file + 1);
  auto over = render_file(path, limits);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), RenderError::too_large());
  // Exactly the limit is read (and then found to be of no known kind).
  fs::resize_file(path, limits.max_file);
  // The zeros match no format and bin is no known extension, so unsupported, rather than too
  // large, proves that the size check lets the limit itself through.
  auto at = render_file(path, limits);
  ASSERT_FALSE(at.ok());
  EXPECT_EQ(at.error(), RenderError::unsupported());
}

// Reading the file counts against the time limit: a reader that answers at
// once still misses a limit that the reading alone passes.
TEST_F(RenderFile, ReadingIsInsideTheTimeLimit) {
  auto path = write("big.txt", "");
  Limits limits;
  fs::resize_file(path, limits.max_file);  // sparse: nothing on the disk
  limits.timeout = std::chrono::milliseconds(10);
  // The bytes are kept, not freed on the render thread: freeing 200 MiB under
  // the sanitizers would itself pass the limit.
  auto kept = std::make_shared<std::vector<uint8_t>>();
  // The lambda holds its own share of kept because the render thread can still be running after
  // the call has given up; a reference to a local could then dangle.
  auto r = render_file_with(path, limits, [kept](std::vector<uint8_t> bytes, std::string, const Limits&) {
    *kept = std::move(bytes);
    return RenderResult<Document>(Document{});
  });
  ASSERT_FALSE(r.ok());
  // Running out of time is reported with the same error as a file that is too big.
  EXPECT_EQ(r.error(), RenderError::too_large());
}

TEST_F(RenderFile, ThreadTimeoutAndFailures) {
  auto path = write("a.txt", "text");
  Limits limits;
  // Half a minute keeps the cases that should finish from timing out on a slow machine; only the
  // copy with 50 ms is meant to run out.
  limits.timeout = std::chrono::seconds(30);
  Limits short_limit = limits;
  short_limit.timeout = std::chrono::milliseconds(50);

  auto named = render_file_with(path, limits, [](std::vector<uint8_t> b, std::string ext, const Limits&)
                                                  -> RenderResult<Document> {
    char name[32] = {};
    // Reads the name of the thread the reader runs on. Linux allows 15 characters and the end
    // mark, so the 12 of tavix-render fit uncut.
    pthread_getname_np(pthread_self(), name, sizeof name);
    Document d;
    // Packs thread name, extension and bytes into the title, so one comparison checks all three.
    d.title = std::string(name) + "|" + ext + "|" + std::string(b.begin(), b.end());
    return d;
  });
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named->title, "tavix-render|txt|text");

  auto slow = render_file_with(path, short_limit, [](std::vector<uint8_t>, std::string, const Limits&)
                                                 -> RenderResult<Document> {
    // Ten times the limit, so the caller has its answer while this thread is still asleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return Document{};
  });
  ASSERT_FALSE(slow.ok());
  EXPECT_EQ(slow.error().to_string(), "This document is too large for Tavix to show.");

  // An exception that leaves a thread's function ends the whole process, so it has to be caught on
  // the render thread and turned into an error.
  auto thrown = render_file_with(path, limits, [](std::vector<uint8_t>, std::string, const Limits&)
                                                   -> RenderResult<Document> { throw std::runtime_error("boom"); });
  ASSERT_FALSE(thrown.ok());
  EXPECT_EQ(thrown.error(), RenderError::unreadable("the reader stopped unexpectedly on this file"));

  // An error that the reader returns itself must arrive as it is, not replaced by the general one
  // used for exceptions.
  auto reader_error = render_file_with(path, limits, [](std::vector<uint8_t>, std::string, const Limits&)
                                                         -> RenderResult<Document> {
    return tavix_core::fail(RenderError::encrypted());
  });
  ASSERT_FALSE(reader_error.ok());
  EXPECT_EQ(reader_error.error(), RenderError::encrypted());
  // Let the late reader finish before the test ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
}

}  // namespace
