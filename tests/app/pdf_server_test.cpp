/*
 * Runs the PDF server on the loopback interface and talks to it over plain sockets, so the answers
 * are compared as raw bytes, header order included. The fixture writes a small set of documents,
 * starts a server whose lookup maps ids to those paths, and builds request text and tokened paths
 * that the tests pass to the one-connection client. That client relies on the server closing after
 * its answer, since end-of-file is what marks the body as complete. The limit tests start servers
 * of their own, with timeouts chosen so that a wrong wait shows up as a missing answer.
 */
#include "app/pdf_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tavix_app::pdf_server;

// An answer cut at its first blank line: the head keeps the closing CRLF CRLF, and the body is
// what follows. A connection that ended without a byte leaves both empty, which is what answered()
// tests.
struct Reply {
  std::string head;
  std::string body;
  bool answered() const { return !head.empty(); }
};

// Gives an open descriptor that the caller must close, or -1 when the connection is refused.
int connect_to(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends raw request bytes and reads until the server closes the connection.
Reply send_request(uint16_t port, const std::string& request) {
  int fd = connect_to(port);
  if (fd < 0) return {};
  // The five seconds bound each recv, not the whole exchange. A timeout ends the loop just as a
  // close does, so a server that never answers gives an empty Reply instead of hanging the test.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // An empty request connects and stays silent. MSG_NOSIGNAL turns a write to a closed connection
  // into an error; without it SIGPIPE would end the test process.
  if (!request.empty()) ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string all;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    all.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // With no blank line, all that arrived goes into the head, so a broken answer still fails the
  // head comparison visibly.
  size_t split = all.find("\r\n\r\n");
  if (split == std::string::npos) return {all, {}};
  return {all.substr(0, split + 4), all.substr(split + 4)};
}

// Ids 12 to 15 stand for a normal file, an empty one, a path with no file behind it and a FIFO.
// Any other id is unknown to the lookup.
class PdfServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("tavix-pdfsrv-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    content_.resize(1000);
    // The letters repeat every 26 bytes, so a slice from the wrong offset usually differs: byte
    // 900 is 'q', because 900 % 26 is 16.
    for (size_t i = 0; i < content_.size(); ++i) content_[i] = static_cast<char>('a' + i % 26);
    std::ofstream(dir_ / "a.pdf", std::ios::binary) << content_;
    std::ofstream(dir_ / "empty.pdf", std::ios::binary);
    ASSERT_EQ(::mkfifo((dir_ / "fifo.pdf").c_str(), 0600), 0);
    files_ = {{12, dir_ / "a.pdf"}, {13, dir_ / "empty.pdf"}, {14, dir_ / "gone.pdf"}, {15, dir_ / "fifo.pdf"}};
    // The lookup captures a copy of the map by value, so it never reaches into the fixture from
    // whichever thread calls it.
    auto files = files_;
    auto lookup = std::make_shared<const FileLookup>([files](int64_t id) -> std::optional<fs::path> {
      auto it = files.find(id);
      if (it == files.end()) return std::nullopt;
      return it->second;
    });
    Options options;
    // Well below the five seconds the client waits, so a silent connection is ended from the
    // server's side first.
    options.read_timeout = std::chrono::milliseconds(300);
    auto server = start(lookup, options);
    ASSERT_TRUE(server);
    server_ = *server;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string host() const { return "127.0.0.1:" + std::to_string(server_.port); }
  // `extra` holds whole header lines, each with its own CRLF; the last CRLF here is the blank line
  // that ends the head. Passing a second Host line through it gives the duplicate header that
  // RefusedRequests expects to be answered with 400.
  std::string get(const std::string& target, const std::string& extra = "", const std::string& method = "GET") {
    return method + " " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra + "\r\n";
  }
  std::string path(int64_t id) const { return "/" + server_.token + "/" + std::to_string(id) + ".pdf"; }

  fs::path dir_;
  std::string content_;
  std::map<int64_t, fs::path> files_;
  PdfServer server_;
};

TEST_F(PdfServerTest, TokenAndUrl) {
  ASSERT_EQ(server_.token.size(), 32u);
  EXPECT_EQ(server_.token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(url(server_, 12), "http://127.0.0.1:" + std::to_string(server_.port) + path(12));
}

TEST_F(PdfServerTest, WholeFileAndRanges) {
  auto r = send_request(server_.port, get(path(12)));
  EXPECT_EQ(r.head,
            "HTTP/1.1 200 OK\r\nContent-Type: application/pdf\r\nAccept-Ranges: bytes\r\nContent-Length: 1000\r\n"
            "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(r.body, content_);

  // Each row names the slice of content_ the answer must carry. For "bytes=900-5000" the end is
  // clamped to 999, leaving 1000 - 900 = 100 bytes; of several ranges only the first is served.
  struct Case {
    const char* range;
    const char* content_range;
    size_t first, length;
  } cases[] = {
      {"bytes=0-99", "bytes 0-99/1000", 0, 100},
      {"bytes=900-5000", "bytes 900-999/1000", 900, 100},
      {"bytes=-100", "bytes 900-999/1000", 900, 100},
      {"bytes=0-1,5-6", "bytes 0-1/1000", 0, 2},
      {"bytes=0-99999999999999999999", "bytes 0-999/1000", 0, 1000},
  };
  for (auto& c : cases) {
    // The added "?x=1" shows that a query does not stop the path from matching.
    auto p = send_request(server_.port, get(path(12) + "?x=1", std::string("Range: ") + c.range + "\r\n"));
    EXPECT_NE(p.head.find("HTTP/1.1 206 Partial Content\r\n"), std::string::npos) << c.range;
    EXPECT_NE(p.head.find("Content-Length: " + std::to_string(c.length) + "\r\n"), std::string::npos);
    EXPECT_NE(p.head.find(std::string("Content-Range: ") + c.content_range + "\r\n"), std::string::npos);
    EXPECT_EQ(p.body, content_.substr(c.first, c.length)) << c.range;
  }

  auto head = send_request(server_.port, get(path(12), "", "HEAD"));
  // HEAD must repeat the GET head exactly, Content-Length: 1000 included, although no body
  // follows.
  EXPECT_EQ(head.head, r.head);
  EXPECT_TRUE(head.body.empty());

  auto empty = send_request(server_.port, get(path(13)));
  EXPECT_NE(empty.head.find("HTTP/1.1 200 OK\r\n"), std::string::npos);
  EXPECT_NE(empty.head.find("Content-Length: 0\r\n"), std::string::npos);
  EXPECT_TRUE(empty.body.empty());
}

// Refusals are compared as whole heads, so an added header or a different order fails too. The
// path must match exactly: token case, extension case, a sign before the id, an extra segment and
// an id past 64 bits all end in 404. Host must be the loopback address with the server's own port,
// and "localhost" does not count as the same.
TEST_F(PdfServerTest, RefusedRequests) {
  const std::string not_found = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const std::string forbidden = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const std::string bad_method = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  std::string upper = server_.token;
  for (auto& c : upper) c = static_cast<char>(toupper(c));
  struct Case {
    std::string request;
    std::string want;
  } cases[] = {
      {get(path(12), "", "POST"), bad_method},
      {get(path(12), "", "get"), bad_method},
      {"GET " + path(12) + " HTTP/1.1\r\n\r\n", forbidden},
      {"GET " + path(12) + " HTTP/1.1\r\nHost: localhost:" + std::to_string(server_.port) + "\r\n\r\n", forbidden},
      {"GET " + path(12) + " HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", forbidden},
      {get("/" + upper + "/12.pdf"), not_found},
      {get("/" + server_.token + "/12.PDF"), not_found},
      {get("/" + server_.token + "/+12.pdf"), not_found},
      {get("/" + server_.token + "/.pdf"), not_found},
      {get("/" + server_.token + "/x/12.pdf"), not_found},
      {get("/" + server_.token + "/99999999999999999999.pdf"), not_found},
      {get(path(99)), not_found},  // not a library PDF
      {get(path(14)), not_found},  // cannot be opened
      {get(path(15)), not_found},  // a FIFO in place of the document
      {get(path(12), "Host: " + host() + "\r\n"),
       "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {get(path(12), "Range: bytes=5-3\r\n"),
       "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */1000\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
      {get(path(13), "Range: bytes=0-0\r\n"),
       "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */0\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
  };
  for (auto& c : cases) {
    auto r = send_request(server_.port, c.request);
    EXPECT_EQ(r.head, c.want) << c.request;
    EXPECT_TRUE(r.body.empty());
  }
}

TEST_F(PdfServerTest, SilentOrOverlongClientsGetNoAnswer) {
  EXPECT_FALSE(send_request(server_.port, "").answered());
  // The request line never ends, so there is nothing to parse; the connection must close without
  // even an error status.
  EXPECT_FALSE(send_request(server_.port, "GET " + std::string(20000, 'a')).answered());
  // The server still serves afterwards.
  EXPECT_NE(send_request(server_.port, get(path(12))).head.find("200 OK"), std::string::npos);
}

}  // namespace

namespace {

// Whether the server ended the connection (it reads end-of-file or an error).
bool closed_by_server(int fd) {
  char c;
  // MSG_DONTWAIT makes this a probe: an open but quiet connection gives EAGAIN and counts as still
  // open. A waiting byte is consumed and counts as open too.
  ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

TEST(PdfServerLimits, AHeadTricklingInIsCutAtItsDeadline) {
  auto lookup = std::make_shared<const FileLookup>([](int64_t) { return std::optional<fs::path>(); });
  Options options;
  options.head_timeout = std::chrono::milliseconds(500);
  auto server = start(lookup, options);
  ASSERT_TRUE(server);
  int fd = connect_to(server->port);
  ASSERT_GE(fd, 0);
  // One byte every 100 ms: each wait is short, the whole head never comes.
  bool cut = false;
  // 600 rounds of 100 ms allow a minute against a 500 ms deadline, so a slow machine passes while
  // a deadline restarted by each byte does not.
  for (int i = 0; i < 600 && !cut; ++i) {
    ::send(fd, "G", 1, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cut = closed_by_server(fd);
  }
  EXPECT_TRUE(cut) << "still open after a minute of trickling";
  ::close(fd);
}

// More slow clients than slots, each sending a byte now and then: the app's
// own request is still answered, long before any of them reaches a deadline.
TEST(PdfServerLimits, SlowClientsDoNotShutOutOtherRequests) {
  auto lookup = std::make_shared<const FileLookup>([](int64_t) { return std::optional<fs::path>(); });
  // A server that made the request wait for a free slot would answer it only
  // once a slow client's head ran out of time: far past the five seconds
  // that send_request waits, on a machine of any speed.
  Options patient;
  patient.head_timeout = std::chrono::minutes(10);
  patient.read_timeout = std::chrono::minutes(10);
  auto server = start(lookup, patient);
  ASSERT_TRUE(server);
  constexpr int kSlow = 40;
  std::vector<int> slow;
  // Each slow client sends one byte of a request and keeps its descriptor open until the end of
  // the test.
  for (int i = 0; i < kSlow; ++i) {
    int fd = connect_to(server->port);
    ASSERT_GE(fd, 0);
    ::send(fd, "G", 1, MSG_NOSIGNAL);
    slow.push_back(fd);
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    // At most 30 rounds of 100 ms, so about three seconds of trickling; `done` ends it sooner.
    for (int round = 0; round < 30 && !done; ++round) {
      for (int fd : slow) ::send(fd, "E", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // Gives the server time to take in the slow connections before the ordinary requests arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The Host is right and the path has no token, so a prompt 404 proves that the request was read
  // and answered.
  const std::string request = "GET /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port) + "\r\n\r\n";
  for (int i = 0; i < 3; ++i) {
    auto r = send_request(server->port, request);
    EXPECT_NE(r.head.find("404 Not Found"), std::string::npos) << i;
  }
  done = true;
  // The thread must have ended before the descriptors are closed, or it could send to a closed or
  // reused number.
  trickle.join();
  for (int fd : slow) ::close(fd);
}

}  // namespace
