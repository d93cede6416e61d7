/*
 * Tests the preview from its small parsers up to the request entry that answers on a thread of its
 * own. A request path is decoded, matched to a library row and sent down one of three roads: PDF
 * bytes, a rendered page or its facts, or the extracted text. The tests build a temporary library,
 * put a counting renderer in place of the real one, and compare status, headers and body. Rendered
 * documents pass through a small cache keyed by path, modification time and size, so several tests
 * depend on the order of requests and on the number of renders so far.
 */
#include "app/preview.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <thread>

#include "app/state.hpp"
#include "index/extraction.hpp"
#include "tests/app/fake_app.hpp"

namespace {

namespace fs = std::filesystem;
namespace pv = tavix_app::preview;
using namespace std::chrono_literals;
using tavix_core::file::DocKind;
using tavix_core::file::ExtractState;
using tavix_core::file::FileState;
using tavix_render::Document;
using tavix_render::RenderError;

// Flattens the three forms a body can take: bytes in memory, text, or a region of an open file. A
// region that cannot be read records a failure and gives an empty string, so the caller's
// comparison still runs.
std::string body_text(const pv::Body& body) {
  if (const auto* b = std::get_if<std::vector<uint8_t>>(&body)) return {b->begin(), b->end()};
  if (const auto* page = std::get_if<std::string>(&body)) return *page;
  auto all = std::get<pv::FileRegion>(body).read_all();
  EXPECT_TRUE(all.has_value());
  return all ? std::string(all->begin(), all->end()) : std::string();
}
std::string body_text(const pv::Reply& r) { return body_text(r.body); }

// Letters from 'A' on, repeating every 26, so a slice can be checked against the same offsets of
// the source string.
std::string pattern(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

void write_file(const fs::path& p, std::string_view data) {
  std::ofstream(p, std::ios::binary) << data;
}

// A sparse file of `size` bytes ending in "END".
void sparse_file(const fs::path& p, uint64_t size) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Extending the file by truncation leaves a hole that reads as zeros, so even a gigabyte file
  // needs almost no disk. `size` must be at least 3, or the offset of the "END" write would wrap.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  ASSERT_EQ(::pwrite(fd, "END", 3, static_cast<off_t>(size - 3)), 3);
  ::close(fd);
}

// ---- percent decoding, Range values, views ----

TEST(PercentDecode, Table) {
  // A plus sign may stand in the place of the first hex digit, so "%+F" is the single byte 0x0F.
  // An escape that does not parse stays as written: in "%%41" the first percent sign is kept and
  // "%41" becomes 'A'. Decoded bytes that are not UTF-8 turn into U+FFFD, one for the cut sequence
  // E2 82.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"preview%2F12", "preview/12"},
      {"%41%62%63", "Abc"},
      {"%4a%4A", "JJ"},
      {"%+F", "\x0F"},
      {"%+f9", "\x0f" "9"},
      {"%G1", "%G1"},
      {"%+G", "%+G"},
      {"%1", "%1"},
      {"ab%", "ab%"},
      {"ab%4", "ab%4"},
      {"%%41", "%A"},
      {"a+b", "a+b"},
      {"%E2%82%AC", "\xE2\x82\xAC"},
      {"%FF", "\xEF\xBF\xBD"},
      {"x%E2%82y", "x\xEF\xBF\xBDy"},
      {"%00", std::string(1, '\0')},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pv::percent_decode(c.in), c.out) << c.in;
}

// A value with any other byte is treated as if no Range had been sent, which leads to the whole
// file and not to a 416.
TEST(UsableRange, OnlyVisibleAsciiAndTab) {
  EXPECT_EQ(pv::usable_range(std::nullopt), std::nullopt);
  EXPECT_EQ(pv::usable_range("bytes=0-9"), std::optional<std::string_view>("bytes=0-9"));
  EXPECT_EQ(pv::usable_range("bytes=\t0-9"), std::optional<std::string_view>("bytes=\t0-9"));
  EXPECT_EQ(pv::usable_range("bytes=0-9\x01"), std::nullopt);
  EXPECT_EQ(pv::usable_range("bytes=0-9\x7F"), std::nullopt);
  EXPECT_EQ(pv::usable_range("bytes=0-\xC3\xA9"), std::nullopt);
  // The explicit length of 10 takes in the NUL after the nine visible characters; built from the
  // literal alone, the view would stop before it.
  EXPECT_EQ(pv::usable_range(std::string_view("bytes=0-9\0", 10)), std::nullopt);
}

TEST(ViewOf, Table) {
  // Seventy two-byte characters, percent-encoded, must be cut to 64 characters. The expected term
  // is 128 bytes long, so the limit counts characters, not bytes.
  const std::string e70 = [] {
    std::string s;
    for (int i = 0; i < 70; ++i) s += "%C3%A9";
    return s;
  }();
  std::string e64;
  for (int i = 0; i < 64; ++i) e64 += "\xC3\xA9";
  // A unit that does not parse or passes 64 bits becomes 0, and a repeated key takes its last
  // value. In `q` a plus sign is a space before the escapes are decoded, so "a+b%2Bc" gives "a"
  // and "b+c". Terms split at Unicode spaces as well, and stop at eight terms of 64 characters
  // each. The unit's own value is not percent-decoded.
  struct Case {
    std::optional<std::string> query;
    size_t unit;
    std::vector<std::string> terms;
  } cases[] = {
      {std::nullopt, 0, {}},
      {"", 0, {}},
      {"unit=+2", 2, {}},
      {"unit=2", 2, {}},
      {"unit=-1", 0, {}},
      {"unit=", 0, {}},
      {"unit", 0, {}},
      {"unit=x", 0, {}},
      {"unit=++2", 0, {}},
      {"unit=2x", 0, {}},
      {"unit=%32", 0, {}},
      {"unit=1&unit=3", 3, {}},
      {"unit=18446744073709551615", std::numeric_limits<size_t>::max(), {}},
      {"unit=18446744073709551616", 0, {}},
      {"UNIT=4&Unit=5", 0, {}},
      {"q=a+b%2Bc", 0, {"a", "b+c"}},
      {"q=", 0, {}},
      {"q", 0, {}},
      {"q=+++", 0, {}},
      {"q=Hello%20World", 0, {"Hello", "World"}},
      {"q=1+2+3+4+5+6+7+8+9+10", 0, {"1", "2", "3", "4", "5", "6", "7", "8"}},
      {"q=" + std::string(100, 'x'), 0, {std::string(64, 'x')}},
      {"q=" + e70, 0, {e64}},
      {"q=a%E3%80%80b%09c%0Ad%C2%A0e", 0, {"a", "b", "c", "d", "e"}},
      {"q=first&q=second", 0, {"second"}},
      {"q=a=b", 0, {"a=b"}},
      {"q=x&unit=1&other=2", 1, {"x"}},
      {"&&unit=7&", 7, {}},
  };
  for (const auto& c : cases) {
    // Keeps a missing query apart from an empty one. The view points into c.query, which outlives
    // the call.
    std::optional<std::string_view> q;
    if (c.query) q = *c.query;
    auto v = pv::view_of(q);
    EXPECT_EQ(v.unit, c.unit) << c.query.value_or("<none>");
    EXPECT_EQ(v.terms, c.terms) << c.query.value_or("<none>");
  }
}

// ---- facts, pages, messages, responses ----

Document flow_of(size_t pages) {
  // Puts a break between paragraphs and none before the first, so n pages hold n - 1 breaks and
  // the page count comes out as n.
  Document d;
  tavix_render::Flow flow;
  for (size_t i = 0; i < pages; ++i) {
    if (i) flow.emplace_back(tavix_render::PageBreak{});
    tavix_render::Para p;
    tavix_render::Run run;
    run.text = "page " + std::to_string(i + 1);
    p.runs.push_back(std::move(run));
    flow.emplace_back(std::move(p));
  }
  d.content = std::move(flow);
  return d;
}

// Builds empty slides with only width and height set, in the given order; the facts report the
// size of the first.
Document slides_of(std::vector<std::pair<float, float>> sizes) {
  Document d;
  std::vector<tavix_render::Slide> slides;
  for (auto [w, h] : sizes) {
    tavix_render::Slide s;
    s.width = w;
    s.height = h;
    slides.push_back(std::move(s));
  }
  d.content = std::move(slides);
  return d;
}

// Builds sheets that have a name and no rows, which is all the facts need.
Document sheets_of(std::vector<std::string> names) {
  Document d;
  std::vector<tavix_render::Sheet> sheets;
  for (auto& n : names) {
    tavix_render::Sheet s;
    s.name = n;
    sheets.push_back(std::move(s));
  }
  d.content = std::move(sheets);
  return d;
}

TEST(InfoReply, FactsPerKindWithSortedKeys) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Keys come in alphabetical order. Of two slides only the first gives the size, and with no
  // slides the key is left out. NaN and infinity have no JSON form and become null, 0.1f is
  // written as 0.1 without the digits of a widened float, and a sheet name that is not UTF-8 gets
  // U+FFFD.
  struct Case {
    Document doc;
    std::string json;
  } cases[] = {
      {flow_of(1), R"({"kind":"flow","pages":1,"units":1})"},
      {flow_of(12), R"({"kind":"flow","pages":12,"units":1})"},
      {slides_of({}), R"({"kind":"slides","units":0})"},
      {slides_of({{720, 540}, {100, 100}}), R"({"kind":"slides","size":[720.0,540.0],"units":2})"},
      {slides_of({{0.1f, 595.25f}}), R"({"kind":"slides","size":[0.1,595.25],"units":1})"},
      {slides_of({{nan, inf}}), R"({"kind":"slides","size":[null,null],"units":1})"},
      {sheets_of({}), R"({"kind":"sheets","unitNames":[],"units":0})"},
      {sheets_of({"Sheet1"}), R"({"kind":"sheets","unitNames":["Sheet1"],"units":1})"},
      {sheets_of({"Zahlen", "A \"q\"", "\xFF"}),
       R"({"kind":"sheets","unitNames":["Zahlen","A \"q\"",")" "\xEF\xBF\xBD" R"("],"units":3})"},
  };
  for (const auto& c : cases) {
    auto r = pv::info_reply(c.doc);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, "application/json");
    EXPECT_TRUE(r.headers.empty());
    EXPECT_EQ(r.content_range, std::nullopt);
    EXPECT_EQ(body_text(r), c.json);
  }
}

// Computes the hash with GLib, apart from the code under test, in the form a
// Content-Security-Policy source needs: standard base64 of the 32 raw digest bytes, not of their
// hex text.
std::string sha256_base64(std::string_view text) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  guint8 digest[32];
  gsize len = sizeof digest;
  g_checksum_get_digest(sum, digest, &len);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, len);
  std::string out(b64);
  g_free(b64);
  return out;
}

// The policy allows the page's script by its hash. If the script and the hash ever drift apart, a
// browser refuses to run it, so the test takes the script out of the finished page and hashes it
// again.
TEST(Page, AdmitsExactlyTheScriptItWrites) {
  auto doc = flow_of(2);
  auto r = pv::page(doc, pv::view_of("q=page"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "text/html; charset=utf-8");
  std::string html = body_text(r);
  EXPECT_EQ(html, tavix_render::html::html(doc, pv::view_of("q=page")));
  EXPECT_NE(html.find("<mark>page</mark>"), std::string::npos);

  auto open = html.find("<script>");
  ASSERT_NE(open, std::string::npos);
  auto close = html.find("</script>", open);
  ASSERT_NE(close, std::string::npos);
  EXPECT_EQ(html.find("<script", close), std::string::npos);  // one script only
  // Skips the eight characters of "<script>" and stops before the closing tag. The hash covers
  // exactly the text between the tags, so a line break more or less would change it.
  std::string script = html.substr(open + 8, close - open - 8);

  // Checked with ASSERT because the lines below index both entries.
  ASSERT_EQ(r.headers.size(), 2u);
  EXPECT_EQ(r.headers[0].first, "Content-Security-Policy");
  // Forms, a base address and framing by other pages than the app's own do
  // not fall back to default-src: each is closed by name.
  EXPECT_EQ(r.headers[0].second,
            "default-src 'none'; style-src 'unsafe-inline'; img-src data:; form-action 'none'; base-uri 'none'; "
            "frame-ancestors app://localhost; script-src 'sha256-" +
                sha256_base64(script) + "'");
  EXPECT_EQ(r.headers[1], (std::pair<std::string, std::string>("Referrer-Policy", "no-referrer")));
  EXPECT_EQ(r.content_range, std::nullopt);
}

TEST(Response, HeaderOrderAndBody) {
  // A plain message has no Content-Range line, but still carries the four fixed headers.
  auto plain = pv::response(pv::message(404, "Nope."));
  EXPECT_EQ(plain.status, 404);
  EXPECT_EQ(plain.headers, (std::vector<std::pair<std::string, std::string>>{
                               {"Content-Type", "text/plain; charset=utf-8"},
                               {"Accept-Ranges", "bytes"},
                               {"Access-Control-Allow-Origin", "*"},
                               {"X-Content-Type-Options", "nosniff"},
                           }));
  EXPECT_EQ(body_text(plain.body), "Nope.");

  pv::Reply r;
  r.status = 206;
  r.content_type = "application/pdf";
  // The range belongs after the four fixed headers and before the reply's own, which keep their
  // order.
  r.content_range = "bytes 0-1/2";
  r.headers = {{"X-One", "1"}, {"X-Two", "2"}};
  r.body = std::vector<uint8_t>{'%', 'P'};
  auto full = pv::response(r);
  EXPECT_EQ(full.status, 206);
  EXPECT_EQ(full.headers, (std::vector<std::pair<std::string, std::string>>{
                              {"Content-Type", "application/pdf"},
                              {"Accept-Ranges", "bytes"},
                              {"Access-Control-Allow-Origin", "*"},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Content-Range", "bytes 0-1/2"},
                              {"X-One", "1"},
                              {"X-Two", "2"},
                          }));
  EXPECT_EQ(body_text(full.body), "%P");
}

TEST(Response, AReplyThatMakesNoValidHeaderGivesAnEmptyAnswer) {
  // Starts from a valid 404 and spoils one field, so the change alone is what turns the answer
  // into the fallback.
  auto bad_header = [](auto change) {
    pv::Reply r = pv::message(404, "Nope.");
    change(r);
    return pv::response(r);
  };
  // Covers a line break in the content type, one in the range, a space in a header name and a NUL
  // in a header value. The explicit length 3 keeps the NUL inside the string; without it the value
  // would end at "a" and be valid.
  for (auto res : {bad_header([](pv::Reply& r) { r.content_type = "text/plain\r\nX-Evil: 1"; }),
                   bad_header([](pv::Reply& r) { r.content_range = std::string("bytes\n"); }),
                   bad_header([](pv::Reply& r) { r.headers = {{"Bad Name", "v"}}; }),
                   bad_header([](pv::Reply& r) { r.headers = {{"X", std::string("a\0b", 3)}}; })}) {
    // The original 404 is lost as well: the fallback is a 200 with no body and the nosniff header
    // alone.
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.headers, (std::vector<std::pair<std::string, std::string>>{{"X-Content-Type-Options", "nosniff"}}));
    EXPECT_EQ(body_text(res.body), "");
  }
}

// ---- the PDF road ----

struct TempDir {
  TempDir() {
    // The counter separates several directories within one process, the process id separates
    // processes.
    static std::atomic<int> n{0};
    dir = fs::temp_directory_path() / ("tavix-preview-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    // Clears what an earlier process with the same id may have left behind after ending early.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~TempDir() { fs::remove_all(dir); }
  fs::path dir;
};

TEST(Pdf, RangesOfAHundredBytes) {
  TempDir t;
  auto path = t.dir / "a.pdf";
  const std::string data = pattern(100);
  write_file(path, data);
  // A header that is present but unusable gives 416, and an empty string counts as present; only
  // nullopt asks for the whole file. "bytes=-500" on 100 bytes starts at 0 instead of failing,
  // while "bytes=100-" lies one past the last byte. A 416 names the size in its Content-Range, so
  // the client can ask again.
  struct Case {
    std::optional<std::string> range;
    uint16_t status;
    std::optional<std::string> content_range;
    std::string body;
  } cases[] = {
      {std::nullopt, 200, std::nullopt, data},
      {"bytes=0-", 206, "bytes 0-99/100", data},
      {"bytes=-10", 206, "bytes 90-99/100", data.substr(90)},
      {"bytes=-500", 206, "bytes 0-99/100", data},
      {"bytes=10-19", 206, "bytes 10-19/100", data.substr(10, 10)},
      {"bytes=99-99", 206, "bytes 99-99/100", data.substr(99)},
      {"bytes=50-1000", 206, "bytes 50-99/100", data.substr(50)},
      {"bytes=0-9,20-29", 206, "bytes 0-9/100", data.substr(0, 10)},
      {"bytes=100-", 416, "bytes */100", "That part of the document does not exist."},
      {"bytes=5-2", 416, "bytes */100", "That part of the document does not exist."},
      {"items=0-9", 416, "bytes */100", "That part of the document does not exist."},
      {"", 416, "bytes */100", "That part of the document does not exist."},
  };
  for (const auto& c : cases) {
    // The optional is filled only when the row has a value, because "" and no header lead to
    // different answers.
    std::optional<std::string_view> range;
    if (c.range) range = *c.range;
    auto r = pv::pdf(path.string(), range);
    SCOPED_TRACE(c.range.value_or("<none>"));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.content_type, c.status == 416 ? "text/plain; charset=utf-8" : "application/pdf");
    EXPECT_EQ(r.content_range, c.content_range);
    EXPECT_EQ(body_text(r), c.body);
    EXPECT_TRUE(r.headers.empty());
  }
}

TEST(Pdf, EmptyFile) {
  TempDir t;
  auto path = t.dir / "empty.pdf";
  write_file(path, "");
  auto whole = pv::pdf(path.string(), std::nullopt);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.content_type, "application/pdf");
  EXPECT_EQ(body_text(whole), "");
  // An empty file has no first byte, so even "bytes=0-" cannot be met, although the same file
  // without a range is a normal 200.
  for (std::string_view range : {"bytes=0-", "bytes=-1", "bytes=0-0"}) {
    auto r = pv::pdf(path.string(), range);
    EXPECT_EQ(r.status, 416) << range;
    EXPECT_EQ(r.content_range, std::optional<std::string>("bytes */0"));
  }
}

TEST(Pdf, FilesThatCannotBeReadOrOpened) {
  TempDir t;
  auto missing = pv::pdf((t.dir / "gone.pdf").string(), std::nullopt);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(body_text(missing), "Tavix could not open this document. It may be open in another program or have moved.");
  // A directory, or a FIFO put in place of the document, is refused at once
  // (the FIFO would block an ordinary open for ever).
  fs::create_directories(t.dir / "dir.pdf");
  // Nobody ever opens the writing end, so a blocking open for reading would hang the test here
  // instead of failing it.
  ASSERT_EQ(::mkfifo((t.dir / "fifo.pdf").c_str(), 0600), 0);
  for (const char* name : {"dir.pdf", "fifo.pdf"})
    for (std::optional<std::string_view> range : {std::optional<std::string_view>(), std::optional<std::string_view>("bytes=0-")}) {
      auto r = pv::pdf((t.dir / name).string(), range);
      EXPECT_EQ(r.status, 404) << name;
      EXPECT_EQ(body_text(r), "Tavix could not open this document. It may be open in another program or have moved.");
    }
}

TEST(Pdf, WholeFileIsStreamedFromTheOpenFile) {
  TempDir t;
  auto path = t.dir / "s.pdf";
  // Two whole chunks and 123 bytes more, so reading it all has to cross chunk borders and end on a
  // partial one.
  const std::string data = pattern(pv::FileRegion::kChunk * 2 + 123);
  write_file(path, data);
  auto r = pv::pdf(path.string(), std::nullopt);
  ASSERT_EQ(r.status, 200);
  const auto* region = std::get_if<pv::FileRegion>(&r.body);
  // Stops the test if the body was copied into memory, since every check below goes through the
  // region.
  ASSERT_NE(region, nullptr) << "answered from memory";
  EXPECT_EQ(region->offset(), 0u);
  EXPECT_EQ(region->length(), data.size());

  // The answer keeps reading the file it opened, even after the path now
  // names another file.
  fs::rename(path, t.dir / "moved.pdf");
  write_file(path, "other");
  // The buffer is larger than what is left near the end: a read at size - 3 must report 3, and one
  // at the end itself must report 0 and not an error.
  std::vector<uint8_t> chunk(1000);
  auto n = region->read_at(pv::FileRegion::kChunk, chunk);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(*n, 1000u);
  EXPECT_EQ(std::string(chunk.begin(), chunk.end()), data.substr(pv::FileRegion::kChunk, 1000));
  EXPECT_EQ(region->read_at(data.size() - 3, chunk), std::optional<size_t>(3));
  EXPECT_EQ(region->read_at(data.size(), chunk), std::optional<size_t>(0));
  // The reads at chosen offsets above must not move a shared position, or this full read would
  // come back short.
  EXPECT_EQ(body_text(r), data);

  // A file that shrinks after the answer was made gives what is left.
  auto again = pv::pdf((t.dir / "moved.pdf").string(), std::nullopt);
  // The region still has its old length of two chunks and 123 bytes, so reading must stop at the
  // real end of file and give 5000 bytes without failing.
  fs::resize_file(t.dir / "moved.pdf", 5000);
  EXPECT_EQ(body_text(again), data.substr(0, 5000));
}

TEST(Pdf, LargeFilesAreServedByParts) {
  TempDir t;
  auto mid = t.dir / "mid.pdf";
  // 200 MiB. An open-ended range on it is cut to 64 MiB, so the last byte sent is 67108864 - 1 =
  // 67108863; the Content-Range shows the cut, and the client can ask for the rest.
  sparse_file(mid, 209'715'200);
  auto part = pv::pdf(mid.string(), "bytes=0-");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.content_range, std::optional<std::string>("bytes 0-67108863/209715200"));
  EXPECT_EQ(std::get<std::vector<uint8_t>>(part.body).size(), 67'108'864u);
  // Ten bytes from the end: seven zeros out of the hole, then "END".
  auto tail = pv::pdf(mid.string(), "bytes=209715190-");
  EXPECT_EQ(tail.content_range, std::optional<std::string>("bytes 209715190-209715199/209715200"));
  EXPECT_EQ(body_text(tail), std::string(7, '\0') + "END");

  auto gib = t.dir / "gib.pdf";
  // Exactly 1 GiB is still answered whole. Only the region's length is checked, so the gigabyte is
  // never read.
  sparse_file(gib, 1'073'741'824);
  auto exact = pv::pdf(gib.string(), std::nullopt);
  EXPECT_EQ(exact.status, 200);
  ASSERT_TRUE(std::holds_alternative<pv::FileRegion>(exact.body));
  EXPECT_EQ(std::get<pv::FileRegion>(exact.body).length(), 1'073'741'824u);

  auto over = t.dir / "over.pdf";
  // One byte above the limit turns the whole-file answer into a message, still with status 200.
  sparse_file(over, 1'073'741'825);
  auto msg = pv::pdf(over.string(), std::nullopt);
  EXPECT_EQ(msg.status, 200);
  EXPECT_EQ(msg.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(body_text(msg), "This PDF is 1024 MB, too large to preview here. Use Open to see it in your PDF viewer.");
  // The size limit does not apply to ranges: the last three bytes start at 1073741825 - 3 =
  // 1073741822.
  auto ranged = pv::pdf(over.string(), "bytes=-3");
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.content_range, std::optional<std::string>("bytes 1073741822-1073741824/1073741825"));
  EXPECT_EQ(body_text(ranged), "END");
}

// ---- routing through the library ----

struct Library {
  Library() {
    db = *tavix_index::db::Db::open((t.dir / "tavix.db").string());
    fs::create_directories(t.dir / "lib");
    folder = *db->add_folder((t.dir / "lib").string(), true);
  }

  // Adds a library row for `name` (the file itself is written separately).
  int64_t add(const std::string& name, DocKind kind, FileState state = FileState::Ok) {
    // Size and modification time are the fixed value 1 and do not describe the file on disk. The
    // id is read back by path after the row is stored.
    tavix_index::db::NewFile nf;
    nf.folder_id = folder;
    nf.path = (t.dir / "lib" / name).string();
    nf.name = name;
    nf.size = 1;
    nf.modified = 1;
    nf.kind = kind;
    nf.state = state;
    EXPECT_TRUE(db->apply({nf}).ok());
    return db->known_files(folder)->at(nf.path).id;
  }
  void extracted(int64_t id, ExtractState state, std::string text) {
    auto rec = db->file(id);
    tavix_index::extract::Outcome out;
    out.state = state;
    out.text = std::move(text);
    // The two ones repeat the size and modification time that add() stored, so the extraction
    // describes the same state of the file as the row.
    ASSERT_TRUE(db->store_extraction({id, rec->path, 1, 1}, out).ok());
  }
  fs::path file(const std::string& name) { return t.dir / "lib" / name; }

  // Declared before `db`, so it is destroyed after it: the database handle is released before its
  // directory is removed.
  TempDir t;
  std::shared_ptr<tavix_index::db::Db> db;
  int64_t folder = 0;
};

// A renderer that counts its calls and answers what the test sets.
struct FakeRender {
  // Atomic because a renderer may be called from another thread than the one that reads the count.
  std::atomic<int> calls{0};
  // Replaced by a test between requests. The default is a one-page flow with the path as its
  // title, which ties a document to its file.
  std::function<tavix_render::RenderResult<Document>(const std::string&)> answer = [](const std::string& p) {
    Document d = flow_of(1);
    d.title = p;
    return tavix_render::RenderResult<Document>(std::move(d));
  };
  // The returned function keeps a pointer to this object, which must outlive every request that
  // uses it.
  pv::RenderFn fn() {
    return [this](const std::string& p, const tavix_render::Limits& l) {
      ++calls;
      // Every render through this fake also checks the limits it was handed: 200 MiB for a file,
      // 256 MiB for a part and 8 MiB for a picture.
      EXPECT_EQ(l.max_file, 209'715'200u);
      EXPECT_EQ(l.max_part, 268'435'456u);
      EXPECT_EQ(l.max_picture, 8'388'608u);
      EXPECT_EQ(l.budget, 100'000u);
      // What is left of the request's one time limit.
      EXPECT_LE(l.timeout, std::chrono::seconds(20));
      // The lower bound leaves five seconds for the work done before the render on a slow machine.
      EXPECT_GT(l.timeout, std::chrono::seconds(15));
      return answer(p);
    };
  }
};

TEST(Serve, StatusOfEveryRoad) {
  Library lib;
  auto pdf = lib.add("a.pdf", DocKind::Pdf);
  write_file(lib.file("a.pdf"), pattern(100));
  auto other = lib.add("a.bin", DocKind::Other);
  lib.extracted(other, ExtractState::Ok, "the extracted words");
  auto word = lib.add("a.docx", DocKind::Word);
  write_file(lib.file("a.docx"), "docx bytes");
  // Known to the library and in a good state, but absent on disk: the answer is a 200 with an
  // explanation, not a 404.
  auto gone = lib.add("gone.docx", DocKind::Word);  // no file on disk
  // No files are written for this row and the next two, as the state kept in the library is what
  // decides their answer.
  auto missing = lib.add("m.txt", DocKind::Text, FileState::Missing);
  auto away = lib.add("u.txt", DocKind::Text, FileState::Unavailable);
  auto online = lib.add("o.pdf", DocKind::Pdf, FileState::NotDownloaded);
  const auto id = [](int64_t i) { return std::to_string(i); };

  const std::string not_doc = "That is not a document Tavix can show.";
  const std::string not_in_lib = "That document is no longer in the library.";
  // The id must be plain digits that fit a signed 64-bit number. 9223372036854775807 still parses
  // and is merely not in the library; one more is no document at all. The prefix must match in
  // case and in full, so "previews/1" is refused.
  struct Case {
    std::string path;
    uint16_t status;
    std::string content_type;
    std::string body;
  } cases[] = {
      {"preview/", 404, "text/plain; charset=utf-8", not_doc},
      {"preview-info/", 404, "text/plain; charset=utf-8", not_doc},
      {"preview/+5", 404, "text/plain; charset=utf-8", not_doc},
      {"preview/-1", 404, "text/plain; charset=utf-8", not_doc},
      {"preview/12a", 404, "text/plain; charset=utf-8", not_doc},
      {"preview/ 1", 404, "text/plain; charset=utf-8", not_doc},
      {"preview/" + std::string(20, '9'), 404, "text/plain; charset=utf-8", not_doc},
      {"preview/9223372036854775808", 404, "text/plain; charset=utf-8", not_doc},
      {"preview/9223372036854775807", 404, "text/plain; charset=utf-8", not_in_lib},
      {"preview/0", 404, "text/plain; charset=utf-8", not_in_lib},
      {"preview/999", 404, "text/plain; charset=utf-8", not_in_lib},
      {"previews/1", 404, "text/plain; charset=utf-8", not_doc},
      {"Preview/1", 404, "text/plain; charset=utf-8", not_doc},
      {"", 404, "text/plain; charset=utf-8", not_doc},
      {"preview/" + id(missing), 404, "text/plain; charset=utf-8",
       "This document is no longer where it was, so it cannot be shown."},
      {"preview-info/" + id(missing), 404, "text/plain; charset=utf-8",
       "This document is no longer where it was, so it cannot be shown."},
      {"preview/" + id(away), 404, "text/plain; charset=utf-8",
       "This document's folder cannot be reached right now. Is the drive connected?"},
      {"preview/" + id(online), 404, "text/plain; charset=utf-8",
       "This document is online-only and has not been downloaded, so it cannot be shown."},
      {"preview/" + id(pdf), 200, "application/pdf", pattern(100)},
      {"preview-info/" + id(pdf), 404, "text/plain; charset=utf-8", "A PDF has no pages to list here."},
      {"preview/" + id(other), 200, "text/plain; charset=utf-8", "the extracted words"},
      {"preview-info/" + id(other), 404, "text/plain; charset=utf-8", "This kind of document has no preview details."},
      {"preview-info/" + id(word), 200, "application/json", R"({"kind":"flow","pages":1,"units":1})"},
      {"preview/" + id(gone), 200, "text/plain; charset=utf-8",
       "Tavix could not read this document (the file is not there or cannot be opened)."},
      {"preview-info/" + id(gone), 200, "text/plain; charset=utf-8",
       "Tavix could not read this document (the file is not there or cannot be opened)."},
  };
  pv::Cache cache;
  FakeRender render;
  for (const auto& c : cases) {
    auto r = pv::serve_with(*lib.db, c.path, std::nullopt, std::nullopt, cache, render.fn());
    SCOPED_TRACE(c.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.content_type, c.content_type);
    EXPECT_EQ(body_text(r), c.body);
    EXPECT_EQ(r.content_range, std::nullopt);
  }
  // The missing Word file is answered before the renderer is reached, and the PDF and the
  // extracted text do not need one.
  EXPECT_EQ(render.calls, 1);  // only the one present Word file

  auto page = pv::serve_with(*lib.db, "preview/" + id(word), "q=x", std::nullopt, cache, render.fn());
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(page.headers.size(), 2u);
  auto ranged = pv::serve_with(*lib.db, "preview/" + id(pdf), std::nullopt, "bytes=-10", cache, render.fn());
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.content_range, std::optional<std::string>("bytes 90-99/100"));
}

// These documents cannot be rendered, so what was extracted, or why nothing was, decides the
// words. Every row answers 200 in plain text, since the message itself is what the preview shows.
TEST(Serve, TextRoadMessagePerExtractionState) {
  Library lib;
  struct Case {
    // No state means that no extraction was stored, which is reported differently from one that
    // succeeded with empty text.
    std::optional<ExtractState> state;
    std::string text;
    std::string body;
  } cases[] = {
      {std::nullopt, "", "Tavix has not read this document yet. Try again in a moment."},
      {ExtractState::Ok, "", "This document has no text to show."},
      {ExtractState::Ok, "some words", "some words"},
      {ExtractState::NoText, "", "This document has no text to show (it may be a scan)."},
      {ExtractState::Encrypted, "", "This document is password protected, so Tavix cannot show it."},
      {ExtractState::TooLarge, "", "This document is too large for Tavix to show."},
      {ExtractState::Corrupt, "", "Tavix could not read this document."},
      {ExtractState::Unsupported, "", "Tavix could not read this document."},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto id = lib.add("f" + std::to_string(n++) + ".bin", DocKind::Other);
    // Left out for the first row, which keeps the document in its unread state.
    if (c.state) lib.extracted(id, *c.state, c.text);
    auto r = pv::serve(*lib.db, "preview/" + std::to_string(id), std::nullopt, std::nullopt);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(body_text(r), c.body);
    // Calls the text road directly as well, with the same state given by hand.
    EXPECT_EQ(pv::text(*lib.db, id, c.state).status, 200);
  }
}

TEST(Serve, RenderErrors) {
  Library lib;
  auto word = lib.add("a.docx", DocKind::Word);
  write_file(lib.file("a.docx"), "docx bytes");
  lib.extracted(word, ExtractState::Ok, "words of the docx");
  pv::Cache cache;
  FakeRender render;
  const std::string page = "preview/" + std::to_string(word), facts = "preview-info/" + std::to_string(word);

  // An unsupported document falls back to its extracted words when the page is asked for. Facts
  // have no such substitute, so the same error gives 404 there.
  render.answer = [](const std::string&) { return tavix_render::RenderResult<Document>(tavix_core::fail(RenderError::unsupported())); };
  auto text = pv::serve_with(*lib.db, page, std::nullopt, std::nullopt, cache, render.fn());
  EXPECT_EQ(text.status, 200);
  EXPECT_EQ(text.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(body_text(text), "words of the docx");
  auto no_facts = pv::serve_with(*lib.db, facts, std::nullopt, std::nullopt, cache, render.fn());
  EXPECT_EQ(no_facts.status, 404);
  EXPECT_EQ(body_text(no_facts), "This document has no preview details.");

  // These errors do not fall back, even though extracted text is there: page and facts both show
  // the error's own message with status 200.
  for (auto err : {RenderError::encrypted(), RenderError::too_large(), RenderError::unreadable("it broke")}) {
    render.answer = [err](const std::string&) { return tavix_render::RenderResult<Document>(tavix_core::fail(err)); };
    for (const auto& path : {page, facts}) {
      auto r = pv::serve_with(*lib.db, path, std::nullopt, std::nullopt, cache, render.fn());
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.content_type, "text/plain; charset=utf-8");
      EXPECT_EQ(body_text(r), err.to_string());
    }
  }
  // No error was kept: every request rendered.
  EXPECT_EQ(render.calls, 8);
  EXPECT_TRUE(cache.keys().empty());
  // The same file, unchanged, now renders well. An error kept in the cache would still be showing
  // here.
  render.answer = [](const std::string&) { return tavix_render::RenderResult<Document>(flow_of(3)); };
  EXPECT_EQ(body_text(pv::serve_with(*lib.db, facts, std::nullopt, std::nullopt, cache, render.fn())),
            R"({"kind":"flow","pages":3,"units":1})");
}

TEST(Serve, RealRenderOfATextFile) {
  Library lib;
  auto id = lib.add("notes.txt", DocKind::Text);
  write_file(lib.file("notes.txt"), "Hello preview world\n");
  // Goes through the entry without an injected renderer or cache, so a real text file is rendered
  // and the query's term is marked in the page.
  auto r = pv::serve(*lib.db, "preview/" + std::to_string(id), "q=preview", std::nullopt);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "text/html; charset=utf-8");
  EXPECT_NE(body_text(r).find("<mark>preview</mark>"), std::string::npos);
  auto facts = pv::serve(*lib.db, "preview-info/" + std::to_string(id), std::nullopt, std::nullopt);
  EXPECT_EQ(body_text(facts), R"({"kind":"flow","pages":1,"units":1})");
}

// A sheet whose page takes a while to write: 200,000 cells of text.
Document big_sheet() {
  tavix_render::Sheet s;
  s.name = "Big";
  // 20,000 rows of ten cells, enough text for writing the page to be real work of its own.
  s.rows.assign(20'000, std::vector<tavix_render::SheetCell>(10));
  for (auto& row : s.rows)
    for (auto& c : row) c.text = "cell text to write";
  s.total_rows = s.rows.size();
  Document d;
  d.content = std::vector<tavix_render::Sheet>{std::move(s)};
  return d;
}

// The time limit covers writing the page too, also for a document the cache
// already holds; a page that is not ready in time answers as too large.
TEST(Serve, OneDeadlineForRenderingAndWritingThePage) {
  Library lib;
  auto id = lib.add("big.xlsx", DocKind::Excel);
  write_file(lib.file("big.xlsx"), "x");
  const std::string path = "preview/" + std::to_string(id);
  pv::Cache cache;
  auto doc = std::make_shared<Document>(big_sheet());
  // Hands out a copy of the one prepared document, so the cost of building it is not part of the
  // request.
  pv::RenderFn render = [doc](const std::string&, const tavix_render::Limits&) {
    return tavix_render::RenderResult<Document>(*doc);
  };
  const std::string too_large = "This document is too large for Tavix to show.";
  tavix_render::Limits quick = pv::limits();
  // No time at all: however fast the machine, the request's time has gone by
  // the time the page is to be written.
  quick.timeout = std::chrono::nanoseconds(0);
  // Both rounds must fail alike: a cached document saves the render but does not excuse the page
  // from the time limit.
  for (int round = 0; round < 2; ++round) {  // rendered, then from the cache
    auto r = pv::serve_with(*lib.db, path, std::nullopt, std::nullopt, cache, render, quick);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(body_text(r), too_large);
  }
  // The document itself was rendered and kept, although neither round got its page written.
  EXPECT_EQ(cache.keys().size(), 1u);
  // Without the last argument the usual limits apply, and the same cached document becomes a full
  // page.
  auto whole = pv::serve_with(*lib.db, path, std::nullopt, std::nullopt, cache, render);
  EXPECT_EQ(whole.content_type, "text/html; charset=utf-8");
  EXPECT_NE(body_text(whole).find("cell text to write"), std::string::npos);

  // A render that uses up the time leaves none for the page.
  pv::Cache fresh;
  // A new cache makes this request render. The render sleeps 250 ms of its 200 ms and still
  // returns a good document, so the answer shows that the time is checked again before the page is
  // written.
  quick.timeout = std::chrono::milliseconds(200);
  pv::RenderFn slow = [](const std::string&, const tavix_render::Limits& l) {
    EXPECT_LE(l.timeout, std::chrono::milliseconds(200));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    return tavix_render::RenderResult<Document>(flow_of(1));
  };
  auto late = pv::serve_with(*lib.db, path, std::nullopt, std::nullopt, fresh, slow, quick);
  EXPECT_EQ(body_text(late), too_large);
}

// ---- the cache ----

void set_mtime(const fs::path& p, time_t sec, long nsec) {
  // Sets access and modification time alike, to the nanosecond, so a test decides whether a file
  // looks changed.
  struct timespec times[2] = {{sec, nsec}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(Cache, RendersOnceWhileTheFileStaysTheSame) {
  Library lib;
  auto id = lib.add("a.docx", DocKind::Word);
  auto path = lib.file("a.docx");
  write_file(path, "one");
  // A fixed time makes the later one-nanosecond step exact instead of depending on the clock.
  set_mtime(path, 1'700'000'000, 100);
  pv::Cache cache;
  FakeRender render;
  auto get = [&] {
    return body_text(pv::serve_with(*lib.db, "preview/" + std::to_string(id), std::nullopt, std::nullopt, cache,
                                    render.fn()));
  };
  auto first = get();
  EXPECT_EQ(get(), first);
  EXPECT_EQ(render.calls, 1);

  set_mtime(path, 1'700'000'000, 101);  // one nanosecond later
  get();
  EXPECT_EQ(render.calls, 2);
  // The entry for the old time is replaced, not kept beside the new one, so one path takes one
  // slot.
  ASSERT_EQ(cache.keys().size(), 1u);
  EXPECT_EQ(cache.keys()[0].mtime.tv_nsec, 101);

  write_file(path, "four");  // another size
  // Puts back the time the cache already knows, so the size, 4 instead of 3, is the only
  // difference left to notice.
  set_mtime(path, 1'700'000'000, 101);
  get();
  EXPECT_EQ(render.calls, 3);
  ASSERT_EQ(cache.keys().size(), 1u);
  EXPECT_EQ(cache.keys()[0].size, 4u);
  get();
  EXPECT_EQ(render.calls, 3);
}

// The order is that of insertion, not of use. After a, b, c and another read of a, inserting d
// still drops a, because being read did not move it.
TEST(Cache, KeepsTheThreeInsertedLast) {
  Library lib;
  pv::Cache cache;
  FakeRender render;
  std::vector<int64_t> ids;
  for (std::string name : {"a.docx", "b.docx", "c.docx", "d.docx"}) {
    ids.push_back(lib.add(name, DocKind::Word));
    write_file(lib.file(name), name);
  }
  auto get = [&](int64_t id) {
    pv::serve_with(*lib.db, "preview/" + std::to_string(id), std::nullopt, std::nullopt, cache, render.fn());
  };
  get(ids[0]);
  get(ids[1]);
  get(ids[2]);
  get(ids[0]);  // read again: does not move
  // Three documents and a fourth request that came from the cache.
  EXPECT_EQ(render.calls, 3);
  get(ids[3]);
  EXPECT_EQ(render.calls, 4);
  std::vector<std::string> paths;
  for (auto& k : cache.keys()) paths.push_back(k.path);
  // Newest first; the first document has gone.
  EXPECT_EQ(paths, (std::vector<std::string>{lib.file("d.docx").string(), lib.file("c.docx").string(),
                                             lib.file("b.docx").string()}));
  get(ids[0]);
  // The first document is rendered again and pushes out b, leaving a, d and c. The request for c
  // that follows is therefore still answered without a render.
  EXPECT_EQ(render.calls, 5);
  get(ids[2]);
  EXPECT_EQ(render.calls, 5);
}

TEST(Cache, ADocumentOutlivesItsEntry) {
  pv::Cache cache;
  auto doc = std::make_shared<const Document>(flow_of(2));
  // The key is path, modification time as seconds and nanoseconds, and size. The three lookups
  // below change one part each and must all miss.
  cache.insert({"/x", {1, 2}, 3}, doc);
  auto held = cache.find({"/x", {1, 2}, 3});
  EXPECT_EQ(held, doc);
  EXPECT_EQ(cache.find({"/x", {1, 3}, 3}), nullptr);
  EXPECT_EQ(cache.find({"/x", {1, 2}, 4}), nullptr);
  EXPECT_EQ(cache.find({"/y", {1, 2}, 3}), nullptr);
  // Three newer entries fill the cache and push "/x" out.
  for (int i = 0; i < 3; ++i) cache.insert({"/o" + std::to_string(i), {}, 0}, std::make_shared<const Document>());
  EXPECT_EQ(cache.find({"/x", {1, 2}, 3}), nullptr);
  // The test's own pointer goes as well, so `held` alone keeps the document alive while its pages
  // are counted.
  doc.reset();
  EXPECT_EQ(held->pages(), 2u);
}

TEST(Cache, NotLockedWhileRendering) {
  Library lib;
  auto slow = lib.add("slow.docx", DocKind::Word);
  auto quick = lib.add("quick.docx", DocKind::Word);
  write_file(lib.file("slow.docx"), "s");
  write_file(lib.file("quick.docx"), "q");
  pv::Cache cache;
  // The slow render waits for a whole request of another document, which
  // could never finish if the cache were locked meanwhile.
  auto done = std::make_shared<std::promise<int>>();
  auto finished = done->get_future();
  FakeRender inner;
  FakeRender outer;
  // Runs in the middle of the slow request. The inner request uses another renderer and another
  // document but the same cache, so it has to look up and insert while the outer render is still
  // going on.
  outer.answer = [&, done](const std::string& p) {
    if (p.ends_with("slow.docx")) {
      std::thread([&, done] {
        auto r = pv::serve_with(*lib.db, "preview-info/" + std::to_string(quick), std::nullopt, std::nullopt, cache,
                                inner.fn());
        done->set_value(r.status);
      }).detach();
      // A time limit turns a deadlock into a failed check, and the outer render can then return.
      EXPECT_EQ(finished.wait_for(120s), std::future_status::ready);
    }
    return tavix_render::RenderResult<Document>(flow_of(1));
  };
  auto r = pv::serve_with(*lib.db, "preview/" + std::to_string(slow), std::nullopt, std::nullopt, cache, outer.fn());
  EXPECT_EQ(r.status, 200);
  // Must hold before get(), which would wait without limit for a value that never came.
  ASSERT_EQ(finished.wait_for(120s), std::future_status::ready);
  EXPECT_EQ(finished.get(), 200);
  // Both requests inserted their document, the one for facts as well as the one for the page.
  EXPECT_EQ(cache.keys().size(), 2u);
}

// ---- the request entry ----

TEST(Handle, PathsQueriesAndStartingUp) {
  Library lib;
  auto state = std::make_shared<tavix_app::AppState>(lib.db, lib.t.dir, tavix_app::Drivers{});
  auto id = lib.add("a.pdf", DocKind::Pdf);
  write_file(lib.file("a.pdf"), pattern(100));
  const std::string sid = std::to_string(id);

  // No state yet means the app is not ready; this is answered before the path matters, with 503
  // and not 404.
  auto starting = pv::handle(nullptr, "/preview%2F" + sid, std::nullopt, std::nullopt);
  EXPECT_EQ(starting.status, 503);
  EXPECT_EQ(starting.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(body_text(starting), "Tavix is still starting.");

  // All spell the same document: the slash after "preview" may be escaped, leading slashes may be
  // missing or repeated, and "%70" is an escaped 'p'.
  for (std::string p : {"preview%2F" + sid, "/preview%2F" + sid, "/preview/" + sid, "///preview/" + sid,
                        "/%70review/" + sid}) {
    auto r = pv::handle(state, p, std::nullopt, std::nullopt);
    EXPECT_EQ(r.status, 200) << p;
    EXPECT_EQ(body_text(r), pattern(100)) << p;
  }
  // "%2F" decoded to a leading slash is not trimmed: only the URI's own are.
  EXPECT_EQ(pv::handle(state, "%2Fpreview%2F" + sid, std::nullopt, std::nullopt).status, 404);
  EXPECT_EQ(body_text(pv::handle(state, "", std::nullopt, std::nullopt)), "That is not a document Tavix can show.");

  auto ranged = pv::handle(state, "/preview/" + sid, std::nullopt, "bytes=0-9");
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(body_text(ranged), pattern(10));
  // The control byte makes the Range unusable, so it is dropped and the whole file comes back with
  // 200.
  auto odd = pv::handle(state, "/preview/" + sid, std::nullopt, "bytes=0-9\x01");
  EXPECT_EQ(odd.status, 200);
  EXPECT_EQ(odd.content_range, std::nullopt);
  EXPECT_EQ(body_text(odd), pattern(100));
}

// Waits for the one answer of a request.
struct Answer {
  // Guards the answer and the thread id, which are written on the answering thread and read on the
  // test's.
  std::mutex m;
  std::condition_variable cv;
  std::optional<pv::HttpResponse> res;
  std::thread::id thread;
  std::function<void(pv::HttpResponse)> respond() {
    // Holds a pointer to this object, so an Answer must stay alive until its request has answered.
    return [this](pv::HttpResponse r) {
      std::lock_guard lock(m);
      res = std::move(r);
      thread = std::this_thread::get_id();
      cv.notify_all();
    };
  }
  bool wait() {
    std::unique_lock lock(m);
    // The condition is checked before sleeping, so an answer that came before wait() was called is
    // not missed. False means that none came in two minutes.
    return cv.wait_for(lock, 120s, [&] { return res.has_value(); });
  }
};

TEST(StartRequest, AnswersFromAThreadOfItsOwn) {
  Library lib;
  // Starts with no managed state, the situation of an app that is still starting.
  auto app = std::make_shared<tavix_test::FakeApp>();
  auto id = lib.add("n.bin", DocKind::Other);
  lib.extracted(id, ExtractState::Ok, "plain words");

  Answer early;
  pv::start_request(app, "/preview%2F" + std::to_string(id), std::nullopt, std::nullopt, early.respond());
  ASSERT_TRUE(early.wait());
  EXPECT_EQ(early.res->status, 503);
  // The respond function ran on another thread, so the caller of start_request is not the one
  // doing the work.
  EXPECT_NE(early.thread, std::this_thread::get_id());
  EXPECT_EQ(body_text(early.res->body), "Tavix is still starting.");
  const std::pair<std::string, std::string> nosniff{"X-Content-Type-Options", "nosniff"};
  // Exactly one: the header must neither be missing nor be added a second time on the way out.
  EXPECT_EQ(std::count(early.res->headers.begin(), early.res->headers.end(), nosniff), 1);

  // Set only after the first answer has arrived, so the first request cannot see it and the second
  // must.
  app->managed = std::make_shared<tavix_app::AppState>(lib.db, lib.t.dir, tavix_app::Drivers{});
  Answer later;
  pv::start_request(app, "/preview%2F" + std::to_string(id), std::string("q=x"), std::nullopt, later.respond());
  ASSERT_TRUE(later.wait());
  EXPECT_EQ(later.res->status, 200);
  // The content type comes first here too, as in the header order that the Response tests fix.
  EXPECT_EQ(later.res->headers.at(0),
            (std::pair<std::string, std::string>("Content-Type", "text/plain; charset=utf-8")));
  EXPECT_EQ(body_text(later.res->body), "plain words");
  EXPECT_EQ(std::count(later.res->headers.begin(), later.res->headers.end(), nosniff), 1);
}

}  // namespace
